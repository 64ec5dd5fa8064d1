// Commands to oxygen probes, framed over the sensor's serial peripheral link.
#include "Interfaces/TorvuInterface.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

const unsigned char kRequestMark = 0x37;
const int kMaxFrameData = 32;

} // namespace

// A null outLength makes this a write that sends length bytes of data. Otherwise it is a read,
// where length is the room in data. Both directions then take a three-byte response header and as
// many answer bytes as it announces.
bool TorvuSensor::ExecuteODOCmd(int command, void* data, int length, int* outLength)
{
    if (!mInterface || mChannels.isEmpty()) {
        qDebug("ExecuteODOWriteCmd: No interface detected");
        return false;
    }
    if (length > kMaxFrameData) {
        qDebug("ExecuteODOWriteCmd: Request data length is too large: %d", length);
        return false;
    }
    // A negative length names no buffer at all.
    if (length < 0)
        return false;
    const int channel = mChannels.first()->GetChannelID();
    const bool write = outLength == nullptr;
    // The command goes out low byte first, so 0x1234 is sent as 0x34, 0x12. A read announces zero
    // data bytes.
    const unsigned char header[4] = {kRequestMark, static_cast<unsigned char>(write ? length : 0),
                                     static_cast<unsigned char>(command & 0xFF),
                                     static_cast<unsigned char>((command >> 8) & 0xFF)};
    if (!mInterface->WriteSpiDataToSensor(channel, 4, header)) {
        qDebug("ExecuteODOWriteCmd: Failed to write command");
        return false;
    }
    if (write && data && length > 0 && !mInterface->WriteSpiDataToSensor(channel, length, data)) {
        qDebug("ExecuteODOWriteCmd: Failed to write data");
        return false;
    }
    unsigned char response[3] = {};
    if (!mInterface->ReadSpiDataFromSensor(channel, 3, response)) {
        qDebug("ExecuteODOWriteCmd: Failed to read response header");
        return false;
    }
    const int n = response[0];
    // The count comes from the probe and can be up to 255, while answer holds 32 bytes, so it must
    // be checked before the read.
    if (n > kMaxFrameData) {
        qDebug("ExecuteODOWriteCmd: Response data length is too large: %d", n);
        return false;
    }
    unsigned char answer[kMaxFrameData] = {};
    if (n > 0 && !mInterface->ReadSpiDataFromSensor(channel, n, answer)) {
        qDebug("ExecuteODOWriteCmd: Failed to read response data");
        return false;
    }
    const int code = response[1] | (response[2] << 8);
    // Code 1 is accepted for any command; otherwise the response has to repeat the command.
    if (code != 1 && code != command) {
        qDebug("ExecuteODOWriteCmd: Unexpected response code 0x%x", unsigned(code));
        return false;
    }
    // A longer answer is cut to the caller's room: n = 20 with length = 8 copies 8 bytes and still
    // succeeds.
    if (data && outLength) {
        *outLength = std::min(n, length);
        std::memcpy(data, answer, size_t(*outLength));
    }
    return true;
}
