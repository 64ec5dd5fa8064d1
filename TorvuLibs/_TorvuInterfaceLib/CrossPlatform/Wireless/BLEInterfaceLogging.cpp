// Remote logging: the device records on its own; the export reads the log
// back and feeds it to the sensors as a run.
#include "Wireless/BLEInterface.h"

#include "BLE/IBLEDevice.h"
#include "Enumerations/ZInterfaceType.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDateTime>
#include <QDebug>

#include <cstring>

using ZData::InterfaceType;

namespace {

// The record StartDataLogging writes to say a log exists, and the one DeleteLoggedData removes.
constexpr int kNewDataRecord = 31;
constexpr int kLogArea = 4;
constexpr int kMinimumLog = 3;
// The device may report slightly more bytes used than its memory holds. Up to this excess the log
// is still read, cut to the memory size; beyond it the count is taken as unusable and nothing is
// read.
constexpr int kLogSlack = 100;
constexpr int kEkgChannelRate = 6;
constexpr int kDefaultPeriodUs = 10000;
constexpr int kTriggerQueueSize = 16384;
constexpr double kOpenEndedPostTrigger = 10000.0;

// Each block in the log is a tag byte, a length byte and the payload. The channel data tags also
// carry the channel: 0x42 holds samples of channel 2.
enum LogTag : int {
    kStartTime = 2,
    kChannelPeriod = 4,
    kTimeOffset = 5,
    kTrigger = 6,
    kChannelData = 0x40,
    kLastChannelData = 0x44,
};

// Reads the low byte first: 10 27 00 00 gives 10000. Each byte is widened before its shift, so the
// top one cannot run into the sign bit of an int.
quint32 U32(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint64 U64(const quint8* p)
{
    return quint64(U32(p)) | quint64(U32(p + 4)) << 32;
}

// Bytes of the log not yet handed to one channel's sensor.
struct ChannelLog
{
    int mRecordSize = 2;
    QByteArray mPending;
};

} // namespace

// Readies the device step by step and starts the recording last, so that the log begins with
// periods, trigger, calibrations and marker in place. The first step that fails ends the call with
// false.
bool BLEInterface::StartDataLogging(const QVector<double>& periods, bool defer)
{
    if (!mBLEDriver)
        return false;
    if (mInterfaceType == InterfaceType::WirelessAccelerationAltitude) {
        TorvuSensor* first = ChannelSensor(0);
        if (first && first->GetSamplePeriod(true) < 0.001)
            mBLEDriver->EraseLogMemory();
    }
    if (periods.isEmpty()) {
        TorvuSensor* first = ChannelSensor(0);
        unsigned int period = kDefaultPeriodUs;
        // Seconds become whole microseconds, with 0.5 added to round: 0.01 gives 10000. A sensor
        // that is off gets 0, which the export later reads as "not logged". Without a sensor the
        // default period stays.
        if (first)
            period = first->IsSensorEnabledAndOn() ? (unsigned int)(first->GetSamplePeriod(true) * 1000000.0 + 0.5) : 0;
        if (!mBLEDriver->SetSampleConfig(0, period, 2, false)) {
            qDebug("StartDataLogging:Failed to set sample rate");
            return false;
        }
    } else {
        for (int i = 0; i < mChannels.size() && i < periods.size(); ++i) {
            TorvuSensor* sensor = ChannelSensor(i);
            if (!sensor)
                continue;
            // The list follows the order in which sensors are displayed, not the channel order. A
            // display position outside the list falls back to the channel's own index. These
            // values are passed on as microseconds without scaling.
            const int order = mChannels.at(i)->mSensorDisplayOrder;
            const double period = order >= 0 && order < periods.size() ? periods.at(order) : periods.at(i);
            const unsigned int us = sensor->IsSensorEnabledAndOn() ? (unsigned int)(period) : 0;
            if (!mBLEDriver->SetSampleConfig(i, us, 2, false)) {
                qDebug("StartDataLogging:Failed to set sample rate");
                return false;
            }
        }
    }
    if (!SetupHardwareTrigger()) {
        qDebug("Failed to set up hardware trigger");
        return false;
    }
    if (!SaveUserCalsToDevice()) {
        qDebug("StartDataLogging: Failed to save calibration info");
        return false;
    }
    const quint8 marker = 1;
    if (!mBLEDriver->WriteNVR(kNewDataRecord, &marker, 1)) {
        qDebug("StartDataLogging: Failed to indicate new logged data");
        return false;
    }
    if (!mBLEDriver->StartLogging(QDateTime::currentMSecsSinceEpoch(), defer)) {
        qDebug("StartDataLogging: Failed to start logging");
        return false;
    }
    return true;
}

// Downloads the log in bursts, then walks its blocks and replays the samples through the sensors.
// With headerOnly a single burst is read, the sensors get no samples, and the walk ends at the
// first data block of a channel that has a sensor. A log too short to read is no error.
bool BLEInterface::ExportLoggedData(bool headerOnly)
{
    if (!mBLEDriver)
        return false;
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Progress runs from -1 at the start through 0 to 50 for the download and 50 to 100 for the
    // replay. A handler that cancels sets mErrorPending, which both loops test on each round.
    auto report = [this, hardware, headerOnly](int percent, bool done, bool error) {
        if (headerOnly || !hardware)
            return;
        Zelka::HarvestDataProgressEventArgs args(this, percent, done, error);
        hardware->HarvestDataProgressUpdate.Raise(*hardware, args);
        if (args.mCancel)
            mErrorPending = true;
    };
    if (!headerOnly) {
        // Recording stops before the status is read, so that the size below belongs to a finished
        // log. A header query leaves the device recording. Calibrations come back before any
        // sample is processed, since the samples are converted with them.
        mBLEDriver->StopLogging();
        if (!RestoreUserCalsFromDevice()) {
            qDebug("ExportLoggedData: Failed to restore calibration info");
            return false;
        }
    }
    bool active = false;
    bool hasData = false;
    int used = 0;
    int memory = mLogMemorySize;
    mBLEDriver->GetLogStatus(active, hasData, used, memory);
    report(-1, false, false);
    bool failed = false;
    // Three bytes are the smallest block: tag, length and one byte of payload.
    if (used >= kMinimumLog && used <= memory + kLogSlack) {
        QByteArray log(used, char(0));
        QVector<ChannelLog> channels(mChannels.size());
        for (int c = 0; c < mChannels.size(); ++c) {
            if (TorvuSensor* sensor = ChannelSensor(c))
                channels[c].mRecordSize = sensor->mRawSampleSize;
        }
        const qint64 started = ZSystemUtility::GetTickCountMilliseconds();
        const int burst = mBLEDriver->GetRecommendedBurstSize(true);
        const int total = qMin(used, memory);
        int read = 0;
        while (read < total && !mErrorPending && mBLEDriver) {
            const int n = qMin(burst, total - read);
            // Each burst takes two steps: the device first copies a piece of the log into its
            // burst RAM, then that RAM is read into the same offset of the local copy.
            if (!mBLEDriver->XferBurstRam(true, kLogArea, quint32(read), n, nullptr)) {
                qDebug("Failed to copy burst of %d bytes of data to flash addr 0x%06d", n, read);
                failed = true;
            } else if (!mBLEDriver->DoBurstReadTransfer(log.data() + read, n)) {
                qDebug("Failed to send burst of %d bytes of data to RAM", n);
                failed = true;
            }
            if (failed) {
                report(0, true, true);
                mErrorPending = true;
                break;
            }
            read += n;
            if (headerOnly)
                break;
            // The product is formed in 64 bits, as 50 times a log of more than about 42 million
            // bytes would overflow an int.
            report(int(qint64(read) * 50 / total), false, false);
        }
        qDebug("***** Download time: %d ms", int(ZSystemUtility::GetTickCountMilliseconds() - started));
        if (!headerOnly) {
            for (int c = 0; c < mChannels.size(); ++c) {
                // The sensors must be started before the walk below hands them data.
                if (TorvuSensor* sensor = ChannelSensor(c))
                    sensor->StartSampling();
            }
        }

        const auto* bytes = reinterpret_cast<const quint8*>(log.constData());
        const int end = headerOnly ? read : qMin(total, read);
        QVector<quint32> periods;
        int at = 0;
        while (at < end && !mErrorPending) {
            if (at + 2 > end) {
                qDebug("Log block at addr %06x runs past the %d bytes read", at, end);
                break;
            }
            const int tag = bytes[at];
            // A length byte of 0 stands for 256, the one size that a byte cannot express.
            const int length = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
            // Checked before any branch looks at the payload, so a block cut off by the end of the
            // download is dropped whole.
            if (at + 2 + length > end) {
                qDebug("Log block at addr %06x runs past the %d bytes read", at, end);
                break;
            }
            const quint8* payload = bytes + at + 2;
            bool stop = false;
            if (tag == kStartTime && length >= 8) {
                // A new start time voids the offset of an earlier one; a time offset block that
                // follows sets it again.
                mLogStartTime = U64(payload);
                mLogTimeOffset = 0;
            } else if (tag == kChannelPeriod && length >= 5) {
                // The first payload byte is not read. A period belongs to the channel given by its
                // place among the period blocks, so the second block is channel 1.
                periods.append(U32(payload + 1));
            } else if (tag == kTimeOffset && length >= 4) {
                mLogTimeOffset = U32(payload);
            } else if (tag == kTrigger && length >= 7) {
                // The list of periods is emptied after the first block of another kind, so a
                // trigger is honoured when it directly follows the periods. Sample 300 at a period
                // of 10000 microseconds puts the trigger at 3.0 s.
                const int position = payload[1];
                if (hardware && position < periods.size() && periods.at(position) != 0) {
                    const int sample = payload[5] | payload[6] << 8;
                    TorvuTriggerState& trigger = hardware->mTriggerState;
                    trigger.mTriggerHandled = true;
                    trigger.mPostTriggerSize = kOpenEndedPostTrigger;
                    trigger.mTriggerTime = double(sample) * double(periods.at(position)) / 1000000.0;
                    TorvuMeasurementVector measurements;
                    hardware->GetAllMeasurements(measurements);
                    for (TorvuMeasurement* measurement : qAsConst(measurements)) {
                        if (!measurement->mMacro)
                            continue;
                        measurement->mMacro->SetDataQueueSize(kTriggerQueueSize, false);
                        measurement->mMacro->mQueue.OnTrigger();
                    }
                }
            } else if (tag >= kChannelData && tag <= kLastChannelData) {
                const int c = tag - kChannelData;
                TorvuSensor* sensor = c < mChannels.size() ? ChannelSensor(c) : nullptr;
                if (sensor && headerOnly) {
                    stop = true;
                } else if (sensor) {
                    report(int(qint64(at) * 50 / total) + 50, false, false);
                    ChannelLog& pending = channels[c];
                    // A sensor that reads no raw bytes takes no part; its data is dropped.
                    if (pending.mRecordSize > 0) {
                        // A record may be split between two blocks, so bytes collect here until
                        // they make whole records. With 4-byte records and a payload of 10, 8
                        // bytes are processed and 2 wait for the next block.
                        pending.mPending.append(reinterpret_cast<const char*>(payload), length);
                        const int whole = pending.mPending.size() - pending.mPending.size() % pending.mRecordSize;
                        if (whole > 0) {
                            sensor->ProcessData(reinterpret_cast<unsigned char*>(pending.mPending.data()), whole,
                                                false);
                            pending.mPending.remove(0, whole);
                        }
                    }
                }
            } else if (tag != 1 && tag != 3 && tag != kStartTime && tag != kChannelPeriod && tag != kTimeOffset
                       && tag != kTrigger) {
                // Tags 1 and 3 are passed over silently, and so are known tags whose payload is
                // too short for their branch.
                qDebug("Unknown block at addr %06x: tag=0x%02x, len=%d", at, tag, length);
            }
            if (stop)
                break;
            // The periods arrive one block at a time and are applied together, once a block of
            // another kind shows that the group is complete.
            if (tag != kChannelPeriod && !periods.isEmpty()) {
                const int count = qMin(mChannels.size(), periods.size());
                for (int i = 0; i < count; ++i) {
                    // A period of 0 means the channel was not logged. Sensors that prefer not to
                    // log remote data stay on regardless.
                    if (TorvuSensor* sensor = ChannelSensor(i))
                        sensor->mTurnedOn = periods.at(i) != 0
                            || ZData::InterfaceType::InterfaceSensorPrefersNotToLogRemoteData(sensor->GetSensorID());
                }
                for (int i = 0; i < count; ++i) {
                    if (TorvuSensor* sensor = ChannelSensor(i)) {
                        // The log holds microseconds and the sensor takes seconds: 10000 becomes
                        // 0.01. A subsample factor left by an earlier live run is reset to 1.
                        sensor->SetSamplePeriod(double(periods.at(i)) / 1000000.0);
                        sensor->mSubSampleFactor = 1;
                    }
                }
                if (headerOnly && mChannels.size() >= 2) {
                    TorvuSensor* first = ChannelSensor(0);
                    TorvuSensor* second = ChannelSensor(1);
                    if (first && second && first->GetSensorID() == ZData::SensorID::GMCounter
                        && ZData::InterfaceType::InterfaceSensorPrefersNotToLogRemoteData(second->GetSensorID()))
                        second->SetComplementarySensorSampleInterval(double(periods.at(0)) / 1000000.0);
                }
                // Emptied so that a later group of periods starts again at channel 0.
                periods.clear();
            }
            // The step covers the payload and its two header bytes, for unknown blocks too.
            at += length + 2;
        }
    }
    // The final report closes the harvest; a failed or cancelled one says so.
    if (!headerOnly)
        report(100, true, failed || mErrorPending);
    return !mErrorPending;
}

// Estimates how many whole seconds fit into the log memory by adding up the bytes per second of
// the sensors that are on. A 2-byte sample counts as 4 bytes, so at 0.01 s it needs 400 bytes per
// second, and 400000 bytes last 1000 s.
qint64 BLEInterface::GetLoggingDuration(const QVector<double>& periods)
{
    // Periods, when given, are one per channel; a shorter list says nothing of the others.
    if (!periods.isEmpty() && periods.size() < mChannels.size())
        return 0;
    double rate = 0.0;
    for (int i = 0; i < mChannels.size(); ++i) {
        TorvuSensor* sensor = ChannelSensor(i);
        if (!sensor || !sensor->IsSensorTurnedOn())
            continue;
        const double period = periods.isEmpty() ? sensor->GetSamplePeriod(true) : periods.at(i);
        // The second EKG channel counts with a fixed rate, whatever its period.
        if (mInterfaceType == InterfaceType::WirelessEKG && i == 1)
            rate += kEkgChannelRate;
        else if (period > 0.0)
            rate += double(sensor->mRawSampleSize + 2) / period;
    }
    // With no sensor adding to the rate the answer is 0, which also avoids a division by zero.
    return rate != 0.0 ? int(double(mLogMemorySize) / rate) : 0;
}

// Stops the recording and removes the marker record; the logged bytes themselves are not erased
// here. The result tells only whether the marker could be deleted.
bool BLEInterface::DeleteLoggedData()
{
    if (!mBLEDriver)
        return false;
    if (IBLEDevice* device = mBLEDriver->GetBLEDevice())
        device->mHasLoggedData = false;
    mBLEDriver->StopLogging();
    return mBLEDriver->DeleteNVR(kNewDataRecord);
}

// Takes the zeroing off every sensor in both modes. The result is true if at least one channel's
// calibration was saved or, without saving, if at least one sensor was unzeroed.
bool BLEInterface::ClearLoggingZero(bool saveCalibrations)
{
    bool result = false;
    for (int c = 0; c < mChannels.size(); ++c) {
        TorvuSensor* sensor = ChannelSensor(c);
        if (!sensor)
            continue;
        const bool unzeroed = sensor->mMacroManager.UnzeroMacros();
        if (saveCalibrations)
            result = SaveUserCalForChannel(c) || result;
        else
            result = unzeroed || result;
    }
    return result;
}
