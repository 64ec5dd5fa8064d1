/*
 * Stands in for the device end of a wired interface. Writes, validations and output settings are
 * noted in public lists, and the results come from public fields that a test fills beforehand.
 * Calls are recorded before their outcome is decided, so refused ones show up too. Calibration
 * bytes and the constant are really stored, so a later read returns what an earlier write left.
 */
#include "FakeWiredInterface.h"

#include "Outputs/TorvuOutput.h"
#include "Wireless/BLEAccessory.h"

#include <cstring>

namespace OstranaTest {

FakeWiredInterface::FakeWiredInterface(ZData::InterfaceType::Enum type)
{
    mInterfaceType = type;
}

FakeWiredInterface::~FakeWiredInterface() = default;

// The fake keeps ownership through mOwnedAccessories; the returned pointer and the entry in
// mAccessoryList only borrow the object, so callers must not delete it. The connected state is set
// before the accessory becomes visible in the list.
BLEAccessory* FakeWiredInterface::AttachAccessory(Zelka::AccessoryDeviceType::Enum kind, bool connected)
{
    mOwnedAccessories.push_back(std::make_unique<BLEAccessory>(this, kind));
    BLEAccessory* accessory = mOwnedAccessories.back().get();
    accessory->SetConnected(connected);
    mAccessoryList.append(accessory);
    return accessory;
}

TorvuOutput* FakeWiredInterface::AttachAccessoryOutput(Zelka::OutputDeviceType::Enum type, bool connected)
{
    AppendOutputChannel(type, false);
    // The new output is found as the last channel's, so nothing may append another channel between
    // these two steps. An output of another class gives null, which is returned and not listed.
    auto* output = dynamic_cast<TorvuOutput*>(mChannels.last()->mOutput);
    if (output) {
        output->SetAccessoryConnected(connected);
        mAccessoryList.append(output);
    }
    return output;
}

// A null output is recorded as 0, the same text as a disabled one. The setters below treat null
// alike.
bool FakeWiredInterface::SetOutputEnabled(TorvuOutput* output)
{
    mOutputCalls << QStringLiteral("enabled:%1").arg(output && output->IsOutputEnabled() ? 1 : 0);
    return mOutputsAnswer;
}

bool FakeWiredInterface::SetOutputVoltage(TorvuOutput* output)
{
    mOutputCalls << QStringLiteral("voltage:%1").arg(output ? output->GetOutputVoltage() : 0.0);
    return mOutputsAnswer;
}

bool FakeWiredInterface::SetOutputWaveform(TorvuOutput* output)
{
    mOutputCalls << QStringLiteral("waveform:%1").arg(output ? int(output->GetWaveform()) : 0);
    return mOutputsAnswer;
}

bool FakeWiredInterface::SetOutputFrequency(TorvuOutput* output)
{
    mOutputCalls << QStringLiteral("frequency:%1").arg(output ? output->GetOutputFrequency() : 0.0);
    return mOutputsAnswer;
}

TorvuInterfaceChannel* FakeWiredInterface::AddChannel(int id, const QString& idString, bool plugDetect,
                                                     Zelka::ChannelType::Enum type)
{
    auto* channel = new TorvuInterfaceChannel();
    channel->mInterface = this;
    channel->mChannelID = id;
    channel->mChannelIDString = idString;
    channel->mPlugDetect = plugDetect;
    // Without plug detection nothing could report a sensor later, so the channel starts connected;
    // with it, the channel starts disconnected.
    channel->mConnected = !plugDetect;
    channel->mChannelType = type;
    mChannels.append(channel);
    return channel;
}

double FakeWiredInterface::ValidateSamplePeriod(TorvuSensor*, double period, bool burst)
{
    mValidated << qMakePair(period, burst);
    return mValidate ? mValidate(period, burst) : period;
}

// The channel id is ignored: one memory serves all channels.
bool FakeWiredInterface::ReadRawUserCalDataFromSensor(int, int length, void* data)
{
    if (length < 0 || !data || mUserCalMemory.size() < length)
        return false;
    std::memcpy(data, mUserCalMemory.constData(), size_t(length));
    return true;
}

bool FakeWiredInterface::WriteRawUserCalDataToSensor(int channelId, int length, const void* data)
{
    mUserCalWrites << qMakePair(channelId, length);
    if (!mUserCalWriteOk)
        return false;
    if (length > 0 && data)
        mUserCalMemory = QByteArray(static_cast<const char*>(data), length);
    return true;
}

bool FakeWiredInterface::RemoveUserCalForChannel(int channelId)
{
    mUserCalRemovals << channelId;
    return mUserCalRemoveOk;
}

bool FakeWiredInterface::ReadSpiDataFromSensor(int channelId, int length, void* buffer)
{
    QByteArray reply;
    // A responder takes precedence and leaves the queue untouched. Otherwise one queued reply is
    // used up per read, even when it proves too short and the read fails. A longer reply is cut: 6
    // bytes for a length of 4 deliver the first 4.
    if (mSpiResponder) {
        reply = mSpiResponder(channelId, length);
    } else if (!mSpiReplies.empty()) {
        reply = mSpiReplies.front();
        mSpiReplies.pop_front();
    }
    if (length < 0 || reply.size() < length)
        return false;
    std::memcpy(buffer, reply.constData(), size_t(length));
    return true;
}

bool FakeWiredInterface::WriteSpiDataToSensor(int channelId, int length, const void* bytes)
{
    mSpiWrites << qMakePair(channelId, QByteArray(static_cast<const char*>(bytes), length));
    return mSpiWriteOk;
}

bool FakeWiredInterface::ReadConstantValueFromSensor(double& value)
{
    if (!mHasConstant)
        return false;
    value = mConstant;
    return true;
}

bool FakeWiredInterface::WriteConstantValueToSensor(double value)
{
    mConstantWrites << value;
    mConstant = value;
    mHasConstant = true;
    return true;
}

bool FakeWiredInterface::RemoveConstantValueFromSensor()
{
    ++mConstantRemovals;
    // The flag alone decides whether a constant exists; mConstant keeps its old number, but reads
    // fail until the next write.
    mHasConstant = false;
    return true;
}

} // namespace OstranaTest
