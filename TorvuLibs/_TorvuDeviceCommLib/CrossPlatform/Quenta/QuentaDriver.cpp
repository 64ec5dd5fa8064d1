#include "Quenta/QuentaDriver.h"

#include "Quenta/QuentaProtocol.h"
#include "System/ZSystemUtility.h"
#include "Usb/UsbDriver.h"

#include <QDeadlineTimer>
#include "Threads/ZMutex.h"
#include <QtDebug>

#include <cstring>
#include <vector>

using namespace QuentaProtocol;

void QuentaThread::run()
{
    mDriver->SampleThread();
}

QuentaDriver::QuentaDriver()
    : mUsbDriver(UsbDriver::GetPlaceholder())
    , mSampleThread(new QuentaThread(this))
    , mSampleQueue(kQueueSize)
{
    StartSampleThread();
}

QuentaDriver::~QuentaDriver()
{
    StopSampleThread();
    // A thread still inside a bulk read must not lose its driver.
    mSampleThread->wait();
    delete mSampleThread;
}

bool QuentaDriver::SetUsbDriver(UsbDriver* driver)
{
    mUsbDriver = driver ? driver : UsbDriver::GetPlaceholder();
    return true;
}

// Offered with QuentaDriver's interface; only the tests ask for it.
UsbDriver* QuentaDriver::GetUsbDriver() const
{
    UsbDriver* driver = mUsbDriver;
    return driver == UsbDriver::GetPlaceholder() ? nullptr : driver;
}

bool QuentaDriver::In(int request, int value, int index, void* data, int length, int* received)
{
    return Usb()->VendorRequestIn(request, value, index, data, length, received);
}

bool QuentaDriver::Out(int request, int value, int index, const void* data, int length)
{
    return Usb()->VendorRequestOut(request, value, index, data, length);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ReadDataSheet(int ch, void* buf, int len)
{
    return In(QuentaProtocol::ReadDataSheet, ch, 0, buf, len);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::WriteDataSheet(int ch, const void* data, int len)
{
    return Out(QuentaProtocol::WriteDataSheet, ch, 0, data, len);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::GetOneSample(int ch, void* buf, int len, int* got)
{
    return In(QuentaProtocol::GetOneSample, ch, 0, buf, len, got);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ResetParams()
{
    return Out(QuentaProtocol::ResetParams, 0, 0);
}

bool QuentaDriver::GetParam(int ch, int id, int& value)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    const bool ok = In(Param, ch, id, bytes, 4);
    value = ok ? DecodeInt32(bytes) : 0;
    return ok;
}

int QuentaDriver::GetParam(int ch, int id)
{
    int value = 0;
    return GetParam(ch, id, value) ? value : 0;
}

bool QuentaDriver::SetParam(int ch, int id, int value)
{
    if (mBatching) {
        AppendBatchEntry(mParamBatch, ch, id, value);
        return true;
    }
    FlushParams();
    const QByteArray bytes = EncodeInt32(value);
    return Out(Param, ch, id, bytes.constData(), bytes.size());
}

bool QuentaDriver::FlushParams()
{
    if (mParamBatch.isEmpty())
        return true;
    const QByteArray bytes = EncodeBatch(mParamBatch);
    mParamBatch.clear();
    return Out(QuentaProtocol::FlushParams, 0, 0, bytes.constData(), bytes.size());
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::SetAnalogSampleSources(const char* list, int len)
{
    return Out(QuentaProtocol::SetAnalogSampleSources, 0, 0, list, len);
}

// Offered with QuentaDriver's interface; nothing here asks for it yet.
bool QuentaDriver::CalibrateJXChannels(_AnalogCalData& data)
{
    return In(QuentaProtocol::CalibrateJXChannels, 0, 0, &data, sizeof(data));
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::WriteRawDac(int a, int b)
{
    return Out(QuentaProtocol::WriteRawDac, a, b);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ReadAppleChip(int a, void* buf, int len)
{
    return In(QuentaProtocol::ReadAppleChip, a, 0, buf, len);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::WriteLEDs(int bits)
{
    return Out(QuentaProtocol::WriteLEDs, bits, 0);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ReadMemory(int address, void* buf, int len)
{
    return In(Memory, AddressValue(address), AddressIndex(address), buf, len);
}

bool QuentaDriver::WriteMemory(int address, const void* data, int len)
{
    return Out(Memory, AddressValue(address), AddressIndex(address), data, len);
}

bool QuentaDriver::ReadSerialFlash(int address, void* buf, int len)
{
    return In(SerialFlash, AddressValue(address), AddressIndex(address), buf, len);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::WriteSerialFlash(int address, void* data, int len)
{
    return Out(SerialFlash, AddressValue(address), AddressIndex(address), data, len);
}

bool QuentaDriver::CopyRamToSerialFlash(int ram, int flash, int count, int checksum)
{
    const QByteArray args = EncodeCopyToFlash(ram, flash, count, checksum);
    return Out(QuentaProtocol::CopyRamToSerialFlash, 0, 0, args.constData(), args.size());
}

int QuentaDriver::AllocMemory(int size)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!In(QuentaProtocol::AllocMemory, AddressValue(size), AddressIndex(size), bytes, 4))
        return 0;
    return DecodeInt32(bytes);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::FreeMemory(int address)
{
    return Out(QuentaProtocol::FreeMemory, AddressValue(address), AddressIndex(address));
}

bool QuentaDriver::ReconfigureFpga()
{
    return Out(QuentaProtocol::ReconfigureFpga, 0, 0);
}

bool QuentaDriver::ReadSpiSensor(int ch, void* buf, int len)
{
    return In(SpiSensor, ch, 0, buf, len);
}

bool QuentaDriver::WriteSpiSensor(int ch, const void* data, int len)
{
    return Out(SpiSensor, ch, 0, data, len);
}

bool QuentaDriver::GetFirmwareVersion(int& major, int& minor, int& build)
{
    unsigned char bytes[3] = {0, 0, 0};
    const bool ok = In(QuentaProtocol::GetFirmwareVersion, 0, 0, bytes, 3);
    if (!ok)
        std::memset(bytes, 0, sizeof(bytes));
    DecodeFirmwareVersion(bytes, major, minor, build);
    return ok;
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ExecuteCode(int address)
{
    return In(QuentaProtocol::ExecuteCode, AddressValue(address), AddressIndex(address), nullptr, 0);
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::SetSamplePeriod(int ch, double seconds)
{
    const ParamValue p = QuentaProtocol::EncodeSamplePeriod(seconds);
    return SetParam(ch, p.id, p.value);
}

// Offered with QuentaDriver's interface; nothing here asks for it yet.
bool QuentaDriver::SetSampleOffset(int ch, double seconds)
{
    return SetParam(ch, SampleOffsetUs, SampleOffsetMicroseconds(seconds));
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::SetOutputPhase(int ch, int millidegrees)
{
    return SetParam(ch, QuentaProtocol::OutputPhase, static_cast<int>(QuentaProtocol::EncodeOutputPhase(millidegrees)));
}

// Offered with QuentaDriver's interface; only the tests ask for it.
int QuentaDriver::GetSensorID(int ch)
{
    SensorIdSearch search;
    for (;;) {
        unsigned char bytes[2] = {0, 0};
        const bool ok = In(QuentaProtocol::ReadDataSheet, ch, 0, bytes, 2);
        const int wait = search.OnRead(ok, bytes[0] | (bytes[1] << 8));
        if (wait < 0)
            return search.Result();
        ZSystemUtility::SleepMilliseconds(static_cast<unsigned int>(wait));
    }
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::ReadFlashCalData(HaldaFlashCalData& data)
{
    std::memset(&data, 0, sizeof(data));
    if (!ReadSerialFlash(static_cast<int>(kFlashCalAddress), &data, sizeof(data)))
        return false;
    return data.magic == kFlashCalMagic && data.length == static_cast<quint32>(kFlashCalSize);
}

void QuentaDriver::WakeThread()
{
    ZMutexLocker lock(&mWakeMutex);
    mWake.wakeAll();
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::StartSampling(int arg)
{
    Usb()->ClearEpStall(kSampleEndpoint);
    {
        ZMutexLocker lock(&mQueueMutex);
        mSampleQueue.Clear();
    }
    mOverflow = false;
    mReadError = false;
    // A start the device refused is no run.
    if (!Out(QuentaProtocol::StartSampling, arg, 0))
        return false;
    mStopRequested = false;
    mSampling = true;
    WakeThread();
    return mSampling;
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::StopSampling()
{
    Out(QuentaProtocol::StopSampling, 0, 0);
    if (mSampling) {
        ZMutexLocker lock(&mWakeMutex);
        mStopRequested = true;
        mWake.wakeAll();
        QDeadlineTimer deadline(1000);
        while (mStopRequested && !deadline.hasExpired())
            mWake.wait(&mWakeMutex, deadline);
        mStopRequested = false;
    }
    ZMutexLocker lock(&mQueueMutex);
    mSampleQueue.Clear();
    return true;
}

// Offered with QuentaDriver's interface; only the tests ask for it.
bool QuentaDriver::GetSampleData(void* buf, int len, int* got)
{
    long removed = 0;
    {
        ZMutexLocker lock(&mQueueMutex);
        if (buf && len > 0)
            mSampleQueue.Remove(buf, len, &removed, 1);
    }
    if (got)
        *got = static_cast<int>(removed);
    return removed > 0 || mSampling;
}

// The tests read the state through it; the product keeps it to itself.
long QuentaDriver::GetQueueCount()
{
    ZMutexLocker lock(&mQueueMutex);
    return mSampleQueue.GetCount();
}

void QuentaDriver::StartSampleThread()
{
    if (mSampleThread->isRunning())
        return;
    {
        ZMutexLocker lock(&mQueueMutex);
        mSampleQueue.Clear();
    }
    mStopThread = false;
    mStopRequested = false;
    mSampleThread->start(QThread::InheritPriority);
}

void QuentaDriver::StopSampleThread()
{
    {
        ZMutexLocker lock(&mWakeMutex);
        mStopThread = true;
        mWake.wakeAll();
    }
    mSampleThread->wait(5000);
}

void QuentaDriver::SampleThread()
{
    std::vector<unsigned char> buffer(kReadSize);
    while (!mStopThread) {
        {
            ZMutexLocker lock(&mWakeMutex);
            if (mStopThread)
                break;
            mWake.wait(&mWakeMutex, mSampling ? static_cast<unsigned long>(mPollPeriod) : 5000ul);
        }
        if (mStopThread)
            break;
        if (!mSampling)
            continue;

        int got = 0;
        const bool ok = Usb()->BulkReadRequest(kSampleEndpoint, buffer.data(), kReadSize, &got);
        if (mStopRequested && got <= 0) {
            // The device has gone quiet after the stop: answer StopSampling.
            ZMutexLocker lock(&mWakeMutex);
            mStopRequested = false;
            mSampling = false;
            mWake.wakeAll();
            continue;
        }
        if (!ok) {
            qDebug("Sample thread bulk read error\n");
            mSampling = false;
            mReadError = true;
            continue;
        }
        if (got <= 0 || mOverflow)
            continue;
        ZMutexLocker lock(&mQueueMutex);
        if (mSampleQueue.GetCount() + got > kQueueLimit) {
            mStopRequested = true;
            mOverflow = true;
        } else {
            mSampleQueue.Add(buffer.data(), got);
        }
    }
}
