/*
 * Opens a terminal device, sets it to raw mode and moves bytes through it, by direct ReadData and
 * WriteData calls or through a receive thread that feeds a sink. The usual order is OpenPort,
 * SetParams, StartRecvThread, then StopRecvThread before ClosePort. mLock is held while the port
 * is opened, configured, read, written or closed; mStop, mSink and mDescriptor are atomic because
 * the receive loop reads them without it.
 */
#include "Serial/SerialPort.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "Serial/SerialNodeDirectory.h"
#include "Serial/SerialTermios2.h"
#include "System/ZSystemUtility.h"

namespace {

// How long the receive loop waits for input before it looks at its stop flag.
const int kRecvPollMs = 50;

// Needs an exact match. On false speed stays unset and SetParams takes the custom rate path, as
// for 250000 baud.
bool StandardSpeed(int baud, speed_t& speed)
{
    static const struct { int baud; speed_t speed; } kRates[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
        {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

} // namespace

SerialPort::SerialPort() = default;

SerialPort::SerialPort(const QString& hardwareId, const QString& portName)
    : mHardwareId(hardwareId)
    , mPortName(portName)
{
}

SerialPort::~SerialPort()
{
    // A running QThread must never be destroyed: stop the loop and wait for it.
    mStop = true;
    if (QThread::currentThread() != this)
        wait();
    ClosePort();
}

bool SerialPort::OpenPort(const QString& name)
{
    mPortName = name;
    QString path;
    // Names with "cu." are looked up; others, and those not found, are taken as file names, so
    // "ttyS0" opens /dev/ttyS0.
    if (name.startsWith(QLatin1String("cu.")))
        path = SerialNodeDirectory::PathForName(name);
    if (path.isEmpty())
        path = QStringLiteral("/dev/") + name;
    const QByteArray nativePath = path.toLocal8Bit();
    qDebug("Opening Com Port '%s'", nativePath.constData());
    ZMutexLocker locker(&mLock);
    // Opening again replaces the open descriptor rather than leaking it.
    if (mDescriptor != -1)
        ::close(mDescriptor);
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps open and
    // read from waiting, and O_CLOEXEC closes it in programs started later.
    mDescriptor = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mDescriptor == -1)
        qDebug("Failed to open Com Port '%s'", nativePath.constData());
    return mDescriptor != -1;
}

bool SerialPort::OpenPort()
{
    if (mPortName.isEmpty())
        return false;
    return OpenPort(mPortName);
}

bool SerialPort::IsPortOpen() const
{
    return mDescriptor != -1;
}

bool SerialPort::SetParams(int baud, Parity parity, int dataBits, int stopBits)
{
    ZMutexLocker locker(&mLock);
    if (mDescriptor == -1 || baud <= 0)
        return false;
    struct termios settings;
    // All zero means no line editing, echo or character translation. VMIN and VTIME are zero too,
    // so a read with nothing waiting can return 0, which ReadData has to tell from a lost device.
    std::memset(&settings, 0, sizeof settings);
    const tcflag_t control = ControlFlags(parity, dataBits, stopBits);
    settings.c_cflag = control;

    speed_t speed;
    if (StandardSpeed(baud, speed)) {
        // The speed goes in after c_cflag is assigned, since on Linux it is stored in that same
        // field.
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        return tcsetattr(mDescriptor, TCSANOW, &settings) == 0;
    }
    return SerialApplyCustomRate(mDescriptor, control, baud);
}

// Eight data bits, no parity and one stop bit give CREAD | CS8. A parity that is neither odd nor
// none is treated as even.
unsigned int SerialPort::ControlFlags(Parity parity, int dataBits, int stopBits)
{
    tcflag_t control = CREAD;
    if (parity == OddParity)
        control |= PARENB | PARODD;
    else if (parity != NoParity)
        control |= PARENB;
    if (dataBits == 8)
        control |= CS8;
    else if (dataBits == 7)
        control |= CS7;
    if (stopBits == 2)
        control |= CSTOPB;
    return control;
}

void SerialPort::ClosePort()
{
    ZMutexLocker locker(&mLock);
    if (mDescriptor == -1)
        return;
    // Cleared just for a port that was open. OpenPort() without a name then fails, and
    // OhausBalanceManager takes the port as gone.
    mPortName.clear();
    PurgeInput();
    PurgeOutput();
    ::close(mDescriptor);
    mDescriptor = -1;
}

QString SerialPort::GetPortName()
{
    return mPortName;
}

QString SerialPort::GetHardwareID()
{
    return mHardwareId;
}

void SerialPort::FlushOutput()
{
}

// Takes no lock itself, as ClosePort calls it with mLock held.
void SerialPort::PurgeInput()
{
    if (mDescriptor != -1)
        tcflush(mDescriptor, TCIFLUSH);
}

void SerialPort::PurgeOutput()
{
}

// True with a count of 0 means nothing to read yet; false means a closed port, a negative size or
// a failed device, and leaves bytesRead untouched. The timeout is not used.
bool SerialPort::ReadData(void* buffer, int size, int* bytesRead, int /*timeoutMs*/)
{
    ZMutexLocker locker(&mLock);
    if (mDescriptor == -1 || size < 0)
        return false;
    const ssize_t count = ::read(mDescriptor, buffer, static_cast<size_t>(size));
    if (count > 0) {
        if (bytesRead)
            *bytesRead = static_cast<int>(count);
        return true;
    }
    if (count == 0) {
        // A terminal whose device went away (unplugged adapter, dropped
        // Bluetooth link, closed master) reads as end of file here rather
        // than failing: report it as the read error it is.
        struct pollfd state = {mDescriptor, POLLIN, 0};
        if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            errno = EIO;
            qDebug("Serial Port Read Error: %d", errno);
            return false;
        }
        ZSystemUtility::SleepMicroSeconds(1);
        if (bytesRead)
            *bytesRead = 0;
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (bytesRead)
            *bytesRead = 0;
        return true;
    }
    qDebug("Serial Port Read Error: %d", errno);
    return false;
}

bool SerialPort::WriteData(const void* data, int length)
{
    ZMutexLocker locker(&mLock);
    if (mDescriptor == -1 || length < 0)
        return false;
    const ssize_t written = ::write(mDescriptor, data, static_cast<size_t>(length));
    // A partial write counts as failure too: if 40 of 64 bytes are taken the result is false,
    // although those 40 were accepted.
    if (written != length) {
        qDebug("Serial Port Write Error: %d", errno);
        return false;
    }
    return true;
}

bool SerialPort::StartRecvThread(ISerialPortEvents* sink)
{
    // Sink and flag are set before start, because run reads them from the new thread.
    mSink = sink;
    mStop = false;
    start(QThread::InheritPriority);
    return true;
}

bool SerialPort::StopRecvThread()
{
    mStop = true;
    // A sink may call this from the receive thread, which cannot wait for itself; the loop then
    // ends once the callback returns.
    if (QThread::currentThread() != this)
        wait(2000);
    mSink = nullptr;
    return true;
}

// Offered with SerialPort's interface; nothing here asks for it yet.
bool SerialPort::ClearErrors(bool* hadError)
{
    if (hadError)
        *hadError = false;
    return false;
}

// Offered with SerialPort's interface; nothing here asks for it yet.
bool SerialPort::WaitTransmitEmpty()
{
    return IsPortOpen();
}

// Offered with SerialPort's interface; nothing here asks for it yet.
bool SerialPort::WaitByteReceived()
{
    return IsPortOpen();
}

void SerialPort::GetAvailablePortNames(QStringList& names)
{
    const QVector<SerialNode> nodes = SerialNodeDirectory::ListNodes();
    for (const SerialNode& node : nodes) {
        if (node.name.startsWith(QLatin1String("cu.")))
            names.append(node.name);
    }
}

QString SerialPort::GetBluegigaSerialPortName()
{
    const QVector<SerialNode> nodes = SerialNodeDirectory::ListNodes();
    for (const SerialNode& node : nodes) {
        if (node.usbVendorId == 0x2458 && node.usbProductId == 1)
            return node.name;
    }
    return QString();
}

void SerialPort::run()
{
    char* buffer = new char[100];
    qDebug("Start Recv Thread on %s", qPrintable(mPortName));
    while (!mStop) {
        // Wait briefly for input so the stop flag is seen well within the
        // bound StopRecvThread waits; the read itself stays non-blocking.
        const int descriptor = mDescriptor;
        // With no open descriptor the wait is skipped, ReadData fails and the sink gets its error
        // at once.
        if (descriptor != -1) {
            struct pollfd waitFor = {descriptor, POLLIN, 0};
            ::poll(&waitFor, 1, kRecvPollMs);
            if (mStop)
                break;
        }
        int count = 0;
        if (!ReadData(buffer, 100, &count, 100)) {
            // Logged first, as the calls in ClosePort can change errno.
            qDebug("Serial thread recv failed: err=%d", errno);
            ClosePort();
            ISerialPortEvents* sink = mSink;
            if (sink)
                sink->OnRecvError(1);
            break;
        }
        // A local copy, since StopRecvThread may null mSink between the test and the call.
        ISerialPortEvents* sink = mSink;
        if (count > 0 && sink)
            sink->OnRecvData(buffer, count);
    }
    delete[] buffer;
}
