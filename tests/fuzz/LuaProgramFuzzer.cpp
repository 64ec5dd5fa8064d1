// Runs one Lua text on a fresh block-program thread and stops it after 50 ms.
// The run must end with the stop, with a code from 0 to 6; a program that did
// not touch the names may not have reached commands, files or native code.
//
// Input: the Lua text (UTF-8).
#include "FuzzXml.h"
#include "blockcoding/LuaThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool WaitUntilIdle(LuaThread& thread, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (thread.IsRunning()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::usleep(200);
    }
    return true;
}

const char kSandboxCheck[] = R"(
    assert(io == nil and require == nil and package == nil and debug == nil)
    assert(dofile == nil and loadfile == nil and string.dump == nil)
    for _, name in ipairs({'execute', 'exit', 'remove', 'rename', 'tmpname', 'getenv', 'setlocale'}) do
        assert(os[name] == nil)
    end
    assert(load('\27Lua\83\0', 'b', 'b') == nil)
)";

// Names a program could use to shadow what the check reads.
bool TouchesTheCheck(const QString& text)
{
    for (const char* name : {"io", "require", "package", "debug", "dofile", "loadfile", "string", "os", "assert",
                             "ipairs", "load", "_G", "_ENV", "setmetatable", "rawset", "\\"}) {
        if (text.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (OstranaFuzz::QuietMessages(), true);
    (void)quiet;
    static int argc = 1;
    static char name[] = "LuaProgramFuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    LuaThread thread;
    thread.StartThread();
    QElapsedTimer clock;
    clock.start();
    while (!thread.IsStarted()) {
        if (clock.elapsed() > 10000)
            std::abort();
        QThread::usleep(100);
    }

    thread.Execute(text);
    WaitUntilIdle(thread, 50);
    thread.SendLuaInterrupt();
    // The handshake returns only after the run ended.
    if (thread.IsRunning())
        std::abort();
    const int error = thread.GetLastError();
    if (error < 0 || error > 6)
        std::abort();

    if (!TouchesTheCheck(text)) {
        thread.Execute(QString::fromUtf8(kSandboxCheck));
        if (!WaitUntilIdle(thread, 10000))
            std::abort();
        if (thread.GetLastError() != 0)
            std::abort();
    }
    return 0;
}
