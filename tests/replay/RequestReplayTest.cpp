// Replays a recorded set of page requests through the dispatcher, one after
// another, and compares every reply and every page event with the recording,
// byte for byte once the normalizer below has run over both.
//
// The requests:  tests/ostra/Replay/RequestReplay.requests (format below).
// The recording: tests/ostra/Replay/RequestReplay.golden, one record a request:
//     #<n>                  the record's number
//     > <request>           the request text as dispatched (normalized)
//     dispatch: <code>      what DispatchRequest answered (ThreadDispatcherError)
//     < <line>              the reply, line by line; "< (none)" when none came
//     event: <script>       each page script raised until the request had settled
// To record anew: OSTRA_REPLAY_RECORD=1 ostraReplayTests (writes the golden in
// the source folder). On a mismatch the run's text goes to RequestReplay.actual
// in the working folder and the first differing records are printed.
// OSTRA_REPLAY_TRACE=1 prints each request to standard error as it goes out.
//
// Lines of the requests file ("$name" is replaced by a bound value; "#" starts a comment):
//     raw <text>                      the text as it stands
//     send <object> <method> <params> one request ("-" for params: no "params" member);
//                                     "=> name" at the end binds the reply's result
//                                     (its "ViewModelID", or the result text)
//     each <object> <method> <params> the request as given, then with each member of the
//                                     params mistyped in turn, with empty params and with none
//     await <text>                    waits (5 s at most) for a page script holding the text,
//                                     raised by a timer the last request started; it and
//                                     those before it go to that request's record
//     vm <name> <last> <params>       "ViewModelRequest" to the view model bound to name
//                                     for every "Function" from 0 to last + 1: with no
//                                     more params, with the params given and with all of
//                                     them mistyped
//
// The normalizer: the test program's folder, the test process's temporary
// folder and the resources folder become <program>, <tmp> and <resources>;
// every UUID becomes <uuid-N>, N counting distinct UUIDs in order of their
// first appearance in the run.
#include "DispatcherFixture.h"

#include "TestDataDir.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const QString kRequests = QStringLiteral(OSTRANA_TEST_DATA_DIR "/Replay/RequestReplay.requests");
const QString kGolden = QStringLiteral(OSTRANA_TEST_DATA_DIR "/Replay/RequestReplay.golden");

class Normalizer
{
public:
    void AddPath(const QString& path, const QString& placeholder)
    {
        if (!path.isEmpty())
            mPaths.append({path, placeholder});
    }

    QString operator()(QString text)
    {
        for (const auto& path : qAsConst(mPaths))
            text.replace(path.first, path.second);
        static const QRegularExpression uuid(QStringLiteral(
                "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
        QString out;
        int last = 0;
        QRegularExpressionMatchIterator it = uuid.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString key = match.captured(0).toLower();
            if (!mUuids.contains(key))
                mUuids.insert(key, mUuids.size() + 1);
            out += text.mid(last, match.capturedStart() - last);
            out += QStringLiteral("<uuid-%1>").arg(mUuids.value(key));
            last = match.capturedEnd();
        }
        out += text.mid(last);
        return out;
    }

private:
    QList<QPair<QString, QString>> mPaths;
    QMap<QString, int> mUuids;
};

// The lines that differ first, with a few records' context.
void PrintFirstDifferences(const QStringList& expected, const QStringList& actual)
{
    int line = 0;
    while (line < expected.size() && line < actual.size() && expected[line] == actual[line])
        ++line;
    const int from = std::max(0, line - 8);
    std::cout << "First difference at line " << (line + 1) << " of the recording:\n";
    for (int i = from; i < line + 12; ++i) {
        const QString want = i < expected.size() ? expected[i] : QStringLiteral("<end>");
        const QString got = i < actual.size() ? actual[i] : QStringLiteral("<end>");
        if (want == got) {
            std::cout << "    " << want.toStdString() << "\n";
        } else {
            std::cout << "  - " << want.toStdString() << "\n";
            std::cout << "  + " << got.toStdString() << "\n";
        }
    }
}

} // namespace

class RequestReplay : public DispatcherFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DispatcherFixture::SetUp());
        mNormalize.AddPath(QCoreApplication::applicationDirPath(), QStringLiteral("<program>"));
        mNormalize.AddPath(mResources.path(), QStringLiteral("<resources>"));
        mNormalize.AddPath(OstranaTest::TempRoot(), QStringLiteral("<tmp>"));
    }

    QString Substituted(QString text) const
    {
        static const QRegularExpression name(QStringLiteral("\\$([A-Za-z_][A-Za-z0-9_]*)"));
        QString out;
        int last = 0;
        QRegularExpressionMatchIterator it = name.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            out += text.mid(last, match.capturedStart() - last);
            out += mVariables.value(match.captured(1), match.captured(0));
            last = match.capturedEnd();
        }
        out += text.mid(last);
        return out;
    }

    std::string Envelope(const std::string& object, const std::string& method, const std::string& params)
    {
        const std::string id = "r" + std::to_string(++mNextId);
        return "{\"id\":\"" + id + "\",\"object\":\"" + object + "\",\"method\":\"" + method + "\""
               + (params == "-" ? std::string() : ",\"params\":" + params) + ",\"sessionId\":\"system\"}";
    }

    // Dispatches one request text and appends its record; the reply, or empty text.
    std::string Replay(const std::string& request)
    {
        if (qEnvironmentVariableIsSet("OSTRA_REPLAY_TRACE"))
            std::cerr << "replay: " << request << std::endl;
        const size_t repliesBefore = mReplies.size();
        const ThreadDispatcherError::Enum result = ThreadDispatcher::DispatchRequest(request);
        std::string reply;
        bool answered = false;
        if (result == ThreadDispatcherError::None) {
            answered = OstranaTest::WaitUntil([&] { return mReplies.size() > repliesBefore; }, 10000);
            if (answered)
                reply = mReplies[repliesBefore];
            EXPECT_TRUE(OstranaTest::WaitUntil(
                    [] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }, 10000));
        }
        Settle();

        QTextStream out(&mRecord);
        out << "#" << ++mRecordNumber << "\n";
        out << "> " << mNormalize(OstraTest::FromStd(request)) << "\n";
        out << "dispatch: " << int(result) << "\n";
        if (result == ThreadDispatcherError::None) {
            if (!answered) {
                out << "< (none)\n";
            } else {
                const QStringList lines = mNormalize(OstraTest::FromStd(reply)).split(QLatin1Char('\n'));
                for (const QString& line : lines)
                    out << "< " << line << "\n";
            }
        }
        RecordEvents();
        return reply;
    }

    // The page scripts raised since the last were recorded go to the record being written.
    void RecordEvents()
    {
        QTextStream out(&mRecord);
        const QStringList scripts = mSink.Scripts();
        for (; mScriptsRecorded < scripts.size(); ++mScriptsRecorded)
            out << "event: " << mNormalize(scripts[mScriptsRecorded]) << "\n";
    }

    void Await(const QString& text)
    {
        const auto arrived = [&] {
            const QStringList scripts = mSink.Scripts();
            for (int i = mScriptsRecorded; i < scripts.size(); ++i)
                if (scripts[i].contains(text))
                    return true;
            return false;
        };
        EXPECT_TRUE(OstranaTest::WaitUntil(arrived, 5000)) << "no script with " << text.toStdString();
        Settle();
        RecordEvents();
    }

    void Bind(const QString& name, const std::string& reply)
    {
        rapidjson::Document document;
        document.Parse(reply.c_str());
        const rapidjson::Value* result = document.IsObject() ? JSONText::FindMember(document, "result") : nullptr;
        QString value;
        if (result && result->IsObject()) {
            const rapidjson::Value* id = JSONText::FindMember(*result, "ViewModelID");
            if (id && id->IsString())
                value = QString::fromUtf8(id->GetString(), int(id->GetStringLength()));
        } else if (result && result->IsString()) {
            value = QString::fromUtf8(result->GetString(), int(result->GetStringLength()));
        }
        EXPECT_FALSE(value.isEmpty()) << "nothing to bind to " << name.toStdString() << " in " << reply;
        mVariables.insert(name, value);
    }

    void Each(const std::string& object, const std::string& method, const std::string& paramsText)
    {
        Replay(Envelope(object, method, paramsText));
        rapidjson::Document params;
        params.Parse(paramsText.c_str());
        if (params.IsObject()) {
            for (rapidjson::SizeType i = 0; i < params.MemberCount(); ++i) {
                rapidjson::Document changed;
                changed.CopyFrom(params, changed.GetAllocator());
                rapidjson::Value& member = (changed.MemberBegin() + i)->value;
                member = ReplayText::Mistyped(member, changed.GetAllocator());
                Replay(Envelope(object, method, ReplayText::Json(changed)));
            }
        }
        Replay(Envelope(object, method, "{}"));
        Replay(Envelope(object, method, "-"));
    }

    void ViewModelFunctions(const QString& name, int last, const std::string& paramsText)
    {
        rapidjson::Document extra;
        extra.Parse(paramsText.c_str());
        ASSERT_TRUE(extra.IsObject()) << paramsText;
        const std::string id = Substituted(QStringLiteral("$") + name).toStdString();
        for (int function = 0; function <= last + 1; ++function) {
            for (int variant = 0; variant < 3; ++variant) {
                if (variant > 0 && extra.MemberCount() == 0)
                    break;
                rapidjson::Document params(rapidjson::kObjectType);
                auto& allocator = params.GetAllocator();
                params.AddMember("ViewModelID", rapidjson::Value(id.c_str(), allocator), allocator);
                params.AddMember("Function", function, allocator);
                if (variant > 0) {
                    for (auto it = extra.MemberBegin(); it != extra.MemberEnd(); ++it) {
                        rapidjson::Value key(it->name, allocator);
                        rapidjson::Value value = variant == 1 ? rapidjson::Value(it->value, allocator)
                                                              : ReplayText::Mistyped(it->value, allocator);
                        params.AddMember(key, value, allocator);
                    }
                }
                Replay(Envelope("ViewModelHandler", "ViewModelRequest", ReplayText::Json(params)));
            }
        }
    }

    // Runs one line of the requests file.
    void Run(const QString& line)
    {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            return;
        const int space = trimmed.indexOf(QLatin1Char(' '));
        const QString verb = trimmed.left(space);
        QString rest = trimmed.mid(space + 1).trimmed();
        if (verb == QLatin1String("raw")) {
            Replay(Substituted(rest).toStdString());
            return;
        }
        if (verb == QLatin1String("await")) {
            Await(rest);
            return;
        }
        QString bindTo;
        const int arrow = rest.lastIndexOf(QStringLiteral(" => "));
        if (arrow >= 0) {
            bindTo = rest.mid(arrow + 4).trimmed();
            rest = rest.left(arrow);
        }
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(words.size(), 3) << line.toStdString();
        const std::string first = words[0].toStdString();
        const std::string second = words[1].toStdString();
        const std::string params = Substituted(QStringList(words.mid(2)).join(QLatin1Char(' '))).toStdString();
        if (verb == QLatin1String("send")) {
            const std::string reply = Replay(Envelope(first, second, params));
            if (!bindTo.isEmpty())
                Bind(bindTo, reply);
        } else if (verb == QLatin1String("each")) {
            Each(first, second, params);
        } else if (verb == QLatin1String("vm")) {
            ViewModelFunctions(words[0], words[1].toInt(), params);
        } else {
            ADD_FAILURE() << "unknown line: " << line.toStdString();
        }
    }

    Normalizer mNormalize;
    QString mRecord;
    int mRecordNumber = 0;
    int mNextId = 0;
    int mScriptsRecorded = 0;
};

TEST_F(RequestReplay, RepliesAndEventsMatchTheRecording)
{
    // A probe on a wired interface, for the requests that name a sensor.
    TorvuSensor* probe = PlugAlone(7);
    ASSERT_NE(probe, nullptr);
    mVariables.insert(QStringLiteral("sensor"), QString::fromStdString(Id(probe)));
    mVariables.insert(QStringLiteral("measurement"), QString::fromStdString(Id(Measurement(probe, 1))));
    // What the plugging raised is no request's.
    Settle();
    mScriptsRecorded = mSink.Count();

    QFile requests(kRequests);
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly | QIODevice::Text)) << kRequests.toStdString();
    const QStringList lines = QString::fromUtf8(requests.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        ASSERT_NO_FATAL_FAILURE(Run(line));
    }

    if (qEnvironmentVariableIsSet("OSTRA_REPLAY_RECORD")) {
        QFile golden(kGolden);
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        golden.write(mRecord.toUtf8());
        std::cout << "Recorded " << mRecordNumber << " requests to " << kGolden.toStdString() << "\n";
        return;
    }
    QFile golden(kGolden);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text)) << kGolden.toStdString();
    const QString expected = QString::fromUtf8(golden.readAll());
    if (expected != mRecord) {
        QFile actual(QStringLiteral("RequestReplay.actual"));
        if (actual.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            actual.write(mRecord.toUtf8());
        PrintFirstDifferences(expected.split(QLatin1Char('\n')), mRecord.split(QLatin1Char('\n')));
        FAIL() << "the replies or events differ from the recording; this run's text is in RequestReplay.actual";
    }
}
