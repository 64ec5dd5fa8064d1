#include "Spectrometer/OODriver.h"

#include "Usb/UsbDriver.h"

#include "Threads/ZMutex.h"

#include <vector>

using namespace OOProtocol;

namespace {
// The transport type of a device reached through the Tethra adapter.
constexpr int kTethraTransport = 2;
} // namespace

void OODriver::ClearModel()
{
    mModelName.clear();
    mHighSpeed = false;
    mReplyIn = mCommandOut = mDataIn = mSecondDataIn = 0;
    mPixelCount = 0;
    mVendorMode = false;
    mTethra = false;
    mMinWavelength = mMaxWavelength = 0.0;
    mProductID = 0;
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetUsbDriver(UsbDriver* driver)
{
    ZMutexLocker lock(&mLock);
    mUsbDriver = driver;
    if (!driver)
        return true;
    const Model* model = FindModel(driver->GetProductID());
    if (!model) {
        // Another model's settings must not stay with this device.
        mUsbDriver = nullptr;
        ClearModel();
        return false;
    }
    mProductID = model->productID;
    mModelName = QString::fromLatin1(model->name);
    mCommandOut = model->commandOut;
    mReplyIn = model->replyIn;
    mDataIn = model->dataIn;
    mSecondDataIn = model->secondDataIn;
    mPixelCount = model->pixels;
    mMinWavelength = model->minWavelength;
    mMaxWavelength = model->maxWavelength;
    mVendorMode = model->productID == kVendorModeProductID;
    mTethra = driver->GetTransportType() == kTethraTransport;
    OOStatus status;
    if (!GetStatus(status))
        return false;
    mHighSpeed = status.highSpeed;
    return Initialize();
}

// The tests read the state through it; the product keeps it to itself.
UsbDriver* OODriver::GetUsbDriver()
{
    ZMutexLocker lock(&mLock);
    return mUsbDriver;
}

// The tests read the state through it; the product keeps it to itself.
QString OODriver::GetModelName()
{
    ZMutexLocker lock(&mLock);
    return mModelName;
}

// The tests read the state through it; the product keeps it to itself.
int OODriver::GetPixelCount()
{
    ZMutexLocker lock(&mLock);
    return mPixelCount;
}

// The tests read the state through it; the product keeps it to itself.
double OODriver::GetMinWavelength()
{
    ZMutexLocker lock(&mLock);
    return mMinWavelength;
}

// The tests read the state through it; the product keeps it to itself.
double OODriver::GetMaxWavelength()
{
    ZMutexLocker lock(&mLock);
    return mMaxWavelength;
}

// The tests read the state through it; the product keeps it to itself.
bool OODriver::IsHighSpeed()
{
    ZMutexLocker lock(&mLock);
    return mHighSpeed;
}

// The tests read the state through it; the product keeps it to itself.
bool OODriver::IsVendorMode()
{
    ZMutexLocker lock(&mLock);
    return mVendorMode;
}

// The tests read the state through it; the product keeps it to itself.
bool OODriver::IsTethra()
{
    ZMutexLocker lock(&mLock);
    return mTethra;
}

bool OODriver::WriteCommand(const QByteArray& command)
{
    int written = 0;
    return mUsbDriver->BulkWriteRequest(mCommandOut, command.constData(), command.size(), &written);
}

bool OODriver::ReadReply(void* buffer, int length, int* got)
{
    return mUsbDriver->BulkReadRequest(mReplyIn, buffer, length, got);
}

bool OODriver::VendorOut(int request, int value, int index, const void* data, int length)
{
    return mUsbDriver->VendorRequestOut(request, value, index, data, length);
}

bool OODriver::VendorIn(int request, int value, int index, void* data, int length, int* got)
{
    return mUsbDriver->VendorRequestIn(request, value, index, data, length, got);
}

bool OODriver::Initialize()
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    if (mVendorMode)
        return VendorOut(OOProtocol::Initialize, 0, 0);
    return WriteCommand(QByteArray(1, static_cast<char>(OOProtocol::Initialize)));
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetIntegrationTime(int microseconds)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    if (mVendorMode) {
        const quint32 us = static_cast<quint32>(microseconds);
        return VendorOut(OOProtocol::SetIntegrationTime, us & 0xFFFF, (us >> 16) & 0xFFFF);
    }
    return WriteCommand(IntegrationTimeCommand(IsClassic(mProductID), microseconds));
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetLampState(int lamp, bool on)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    if (mVendorMode)
        return VendorOut(OOProtocol::SetLampState, on ? 1 : 0, lamp);
    return WriteCommand(LampStateCommand(lamp, on));
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::GetInfo(int slot, QString& text)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    unsigned char reply[kInfoReplySize] = {};
    int got = 0;
    bool ok = false;
    if (mVendorMode) {
        ok = VendorIn(OOProtocol::GetInfo, slot, 0, reply, kInfoReplySize, &got);
    } else {
        QByteArray command;
        command.append(static_cast<char>(OOProtocol::GetInfo));
        command.append(static_cast<char>(slot));
        ok = WriteCommand(command) && ReadReply(reply, kInfoReplySize, &got);
    }
    if (!ok)
        return false;
    text = ParseInfoText(reply, kInfoReplySize);
    return true;
}

// Offered with OODriver's interface; only the tests ask for it.
QString OODriver::GetSerialNumber()
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return QString();
    unsigned char reply[kSerialReplySize] = {};
    int got = 0;
    bool ok = false;
    if (mVendorMode)
        ok = VendorIn(OOProtocol::GetSerialNumber, 0, 0, reply, kSerialReplySize, &got);
    else
        ok = WriteCommand(QByteArray(1, static_cast<char>(OOProtocol::GetSerialNumber)))
             && ReadReply(reply, kSerialReplySize, &got);
    if (!ok)
        return QString();
    return ParseSerialNumber(reply, qBound(0, got, kSerialReplySize), mVendorMode ? 0 : 1);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::ReadSpectrum(QVector<double>& pixels)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver || mPixelCount <= 0)
        return false;
    const int spectrumBytes = mPixelCount * 2;
    std::vector<unsigned char> raw(static_cast<size_t>(mPixelCount + 1) * 2, 0);
    int received = 0;
    if (mVendorMode) {
        if (mTethra) {
            if (!VendorIn(OOProtocol::ReadSpectrum, 0, 0, raw.data(), spectrumBytes, &received))
                return false;
        } else {
            if (!VendorOut(OOProtocol::ReadSpectrum, 0, 0))
                return false;
            if (!mUsbDriver->BulkReadRequest(mDataIn, raw.data(), spectrumBytes, &received))
                return false;
        }
    } else {
        if (!WriteCommand(QByteArray("\x09\x00", 2)))
            return false;
        if (mSecondDataIn != 0 && mHighSpeed) {
            int first = 0;
            int second = 0;
            if (!mUsbDriver->BulkReadRequest(mSecondDataIn, raw.data(), kHighSpeedFirstPart, &first))
                return false;
            if (!mUsbDriver->BulkReadRequest(mDataIn, raw.data() + kHighSpeedFirstPart,
                                             spectrumBytes - (kHighSpeedFirstPart - 1), &second))
                return false;
            received = first + second;
        } else {
            if (!mUsbDriver->BulkReadRequest(mDataIn, raw.data(), spectrumBytes + 1, &received))
                return false;
        }
    }
    // Never more pixels than the buffer holds, whatever the transport claims.
    const int count = qMin(received / 2, mPixelCount);
    if (count < 1)
        return false;
    pixels.resize(count);
    ConvertSpectrum(mProductID, raw.data(), pixels);
    return true;
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetTriggerMode(int mode)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    if (mVendorMode)
        return VendorOut(OOProtocol::SetTriggerMode, mode, 0);
    return WriteCommand(TriggerModeCommand(mode));
}

bool OODriver::GetStatus(OOStatus& status)
{
    ZMutexLocker lock(&mLock);
    if (!mUsbDriver)
        return false;
    unsigned char reply[kStatusReplySize] = {};
    int got = 0;
    bool ok = false;
    if (mVendorMode)
        ok = VendorIn(OOProtocol::GetStatus, 0, 0, reply, kStatusReplySize, &got);
    else
        ok = WriteCommand(QByteArray(1, static_cast<char>(OOProtocol::GetStatus)))
             && ReadReply(reply, kStatusReplySize, &got);
    if (!ok)
        return false;
    return ParseStatus(reply, IsClassic(mProductID), status);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetInfo(const void* data, int length)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(InfoBlock, 0, kInfoBlockIndex, data, length);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::GetInfo(void* buffer, int length, int* got)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorIn(InfoBlock, 0, kInfoBlockIndex, buffer, length, got);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetAdcGain(int gain)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(AdcGain, gain, 0);
}

// Offered with OODriver's interface; nothing here asks for it yet.
bool OODriver::SetAdcOffset(int offset)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(AdcOffset, offset, 0);
}

int OODriver::ReadVendorValue(int request, int index, int size)
{
    if (!CanVendor())
        return -1;
    unsigned char bytes[2] = {0, 0};
    if (!VendorIn(request, 0, index, bytes, size))
        return -1;
    return size == 1 ? bytes[0] : (bytes[0] | (bytes[1] << 8));
}

// Offered with OODriver's interface; only the tests ask for it.
int OODriver::GetAdcOffset()
{
    ZMutexLocker lock(&mLock);
    return ReadVendorValue(AdcOffset, 0, 2);
}

// Offered with OODriver's interface; nothing here asks for it yet.
bool OODriver::SetLampIntensity(int lamp, int intensity)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(LampIntensity, intensity, lamp);
}

// Offered with OODriver's interface; only the tests ask for it.
int OODriver::GetLampIntensity(int lamp)
{
    ZMutexLocker lock(&mLock);
    return ReadVendorValue(LampIntensity, lamp, 1);
}

// Offered with OODriver's interface; nothing here asks for it yet.
bool OODriver::SetStoredAdcOffset(int offset)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(StoredAdcOffset, offset, 0);
}

// Offered with OODriver's interface; only the tests ask for it.
int OODriver::GetStoredAdcOffset()
{
    ZMutexLocker lock(&mLock);
    return ReadVendorValue(StoredAdcOffset, 0, 2);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetStoredLampIntensity(int lamp, int intensity)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(StoredLampIntensity, intensity, lamp);
}

// Offered with OODriver's interface; only the tests ask for it.
int OODriver::GetStoredLampIntensity(int lamp)
{
    ZMutexLocker lock(&mLock);
    return ReadVendorValue(StoredLampIntensity, lamp, 1);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::StartSampling()
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(OOProtocol::StartSampling, 0, 0);
}

// Offered with OODriver's interface; nothing here asks for it yet.
bool OODriver::StopSampling()
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(OOProtocol::StopSampling, 0, 0);
}

// Offered with OODriver's interface; only the tests ask for it.
bool OODriver::SetVUsbSwitchFET(int on)
{
    ZMutexLocker lock(&mLock);
    return CanVendor() && VendorOut(VUsbSwitchFET, on, kVUsbSwitchIndex);
}
