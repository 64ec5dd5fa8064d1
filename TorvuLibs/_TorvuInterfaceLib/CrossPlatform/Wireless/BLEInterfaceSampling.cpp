// Wireless interface: sampling, the hardware trigger and its burst, time synchronisation and small queries.
#include "Enumerations/ZSensorID.h"
#include "Wireless/BLEInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QDebug>

#include <algorithm>
#include <iterator>
#include <cstring>

using ZData::InterfaceType;

namespace {

TorvuHardware* Hw()
{
    return TorvuHardware::Instance();
}

// Burst periods in units of 100 ns.
const qint64 kBurstPeriods[] = {10,    20,    25,    40,     50,     100,    200,    250,    400,
                                500,   1000,  2000,  2500,   4000,   5000,   10000,  20000,  25000,
                                40000, 50000, 100000, 200000, 250000, 400000, 500000, 1000000};

const int kSpiTriggerSetup = 0x0A;
const int kSpiTriggerStatus = 0x0B;
const int kSpiBurstLength = 0x0C;
const int kSpiGain = 0x09;
const int kSpiSampleRate = 0x41;
const int kSpiValidity = 0x40;

// Stores the low 16 bits, low byte first. A negative value goes out in two's complement: -2
// becomes FE FF, which matters for trigger levels below zero.
void PutU16(unsigned char* at, int value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// The counterpart of PutU16, but unsigned: the result lies between 0 and 65535, so a stored -2
// reads back as 65534.
int GetU16(const unsigned char* at)
{
    return at[0] | (at[1] << 8);
}

// Sends the command byte followed by the rate, low byte first: 100 goes out as 41 64 00 00 00. No
// reply is read.
bool SendSampleRate(TorvuBLEDriver* driver, int channel, quint32 rate)
{
    unsigned char bytes[5] = {static_cast<unsigned char>(kSpiSampleRate), static_cast<unsigned char>(rate & 0xFF),
                              static_cast<unsigned char>((rate >> 8) & 0xFF),
                              static_cast<unsigned char>((rate >> 16) & 0xFF),
                              static_cast<unsigned char>((rate >> 24) & 0xFF)};
    return driver->XferTrelisSpiData(channel, bytes, 5, nullptr, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Preparing and starting

bool BLEInterface::PreStartSampling()
{
    // Configures each channel in turn, then the trigger, and gives up with false at the first
    // required step the device refuses. StartSampling relies on what is set here: mSamplingSensors
    // and mSyncStartOffset. An overload noted before this run is forgotten.
    mOverloadPending = false;
    if (!mBLEDriver)
        return false;
    const int type = int(mInterfaceType);
    for (int i = 0; i < mChannels.size(); ++i) {
        if (mChannels[i]->mOutput)
            EnableAutoOutputs(mChannels[i]->mChannelID, mChannels[i]->mChannelID, true);
    }
    // Becomes true with the first sensor that is on. If it stays false, StartSampling sends no
    // start command.
    mSamplingSensors = false;
    for (int j = 0; j < mChannels.size(); ++j) {
        TorvuSensor* sensor = ChannelSensor(j);
        if (!sensor)
            continue;
        if (!sensor->IsSensorEnabledAndOn()) {
            // A sensor that is off is still configured, with period 0, so that the device does not
            // go on with a period from an earlier run.
            sensor->ClearMeasurementHasReceivedDataFlags();
            if (!mBLEDriver->SetSampleConfig(j, 0, 2, false))
                return false;
            continue;
        }
        if (sensor->IsDigitalAdapter())
            sensor->SetSamplePeriod(sensor->GetSamplePeriod(true));
        mSamplingSensors = true;
        const int size = sensor->mRawSampleSize;
        double period = sensor->GetSamplePeriod(true);
        if (sensor->GetSensorID() == ZData::SensorID::TwoInputDigitalAdapter) {
            // The wired digital adapter samples at the rate of the timing probe on its first input.
            TrelisDigitalInterface* digital = Hw()->GetTrelisDigitalInterface(true);
            // Each step of this lookup may come up empty; the adapter's own period then stays in
            // use.
            TorvuInterfaceChannel* input = digital ? digital->GetInputChannel(sensor, 0) : nullptr;
            auto* probe = input ? dynamic_cast<TorvuSensor*>(input->mSensor) : nullptr;
            if (probe
                && (ZData::SensorID::IsRotarySensor(probe->GetSensorID())
                    || ZData::SensorID::IsDistanceSensor(probe->GetSensorID()))) {
                period = probe->GetSamplePeriod(true);
                if (probe->GetZeroOnStart())
                    probe->ZeroSensor();
            }
        }
        const bool zeroOnStart = sensor->GetZeroOnStart();
        if (zeroOnStart) {
            // The sensor runs at 5 samples per second while it is zeroed. The rate that matches
            // the real period is sent further down, after the channel has been configured.
            if (type == InterfaceType::WirelessSensorAdapter3 && sensor->mSupportsSampleRateCommand
                && !SendSampleRate(mBLEDriver, j, 5))
                return false;
            sensor->ZeroSensor();
        }
        // A Geiger counter's companion on the second channel has to know the counter's interval.
        // ExportLoggedData passes it on in the same way for logged runs.
        if (mChannels.size() >= 2 && sensor->GetSensorID() == ZData::SensorID::GMCounter) {
            TorvuSensor* second = ChannelSensor(1);
            if (second && second->GetSensorID() == ZData::SensorID::NoRemoteLogSensor)
                second->SetComplementarySensorSampleInterval(period);
        }
        sensor->StartSampling();
        // Cleared at each start, so that the factor of an earlier slow run does not thin out this
        // one. The slow branch below sets it again.
        sensor->mSubSampleFactor = 0;
        if (type == InterfaceType::WirelessSensorAdapter3)
            mBLEDriver->SetSampleSize(j, size);
        bool configured = false;
        if (period <= 60.0 || sensor->GetSlowestSamplePeriod() <= 3600.0) {
            // The period goes out in microseconds as an unsigned 32-bit number. An hour is
            // 3600000000, which still fits there but would overflow a signed int.
            configured = mBLEDriver->SetSampleConfig(j, quint32(period * 1000000), size, sensor->mSendResetCommand);
        } else {
            // The device sends every 10 s and the sensor keeps one record in that many.
            configured = mBLEDriver->SetSampleConfig(j, 10000000, size, false);
            // At a period of 90 s the factor is 9. The 0.5 rounds to the nearest whole number, so
            // 94 s also gives 9 and 96 s gives 10.
            sensor->mSubSampleFactor = int(period / 10 + 0.5);
        }
        if (!configured)
            return false;
        if (type == InterfaceType::WirelessRoverly || type == InterfaceType::WirelessRotaryMotion
            || type == InterfaceType::WirelessDiffraction)
            mBLEDriver->SetRMSLEDOffWhileNotSampling(zeroOnStart);
        if (sensor->mZeroOnRead && zeroOnStart) {
            // A first read after zeroing is stale; it is read and dropped.
            unsigned char discard[64] = {};
            // Both reads are limited to the 64 bytes of the local buffer, whatever the sensor's
            // record size.
            if (type == InterfaceType::WirelessSensorAdapter3)
                ReadOneSpiSampleFromSensor(j, std::min(size, 64), discard);
            else
                mBLEDriver->ReadOneSample(j, discard, 64);
        }
        if (sensor->mSupportsSampleRateCommand && period > 0) {
            // The command takes samples per second, not a period: 0.01 s becomes 100.
            if (!SendSampleRate(mBLEDriver, j, quint32(int(1.0 / period))))
                return false;
        }
        if (type != InterfaceType::WirelessSensorAdapter3)
            SendCurrentRange(j, GetCurrentRangeIndex(j));
        if (sensor->HasGainSettings()) {
            const QList<int> gains = sensor->GetGainList();
            const int index = sensor->GetGainIndex();
            // QList::value gives 0 for an index outside the list, where at() would assert.
            SetGain(sensor, gains.value(index), 0);
            if (sensor->GetGainChannelCount() > 1)
                SetGain(sensor, gains.value(sensor->GetSecondGainIndex()), 1);
            sensor->SetAnalogSensorGain(j, index);
        }
    }
    if (mDetectedAccessory == 2) {
        // The value is sent as a whole number, in tenths for mode 1 and in thousandths for mode 2:
        // 2.5 becomes 25 or 2500.
        if (mLobrexMode == 1)
            mBLEDriver->ConfigLobrex(2, true, int(mLobrexValue * 10));
        else if (mLobrexMode == 2)
            mBLEDriver->ConfigLobrex(3, true, int(mLobrexValue * 1000));
        else
            mBLEDriver->ConfigLobrex(0, false, 0);
    }
    // Has to follow the channel loop, because arming an adapter's trigger replaces the sample
    // configuration the loop has just sent.
    if (!SetupHardwareTrigger()) {
        qDebug("Failed to set up hardware trigger");
        return false;
    }
    // Kept for StartSampling, which shifts its start word by this offset. A negative value means
    // that no synchronisation result is available.
    mSyncStartOffset = mBLEDriver->GetSyncResult();
    return true;
}

// Arms the device to detect the trigger itself, if the trigger's source sits on this interface. A
// result of true does not mean that it is armed: mUsingHardwareTrigger tells that, and PollForData
// goes by it. The flag is cleared first and set only after the device has taken the settings.
bool BLEInterface::SetupHardwareTrigger()
{
    TorvuHardware* hardware = Hw();
    TorvuTriggerState& trigger = hardware->mTriggerState;
    trigger.mUsingHardwareTrigger = false;
    if (!mBLEDriver)
        return false;
    const int type = int(mInterfaceType);
    // Scale and offset convert the trigger level from the measurement's unit to the sensor's raw
    // one.
    double scale = 1.0;
    double offset = 0.0;
    Zelka::IMeasurement* root = nullptr;
    int chosen = -1;
    bool forcePlatform = false;
    TorvuMeasurement* source = trigger.mSource;
    if ((type == InterfaceType::WirelessForcePlatform || type == InterfaceType::WirelessForcePlatform2Axis) && source
        && source->GetID() == 10) {
        // A level of 50 becomes 50 * 10 + 12000 = 12500. The zero of each of the four beams is
        // sent separately, in the same tenths, and a beam without a macro counts as 0.
        scale = 10.0;
        offset = 12000.0;
        int offsets[4] = {};
        if (TorvuSensor* first = ChannelSensor(0)) {
            for (int k = 0; k < 4; ++k) {
                TorvuMeasurement* beam = first->GetMeasurement(5 + k);
                offsets[k] = beam && beam->mMacro ? int(beam->mMacro->mZero * 10) : 0;
            }
        }
        mBLEDriver->ForcePlatformSetTriggerOffsets(offsets[0], offsets[1], offsets[2], offsets[3]);
        root = source;
        chosen = 0;
        forcePlatform = true;
    } else {
        if (mChannels.isEmpty())
            return true;
        bool anySupports = false;
        for (int i = 0; i < mChannels.size(); ++i) {
            TorvuSensor* sensor = ChannelSensor(i);
            if (!sensor || !sensor->SupportsTrigger())
                continue;
            anySupports = true;
            // The source must belong to this very sensor. GetRootMeasurement follows a derived
            // measurement back to its root and fills in the scale and offset for the level.
            if (source && source->mSensor == sensor && source->mMacro) {
                root = source->mMacro->GetRootMeasurement(&scale, &offset);
                chosen = i;
                break;
            }
        }
        // No sensor here is the source. A sensor that could trigger is then set to run without
        // one, which also removes a trigger armed earlier.
        if (!root || chosen < 0) {
            if (!anySupports)
                return true;
            if (type == InterfaceType::WirelessSensorAdapter3) {
                const unsigned char setup = kSpiTriggerSetup;
                // The same layout as the armed block below, with a control byte of 0, so nothing
                // is armed.
                unsigned char block[10] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
                mBLEDriver->XferTrelisSpiData(0, &setup, 1, nullptr, 0);
                mBLEDriver->XferTrelisSpiData(0, block, 10, nullptr, 0);
                return true;
            }
            TorvuSensor* first = ChannelSensor(0);
            const double p = first ? first->GetSamplePeriod(true) : 0.0;
            // A sensor set faster than it can stream collects a burst in the device.
            if (first && p > 0 && first->GetFastestSamplePeriod(true, false) > p) {
                // The post-trigger time is turned into a sample count and cut to what the sensor
                // can hold in one burst.
                const int post = std::min(int(trigger.mPostTriggerSize / p), first->mMaxBurstSamples);
                mBLEDriver->SetTriggerMode(0, 1, 0, 0, post, 0);
            } else {
                mBLEDriver->SetTriggerMode(0, 0, 0, 0, 100, 0);
            }
            return true;
        }
    }
    TorvuSensor* sensor = ChannelSensor(chosen);
    if (!sensor)
        return true;
    const double p = sensor->GetSamplePeriod(true);
    const int max = sensor->mMaxBurstSamples;
    const double level = trigger.mLevel * scale + offset;
    int mode = trigger.mMode;
    // With a negative scale the raw value falls while the measurement rises, so the two directions
    // trade places.
    if (scale < 0 && mode == 2)
        mode = 3;
    else if (scale < 0 && mode == 3)
        mode = 2;
    // Times become sample counts; a period of 0 gives none and avoids the division.
    const int pre = p > 0 ? int(trigger.mPreTriggerSize / p) : 0;
    const int post = p > 0 ? int(trigger.mPostTriggerSize / p) : 0;
    const int preCount = std::min(pre, max);
    // Samples before the trigger take precedence. With room for 1000, a request of 300 before and
    // 900 after is cut to 300 and 700, and one of 1200 before leaves 1000 and 0.
    const int postCount = max < pre ? 0 : (pre + post <= max ? post : max - pre);
    if (type == InterfaceType::WirelessSensorAdapter3) {
        const int index = sensor->GetRawMeasurementIndex(source);
        unsigned char block[10] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
        // A source that is not among the sensor's raw measurements leaves the block as it is,
        // which disarms the adapter.
        if (index >= 0) {
            PutU16(block, int(level));
            PutU16(block + 2, preCount);
            PutU16(block + 4, postCount);
            // The low four bits select the measurement, 0x10 is set whenever the trigger is armed,
            // and the mode adds its own bit: index 1 in mode 2 gives 0x31, and mode 1 gives 0x91.
            int control = (index & 0x0F) | 0x10;
            if (mode == 1)
                control |= 0x80;
            else if (mode == 2)
                control |= 0x20;
            block[8] = static_cast<unsigned char>(control);
            // While armed, the channel sends one byte every 1000 microseconds in place of its
            // samples. PollForData looks in these bytes for the mark that the burst is complete.
            if (!mBLEDriver->SetSampleConfig(chosen, 1000, 1, true))
                return false;
        }
        const unsigned char setup = kSpiTriggerSetup;
        mBLEDriver->XferTrelisSpiData(chosen, &setup, 1, nullptr, 0);
        if (!mBLEDriver->XferTrelisSpiData(chosen, block, 10, nullptr, 0))
            return false;
        // A disarmed source is not counted as armed, so that software detection still fires the run.
        trigger.mUsingHardwareTrigger = index >= 0;
        return true;
    }
    // The device knows three modes. Modes 4 and 5 share the device's 2 and 3, and the rest become
    // 1.
    const int deviceMode = (mode == 2 || mode == 4) ? 2 : ((mode == 3 || mode == 5) ? 3 : 1);
    auto* rootMeasurement = dynamic_cast<TorvuMeasurement*>(root);
    const int index = forcePlatform ? 5 : sensor->GetRawMeasurementIndex(rootMeasurement);
    if (!mBLEDriver->SetTriggerMode(chosen, deviceMode, int(level), preCount, postCount, index))
        return false;
    trigger.mUsingHardwareTrigger = true;
    return true;
}

// Works out the start word and sends it. PreStartSampling must have run before, since it sets up
// the channels and the synchronisation offset. An interface with an output on its first channel,
// or with no sensor on, has nothing to start and reports success.
bool BLEInterface::StartSampling(int startWord)
{
    if (!mChannels.isEmpty() && mChannels[0]->mOutput)
        return true;
    if (!mBLEDriver || mChannels.isEmpty())
        return false;
    if (mMeltTempProfile)
        mMeltTempProfile->Rewind();
    const bool overBle = !RunsOverUsb() && mBLEDriver->GetBLEDevice();
    int word = startWord;
    // Over Bluetooth without a synchronisation result, 0xFFFE replaces the start word. A caller
    // that passes 0xFFFE itself gets it sent unchanged.
    if (overBle && mSyncStartOffset < 0) {
        word = 0xFFFE;
    } else if (word != 0xFFFE) {
        if (TorvuSensor* first = ChannelSensor(0))
            word = (int(first->mStartTimeOffset * 1000) + word) & 0x7FF;
        if (overBle && mSyncStartOffset >= 0)
            word = (word + mSyncStartOffset) & 0x7FF;
    }
    mTimeSyncInProgress = false;
    // Cleared before the device starts, so that a burst ended in an earlier run is not credited to
    // this one.
    mBurstEndedChannels = 0;
    if (!mSamplingSensors)
        return true;
    const quint16 words[1] = {quint16(word)};
    return mBLEDriver->StartSampling(words, 1);
}

// The result is that of the device's stop command alone. Outputs are switched off and the base
// class is stopped even when that command fails.
bool BLEInterface::StopDeviceSampling()
{
    if (!mBLEDriver)
        return false;
    const bool stopped = mBLEDriver->StopSampling();
    for (int i = 0; i < mChannels.size(); ++i) {
        if (mChannels[i]->mOutput)
            EnableAutoOutputs(mChannels[i]->mChannelID, mChannels[i]->mChannelID, false);
    }
    TorvuInterface::StopSampling();
    return stopped;
}

void BLEInterface::StopSampling()
{
    StopDeviceSampling();
}

// ---------------------------------------------------------------------------
// The data poll

void BLEInterface::PollForData()
{
    // Handles one poll: a pending error first, then events and the keep-alive, then the bursts
    // reported as ended, and last the data of each channel. Handlers raised along the way can
    // affect the interface, so the driver is tested again for each channel.
    if (!mBLEDriver)
        return;
    TorvuHardware* hardware = Hw();
    if (mErrorPending) {
        // Copied before the event is raised, so the decision below rests on the error that was
        // reported. Kinds 2 and 3 keep the driver; others reset the interface. Either way this
        // poll reads no data.
        const int kind = mErrorType;
        Zelka::ErrorEventArgs args(kind, int(mInterfaceType), true);
        hardware->Error.Raise(*hardware, args);
        if (kind != 2 && kind != 3) {
            qDebug("BLEInterface PollForData deleting driver due to error");
            ResetInterface();
        }
        mErrorPending = false;
        return;
    }
    CheckForTorvucodeEvent();
    CheckMeltTempProfile();
    CheckForGMEvent();
    // Reads and clears the flag in one step, so an overload reported at the same moment is not
    // lost but kept for the next poll.
    if (mOverloadPending.exchange(false)) {
        if (TorvuSensor* first = ChannelSensor(0))
            first->SendLimitWarning();
    }
    const quint64 now = quint64(ZSystemUtility::GetTickCountMilliseconds());
    // The next time is counted from now and not from the missed deadline, so a long pause leads to
    // one keep-alive, not a series.
    if (now > mNextKeepAliveTime) {
        mNextKeepAliveTime = now + quint64(TorvuHardware::sForegroundInterval);
        KeepAlive();
    }
    // Bursts the device ended since the last poll.
    const quint32 ended = mBurstEndedChannels.exchange(0);
    for (int i = 0; i < mChannels.size() && i < 32; ++i) {
        // The mask has one bit per channel: a value of 5 completes channels 0 and 2.
        if (!(ended & (1u << i)))
            continue;
        if (TorvuSensor* sensor = ChannelSensor(i))
            sensor->mTriggerDataComplete = true;
    }
    TorvuTriggerState& trigger = hardware->mTriggerState;
    const int type = int(mInterfaceType);
    for (int i = 0; i < mChannels.size() && mBLEDriver; ++i) {
        TorvuSensor* sensor = ChannelSensor(i);
        if (!sensor)
            continue;
        int n = 0;
        mBLEDriver->ReadSampleData(i, mSampleBuffer, kSampleBufferSize, sensor->mRawSampleSize, n);
        if (n <= 0)
            continue;
        // True only for the channel whose sensor the trigger watches, and only if
        // SetupHardwareTrigger armed the device. Other channels are processed as ordinary data.
        const bool triggered =
            trigger.mUsingHardwareTrigger && trigger.mSource && trigger.mSource->mSensor == sensor;
        if (triggered && type == InterfaceType::WirelessSensorAdapter3) {
            bool marked = false;
            // For an armed adapter these bytes are not samples. The low bit of one of them says
            // that the burst is complete; until then they are dropped.
            for (int k = 0; k < n && !marked; ++k)
                marked = (mSampleBuffer[k] & 1) != 0;
            if (!marked)
                continue;
            trigger.mTriggerFired = true;
            // The stream is stopped before the adapter is asked for its status.
            mBLEDriver->StopSampling();
            const unsigned char status = kSpiTriggerStatus;
            unsigned char reply[12] = {};
            if (!mBLEDriver->XferTrelisSpiData(i, &status, 1, reply, 12))
                return;
            // Bytes 6 to 9 of the status hold the sample index at the end of the burst, low byte
            // first.
            const quint32 index = quint32(reply[6]) | (quint32(reply[7]) << 8) | (quint32(reply[8]) << 16)
                | (quint32(reply[9]) << 24);
            const double p = sensor->GetSamplePeriod(true);
            const int idx = int(index);
            // Counting back from the end gives the trigger and the first sample. With index 1000,
            // a period of 0.25 s, 1 s before and 2 s after, the trigger lies at (1000 - 8) * 0.25
            // = 248 s and the sample count starts at 988.
            trigger.mTriggerTime = (idx - int(trigger.mPostTriggerSize / p)) * p;
            sensor->mSampleCount = idx - int((trigger.mPreTriggerSize + trigger.mPostTriggerSize) / p);
            int count = quint16(int(trigger.mPreTriggerSize / p) + int(trigger.mPostTriggerSize / p));
            count = std::min(count, sensor->mMaxBurstSamples);
            const int bytes = quint16(count * sensor->mRawSampleSize);
            const unsigned char command = kSpiBurstLength;
            unsigned char lengths[4];
            PutU16(lengths, -bytes);
            PutU16(lengths + 2, bytes);
            if (!mBLEDriver->XferTrelisSpiData(i, &command, 1, lengths, 4))
                return;
            hardware->BurstDataReceived.Raise(0);
            // The device's length is cut to the buffer, whole records only.
            int length = std::min(GetU16(lengths + 2), kSampleBufferSize);
            if (sensor->mRawSampleSize > 0)
                length -= length % sensor->mRawSampleSize;
            sensor->ProcessData(mSampleBuffer, length, false);
            sensor->mTriggerDataComplete = true;
            continue;
        }
        if (triggered) {
            hardware->BurstDataReceived.Raise(0);
            trigger.mTriggerFired = true;
            // The burst begins with the samples before the trigger, so the trigger lies exactly
            // that much time after its first record.
            trigger.mTriggerTime = trigger.mPreTriggerSize;
            sensor->ProcessData(mSampleBuffer, n, false);
            continue;
        }
        // Digital adapters are decoded by the wired digital-adapter interface.
        if (sensor->IsDigitalAdapter())
            continue;
        sensor->ProcessData(mSampleBuffer, n, false);
    }
}

// Just sets a bit; the sensor is told by the next PollForData. The range check keeps the shift
// inside the 32 bits of the mask.
void BLEInterface::OnBurstEnd(int channel)
{
    if (channel >= 0 && channel < 32)
        mBurstEndedChannels |= 1u << channel;
}

void BLEInterface::OnBurstBegin(int, int) {}

// The warning itself is left to PollForData, which takes this flag.
void BLEInterface::OnOverload()
{
    qDebug("OnOverload");
    mOverloadPending = true;
}

// ---------------------------------------------------------------------------
// Periods, ranges, gains and single values

double BLEInterface::ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst)
{
    // Returns the nearest period the device can use, in seconds, or 0.0 for a sensor that is not
    // on this interface.
    if (!sensor || !GetSensorChannel(sensor))
        return 0.0;
    if (burst && sensor->SupportsTrigger()) {
        // The small addition keeps a product such as 2999.9999 from being cut to 2999. The period
        // then moves up to the next table entry: 0.0003 s is 3000 units, the next entry is 4000,
        // and the result is 0.0004 s. Beyond the table the answer is 0.1 s.
        const qint64 t = qint64(std::max(sensor->GetFastestSamplePeriod(false, true), period) * 10000000 + 0.001);
        for (qint64 entry : kBurstPeriods) {
            if (entry >= t)
                return double(entry) / 10000000.0;
        }
        return 0.1;
    }
    if (period == 0.0)
        return 0.0;
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessSensorAdapter3)
        return std::max(double(qint64(period * 1000 + 0.001)) / 1000.0, 0.001);
    // Cut down to steps of 50 microseconds and at least 100 microseconds: 0.00017 becomes 0.00015.
    double result = std::max(double(qint64(period * 20000 + 0.001)) / 20000.0, 0.0001);
    if (type == InterfaceType::WirelessAccelerationAltitude && mChannels.size() >= 2 && result < 0.001) {
        TorvuSensor* s1 = ChannelSensor(1);
        // The first channel may go below 1 ms only while the second sensor is off and the first
        // range is selected.
        if ((ChannelSensor(0) && s1 && s1->IsSensorEnabledAndOn()) || GetCurrentRangeIndex(0) > 0)
            result = 0.001;
    }
    return result;
}

// Decides by the sample period alone: 0.05 s gives true with fast set to false, and 0.005 s gives
// true for both. Without a measurement or sensor, fast is left untouched.
bool BLEInterface::SupportsHardwareTrigger(const TorvuMeasurement* measurement, bool* fast)
{
    if (!measurement || !measurement->mSensor)
        return false;
    const double p = measurement->mSensor->GetSamplePeriod(false);
    if (fast)
        *fast = p <= 0.01;
    return p < 0.1;
}

// Finds the list position of the range now selected. The values are compared exactly, so the
// constant has to be one taken from the same list; otherwise the result is -1.
int BLEInterface::GetCurrentRangeIndex(int channel) const
{
    TorvuSensor* sensor = ChannelSensor(channel);
    if (!sensor || !sensor->mSupportsRange)
        return -1;
    TorvuMeasurement* range = sensor->FindRangeMeasurement();
    if (!range)
        return -1;
    const double current = range->GetConstantValue();
    for (int i = 0; i < range->mValues.size(); ++i) {
        if (range->mValues[i] == current)
            return i;
    }
    return -1;
}

void BLEInterface::SetCurrentRange(int channel, int rangeIndex)
{
    SendCurrentRange(channel, rangeIndex);
}

bool BLEInterface::SendCurrentRange(int channel, int rangeIndex)
{
    if (rangeIndex < 0 || !mBLEDriver || mChannels.isEmpty())
        return false;
    TorvuSensor* sensor = ChannelSensor(channel);
    if (!sensor || !sensor->mSupportsRange)
        return false;
    // The sensor's own macros are switched before the device is told, so that samples in the new
    // range meet the matching conversion. Calibration support is worked out again only if the
    // switch reports a change.
    if (sensor->SetSelectMacroInput(rangeIndex))
        sensor->DetermineCalibrationSupport();
    const int type = int(mInterfaceType);
    int value = rangeIndex + 1;
    // The device counts ranges from 1, so index 0 is sent as 1. The current sensors are the
    // exception: they take 3 for the first range and 4 for the others.
    if (type == InterfaceType::WirelessCurrent || type == InterfaceType::WirelessCurrentModule)
        value = rangeIndex != 0 ? 4 : 3;
    return mBLEDriver->SetRange(channel, value);
}

// Three outcomes: an analog adapter takes one gain byte, TwoGainSensorB takes two, and other
// sensors have nothing to send and report success.
bool BLEInterface::SetGain(TorvuSensor* sensor, int gain, int secondGain)
{
    TorvuInterfaceChannel* channel = sensor ? GetSensorChannel(sensor) : nullptr;
    if (!channel || !mBLEDriver)
        return false;
    const int position = mChannels.indexOf(channel);
    if (sensor->IsAnalogAdapter()) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(kSpiGain), static_cast<unsigned char>(gain)};
        return mBLEDriver->XferTrelisSpiData(position, bytes, 2, nullptr, 0);
    }
    if (sensor->GetSensorID() == ZData::SensorID::TwoGainSensorB) {
        const unsigned char bytes[3] = {static_cast<unsigned char>(kSpiGain), static_cast<unsigned char>(gain),
                                        static_cast<unsigned char>(secondGain)};
        return mBLEDriver->XferTrelisSpiData(position, bytes, 3, nullptr, 0);
    }
    return true;
}

bool BLEInterface::ReadOneSpiSampleFromSensor(int channel, int length, void* buffer)
{
    // The buffer must have room for length bytes, which cannot be checked here; both callers limit
    // it to their 64-byte arrays.
    if (!mBLEDriver || channel < 0 || channel >= mChannels.size() || length <= 0 || !buffer)
        return false;
    // The sensor answers a read of its record without a command byte.
    return mBLEDriver->XferTrelisSpiData(channel, nullptr, 0, buffer, length);
}

// Takes one sample from the device and runs it through the sensor, so the returned value is the
// measurement's processed one. A failed read also returns 0.0, so the caller cannot tell it from a
// true zero.
double BLEInterface::ReadOneValue(TorvuMeasurement* measurement)
{
    TorvuSensor* sensor = measurement ? measurement->mSensor : nullptr;
    TorvuInterfaceChannel* channel = sensor ? GetSensorChannel(sensor) : nullptr;
    if (!mBLEDriver || !channel)
        return 0.0;
    const int position = mChannels.indexOf(channel);
    unsigned char buffer[64] = {};
    int length = std::min(sensor->mRawSampleSize, 64);
    bool ok = false;
    if (mInterfaceType == InterfaceType::WirelessSensorAdapter3) {
        ok = ReadOneSpiSampleFromSensor(position, length, buffer);
    } else {
        // Outside the adapter, a single read is limited to 16 bytes.
        length = std::min(length, 16);
        ok = mBLEDriver->ReadOneSample(position, buffer, length);
    }
    if (!ok)
        return 0.0;
    sensor->ProcessData(buffer, length, true);
    return measurement->mMacro ? measurement->mMacro->mPoint.y : 0.0;
}

// Returns -1 when the bits cannot be had: no driver, a sensor not on this interface, a failed
// read, or a sensor with no validity data.
int BLEInterface::GetValidityBits(TorvuSensor* sensor)
{
    TorvuInterfaceChannel* channel = sensor ? GetSensorChannel(sensor) : nullptr;
    if (!mBLEDriver || !channel)
        return -1;
    const int position = mChannels.indexOf(channel);
    const int id = sensor->GetSensorID();
    if (id == ZData::SensorID::PholexPhotogate) {
        const int status = mBLEDriver->GetPholexStatus();
        if (status == -1)
            return -1;
        // Bits 0, 1 and 3 are always set (11), and bit 4 of the status moves down to bit 2. A
        // status of 0x10 therefore gives 15, and 0 gives 11.
        return 11 | ((status & 0x10) >> 2);
    }
    if (id == ZData::SensorID::TimerSensor) {
        unsigned char buffer[16] = {};
        if (!mBLEDriver->ReadOneSample(position, buffer, 7))
            return -1;
        // The two bits sit in the upper half of the fifth byte: 0x30 there gives 3.
        return (buffer[4] >> 4) & 3;
    }
    const int size = sensor->mValidMeasurementsSize;
    if (size == 0)
        return -1;
    unsigned char reply[256] = {};
    const unsigned char command = kSpiValidity;
    if (!mBLEDriver->XferTrelisSpiData(position, &command, 1, reply, size))
        return -1;
    // Always combines four bytes. The reply starts out zeroed, so bytes the sensor does not send
    // count as 0.
    const int word = int(quint32(reply[0]) | (quint32(reply[1]) << 8) | (quint32(reply[2]) << 16)
                         | (quint32(reply[3]) << 24));
    if (id == ZData::SensorID::TwoInputDigitalAdapter)
        return (word >> 4) & 3;
    return word;
}

// ---------------------------------------------------------------------------
// Battery, keep-alive, sleep and firmware

void BLEInterface::OnRecvBatteryInfo(int value, int percent, bool low, bool, bool)
{
    mBatteryValue = value;
    mBatteryPercent = percent;
    mBatteryLow = low;
}

// Returns the percentage from the last OnRecvBatteryInfo without asking the device. The two flags
// are not written, so the caller must give them values beforehand.
int BLEInterface::GetBatteryPercent(bool* charging, bool* full)
{
    if (charging)
        qDebug("Charging has not been defined in the firmware yet.");
    if (full)
        qDebug("Full has not been defined in the firmware yet.");
    return mBatteryPercent;
}

void BLEInterface::KeepAlive()
{
    // PollForData calls this at its keep-alive interval. The empty command goes out only while
    // connected.
    if (mBLEDriver && mConnected)
        mBLEDriver->SendNop();
}

void BLEInterface::Sleep()
{
    if (mBLEDriver && !RunsOverUsb())
        ConnectToHardware(QString());
}

QString BLEInterface::GetFirmwareVersion() const
{
    if (!mBLEDriver)
        return QString();
    // The information is loaded from the device on each call and not kept. Both drivers have to be
    // set before LoadFirmwareInfo runs.
    TorvuFirmwareDevice device(nullptr);
    device.SetUsbDriver(mBLEDriver->GetUsbDriver());
    device.SetBleDriver(mBLEDriver);
    device.LoadFirmwareInfo();
    return device.GetFirmwareVersionString();
}

// Offered with BLEInterface's interface; only the tests ask for it.
bool BLEInterface::StartFirmwareUpgrade()
{
    if (!mBLEDriver)
        return false;
    // True means the device was handed to the upgrade manager, not that an upgrade has finished.
    TorvuFirmwareMgr::Instance()->OnDeviceAdded(mBLEDriver->GetUsbDriver(), mBLEDriver);
    return true;
}

// ---------------------------------------------------------------------------
// Time synchronisation

bool BLEInterface::DetermineTimeOffset(unsigned int*)
{
    if (!mBLEDriver)
        return false;
    // Set before the command goes out, so that an early OnSyncDone is not overwritten.
    // PreStartSampling later fetches the result from the driver.
    mTimeSyncInProgress = true;
    // This is the tick count wrapped in a QDateTime, so it is meant to be compared with other tick
    // counts, not read as a clock time.
    mLastTimeSync = QDateTime::fromMSecsSinceEpoch(ZSystemUtility::GetTickCountMilliseconds());
    return mBLEDriver->SyncStartSyncEvents(200, 31000, 0);
}

void BLEInterface::OnSyncDone()
{
    mTimeSyncInProgress = false;
}

// Offered with BLEInterface's interface; nothing here asks for it yet.
bool BLEInterface::StartAdvertSync(const QString& otherDevice)
{
    if (!mBLEDriver)
        return false;
    // The port name is kept because StopAdvertSync needs it to connect again. The scan is started
    // while the link is still up, and the handler is removed before the disconnect, so this object
    // gets no events from it.
    mAdvertSyncPortName = mBLEDriver->GetPortName();
    mBLEDriver->SyncStartScan(otherDevice);
    mBLEDriver->SetEventHandler(nullptr);
    mBLEDriver->Disconnect();
    return true;
}

// Offered with BLEInterface's interface; nothing here asks for it yet.
bool BLEInterface::StopAdvertSync(QVector<unsigned int>& stamps)
{
    if (!mBLEDriver)
        return false;
    // Connects again first, as the scan can be stopped and its time stamps read only over a link.
    mBLEDriver->Connect(mAdvertSyncPortName);
    mBLEDriver->SetEventHandler(this);
    mBLEDriver->SyncStopScan();
    QVector<quint32> read;
    mBLEDriver->SyncReadScanTStamps(false, read);
    mBLEDriver->SyncReadScanTStamps(true, read);
    for (quint32 stamp : qAsConst(read))
        stamps.append(stamp);
    return true;
}
