#include "Trelis/TrelisDriver.h"

#include "Trelis/TrelisProtocol.h"

#include "Catalogue/DatasheetManager.h"
#include "Containers/CQueue.h"
#include "System/ZSystemUtility.h"
#include "Usb/UsbDriver.h"

#include <QByteArray>
#include <QDomElement>
#include "Threads/ZMutex.h"
#include <QtDebug>

#include <algorithm>
#include <cstring>

using namespace TrelisProtocol;

std::atomic<std::uint16_t> TrelisDriver::sTunnelInSequence{0};
std::atomic<std::uint16_t> TrelisDriver::sTunnelOutSequence{0};

namespace {

constexpr int kReqDataSheetRead = 1;
constexpr int kReqDataSheetWrite = 2;
constexpr int kReqOneSample = 33;
constexpr int kReqSampleConfig = 129;
constexpr int kReqHostControlsSampling = 138;
constexpr int kReqSetupState = 141;
constexpr int kReqMacroParams = 142;
constexpr int kReqStartFrame = 145;
constexpr int kReqBuffer = 195;
constexpr int kReqSensorCommand = 198;
constexpr int kReqConnectedSensors = 236;
constexpr int kReqLocate = 239;
constexpr int kReqCmdEndpoints = 240;
constexpr int kReqChannelStatus = 241;
constexpr int kReqFirmwareVersion = 242;
constexpr int kReqAbortTransfer = 243;
constexpr int kReqConvLED = 249;
constexpr int kReqConvPower = 250;
constexpr int kReqInvalid = 255;

constexpr int kValidMeasurementsCommand = 64;
constexpr int kKDPProductID = 8;
constexpr int kNameOffset = 58;
constexpr int kNameReadSize = 256;

} // namespace

void TrelisThread::run()
{
    mDriver->SampleLoop();
}

TrelisDriver::TrelisDriver(bool startThread)
    : mThread(this), mStartThread(startThread), mSleep([](unsigned int ms) { ZSystemUtility::SleepMilliseconds(ms); })
{
    if (startThread)
        StartSampleThread();
}

TrelisDriver::~TrelisDriver()
{
    if (mThread.isRunning()) {
        mExit = true;
        WakeLoop();
        if (!mThread.wait(5000)) {
            // A transfer still blocks the loop; destroying a running thread
            // would crash, so wait for the transfer to end.
            qWarning("TrelisDriver: sample thread did not end in time");
            mThread.wait();
        }
    }
    CreateSampleQueues(0);
}

// Lets the tests set this up their own way; the product never changes it.
void TrelisDriver::SetSleepFunction(std::function<void(unsigned int)> sleep)
{
    mSleep = std::move(sleep);
}

void TrelisDriver::Pause(unsigned int ms)
{
    if (mSleep)
        mSleep(ms);
}

// ---- request path

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetCmdEndpoints()
{
    unsigned char answer[2] = {0, 0};
    int received = 0;
    if (!VendorRequestIn(kReqCmdEndpoints, 0, 0, answer, 2, &received) || received != 2)
        return false;
    if ((answer[0] & 0x80) == (answer[1] & 0x80))
        return false;
    if (answer[0] & 0x80) {
        mCmdInEndpoint = answer[0];
        mCmdOutEndpoint = answer[1];
    } else {
        mCmdInEndpoint = answer[1];
        mCmdOutEndpoint = answer[0];
    }
    return true;
}

bool TrelisDriver::VendorRequestIn(int request, int value, int index, void* data, int length, int* received)
{
    if (received)
        *received = 0;
    if (!mUsbDriver)
        return false;
    if (mCmdInEndpoint != 0 || mCmdOutEndpoint != 0)
        return TunnelIn(request, value, index, data, length, received);
    return mUsbDriver->VendorRequestIn(request, value, index, data, length, received);
}

bool TrelisDriver::VendorRequestOut(int request, int value, int index, const void* data, int length)
{
    if (!mUsbDriver)
        return false;
    if (mCmdInEndpoint != 0 || mCmdOutEndpoint != 0)
        return TunnelOut(request, value, index, data, length);
    return mUsbDriver->VendorRequestOut(request, value, index, data, length);
}

bool TrelisDriver::TunnelIn(int request, int value, int index, void* data, int length, int* received)
{
    ZMutexLocker lock(&mRequestMutex);
    unsigned char packet[kTunnelCommandSize];
    BuildTunnelCommand(packet, sTunnelInSequence.fetch_add(1), true, request, value, index, length);
    int written = 0;
    const bool sent = mUsbDriver->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint), packet, kTunnelCommandSize,
                                                   &written);
    unsigned char header[kTunnelReplySize] = {};
    int headerCount = 0;
    const bool read = sent && mUsbDriver->BulkReadRequest(static_cast<int>(mCmdInEndpoint), header,
                                                          kTunnelReplySize, &headerCount);
    TunnelReply reply;
    if (!sent || !read || !ParseTunnelReply(header, headerCount, reply) || reply.status != 0 ||
        reply.length > (length & 0xFFFF))
        return false;
    if (reply.length == 0)
        return true;
    if (!data)
        return false;
    int count = 0;
    const bool ok = mUsbDriver->BulkReadRequest(static_cast<int>(mCmdInEndpoint), data, reply.length, &count);
    if (received)
        *received = std::min(count, reply.length);
    return ok;
}

bool TrelisDriver::TunnelOut(int request, int value, int index, const void* data, int length)
{
    ZMutexLocker lock(&mRequestMutex);
    const int count = length & 0xFFFF;
    unsigned char packet[kTunnelCommandSize];
    BuildTunnelCommand(packet, sTunnelOutSequence.fetch_add(1), false, request, value, index, count);
    int written = 0;
    bool sent = mUsbDriver->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint), packet, kTunnelCommandSize, &written);
    if (sent && data && count > 0)
        sent = mUsbDriver->BulkWriteRequest(static_cast<int>(mCmdOutEndpoint), data, count, &written);
    if (!sent)
        return false;
    unsigned char header[kTunnelReplySize] = {};
    int headerCount = 0;
    if (!mUsbDriver->BulkReadRequest(static_cast<int>(mCmdInEndpoint), header, kTunnelReplySize, &headerCount))
        return false;
    TunnelReply reply;
    return ParseTunnelReply(header, headerCount, reply) && reply.length == 0 && reply.status == 0;
}

// ---- sensor commands and buffers

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SendCommand(int channel, int command)
{
    return VendorRequestOut(kReqSensorCommand, command & 0xFF, channel, nullptr, 0);
}

bool TrelisDriver::SendRdCommand(int channel, int command, void* data, int length, int* received)
{
    return VendorRequestIn(kReqSensorCommand, command & 0xFF, channel, data, length, received);
}

bool TrelisDriver::SendWrCommand(int channel, int command, const void* data, int length)
{
    return VendorRequestOut(kReqSensorCommand, command & 0xFF, channel, data, length);
}

bool TrelisDriver::SendRdCommand(int channel, void* data, int length, int* received)
{
    return VendorRequestIn(kReqSensorCommand, 0, channel, data, length, received);
}

bool TrelisDriver::SendWrCommand(int channel, const void* data, int length)
{
    return VendorRequestOut(kReqSensorCommand, 0, channel, data, length);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SendRdCommandBytes(int channel, const unsigned char* command, int count, void* data, int length,
                                      int* received)
{
    if (count < 0 || count > 3 || (count > 0 && !command))
        return false;
    const CommandWords words = PackSensorCommand(channel, command, count);
    return VendorRequestIn(kReqSensorCommand, words.value, words.index, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SendWrCommandBytes(int channel, const unsigned char* command, int count, const void* data,
                                      int length)
{
    if (count < 0 || count > 3 || (count > 0 && !command))
        return false;
    const CommandWords words = PackSensorCommand(channel, command, count);
    return VendorRequestOut(kReqSensorCommand, words.value, words.index, data, length);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetValidMeasurements(int channel, int length, void* mask)
{
    if (!mask || length < 0)
        return false;
    std::memset(mask, 0, static_cast<size_t>(length));
    return VendorRequestIn(kReqSensorCommand, kValidMeasurementsCommand, channel, mask, length, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteByte(int channel, int command, unsigned char byte)
{
    // Sent host to device so that the byte reaches the sensor.
    return VendorRequestOut(kReqSensorCommand, command & 0xFF, channel, &byte, 1);
}

bool TrelisDriver::WriteBuffer(int channel, int buffer, const void* data, int length)
{
    return VendorRequestOut(kReqBuffer, buffer, channel, data, length);
}

bool TrelisDriver::ReadBuffer(int channel, int buffer, void* data, int length, int* received)
{
    if (!data) {
        if (received)
            *received = 0;
        return false;
    }
    return VendorRequestIn(kReqBuffer, buffer, channel, data, length, received);
}

// ---- sensor state and identity

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetConnectedSensors(int& mask)
{
    mask = 0;
    unsigned char answer[4] = {};
    int received = 0;
    if (!VendorRequestIn(kReqConnectedSensors, 0, 0, answer, 4, &received) || received < 1)
        return false;
    mask = static_cast<int>(ReadLE32(answer));
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SensorDetected(int channel, bool* present)
{
    unsigned char status[kChannelStatusSize] = {};
    int received = 0;
    if (!VendorRequestIn(kReqChannelStatus, 0, channel, status, kChannelStatusSize, &received)) {
        if (present)
            *present = false;
        return false;
    }
    // Bytes that did not arrive read as 0.
    const ChannelStatus parsed = ParseChannelStatus(status);
    if (present)
        *present = parsed.present;
    return parsed.ready;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetConvStatus(int channel, int* state, bool* present, int* word2, int* word4, int* word8,
                                 int* word6, bool* flag11, bool* flag12, bool* flag13, bool* ready, int* byte14)
{
    unsigned char status[kChannelStatusSize] = {};
    int received = 0;
    if (!VendorRequestIn(kReqChannelStatus, 0, channel, status, kChannelStatusSize, &received))
        return false;
    const ChannelStatus parsed = ParseChannelStatus(status);
    if (state)
        *state = parsed.state;
    if (present)
        *present = parsed.present;
    if (word2)
        *word2 = parsed.word2;
    if (word4)
        *word4 = parsed.word4;
    if (word8)
        *word8 = parsed.word8;
    if (word6)
        *word6 = parsed.word6;
    if (flag11)
        *flag11 = parsed.flag11;
    if (flag12)
        *flag12 = parsed.flag12;
    if (flag13)
        *flag13 = parsed.flag13;
    if (ready)
        *ready = parsed.ready;
    if (byte14)
        *byte14 = parsed.byte14;
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetOneSample(int channel, void* data, int length, int* received)
{
    return VendorRequestIn(kReqOneSample, 0, channel, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetSampleConfig(int channel, int period, int size, int flagA, int flagB, int periodInMs, int extra)
{
    const QByteArray record = BuildSampleConfig(period, size, flagA, flagB, periodInMs, extra);
    return VendorRequestOut(kReqSampleConfig, 0, channel, record.constData(), record.size());
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetSetupState(int channel, const _TORVU_USB_SENSOR_SETUP_DATA* setup)
{
    if (!setup)
        return false;
    return VendorRequestOut(kReqSetupState, 0, channel, setup->bytes, sizeof(setup->bytes));
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::GetSetupState(int channel, _TORVU_USB_SENSOR_SETUP_DATA* setup)
{
    if (!setup)
        return false;
    return VendorRequestIn(kReqSetupState, 0, channel, setup->bytes, sizeof(setup->bytes), nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetMacroParams(int channel, int set, const std::int32_t* params, int count)
{
    if (!params || count < 0)
        return false;
    QByteArray bytes(count * 4, '\0');
    for (int i = 0; i < count; ++i)
        WriteLE32(reinterpret_cast<unsigned char*>(bytes.data()) + 4 * i, static_cast<std::uint32_t>(params[i]));
    return VendorRequestOut(kReqMacroParams, set, channel, bytes.constData(), bytes.size());
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetMacroParams(int channel, int set, std::int32_t* params, int count)
{
    if (!params || count < 0)
        return false;
    QByteArray bytes(count * 4, '\0');
    int received = 0;
    if (!VendorRequestIn(kReqMacroParams, set, channel, bytes.data(), bytes.size(), &received))
        return false;
    for (int i = 0; i < count; ++i)
        params[i] = static_cast<std::int32_t>(ReadLE32(reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 * i));
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetLocalPrefs(_TORVU_USB_SENSOR_LOCAL_PREFS*)
{
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetConvLED(int channel, bool on)
{
    return VendorRequestIn(kReqConvLED, on ? 1 : 0, channel, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::Locate(int channel, int value)
{
    return VendorRequestIn(kReqLocate, value, channel, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetConvPower(bool on)
{
    return VendorRequestIn(kReqConvPower, on ? 1 : 0, 0, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::AbortCurrentXfer()
{
    return VendorRequestIn(kReqAbortTransfer, 0, 0, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::InvalidVendorRequest()
{
    return VendorRequestIn(kReqInvalid, 0, 0, nullptr, 0, nullptr);
}

bool TrelisDriver::GetFirmwareVersion(long& major, long& minor, char* text, long size)
{
    unsigned char answer[64] = {};
    int received = 0;
    const bool ok = VendorRequestIn(kReqFirmwareVersion, 0, 0, answer, 63, &received);
    major = ok ? static_cast<signed char>(answer[0]) : 0;
    minor = ok ? static_cast<signed char>(answer[1]) : 0;
    if (text && size > 0) {
        long copied = 0;
        if (ok && received >= 3)
            copied = std::min<long>(received - 2, size - 1);
        if (copied > 0)
            std::memcpy(text, answer + 2, static_cast<size_t>(copied));
        text[copied] = '\0';
    }
    return ok;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::DoKDPPrep()
{
    mIsKDP = false;
    mKDPDrain = false;
    if (mUsbDriver && mUsbDriver->GetProductID() == kKDPProductID) {
        mIsKDP = true;
        unsigned char answer[64] = {};
        int received = 0;
        if (VendorRequestIn(kReqFirmwareVersion, 0, 0, answer, 63, &received) && received >= 2) {
            const int version = static_cast<signed char>(answer[0]) * 256 + static_cast<signed char>(answer[1]);
            mKDPDrain = version > 1;
        }
    }
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetHostControlsSampling(bool host)
{
    return VendorRequestIn(kReqHostControlsSampling, host ? 1 : 0, 0, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
int TrelisDriver::GetStartFrame()
{
    unsigned char answer[2] = {};
    int received = 0;
    if (!VendorRequestIn(kReqStartFrame, 0, 0, answer, 2, &received) || received != 2)
        return -1;
    return ReadLE16(answer);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
int TrelisDriver::GetInterruptMsg()
{
    return 0;
}

// ---- datasheets

bool TrelisDriver::ReadDataSheet(int channel, void* data, int length, int* received)
{
    return VendorRequestIn(kReqDataSheetRead, 0, channel, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteDataSheet(int channel, unsigned char* image, int id, int maxSize, int length)
{
    if (!image || length < 0)
        return false;
    if (id != 0 && maxSize != 0 && length >= 6) {
        WriteLE16(image, static_cast<std::uint16_t>(id));
        WriteLE16(image + 2, static_cast<std::uint16_t>(maxSize));
        WriteLE16(image + 4, static_cast<std::uint16_t>(length));
    }
    return VendorRequestOut(kReqDataSheetWrite, 0, channel, image, length);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
int TrelisDriver::GetSensorID(int channel)
{
    bool havePrevious = false;
    int previous = 0;
    int matches = 0;
    int failures = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        unsigned char answer[2] = {};
        int received = 0;
        if (ReadDataSheet(channel, answer, 2, &received) && received == 2) {
            const int id = ReadLE16(answer);
            if (havePrevious && id == previous) {
                if (++matches == 3)
                    return id;
            } else {
                previous = id;
                havePrevious = true;
                matches = 0;
            }
            Pause(50);
        } else {
            ++failures;
            if (failures == 4)
                return 0;
            Pause(failures == 3 ? 1000 : 100);
        }
    }
    return 0;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetSensorName(int channel, QString& name)
{
    name.clear();
    for (int attempt = 0; attempt < 10; ++attempt) {
        unsigned char answer[kNameReadSize] = {};
        int received = 0;
        if (!ReadDataSheet(channel, answer, kNameReadSize, &received))
            continue;
        received = std::min(received, kNameReadSize);
        // The name must end with its 0 byte inside what arrived.
        const unsigned char* start = answer + kNameOffset;
        const unsigned char* end = answer + std::max(received, kNameOffset);
        const unsigned char* terminator = std::find(start, end, 0);
        if (terminator == end || terminator == start)
            continue;
        name = QString::fromUtf8(reinterpret_cast<const char*>(start), static_cast<int>(terminator - start));
        return true;
    }
    return false;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetSensorDataSheet(int channel, QDomElement& element)
{
    int total = 0;
    for (int attempt = 0; attempt < 5 && total == 0; ++attempt) {
        unsigned char header[8] = {};
        int received = 0;
        if (!ReadDataSheet(channel, header, 8, &received) || received != 8)
            continue;
        const int id = ReadLE16(header);
        const int maxSize = ReadLE16(header + 2);
        const int size = ReadLE16(header + 4);
        const int extension = ReadLE16(header + 6);
        if (id < 1 || id > 28672 || maxSize < 4 || maxSize > 8192 || size > 8192 || extension > 8192)
            continue;
        total = size + (extension > 3 ? extension : 0);
    }
    if (total == 0)
        return false;
    QByteArray image(total, '\0');
    for (int attempt = 0; attempt < 5; ++attempt) {
        int received = 0;
        if (!ReadDataSheet(channel, image.data(), total, &received))
            continue;
        const QByteArray read = image.left(std::max(0, std::min(received, total)));
        if (DatasheetManager::instance()->ImportRawDS(QString(), read, element))
            return true;
    }
    return false;
}
