// The page's messages through the whole road in the real engine: a "ping"
// whose params carry a text of 1 KB, 1 MB or 50 MB goes from the page through
// the web channel, the bridge, the main window and the dispatcher to the test
// handler, and its reply comes back through runJavaScript into the page's
// nativeBridge.receive. The baseline is a bare echo object on the same channel
// of the same page: its slot takes the same text and runs the same call with
// a reply of the same bytes. The page times each round trip itself, from its
// send to the reply's arrival. Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" OstranaWindowBench
#include "BenchCompare.h"
#include "QuietStream.h"
#include "TestEnvironment.h"
#include "WindowBenchPaths.h"

#include "OstraWebPage.h"
#include "Ostrana/OstranaApplication.h"
#include "OstranaMainWindow.h"
#include "Settings/ZSettings.h"
#include "System/ZModuleInstance.h"
#include "WebView.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "request/ThreadDispatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QWebChannel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The bare road: the slot takes the text and runs the reply call in the page.
class BareEcho : public QObject
{
    Q_OBJECT
public:
    explicit BareEcho(QWebEnginePage* page) : mPage(page) {}
    void SetReply(const QString& reply) { mReply = reply; }

public Q_SLOTS:
    void sendMessage(QString value)
    {
        Q_UNUSED(value);
        mEntered = EpochMs();
        mPage->runJavaScript(QStringLiteral("nativeBridge.receive(") + mReply + QStringLiteral(");"));
        mLeft = EpochMs();
    }

public:
    // Milliseconds on the system clock, the page's performance.timeOrigin's.
    static double EpochMs()
    {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    double mEntered = 0.0;
    double mLeft = 0.0;

private:
    QWebEnginePage* mPage;
    QString mReply;
};

// The page reports a finished run here.
class Probe : public QObject
{
    Q_OBJECT
public:
    double mElapsedMs = -1.0;

Q_SIGNALS:
    void reported();

public Q_SLOTS:
    void finished(double elapsedMs)
    {
        mElapsedMs = elapsedMs;
        Q_EMIT reported();
    }
};

const int kRunTimeoutMs = 600000;

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv)
{
    OstranaTest::PrepareEnvironment();
    // As the window tests run: software drawing, no sandbox (root), X through Xvfb.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return std::make_unique<OstranaApplication>(argc, argv);
}

const OstranaBench::Application kApplication(&MakeApplication);

// The real main window on the benchmark's page, with the echo and the probe
// beside the bridge on its channel.
class Window
{
public:
    Window()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
        ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
        {
            ZSettings settings(QSettings::UserScope);
            settings.setValue(QStringLiteral("Paths/ResourcesFolder"), QStringLiteral(OSTRANA_WINDOW_BENCH_DIR));
        }
        OstranaMainWindow::sCommandLineArgument.clear();
        mWindow = std::make_unique<OstranaMainWindow>();
        QWebEnginePage* page = mWindow->GetWebView()->GetPage();
        mEcho = std::make_unique<BareEcho>(page);
        // Before the page's channel starts, which lists the objects once.
        page->webChannel()->registerObject(QStringLiteral("benchEcho"), mEcho.get());
        page->webChannel()->registerObject(QStringLiteral("benchProbe"), &mProbe);
        mWindow->show();
        for (int i = 0; i < 600 && !Eval(QStringLiteral("typeof bench !== 'undefined' && bench.ready")).toBool(); ++i)
            Wait(50);
        mReady = Eval(QStringLiteral("typeof bench !== 'undefined' && bench.ready")).toBool();
        if (!mReady)
            std::fprintf(stderr, "the benchmark page did not load\n");
    }
    ~Window()
    {
        if (mWindow->isVisible()) {
            mWindow->closeApp();
            for (int i = 0; i < 400 && mWindow->isVisible(); ++i)
                Wait(50);
        }
        QWebEnginePage* page = mWindow->GetWebView()->GetPage();
        page->webChannel()->deregisterObject(mEcho.get());
        page->webChannel()->deregisterObject(&mProbe);
        mWindow.reset();
        ZSettings settings(QSettings::UserScope);
        settings.remove(QStringLiteral("Paths/ResourcesFolder"));
    }

    bool Ready() const { return mReady; }

    // The script's value; invalid when the page gives none in time.
    QVariant Eval(const QString& script, int timeoutMs = kRunTimeoutMs)
    {
        QEventLoop loop;
        auto answer = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        QEventLoop* waiting = &loop;
        auto alive = std::make_shared<bool>(true);
        mWindow->GetWebView()->GetPage()->runJavaScript(script, [answer, done, waiting, alive](const QVariant& v) {
            *answer = v;
            *done = true;
            if (*alive)
                waiting->quit();
        });
        if (!*done) {
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        *alive = false;
        return *answer;
    }

    // The page's time for `count` round trips of the request `id` on the
    // side ("ours" or "base"), in milliseconds; negative when none came.
    double Run(const char* side, const QString& id, int count)
    {
        mProbe.mElapsedMs = -1.0;
        QEventLoop loop;
        QObject::connect(&mProbe, &Probe::reported, &loop, &QEventLoop::quit);
        QTimer::singleShot(kRunTimeoutMs, &loop, &QEventLoop::quit);
        mWindow->GetWebView()->GetPage()->runJavaScript(
                QStringLiteral("Run('%1', '%2', %3)").arg(QLatin1String(side), id).arg(count));
        loop.exec();
        return mProbe.mElapsedMs;
    }

    BareEcho& Echo() { return *mEcho; }
    OstranaMainWindow& MainWindow() { return *mWindow; }

private:
    static void Wait(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::unique_ptr<OstranaMainWindow> mWindow;
    std::unique_ptr<BareEcho> mEcho;
    Probe mProbe;
    bool mReady = false;
};

Window& TheWindow()
{
    static Window* window = [] {
        auto* made = new Window;
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        OstranaBench::ReleaseLastAtEnd([] { QDir(OstranaTest::TempRoot()).removeRecursively(); });
        return made;
    }();
    return *window;
}

struct Size
{
    const char* name;
    int bytes;
    int roundTrips; // per timed iteration
};

const Size kSizes[] = {
        {"1KB", 1024, 50},
        {"1MB", 1024 * 1024, 5},
        {"50MB", 50 * 1024 * 1024, 1},
};

QString RequestId(const Size& size)
{
    return QStringLiteral("ping%1").arg(QLatin1String(size.name));
}

// The ping's reply, as the test handler writes it.
QString PingReply(const QString& id)
{
    return QStringLiteral("{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"%1\",\n    \"result\": \"complete\"\n}").arg(id);
}

// Builds the size's request in the page once and readies the echo's reply.
bool Prepare(const Size& size)
{
    Window& window = TheWindow();
    if (!window.Ready())
        return false;
    const QString id = RequestId(size);
    window.Echo().SetReply(PingReply(id));
    static QStringList built;
    if (built.contains(id))
        return true;
    const int bytes = window.Eval(QStringLiteral("BuildRequest('%1', %2)").arg(id).arg(size.bytes)).toInt();
    if (bytes != size.bytes) {
        std::fprintf(stderr, "the page built %d bytes for %s\n", bytes, size.name);
        return false;
    }
    built.append(id);
    return true;
}

void PrintBreakdown();

OSTRANA_BENCH_CHECK("page messages: replies in the page")
{
    OstranaBench::QuietStdout quiet;
    Window& window = TheWindow();
    bool ok = true;
    for (const Size& size : kSizes) {
        if (!Prepare(size))
            return false;
        const QString id = RequestId(size);
        const bool ran = window.Run("ours", id, 1) >= 0 && window.Run("base", id, 1) >= 0;
        const QString ours = window.Eval(QStringLiteral("LastReply('ours')")).toString();
        const QString base = window.Eval(QStringLiteral("LastReply('base')")).toString();
        const QString expected = QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":\"%1\",\"result\":\"complete\"}").arg(id);
        if (!ran || ours != expected || base != expected) {
            std::fprintf(stderr, "%s: ours %s, baseline %s, expected %s\n", size.name, qPrintable(ours),
                         qPrintable(base), qPrintable(expected));
            ok = false;
        }
    }
    if (ok && std::getenv("OSTRANA_PAGE_BREAKDOWN"))
        PrintBreakdown();
    return ok;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// The dispatcher's listener while our side is timed alone.
struct ReplyCatcher : ICallbackWithOutput<std::string>
{
    explicit ReplyCatcher(bool* caught) : mCaught(caught) {}
    void Invoke(std::string) override { *mCaught = true; }
    ReplyCatcher* Clone() const override { return new ReplyCatcher(mCaught); }
    bool* mCaught;
};

// Where a round trip's time goes, when OSTRANA_PAGE_BREAKDOWN is set: on the
// bare road the page's send to the echo's slot (the engine's way in), the
// slot, and the slot to the page's receive (the way out); the channel's
// JSON.stringify of the call in the page; and our side alone: the main
// window's sendMessage with the page's text to the reply's arrival at the
// dispatcher's listener (UTF-8, dispatcher, handler and the way back).
// Written to standard error: standard output is off during the checks.
void PrintBreakdown()
{
    Window& window = TheWindow();
    std::fprintf(stderr, "\n%-6s %12s %12s %12s %14s %14s\n", "size", "engine in", "echo slot", "engine out",
                "stringify", "ours alone");
    for (const Size& size : kSizes) {
        if (!Prepare(size))
            return;
        const QString id = RequestId(size);
        std::vector<double> in, slot, out, stringify, ours;
        for (int i = 0; i < 5; ++i) {
            if (window.Run("base", id, 1) < 0)
                return;
            const double sent = window.Eval(QStringLiteral("bench.sentAt")).toDouble();
            const double received = window.Eval(QStringLiteral("bench.receivedAt")).toDouble();
            in.push_back(window.Echo().mEntered - sent);
            slot.push_back(window.Echo().mLeft - window.Echo().mEntered);
            out.push_back(received - window.Echo().mLeft);
            stringify.push_back(window.Eval(QStringLiteral("StringifyMs('%1')").arg(id)).toDouble());
        }
        const QString text = window.Eval(QStringLiteral("bench.requests['%1']").arg(id)).toString();
        bool caught = false;
        ThreadDispatcher::sInstance->mRequestCompletionCallback =
                ZCallbackOut1<std::string>(new ReplyCatcher(&caught));
        for (int i = 0; i < 5; ++i) {
            caught = false;
            const auto start = std::chrono::steady_clock::now();
            window.MainWindow().sendMessage(text);
            while (!caught)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<OstranaMainWindow, OstranaMainWindow, std::string>(
                        &window.MainWindow(), &OstranaMainWindow::OnRequestCompletion));
        std::fprintf(stderr, "%-6s %10.2fms %10.2fms %10.2fms %12.2fms %12.2fms\n", size.name, Median(in), Median(slot),
                    Median(out), Median(stringify), Median(ours));
    }
    std::fprintf(stderr, "(medians of 5; milliseconds per round trip)\n\n");
}

void PageMessage(benchmark::State& state, const Size& size, const char* side)
{
    OstranaBench::QuietStdout quiet;
    if (!Prepare(size)) {
        state.SkipWithError("the page is not ready");
        return;
    }
    Window& window = TheWindow();
    const QString id = RequestId(size);
    for (auto _ : state) {
        const double ms = window.Run(side, id, size.roundTrips);
        if (ms < 0) {
            state.SkipWithError("no reply");
            break;
        }
        state.SetIterationTime(ms / 1000.0 / size.roundTrips);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size.bytes);
}

const int kRegistered = [] {
    const struct
    {
        int iterations;
        int repetitions;
    } timing[] = {{20, 9}, {6, 9}, {1, 7}};
    for (int i = 0; i < 3; ++i) {
        const Size& size = kSizes[i];
        for (const char* side : {"Baseline", "Ostrana"}) {
            const std::string name = std::string("PageMessage/") + size.name + "/" + side;
            const char* page = std::string(side) == "Ostrana" ? "ours" : "base";
            benchmark::RegisterBenchmark(name.c_str(), [&size, page](benchmark::State& state) {
                PageMessage(state, size, page);
            })
                    ->UseManualTime()
                    ->Iterations(timing[i].iterations)
                    ->Repetitions(timing[i].repetitions)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}();

} // namespace

#include "PageMessageBench.moc"
