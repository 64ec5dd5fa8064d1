/*
 * Opens a pseudo-terminal pair and plays the device on the master end from a background thread.
 * Start runs Loop there: it polls the master, appends what arrives to mReceived, wakes
 * WaitForReceived and then calls the handler, which may answer through Write. Stop ends the thread
 * with a flag and a byte in a wake pipe. Hangup and the destructor call Stop before closing
 * descriptors, so none is closed while Loop polls it.
 */
#include "PtyDevice.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int PtyReadBaudRate(int descriptor); // PtyTermios2.cpp

PtyDevice::PtyDevice()
{
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster == -1)
        return;
    // The slave can be opened only after both calls succeed. A failure here resets mMaster to -1,
    // which makes IsOpen false and Write fail.
    if (grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
        ::close(mMaster);
        mMaster = -1;
        return;
    }
    char name[128] = {0};
    if (ptsname_r(mMaster, name, sizeof name) != 0) {
        ::close(mMaster);
        mMaster = -1;
        return;
    }
    mSlavePath = QString::fromLocal8Bit(name);
    // Holding one slave descriptor keeps the master readable while the
    // driver closes and reopens its end; raw from the start so nothing echoes.
    mSlaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mSlaveKeeper != -1) {
        struct termios raw;
        if (tcgetattr(mSlaveKeeper, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(mSlaveKeeper, TCSANOW, &raw);
        }
    }
    int pipeEnds[2];
    // Non-blocking matters to Stop, whose draining read would otherwise hang on the empty pipe.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
        mWakeRead = pipeEnds[0];
        mWakeWrite = pipeEnds[1];
    }
}

PtyDevice::~PtyDevice()
{
    Stop();
    if (mMaster != -1)
        ::close(mMaster);
    if (mSlaveKeeper != -1)
        ::close(mSlaveKeeper);
    if (mWakeRead != -1)
        ::close(mWakeRead);
    if (mWakeWrite != -1)
        ::close(mWakeWrite);
}

QString PtyDevice::PortName() const
{
    QString name = mSlavePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return name;
}

void PtyDevice::Start(Handler handler)
{
    // A running thread must be joined first: assigning to a joinable std::thread terminates the
    // process, and Loop reads mHandler without a lock.
    Stop();
    mHandler = std::move(handler);
    mRunning = true;
    mThread = std::thread([this] { Loop(); });
}

void PtyDevice::Stop()
{
    // Does nothing when no thread was started, so repeated calls are fine. It must not be called
    // from the handler, as the thread would then join itself.
    if (!mThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = false;
    }
    const char wake = 1;
    if (::write(mWakeWrite, &wake, 1) < 0) {
    }
    mThread.join();
    // A wake byte left in the pipe would make the Loop of the next Start return on its first poll.
    char drain[16];
    while (::read(mWakeRead, drain, sizeof drain) > 0) {
    }
}

void PtyDevice::Loop()
{
    char buffer[512];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mRunning || mMaster == -1)
                return;
        }
        struct pollfd fds[2] = {{mMaster, POLLIN, 0}, {mWakeRead, POLLIN, 0}};
        // The 200 ms limit brings Loop back to the running flag even if no wake byte comes.
        const int ready = ::poll(fds, 2, 200);
        if (ready <= 0)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // No slave open at the moment: wait a little and look again.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        const ssize_t count = ::read(mMaster, buffer, sizeof buffer);
        if (count <= 0) {
            // On Linux a master read gives EIO while no slave is open, so that counts as a pause,
            // not as the end of the device.
            if (count < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                return;
            continue;
        }
        const QByteArray chunk(buffer, static_cast<int>(count));
        {
            // The lock is released before the handler runs, so the handler may call Received or
            // ClearReceived.
            std::lock_guard<std::mutex> lock(mMutex);
            mReceived.append(chunk);
        }
        mReceivedChanged.notify_all();
        if (mHandler)
            mHandler(*this, chunk);
    }
}

bool PtyDevice::Write(const QByteArray& bytes)
{
    if (mMaster == -1)
        return false;
    int offset = 0;
    while (offset < bytes.size()) {
        // The terminal may take only part: if 4 of 10 bytes are accepted, the next round starts at
        // offset 4 with 6 left.
        const ssize_t written = ::write(mMaster, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        offset += static_cast<int>(written);
    }
    return true;
}

QByteArray PtyDevice::Received() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

void PtyDevice::ClearReceived()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.clear();
}

bool PtyDevice::WaitForReceived(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The count covers everything since the last ClearReceived, and the condition is tested before
    // waiting, so bytes that came earlier satisfy it at once.
    return mReceivedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return mReceived.size() >= count; });
}

void PtyDevice::Hangup()
{
    Stop();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMaster != -1) {
        ::close(mMaster);
        mMaster = -1;
    }
}

bool PtyDevice::SlaveSettings(unsigned int& controlFlags, unsigned int& inputFlags,
                              unsigned int& outputFlags, unsigned int& localFlags) const
{
    struct termios settings;
    // Line settings belong to the terminal, not to a descriptor, so the keeper sees what the
    // driver set through its own.
    if (mSlaveKeeper == -1 || tcgetattr(mSlaveKeeper, &settings) != 0)
        return false;
    controlFlags = settings.c_cflag;
    inputFlags = settings.c_iflag;
    outputFlags = settings.c_oflag;
    localFlags = settings.c_lflag;
    return true;
}

int PtyDevice::SlaveBaudRate() const
{
    return mSlaveKeeper == -1 ? -1 : PtyReadBaudRate(mSlaveKeeper);
}
