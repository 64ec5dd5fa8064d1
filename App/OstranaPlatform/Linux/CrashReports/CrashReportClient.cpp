#include "CrashReports/CrashReportClient.h"

#include "CrashReports/CrashHandOver.h"
#include "CrashReports/CrashReportUploader.h"
#include "CrashReports/CrashSignalHandler.h"
#include "Strings/CredentialMask.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The handler's socket in the handler process, and the descriptor that
// carries an exec failure back.
constexpr int kHandlerSocket = 3;
constexpr int kExecStatus = 4;
// A handler that ends at once is not started again sooner than this.
constexpr qint64 kRestartIntervalMs = 1000;
// A handler let go of ends once it reads the end of its socket; one that
// does not is killed after this.
constexpr int kEndWaitMs = 5000;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Closes every descriptor from `first` on (after fork: async-signal-safe).
void CloseFrom(int first, long limit)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, (unsigned)first, ~0U, 0) == 0)
        return;
#endif
    for (long fd = first; fd < limit; ++fd)
        ::close(int(fd));
}

} // namespace

// One handler process with the application's end of its socket; a watcher
// on that end learns when the process has ended.
class CrashReportClient::HandlerProcess
{
public:
    // Runs the program with the arguments and the handler's end of a new
    // socket; null when the program cannot be run.
    static std::unique_ptr<HandlerProcess> Start(const QByteArray& path, const QList<QByteArray>& arguments);

    HandlerProcess(pid_t pid, int socket) : mPid(pid), mSocket(socket) {}
    ~HandlerProcess();

    pid_t Pid() const { return mPid; }
    int Socket() const { return mSocket; }
    void Watch(QObject* context, std::function<void()> ended);
    // The handler reads the end of its socket and ends; crashes go elsewhere.
    void LetGo() { ::shutdown(mSocket, SHUT_WR); }

private:
    void Reap(int waitMs);

    pid_t mPid;
    int mSocket;
    bool mReaped = false;
    QSocketNotifier* mWatcher = nullptr;
};

std::unique_ptr<CrashReportClient::HandlerProcess>
CrashReportClient::HandlerProcess::Start(const QByteArray& path, const QList<QByteArray>& arguments)
{
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls.
    std::vector<QByteArray> texts{path};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    texts.push_back(QByteArray(CrashHandOver::kClientFdArgument) + QByteArray::number(kHandlerSocket));
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    rlimit files{};
    const long limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                           ? long(std::min<rlim_t>(files.rlim_cur, 1 << 16))
                           : 1 << 16;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    // Set before the handler runs, so that a crash sent before then carries
    // its sender too.
    const int on = 1;
    ::setsockopt(pair[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return nullptr;
    }
    // Above the descriptors the child sets up, so that none is overwritten.
    const int handlerEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    const int statusWrite = ::fcntl(status[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    ::close(status[1]);
    const pid_t pid = handlerEnd < 0 || statusWrite < 0 ? -1 : ::fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(handlerEnd, kHandlerSocket);
        ::dup3(statusWrite, kExecStatus, O_CLOEXEC);
        CloseFrom(kExecStatus + 1, limit);
        ::execv(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = ::write(kExecStatus, &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    if (handlerEnd >= 0)
        ::close(handlerEnd);
    if (statusWrite >= 0)
        ::close(statusWrite);
    int error = 0;
    ssize_t got = 0;
    if (pid > 0) {
        // Only until the exec: the handler's own start is not waited for.
        do {
            got = ::read(status[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
    }
    ::close(status[0]);
    if (pid < 0 || got > 0) {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        ::close(pair[0]);
        qWarning() << "Crash handler could not be started:" << path << std::strerror(pid < 0 ? errno : error);
        return nullptr;
    }
    return std::unique_ptr<HandlerProcess>(new HandlerProcess(pid, pair[0]));
}

CrashReportClient::HandlerProcess::~HandlerProcess()
{
    delete mWatcher;
    CrashSignalHandler::ClearHandler(mSocket);
    ::close(mSocket);
    Reap(kEndWaitMs);
}

void CrashReportClient::HandlerProcess::Reap(int waitMs)
{
    if (mReaped)
        return;
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const pid_t done = ::waitpid(mPid, nullptr, WNOHANG);
        if (done != 0 && !(done < 0 && errno == EINTR))
            break;
        if (deadline.hasExpired()) {
            ::kill(mPid, SIGKILL);
            while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::usleep(2000);
    }
    mReaped = true;
}

void CrashReportClient::HandlerProcess::Watch(QObject* context, std::function<void()> ended)
{
    mWatcher = new QSocketNotifier(mSocket, QSocketNotifier::Read, context);
    QObject::connect(mWatcher, &QSocketNotifier::activated, context, [this, ended]() {
        // The handler sends nothing on this socket: readable means its end
        // is closed, which only its exit does.
        char byte;
        const ssize_t got = ::recv(mSocket, &byte, 1, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
            return;
        mWatcher->setEnabled(false);
        mWatcher->deleteLater();
        mWatcher = nullptr;
        Reap(kEndWaitMs);
        ended();
    });
}

CrashReportClient::CrashReportClient() = default;

// The uploader belongs to the application object.
CrashReportClient::~CrashReportClient()
{
    mCurrent.reset();
    mRetired.clear();
    mContext.reset();
}

bool CrashReportClient::StartHandler(const QString& handler, const QString& databaseFolder,
                                     const QString& metricsFolder, const QUrl& uploadAddress,
                                     const QMap<QString, QString>& annotations, const QStringList& arguments,
                                     bool restartable, bool, const QStringList& attachments)
{
    // One uploader for the client's life: a pass queued by an earlier start
    // then runs on the same reports in flight and cannot send one twice.
    if (mUploader)
        mUploader->SetTarget(databaseFolder, uploadAddress);
    else
        mUploader = new CrashReportUploader(databaseFolder, uploadAddress, QCoreApplication::instance());
    mUploader->SetAllowInsecureAddresses(mAllowInsecureAddresses);

    mHandlerPath = handler;
    mRestartable = restartable;
    // The handler's command line is readable by every local user. The upload
    // address, which may carry its user information or a token, stays out:
    // the uploader here sends the reports, the handler never does.
    mHandlerArguments = {"--database=" + QFile::encodeName(databaseFolder),
                         "--metrics-dir=" + QFile::encodeName(metricsFolder)};
    for (auto it = annotations.constBegin(); it != annotations.constEnd(); ++it)
        // The annotations end up in the report too.
        mHandlerArguments.append("--annotation=" + it.key().toUtf8() + "="
                                 + CredentialMask::Masked(it.value()).toUtf8());
    for (const QString& attachment : attachments)
        mHandlerArguments.append("--attachment=" + QFile::encodeName(attachment));
    for (const QString& argument : arguments)
        mHandlerArguments.append(argument.toUtf8());

    if (!mContext)
        mContext.reset(new QObject);
    const bool installed = CrashSignalHandler::Install();
    const bool started = Launch();
    // Reports requested before this start (uploads switched on) go now.
    mUploader->UploadRequestedReports();
    return installed && started;
}

bool CrashReportClient::Launch()
{
    mLaunchedAt = NowMs();
    std::unique_ptr<HandlerProcess> process = HandlerProcess::Start(QFile::encodeName(mHandlerPath), mHandlerArguments);
    if (!process)
        return false;
    CrashSignalHandler::SetHandler(process->Socket(), process->Pid());
    if (mCurrent) {
        mCurrent->LetGo();
        mRetired.push_back(std::move(mCurrent));
    }
    mCurrent = std::move(process);
    // Without an event loop on this thread nobody learns of the end.
    if (QAbstractEventDispatcher::instance()) {
        HandlerProcess* watched = mCurrent.get();
        watched->Watch(mContext.get(), [this, watched]() { OnHandlerEnded(watched); });
    }
    return true;
}

void CrashReportClient::OnHandlerEnded(HandlerProcess* process)
{
    // Dropped once the watcher's signal has returned.
    QTimer::singleShot(0, mContext.get(), [this, process]() {
        if (mCurrent.get() == process) {
            mCurrent.reset();
            if (mRestartable) {
                const qint64 wait = std::max<qint64>(0, mLaunchedAt + kRestartIntervalMs - NowMs());
                QTimer::singleShot(int(wait), mContext.get(), [this]() {
                    if (!mCurrent)
                        Launch();
                });
            }
            return;
        }
        mRetired.erase(std::remove_if(mRetired.begin(), mRetired.end(),
                                      [process](const std::unique_ptr<HandlerProcess>& retired) {
                                          return retired.get() == process;
                                      }),
                       mRetired.end());
    });
}

void CrashReportClient::UploadRequestedReports()
{
    if (mUploader)
        mUploader->UploadRequestedReports();
}

void CrashReportClient::SetAllowInsecureAddresses(bool allow)
{
    mAllowInsecureAddresses = allow;
    if (mUploader)
        mUploader->SetAllowInsecureAddresses(allow);
}

pid_t CrashReportClient::HandlerProcessId() const
{
    return mCurrent ? mCurrent->Pid() : 0;
}
