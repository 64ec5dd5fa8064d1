/*
 * Drives a balance over a serial port or a BLE device and turns its text lines into weights in
 * grams. SendCommand writes a command and, when a reply is wanted, blocks until received bytes
 * have been joined by AssembleLine and handed over by ProcessRecvString. The worker in run sends
 * one command, then sleeps on mWake until a reading is due and stores weights for GetSampleData.
 * mCommandMutex keeps exchanges one at a time, mReplyMutex guards the awaited reply, and
 * mWakeMutex guards the schedule. Connect starts the worker; Disconnect or the destructor stops
 * it.
 */
#include "Balance/OhausBalanceDriver.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

#include "BLE/IBLEDevice.h"
#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "System/ZSystemUtility.h"
#include "Timers/ZHighResolutionTimer.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"

namespace {

const int kLineCapacity = 32;
// One less than kLineCapacity. AssembleLine drops further characters, so a longer line is cut to
// its first 31.
const int kMaxLineLength = 31;
// Measured from the end of one write to the start of the next, whichever thread sends them.
const int kCommandSpacingMs = 200;
const int kReplyTimeoutMs = 2000;
const char* const kClassicAdapterId = "FTDIBUS\\COMPORT&VID_0403&PID_6001";

qint64 NowMs()
{
    return static_cast<qint64>(ZHighResolutionTimer::GetCurrentTimeInMs());
}

// Expects lower-case text, which AssembleLine provides. "ozt" has to be tested before "oz",
// because it contains it and would otherwise be converted as the lighter ounce. Text that matches
// no unit here, grams included, leaves the number as it is.
double GramsPerUnit(const QString& unit)
{
    if (unit.contains(QLatin1String("ozt")))
        return 31.1034;
    if (unit.contains(QLatin1String("oz")))
        return 28.3495;
    if (unit.contains(QLatin1String("lb")))
        return 453.5923;
    if (unit.contains(QLatin1String("dwt")))
        return 1.55517384;
    return 1.0;
}

} // namespace

OhausBalanceDriver::OhausBalanceDriver()
    : mLine(new char[kLineCapacity])
{
}

OhausBalanceDriver::~OhausBalanceDriver()
{
    // Set before the transport stops, so the worker leaves its loop at its next check instead of
    // starting another reading.
    mStop = true;
    StopTransport();
    {
        ZMutexLocker locker(&mWakeMutex);
        // The flag is set under the mutex, so a worker that has just tested it but not yet begun
        // to wait cannot miss the wake-up.
        mWakePending = true;
        mWake.wakeAll();
    }
    // The worker's longest step is one exchange (spacing plus reply wait);
    // it must have ended before the thread object goes.
    wait();
    delete[] mLine;
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
void OhausBalanceDriver::SetSerialPort(ISerialPort* port)
{
    mSerialPort = port;
    if (port)
        mPortName = port->GetPortName();
}

// Stops incoming callbacks. The serial port itself is neither closed nor deleted here. For BLE,
// the atomic exchange lets only one of this method and OnDisconnected obtain the device, so it is
// detached once.
void OhausBalanceDriver::StopTransport()
{
    if (mSerialPort) {
        mSerialPort->StopRecvThread();
    } else if (IBLEDevice* device = mBLEDevice.exchange(nullptr)) {
        // Detached first, so that the disconnection's own event cannot reach
        // a driver that is going away; a callback under way is waited for.
        device->DetachEventHandler();
        device->Disconnect();
    }
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::Connect(const QString& name)
{
    if (mSerialPort) {
        // A port that is already open is accepted as it is, and only its parameters are set again.
        if (!mSerialPort->IsPortOpen() && !mSerialPort->OpenPort()) {
            qDebug("Ohaus balance failed to open COM port");
            Disconnect();
            return false;
        }
        // Chosen by the adapter's hardware ID, and it decides more than the line settings:
        // SendCommand ends classic commands with CR alone, and run and GetVersion send different
        // commands. It must be settled before start(), since run reads it at once.
        mClassicProtocol = mSerialPort->GetHardwareID() == QLatin1String(kClassicAdapterId);
        const bool set = mClassicProtocol ? mSerialPort->SetParams(2400, ISerialPort::NoParity, 7, 2)
                                          : mSerialPort->SetParams(9600, ISerialPort::NoParity, 8, 1);
        if (!set) {
            qDebug("Ohaus balance failed to set port params");
            Disconnect();
            return false;
        }
        // An earlier Disconnect leaves mStop true, and run would then return after its first
        // command.
        mStop = false;
        mSerialPort->StartRecvThread(this);
        start(QThread::InheritPriority);
        return true;
    }

    mPortName = name;
    IBLEDevice* device = IBLEScanner::GetInstance()->GetBLEDevice(name);
    if (!device)
        device = BLEDScanner::GetInstance()->GetBLEDevice(name);
    if (!device) {
        qDebug("OhausBalanceDriver failed to find BLE device for %s", qPrintable(name));
        return false;
    }
    if (device->Connect(20000)) {
        mClassicProtocol = false;
        // Stored before the handler is registered, so an OnDisconnected that comes straight
        // afterwards finds a device to detach.
        mBLEDevice = device;
        device->SetEventHandler(this);
        device->EnableNotifications(kDataCharId, true);
        device->mInUse = false;
        mStop = false;
        start(QThread::InheritPriority);
        return true;
    }
    device->SetEventHandler(nullptr);
    device->mInUse = false;
    qDebug("OhausBalanceDriver failed to connect to %s", qPrintable(name));
    return false;
}

bool OhausBalanceDriver::Disconnect()
{
    mStop = true;
    StopTransport();
    {
        ZMutexLocker locker(&mWakeMutex);
        mWakePending = true;
        mWake.wakeAll();
    }
    // When the worker itself calls Disconnect it cannot wait for its own end; it leaves its loop
    // once it sees mStop.
    if (QThread::currentThread() != this)
        wait();
    return true;
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::IsConnected() const
{
    return mSerialPort != nullptr || mBLEDevice.load() != nullptr;
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::StartSampling(int periodSeconds)
{
    ZMutexLocker locker(&mWakeMutex);
    mSampling = true;
    mPeriod = periodSeconds;
    // The first due time is one period ahead, but the wake-up below makes the worker take a
    // reading at once, so the series starts without waiting out a period.
    mNextDue = NowMs() + static_cast<qint64>(periodSeconds) * 1000;
    mWakePending = true;
    mWake.wakeAll();
    return true;
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::StopSampling()
{
    ZMutexLocker locker(&mWakeMutex);
    // The worker is not woken. It sleeps until the due time, finds mSampling false, skips the
    // reading and then waits for the next wake-up.
    mSampling = false;
    return true;
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
void OhausBalanceDriver::GetSampleData(QVector<double>& samples)
{
    ZMutexLocker locker(&mSampleMutex);
    // Copying and clearing under one lock means no weight added in between is lost or delivered
    // twice.
    samples = mSamples;
    mSamples.clear();
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::ReadOneSample(void* buffer, int size)
{
    if (!buffer || size < static_cast<int>(sizeof(double)))
        return false;
    QString reply;
    TakeOneReading(reply);
    double value = 0.0;
    ParseValue(reply, value);
    // Copied as bytes, so the caller's buffer need not be aligned for a double.
    std::memcpy(buffer, &value, sizeof value);
    return true;
}

bool OhausBalanceDriver::TakeOneReading(QString& reply)
{
    return SendCommand(QStringLiteral("P"), &reply);
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::Tare()
{
    return SendCommand(QStringLiteral("T"), nullptr);
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::GetVersion(QString& reply)
{
    return SendCommand(mClassicProtocol ? QStringLiteral("V") : QStringLiteral("PV"), &reply);
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
bool OhausBalanceDriver::ChangeUnits(Units units)
{
    // The enumerators' values go out on the wire, so they must not be renumbered: Pounds sends
    // "5M". True means only that the command was written.
    return SendCommand(QString::asprintf("%dM", static_cast<int>(units)), nullptr);
}

// Offered with OhausBalanceDriver's interface; only the tests ask for it.
OhausBalanceDriver::Units OhausBalanceDriver::DetermineUnits(const QString& unitText) const
{
    if (unitText.contains(QLatin1String("g")))
        return Grams;
    if (unitText.contains(QLatin1String("ozt")))
        return TroyOunces;
    if (unitText.contains(QLatin1String("oz")))
        return Ounces;
    if (unitText.contains(QLatin1String("lb")))
        return Pounds;
    if (unitText.contains(QLatin1String("dwt")))
        return Pennyweights;
    if (unitText.contains(QLatin1String("Pcs")))
        return Pieces;
    return Unknown;
}

// Without a reply pointer, this returns as soon as the write is done, and the result tells whether
// it succeeded. With one, true also means that a line arrived within kReplyTimeoutMs. The command
// mutex is held throughout, so a second caller may block for a whole exchange.
bool OhausBalanceDriver::SendCommand(QString command, QString* reply)
{
    ZMutexLocker commandLocker(&mCommandMutex);

    // Unsigned subtraction stays right when the 32-bit millisecond count wraps. With the last
    // write at 1000 and the time now 1050, 50 ms have passed and the thread sleeps the other 150.
    const quint32 since = static_cast<quint32>(NowMs()) - mLastCommandTime;
    if (since < static_cast<quint32>(kCommandSpacingMs))
        ZSystemUtility::SleepMilliseconds(kCommandSpacingMs - since);

    // The reply is awaited before the command goes out, so that a balance
    // answering at once cannot slip its line past the wait.
    if (reply) {
        ZMutexLocker replyLocker(&mReplyMutex);
        mPendingReply = reply;
        mReplyArrived = false;
    }

    bool sent = false;
    if (mSerialPort) {
        const QByteArray bytes = command.toUtf8() + (mClassicProtocol ? QByteArray("\r") : QByteArray("\r\n"));
        sent = mSerialPort->WriteData(bytes.constData(), bytes.size());
    } else if (IBLEDevice* device = mBLEDevice.load()) {
        const QByteArray bytes = command.toUtf8() + QByteArray("\r\n");
        sent = device->SendData(kDataCharId, bytes.constData(), bytes.size(), false);
    }
    mLastCommandTime = static_cast<quint32>(NowMs());

    if (reply) {
        ZMutexLocker replyLocker(&mReplyMutex);
        if (sent) {
            QDeadlineTimer deadline(kReplyTimeoutMs);
            // Looping on the flag guards against wake-ups without a line, while the single
            // deadline keeps the total wait at 2 seconds. The wait releases mReplyMutex, which
            // ProcessRecvString needs.
            while (!mReplyArrived) {
                if (!mReplyCondition.wait(&mReplyMutex, deadline))
                    break;
            }
            if (!mReplyArrived) {
                qDebug("Timed out waiting for Ohaus response");
                sent = false;
            }
        }
        // Cleared under the lock, so a late line cannot be written to the caller's string after
        // this call has returned.
        mPendingReply = nullptr;
    }
    return sent;
}

// Splits the line at its first blank into number and unit. The sign is taken off first because
// blanks may separate it from the digits: "- 2.0 oz" gives 2.0 and "oz", hence -56.699 grams.
bool OhausBalanceDriver::ParseValue(const QString& line, double& value)
{
    QString text = line.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text = text.mid(1).trimmed();
    }
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return false;
    double number = text.left(blank).toDouble();
    const QString unit = text.mid(blank + 1).trimmed();
    if (negative)
        number = -number;
    value = number * GramsPerUnit(unit);
    return true;
}

void OhausBalanceDriver::OnRecvData(const void* data, int length)
{
    AssembleLine(static_cast<const unsigned char*>(data), length);
}

void OhausBalanceDriver::OnRecvData(int /*charId*/, const void* data, int length)
{
    // This driver enables notifications for kDataCharId alone, so the characteristic is not
    // checked.
    AssembleLine(static_cast<const unsigned char*>(data), length);
}

// A line may be spread over several calls, so mLine and mLineLength carry over between them. They
// are used without a lock, which requires that receive callbacks do not overlap.
void OhausBalanceDriver::AssembleLine(const unsigned char* data, int length)
{
    if (!data || length <= 0)
        return;
    for (int i = 0; i < length; ++i) {
        const unsigned char byte = data[i];
        if (byte != '\r' && byte != '\n') {
            if (mLineLength < kMaxLineLength)
                mLine[mLineLength++] = static_cast<char>(byte);
            continue;
        }
        // CR followed by LF ends a line twice; the second, empty one must not count as a reply.
        if (mLineLength == 0)
            continue;
        const QString line = QString::fromLatin1(mLine, mLineLength).toLower();
        mLineLength = 0;
        ProcessRecvString(line);
    }
}

void OhausBalanceDriver::ProcessRecvString(const QString& line)
{
    // Runs on the transport's thread and writes straight into the string of the caller blocked in
    // SendCommand. Only the first line after a command is kept; lines that nobody awaits are
    // dropped.
    ZMutexLocker locker(&mReplyMutex);
    if (mPendingReply && !mReplyArrived) {
        *mPendingReply = line;
        mReplyArrived = true;
        mReplyCondition.wakeOne();
    }
}

void OhausBalanceDriver::OnRecvError(int error)
{
    if (mSink)
        mSink->OnError(error);
}

void OhausBalanceDriver::OnError(int charId, int code)
{
    if (mSink)
        mSink->OnError(charId, code);
}

void OhausBalanceDriver::OnError(int code)
{
    if (mSink)
        mSink->OnError(code);
}

void OhausBalanceDriver::OnDisconnected(int reason)
{
    // Clearing the pointer makes later commands fail at once instead of using a lost device. The
    // worker keeps running until Disconnect or the destructor stops it.
    if (IBLEDevice* device = mBLEDevice.exchange(nullptr))
        device->DetachEventHandler();
    if (mSink)
        mSink->OnInterfaceDisconnected(reason);
}

void OhausBalanceDriver::run()
{
    SendCommand(mClassicProtocol ? QStringLiteral("0A") : QStringLiteral("0P"), nullptr);
    if (mStop)
        return;
    while (!mStop) {
        bool take = false;
        {
            ZMutexLocker locker(&mWakeMutex);
            // This round waits for the old due time, while mNextDue already moves on to the
            // following one.
            const qint64 due = mNextDue;
            const qint64 step = static_cast<qint64>(mPeriod) * 1000;
            mNextDue += step;
            // A reading that ran past the next due time skips ahead to the
            // next one still to come rather than piling up overdue readings.
            if (step > 0) {
                // With a 5 s period, a due time of 5000 and the clock at 12000, mNextDue goes from
                // 10000 to 15000; the overdue reading is taken at once and the one for 10000 is
                // skipped.
                const qint64 now = NowMs();
                while (mNextDue <= now)
                    mNextDue += step;
            }
            if (mSampling && mPeriod != 0) {
                // The remaining time is worked out anew after each wake-up, so an early return
                // from the wait does not bring the reading forward.
                for (qint64 remaining = due - NowMs(); !mWakePending && !mStop && remaining > 0;
                     remaining = due - NowMs())
                    mWake.wait(&mWakeMutex, static_cast<unsigned long>(remaining));
            } else {
                while (!mWakePending && !mStop)
                    mWake.wait(&mWakeMutex);
            }
            mWakePending = false;
            // Decided after the wait, so a StopSampling made meanwhile still counts. The mutex is
            // released before the exchange, so starting or stopping never waits for the balance's
            // reply.
            take = mSampling && mPeriod != 0;
        }
        if (mStop)
            break;
        if (!take)
            continue;
        QString reply;
        double value = 0.0;
        if (TakeOneReading(reply))
            ParseValue(reply, value);
        ZMutexLocker locker(&mSampleMutex);
        mSamples.append(value);
    }
}
