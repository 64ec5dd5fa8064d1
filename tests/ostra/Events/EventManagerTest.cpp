/*
 * Checks the script text EventManager builds for an event and how it reaches the page, with a
 * RecordingJavascriptSink standing in for the page. Raise joins a source, a name and an argument
 * text into one script, while RaiseFromCore takes its source from the ViewModelHandler registry.
 * The sink has to exist before the raise. A script raised on the sink's own thread is recorded at
 * once, but one from another thread waits for the event loop, so the threaded tests use WaitUntil.
 */
#include "RecordingJavascriptSink.h"
#include "TestEnvironment.h"
#include "request/EventManager.h"
#include "viewmodels/ViewModelHandler.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <vector>

namespace {

TEST(EventManagerTest, AnEventWithoutArgumentsGetsAnEmptyObjectLiteral)
{
    RecordingJavascriptSink sink;
    EventManager::Raise(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), QStringLiteral("SubsytemReset"),
                        QString());
    EXPECT_EQ(sink.Scripts(),
              QStringList{QStringLiteral(
                      "(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','SubsytemReset',{});")});
}

TEST(EventManagerTest, ArgumentsStandInsideTheBracesAndTheHostIsTheDefaultSource)
{
    RecordingJavascriptSink sink;
    // The overload without a source fills in a fixed id. The argument text is copied between the
    // braces as it stands, so the caller writes its own quotes and commas.
    EventManager::Raise(QStringLiteral("HarvestDataProgressUpdate"),
                        QStringLiteral("EUID:'{1}', percent:50, done:false"));
    EventManager::Create();
    EXPECT_EQ(sink.Scripts(),
              (QStringList{QStringLiteral("(new EventManager()).Raise('{79D688F9-CD03-4608-B4C9-7E14E6A8985B}',"
                                          "'HarvestDataProgressUpdate',{EUID:'{1}', percent:50, done:false});"),
                           QStringLiteral("new EventManager()")}));
}

TEST(EventManagerTest, MarkerTextInsideAPartIsNotFilledAgain)
{
    RecordingJavascriptSink sink;
    // If the parts were filled in one after another, the source "%3" would look like a free marker
    // by the time the arguments are inserted and would be replaced by them. All three parts have
    // to go in together.
    EventManager::Raise(QStringLiteral("%3"), QStringLiteral("E%2"), QStringLiteral("name:'%1'"));
    EXPECT_EQ(sink.Scripts(), QStringList{QStringLiteral("(new EventManager()).Raise('%3','E%2',{name:'%1'});")});
}

TEST(EventManagerTest, WithoutAPageTheEventIsDropped)
{
    {
        // The sink is created and destroyed first, so the raise meets a page that has gone away.
        // The later sink stays empty because events are not kept for the next page.
        RecordingJavascriptSink gone;
    }
    EventManager::Raise(QStringLiteral("SourceNameChanged"), QString());
    RecordingJavascriptSink sink;
    EXPECT_EQ(sink.Count(), 0);
}

TEST(EventManagerTest, TheCoresOwnEventsHaveTheSourceTheRegistrySetsWhileItLives)
{
    const QString null = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    RecordingJavascriptSink sink;
    // A registry left by an earlier test would already supply a source and spoil the checks that
    // follow.
    ASSERT_EQ(ViewModelHandler::sInstance, nullptr);
    EXPECT_FALSE(EventManager::HasCoreSource());
    // The sink is present, yet this event is dropped because no registry has set a source.
    EventManager::RaiseFromCore(QStringLiteral("RunRenamed"), QStringLiteral("RunNumber: 1,RunName: 'a'"));
    ViewModelHandler::sInstance = new ViewModelHandler;
    EXPECT_TRUE(EventManager::HasCoreSource());
    EXPECT_EQ(EventManager::CoreSourceId(), null) << "no experiment-control view model";
    EventManager::RaiseFromCore(QStringLiteral("SubsytemReset"), QString());
    {
        // A second registry neither takes the source over nor takes it away.
        ViewModelHandler other;
        // The second registry gets a control view model of its own, so a takeover would show up as
        // otherControl's id instead of the null id.
        ExperimentUID otherControl(QUuid::createUuid());
        ASSERT_NE(other.CreateViewModel(ViewModelType::ExperimentControl, otherControl), nullptr);
        EXPECT_EQ(EventManager::CoreSourceId(), null);
    }
    EXPECT_TRUE(EventManager::HasCoreSource());
    ExperimentUID control(QUuid::createUuid());
    ASSERT_NE(ViewModelHandler::sInstance->CreateViewModel(ViewModelType::ExperimentControl, control), nullptr);
    EXPECT_EQ(EventManager::CoreSourceId(), control.toString());
    ViewModelHandler::DeleteInstance();
    EventManager::RaiseFromCore(QStringLiteral("SubsytemReset"), QString());
    EXPECT_FALSE(EventManager::HasCoreSource());
    EXPECT_EQ(EventManager::CoreSourceId(), null);
    // Three events were raised from the core but one script is expected: the first came before the
    // registry existed and the last after it was deleted. The middle one carries the null id, as
    // no control view model existed then.
    EXPECT_EQ(sink.Scripts(), QStringList{QStringLiteral("(new EventManager()).Raise('") + null
                                          + QStringLiteral("','SubsytemReset',{});")});
}

TEST(EventManagerTest, TextValuesBecomeSafeScriptStringContent)
{
    struct Case
    {
        QString text;
        QString escaped;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("it's"), QStringLiteral("it\\'s")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("line\nfeed"), QStringLiteral("line\\u000afeed")},
        {QStringLiteral("cr\r tab\t"), QStringLiteral("cr\\u000d tab\\u0009")},
        {QString(QChar(0x1f)), QStringLiteral("\\u001f")},
        {QString(QChar(0)), QStringLiteral("\\u0000")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
        {QStringLiteral("</script> \u00e9\u20ac"), QStringLiteral("</script> \u00e9\u20ac")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventManager::EscapeJavascriptString(c.text), c.escaped) << c.text.toStdString();
}

TEST(EventManagerTest, EventsFromTwoThreadsKeepEachThreadsOrder)
{
    RecordingJavascriptSink sink;
    const int perThread = 300;
    std::vector<std::unique_ptr<QThread>> threads;
    for (const char* name : {"A", "B"}) {
        const QString source = QString::fromLatin1(name);
        // The source is captured by value because the local variable ends with this loop pass
        // while the thread is still running.
        threads.emplace_back(QThread::create([source, perThread] {
            for (int i = 0; i < perThread; ++i)
                EventManager::Raise(source, QStringLiteral("Step"), QStringLiteral("n:%1").arg(i));
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(10000));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Count() == 2 * perThread; }));

    // Holds the next number expected from A and from B. The two may interleave freely, so A0, B0,
    // A1 passes, but A1 before A0 fails.
    int next[2] = {0, 0};
    for (const QString& script : sink.Scripts()) {
        const int which = script.contains(QStringLiteral("Raise('A'")) ? 0 : 1;
        EXPECT_TRUE(script.endsWith(QStringLiteral("{n:%1});").arg(next[which]))) << script.toStdString();
        ++next[which];
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

TEST(EventManagerTest, AScriptFromAnotherThreadWaitsForTheSinksEventLoop)
{
    RecordingJavascriptSink sink;
    std::unique_ptr<QThread> thread(QThread::create([] { EventManager::Raise(QStringLiteral("Late"), QString()); }));
    thread->start();
    ASSERT_TRUE(thread->wait(10000));
    // The raising thread has already ended, so the count is zero only because this thread has not
    // run its event loop yet.
    EXPECT_EQ(sink.Count(), 0);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Count() == 1; }));
}

} // namespace
