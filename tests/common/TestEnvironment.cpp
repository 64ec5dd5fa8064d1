/*
 * Gives the test process its own folder and fixed locale through environment variables, which must
 * be set before Qt or the C library reads them. The folder's path is kept in one static string,
 * empty until PrepareEnvironment runs.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace OstranaTest {

namespace {
QString& Root()
{
    static QString root;
    return root;
}
}

void PrepareEnvironment()
{
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/ostrana-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    Root() = QString::fromLocal8Bit(dir ? dir : "/tmp");
    const QByteArray root = Root().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", root.constData(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Makes the C library take up the new TZ.
    tzset();
    QDir().mkpath(Root() + "/config");
}

QString TempRoot()
{
    return Root();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // One last test, since the condition may have come true during the final sleep.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace OstranaTest
