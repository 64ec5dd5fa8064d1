/*
 * Brings a Unix signal into Qt's event loop through a pipe. The constructor opens the pipe,
 * publishes its write end in an atomic, sets up the notifier and only then installs the handlers,
 * since a signal may arrive the moment they are in place. OnCloseSignal writes one byte, the
 * notifier wakes OnSignalled, and that reads the byte and emits closeRequested.
 */
#include "Ostrana/CloseSignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT};

// Lock-free, so that the handler may use them on any thread.
std::atomic<int> sWriteEnd{-1};
std::atomic<bool> sCaught{false};

bool SetHandler(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the handler instead of failing with EINTR in
    // unrelated code.
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

// Async-signal-safe calls only.
void OnCloseSignal(int signal)
{
    // exchange returns the old value, so just one signal gets past here, even if two threads are
    // hit at once. SIGINT followed by SIGTERM counts as a second one too.
    if (sCaught.exchange(true)) {
        // The second one: the default action ends the process once this returns.
        SetHandler(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    // The write may change errno while the interrupted code has yet to read its own.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Never blocks: the pipe is non-blocking and holds one byte at most.
    ssize_t ignored = ::write(sWriteEnd.load(), &number, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

CloseSignals::CloseSignals(QObject* parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Closing by signal is not available:" << std::strerror(errno);
        return;
    }
    mReadEnd = ends[0];
    sWriteEnd.store(ends[1]);
    sCaught.store(false);
    mNotifier = new QSocketNotifier(mReadEnd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &CloseSignals::OnSignalled);
    for (int signal : kSignals) {
        if (!SetHandler(signal, &OnCloseSignal)) {
            qWarning() << "Closing by signal is not available:" << std::strerror(errno);
            // All or nothing: both signals go back to the default, and the null notifier makes
            // IsInstalled false. The pipe stays open until the destructor closes it.
            for (int installed : kSignals)
                SetHandler(installed, SIG_DFL);
            delete mNotifier;
            mNotifier = nullptr;
            return;
        }
    }
}

CloseSignals::~CloseSignals()
{
    // The handlers go before the pipe; otherwise a late signal could write to a closed descriptor,
    // or to one reused for another file.
    for (int signal : kSignals)
        SetHandler(signal, SIG_DFL);
    delete mNotifier;
    mNotifier = nullptr;
    const int writeEnd = sWriteEnd.exchange(-1);
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (mReadEnd >= 0)
        ::close(mReadEnd);
}

void CloseSignals::OnSignalled()
{
    unsigned char number = 0;
    ssize_t got;
    do {
        got = ::read(mReadEnd, &number, 1);
    } while (got < 0 && errno == EINTR);
    // With nothing to read, or on an error, no close is requested.
    if (got != 1)
        return;
    qDebug() << "Closing on signal" << int(number);
    Q_EMIT closeRequested(int(number));
}
