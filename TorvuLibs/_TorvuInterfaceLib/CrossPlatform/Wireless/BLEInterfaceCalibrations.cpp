// Calibrations, ranges and constants kept in the device's own records, and the
// memory of wired sensors behind the sensor-port adapter.
#include "Enumerations/ZSensorID.h"
#include "Wireless/BLEInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDebug>

#include <cstring>

using ZData::InterfaceType;

namespace {

// Device records (memory area 3 by number).
constexpr int kFactoryCalRecord = 2;
// A channel's own record is the base number plus the channel, so channels 0 to 7 take records 12
// to 19 for user calibrations and 20 to 27 for ranges. The constant in 28 and the ISE id in 29
// exist once per device.
constexpr int kUserCalRecord = 12;
constexpr int kRangeRecord = 20;
constexpr int kConstantRecord = 28;
constexpr int kIseRecord = 29;
constexpr int kRecordArea = 3;

constexpr int kEntryBufferSize = 256;
constexpr int kEntryBufferFill = 233;
constexpr int kMaxUserCalRecord = 234;
constexpr int kUserCalReadLength = 254;
constexpr int kTwoPointEntry = 1;
constexpr int kZeroOffsetEntry = 2;
// One type byte, one measurement id byte and four 4-byte floats: 2 + 16 = 18. The zero-offset
// entry has the same two leading bytes and a single float, which makes 6.
constexpr int kTwoPointEntrySize = 18;
constexpr int kZeroOffsetEntrySize = 6;
constexpr int kCalibrationFlagsMask = 0x387;
// Eight channels fit between neighbouring record bases: 12 + 7 = 19 is the last user calibration,
// and 12 + 8 would already be the range record of channel 0. The loops over all channels stop here
// for that reason.
constexpr int kHighestStoredChannel = 7;

constexpr int kConstantTypeOfSensor = 5;

// Narrows to a 4-byte float in the host's byte order, so a restored value has only float
// precision. GetFloat reads the same form back.
void PutFloat(QByteArray& out, double value)
{
    const float f = float(value);
    char bytes[4];
    std::memcpy(bytes, &f, 4);
    out.append(bytes, 4);
}

// Copies the bytes instead of casting the pointer, because an entry's floats start at whatever
// offset the entries before it leave and need not be aligned.
double GetFloat(const quint8* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return double(f);
}

// The two points of a measurement's calibration: raw 1, calibrated 1, raw 2, calibrated 2.
bool CalibrationPoints(const TorvuMeasurement* measurement, double (&points)[4])
{
    // Such a measurement is stored as the identity line, 0 to 0 and 100 to 100, whatever its macro
    // holds.
    if (measurement->mYsiCalibration) {
        points[0] = points[1] = 0.0;
        points[2] = points[3] = 100.0;
        return true;
    }
    const TorvuMeasurementMacro* macro = measurement->mMacro;
    // The four macro parameters count as calibration points only for the SimpleCal kind. For
    // another kind, or without a macro, the caller gets false and points stays unset.
    if (!macro || macro->GetKind() != TorvuMeasurementMacro::Kind::SimpleCal)
        return false;
    for (int i = 0; i < 4; ++i)
        points[i] = macro->mParams[i];
    return true;
}

void SetCalibrationPoints(TorvuMeasurement* measurement, const double (&points)[4])
{
    // Without a SimpleCal macro the points are dropped silently. A restored record can therefore
    // hold points for a measurement that has nowhere to keep them, and the restore goes on with
    // the next entry.
    TorvuMeasurementMacro* macro = measurement->mMacro;
    if (!macro || macro->GetKind() != TorvuMeasurementMacro::Kind::SimpleCal)
        return;
    for (int i = 0; i < 4; ++i)
        macro->mParams[i] = points[i];
}

TorvuMeasurement* MeasurementWithId(const TorvuSensor* sensor, int id)
{
    for (TorvuMeasurement* measurement : sensor->mMeasurements) {
        if (measurement->GetID() == id)
            return measurement;
    }
    return nullptr;
}

// The first ion-selective measurement that is not internal (and, when asked, enabled).
TorvuMeasurement* FirstVisibleIse(const TorvuSensor* sensor, bool enabledOnly)
{
    for (TorvuMeasurement* measurement : sensor->mMeasurements) {
        if (measurement->IsISE() && !measurement->IsInternal() && (!enabledOnly || measurement->IsEnabled()))
            return measurement;
    }
    return nullptr;
}

} // namespace

// Packs the channel's calibrations into one run of entries, puts them in the burst RAM and has the
// device copy them to the channel's record. RestoreUserCalForChannel takes the same two steps in
// reverse. A channel without a sensor gives false.
bool BLEInterface::SaveUserCalForChannel(int channel)
{
    TorvuSensor* sensor = ChannelSensor(channel);
    if (!mBLEDriver || !sensor)
        return false;
    QByteArray entries;
    entries.reserve(kEntryBufferSize);
    for (TorvuMeasurement* measurement : qAsConst(sensor->mMeasurements)) {
        // Tested between measurements, so the two entries of one measurement are never split by
        // this limit. Measurements after the stop are not stored.
        if (entries.size() > kEntryBufferFill)
            break;
        double points[4];
        if ((measurement->GetSupportedCalibrationFlags() & kCalibrationFlagsMask) != 0
            && CalibrationPoints(measurement, points)) {
            entries.append(char(kTwoPointEntry));
            entries.append(char(measurement->GetID()));
            for (double point : points)
                PutFloat(entries, point);
        }
        // Independent of the two-point entry: one measurement can add both, 24 bytes in all, or
        // either one alone.
        if (measurement->mOffsetZero) {
            entries.append(char(kZeroOffsetEntry));
            entries.append(char(measurement->GetID()));
            PutFloat(entries, measurement->GetOffsetZeroValue());
        }
    }
    // Nothing to keep: an older record stays as it is.
    if (entries.isEmpty())
        return true;
    // The burst RAM has to be filled first, since the transfer below copies its contents into the
    // record.
    if (!mBLEDriver->DoBurstWriteTransfer(entries.constData(), entries.size())) {
        qDebug("Failed to write user cal data to the burst RAM");
        return false;
    }
    // The first argument gives the direction: false copies from the burst RAM to the record, true
    // from the record to the burst RAM.
    if (!mBLEDriver->XferBurstRam(false, kRecordArea, quint32(kUserCalRecord + channel), entries.size(), nullptr)) {
        qDebug("Failed to transfer user calibration data to the non-volatile storage");
        return false;
    }
    return true;
}

bool BLEInterface::SaveUserCalsToDevice()
{
    if (!mBLEDriver)
        return false;
    for (int c = 0; c < mChannels.size() && c <= kHighestStoredChannel; ++c) {
        // The result is not looked at, so a channel without a sensor does not keep the later
        // channels from being stored. A failed range write, in contrast, ends the whole save.
        SaveUserCalForChannel(c);
        const int range = GetCurrentRangeIndex(c);
        // A negative index means there is no range to store; the channel's range record is left
        // alone.
        if (range < 0)
            continue;
        const quint8 byte = quint8(range);
        if (!mBLEDriver->WriteNVR(kRangeRecord + c, &byte, 1)) {
            qDebug("Failed to write the current range to the non-volatile storage");
            return false;
        }
    }
    if (mInterfaceType == InterfaceType::WirelessPH) {
        if (TorvuSensor* sensor = ChannelSensor(0)) {
            // Takes an ion-selective measurement even when it is switched off, as long as it is
            // not internal. UpdateStoredSensorProperties accepts only an enabled one.
            if (TorvuMeasurement* ise = FirstVisibleIse(sensor, false)) {
                const quint8 id = quint8(ise->GetID());
                if (!mBLEDriver->WriteNVR(kIseRecord, &id, 1)) {
                    qDebug("Failed to write the ISE meas ID to the non-volatile storage");
                    return false;
                }
            }
        }
    }
    return true;
}

// Reads the channel's record through the burst RAM and applies it entry by entry. Entries are
// applied as they are met, so when a later one is rejected the earlier ones stay in force although
// the result is false.
bool BLEInterface::RestoreUserCalForChannel(int channel)
{
    TorvuSensor* sensor = ChannelSensor(channel);
    if (!mBLEDriver || !sensor)
        return false;
    int length = 0;
    // Asks for up to 254 bytes and goes on with the length reported back. An empty record or one
    // above 234 bytes is refused before anything is applied.
    if (!mBLEDriver->XferBurstRam(true, kRecordArea, quint32(kUserCalRecord + channel), kUserCalReadLength, &length)
        || length < 1 || length > kMaxUserCalRecord) {
        qDebug("Failed to Read burst RAM");
        return false;
    }
    QByteArray record(length, char(0));
    if (!mBLEDriver->DoBurstReadTransfer(record.data(), length)) {
        qDebug("Failed to read user cal data from the burst RAM");
        return false;
    }
    const auto* bytes = reinterpret_cast<const quint8*>(record.constData());
    int at = 0;
    while (at < length) {
        const int type = bytes[at];
        // An entry cut off by the end of the record is not applied.
        const int size = type == kTwoPointEntry ? kTwoPointEntrySize : kZeroOffsetEntrySize;
        // When the type byte is the last byte of the record there is no id to read; -1 then leads
        // to the same rejection as an id the sensor does not have.
        const int id = at + 1 < length ? bytes[at + 1] : -1;
        TorvuMeasurement* measurement = id < 0 ? nullptr : MeasurementWithId(sensor, id);
        if (!measurement) {
            qDebug("Warning: Unexpected user cal measurement restore ID: chan=%d, id=%d", channel, id);
            return false;
        }
        // An unknown type was given the size of a zero-offset entry above. It has to be turned
        // away here, before that size is used to step on.
        if (type != kTwoPointEntry && type != kZeroOffsetEntry) {
            qDebug("Warning: Unexpected user cal data restore: chan=%d, type=0x%02x", channel, type);
            return false;
        }
        // In a record of 20 bytes a two-point entry fills 0 to 17; a zero-offset entry at 18 would
        // end at 24 and is refused, which keeps the float reads below inside the buffer.
        if (at + size > length) {
            qDebug("Warning: Unexpected user cal data restore: chan=%d, type=0x%02x", channel, type);
            return false;
        }
        if (type == kZeroOffsetEntry) {
            measurement->SetOffsetZeroValue(GetFloat(bytes + at + 2));
        } else {
            // The offsets follow the order in which SaveUserCalForChannel wrote the points, after
            // the type and id bytes.
            const double points[4] = {GetFloat(bytes + at + 2), GetFloat(bytes + at + 6), GetFloat(bytes + at + 10),
                                      GetFloat(bytes + at + 14)};
            SetCalibrationPoints(measurement, points);
        }
        at += size;
    }
    return true;
}

// Restores what it can: a range or a calibration that cannot be read does not stop the other
// channels, and the result is false only without a driver.
bool BLEInterface::RestoreUserCalsFromDevice()
{
    if (!mBLEDriver)
        return false;
    for (int c = 0; c < mChannels.size() && c <= kHighestStoredChannel; ++c) {
        TorvuSensor* sensor = ChannelSensor(c);
        // Only sensors that support ranges have theirs read back, and the index is applied only if
        // the one byte really arrived.
        if (sensor && sensor->mSupportsRange) {
            quint8 range = 0;
            int got = 0;
            if (mBLEDriver->ReadNVR(kRangeRecord + c, &range, 1, got) && got == 1)
                SetCurrentRange(c, range);
            else
                qDebug("Warning: Failed to read the current range from the non-volatile storage");
        }
        RestoreUserCalForChannel(c);
    }
    if (mInterfaceType == InterfaceType::WirelessPH)
        RestoreIseSetupFromDevice();
    return true;
}

// Makes the stored ion-selective measurement of channel 0 the one that is enabled and visible. The
// driver is used without a check, so the caller must have made sure there is one.
void BLEInterface::RestoreIseSetupFromDevice()
{
    TorvuSensor* sensor = ChannelSensor(0);
    quint8 stored = 0;
    int got = 0;
    // If the id cannot be read, the present setup stays untouched; the fallback to the first
    // measurement further down is only for an id that was read but matches none.
    if (!sensor || !mBLEDriver->ReadNVR(kIseRecord, &stored, 1, got) || got < 1)
        return;
    const int storedId = stored;
    QVector<TorvuMeasurement*> ise;
    for (TorvuMeasurement* measurement : qAsConst(sensor->mMeasurements)) {
        if (measurement->IsISE())
            ise.append(measurement);
    }
    if (ise.isEmpty())
        return;
    TorvuHardware* hardware = TorvuHardware::Instance();
    bool matched = false;
    for (TorvuMeasurement* measurement : qAsConst(ise)) {
        // Listeners may change the answer held in query. A false answer keeps a measurement that
        // is being switched off visible.
        Zelka::MeasurementQueryEventArgs query(measurement, true);
        hardware->CanRemoveMeasurement.Raise(*hardware, query);
        const bool match = measurement->GetID() == storedId;
        matched = matched || match;
        // One that holds data stays visible although it is switched off.
        if (measurement->IsEnabled() != match || measurement->IsInternal() == match)
            sensor->ConfigureSensorMeasurmentEnabled(measurement->GetID(), match, match || !query.mAnswer, false,
                                                     false);
    }
    if (matched) {
        // The default flag is moved only when the stored measurement is not the first of the
        // ion-selective ones. The list is fetched after the changes above, so it reflects the new
        // visibility.
        if (ise.first()->GetID() != storedId) {
            TorvuMeasurementVector visible;
            sensor->GetMeasurements(visible);
            for (TorvuMeasurement* measurement : qAsConst(visible))
                measurement->mDefaultMeasurement = measurement->GetID() == storedId;
        }
    } else if (ise.first()->IsInternal() || !ise.first()->IsEnabled()) {
        // The device names none of them: the first one is the one shown.
        sensor->ConfigureSensorMeasurmentEnabled(ise.first()->GetID(), true, true, false, true);
    }
}

// Works from the channel number alone and needs no sensor there, so the record of an empty channel
// can be deleted too.
bool BLEInterface::RemoveUserCalForChannel(int channel)
{
    if (!mBLEDriver || channel < 0 || channel >= mChannels.size())
        return false;
    return mBLEDriver->DeleteNVR(kUserCalRecord + channel);
}

// Offered with BLEInterface's interface; only the tests ask for it.
bool BLEInterface::RemoveUserCalsFromDevice()
{
    if (!mBLEDriver)
        return false;
    for (int c = 0; c < mChannels.size() && c <= kHighestStoredChannel; ++c)
        RemoveUserCalForChannel(c);
    mBLEDriver->DeleteNVR(kRangeRecord);
    return true;
}

// Gives the stored constant to the first TDS sensor that has the matching constant measurement,
// then stops, since the device keeps one constant and not one per channel.
bool BLEInterface::RestoreConstantsFromDevice()
{
    if (!mBLEDriver)
        return false;
    for (int c = 0; c < mChannels.size() && c <= kHighestStoredChannel; ++c) {
        TorvuSensor* sensor = ChannelSensor(c);
        if (!sensor || sensor->GetSensorID() != ZData::SensorID::TDSSensor)
            continue;
        TorvuMeasurement* constant = sensor->FindMeasurementByConstType(kConstantTypeOfSensor);
        if (!constant)
            continue;
        double value = 0.0;
        // If the read fails, or the measurement has no macro, the constant keeps the value it has.
        if (ReadConstantValueFromSensor(value) && constant->mMacro)
            constant->mMacro->mPoint.y = value;
        break;
    }
    return true;
}

// Leaves value untouched unless all 8 bytes of the double were copied from the record and then
// read from the burst RAM.
bool BLEInterface::ReadConstantValueFromSensor(double& value)
{
    if (!mBLEDriver)
        return false;
    int copied = 0;
    if (!mBLEDriver->XferBurstRam(true, kRecordArea, kConstantRecord, int(sizeof(double)), &copied)
        || copied < int(sizeof(double)))
        return false;
    double stored = 0.0;
    if (!mBLEDriver->DoBurstReadTransfer(&stored, int(sizeof(double))))
        return false;
    value = stored;
    return true;
}

// Stores the double's 8 bytes as they lie in memory, which is the form ReadConstantValueFromSensor
// expects. The second step runs only if the first one succeeded.
bool BLEInterface::WriteConstantValueToSensor(double value)
{
    if (!mBLEDriver)
        return false;
    return mBLEDriver->DoBurstWriteTransfer(&value, int(sizeof(double)))
        && mBLEDriver->XferBurstRam(false, kRecordArea, kConstantRecord, int(sizeof(double)), nullptr);
}

bool BLEInterface::RemoveConstantValueFromSensor()
{
    return mBLEDriver && mBLEDriver->DeleteNVR(kConstantRecord);
}

bool BLEInterface::ReadRawUserCalDataFromSensor(int channel, int size, void* buffer)
{
    if (!mBLEDriver || size < 0 || (size > 0 && !buffer))
        return false;
    // Two command bytes, then the size with its low byte first: 300 bytes (0x012C) go out as 0x2C,
    // 0x01. The write frame in WriteRawUserCalDataToSensor differs only in its first byte.
    const quint8 frame[4] = {0xCB, 0xC5, quint8(size & 0xFF), quint8((size >> 8) & 0xFF)};
    if (!mBLEDriver->XferTrelisSpiData(channel, frame, 4, buffer, size)) {
        qDebug("Failed to read user calibration data from the sensor\n");
        return false;
    }
    return true;
}

bool BLEInterface::WriteRawUserCalDataToSensor(int channel, int size, const void* data)
{
    if (!mBLEDriver)
        return false;
    // For every other interface size and data are not used, so the checks on them come only after
    // this branch.
    if (mInterfaceType != InterfaceType::WirelessSensorAdapter3) {
        // The device keeps the channel's calibration itself; the bytes are the wired sensor's form.
        SaveUserCalForChannel(channel);
        return true;
    }
    if (size < 0 || (size > 0 && !data))
        return false;
    const quint8 frame[4] = {0xC3, 0xC5, quint8(size & 0xFF), quint8((size >> 8) & 0xFF)};
    if (!mBLEDriver->XferTrelisSpiData(channel, frame, 4, nullptr, 0))
        return false;
    // The announcing frame and the data go out as two transfers, in this order. With size 0 the
    // frame alone is sent.
    if (size > 0 && !mBLEDriver->XferTrelisSpiData(channel, data, size, nullptr, 0)) {
        qDebug("Failed to write user calibration data to the sensor\n");
        return false;
    }
    return true;
}

// Appends to values without clearing it, and adds nothing when it fails. The stored form depends
// on the interface: two doubles, 16.16 fixed-point numbers from a wired sensor, or floats in
// groups of four.
bool BLEInterface::ReadSensorFactoryCalData(int channel, int count, QVector<double>& values)
{
    if (!mBLEDriver || count < 0)
        return false;
    const int type = int(mInterfaceType);
    // This device always yields its two doubles, 16 bytes, whatever count asks for.
    if (type == InterfaceType::WirelessPholex) {
        int copied = 0;
        if (!mBLEDriver->XferBurstRam(true, kRecordArea, kFactoryCalRecord, 16, &copied)) {
            qDebug("Failed to transfer calibration data from non-volatile storage to burst RAM");
            return false;
        }
        double pair[2] = {};
        if (!mBLEDriver->DoBurstReadTransfer(pair, 16)) {
            qDebug("Failed to read cal data from the burst RAM");
            return false;
        }
        values.append(pair[0]);
        values.append(pair[1]);
        return true;
    }
    // One calibration is four 4-byte numbers, hence 16 bytes per count.
    const int size = count * 16;
    if (type == InterfaceType::WirelessSensorAdapter3) {
        QByteArray bytes(size, char(0));
        // The size travels in a single byte here, so count has to stay at 15 or below (15 * 16 =
        // 240).
        const quint8 frame[4] = {0xCB, 0x01, quint8(size & 0xFF), 0x00};
        if (!mBLEDriver->XferTrelisSpiData(channel, frame, 4, bytes.data(), size)) {
            qDebug("Failed to read factory calibration data from the sensor\n");
            return false;
        }
        TorvuSensor* sensor = ChannelSensor(channel);
        // This sensor's data begins with one double instead of fixed-point numbers. With count 0
        // there are no bytes to take it from and nothing is appended.
        if (sensor && sensor->GetSensorID() == ZData::SensorID::PhotogateAdapter) {
            if (size >= int(sizeof(double))) {
                double value = 0.0;
                std::memcpy(&value, bytes.constData(), sizeof(double));
                values.append(value);
            }
            return true;
        }
        // Each number is a signed 32-bit integer with 16 fraction bits: 98304 / 65536 gives 1.5.
        for (int i = 0; i + 4 <= size; i += 4) {
            qint32 fixed;
            std::memcpy(&fixed, bytes.constData() + i, 4);
            values.append(double(fixed) / 65536.0);
        }
        return true;
    }
    if (size == 0)
        return true;
    int copied = 0;
    if (!mBLEDriver->XferBurstRam(true, kRecordArea, quint32(kFactoryCalRecord + channel), size, &copied)) {
        qDebug("Failed to transfer calibration data from non-volatile storage to burst RAM");
        return false;
    }
    QByteArray bytes(size, char(0));
    if (!mBLEDriver->DoBurstReadTransfer(bytes.data(), size)) {
        qDebug("Failed to read cal data from the burst RAM");
        return false;
    }
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData());
    // Collected apart from values, so that a group rejected below leaves the caller's list as it
    // was.
    QVector<double> read;
    for (int i = 0; i < count * 4; ++i)
        read.append(GetFloat(p + i * 4));
    // Each group holds two points as first->second pairs. Equal firsts or equal seconds define no
    // usable line: 0->0 and 0->10 is refused, 0->0 and 5->10 passes. One bad group rejects the
    // whole read.
    for (int g = 0; g + 4 <= read.size(); g += 4) {
        if (read[g] == read[g + 2] || read[g + 1] == read[g + 3]) {
            qDebug("Invalid calibration values: %f->%f, %f->%f", read[g], read[g + 1], read[g + 2], read[g + 3]);
            return false;
        }
    }
    values += read;
    return true;
}

// Records which ion-selective measurement is in use now, so that RestoreIseSetupFromDevice can
// pick it again. When none is both visible and enabled, the stored id is left as it is.
bool BLEInterface::UpdateStoredSensorProperties()
{
    TorvuSensor* sensor = ChannelSensor(0);
    if (!mBLEDriver || mInterfaceType != InterfaceType::WirelessPH || !sensor)
        return false;
    TorvuMeasurement* ise = FirstVisibleIse(sensor, true);
    if (!ise)
        return false;
    const quint8 id = quint8(ise->GetID());
    if (!mBLEDriver->WriteNVR(kIseRecord, &id, 1)) {
        qDebug("Failed to write the ISE meas ID to the non-volatile storage");
        return false;
    }
    return true;
}

bool BLEInterface::TareSensor(int channel)
{
    if (!mBLEDriver)
        return false;
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessSensorAdapter3) {
        const quint8 tare = 0x0E;
        return mBLEDriver->XferTrelisSpiData(channel, &tare, 1, nullptr, 0);
    }
    // For the charge sensor, taring means discharging it, and the channel plays no part.
    if (type == InterfaceType::WirelessCharge)
        return mBLEDriver->ChargeSensorDischarge();
    return false;
}

// A transfer with no bytes to send, only an answer to take; WriteSpiDataToSensor is the reverse.
// Neither adds a command frame, so the caller supplies the complete bytes.
bool BLEInterface::ReadSpiDataFromSensor(int channel, int size, void* buffer)
{
    return mBLEDriver && mBLEDriver->XferTrelisSpiData(channel, nullptr, 0, buffer, size);
}

bool BLEInterface::WriteSpiDataToSensor(int channel, int size, const void* data)
{
    return mBLEDriver && mBLEDriver->XferTrelisSpiData(channel, data, size, nullptr, 0);
}

// Offered with BLEInterface's interface; nothing here asks for it yet.
bool BLEInterface::SetDigitalAdapterMode(TorvuSensor* sensor, int mode, int modeBytes)
{
    TorvuInterfaceChannel* channel = sensor ? GetSensorChannel(sensor) : nullptr;
    if (!mBLEDriver || !channel)
        return false;
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessPholex)
        return mBLEDriver->SetPholexMode(mode);
    if (type != InterfaceType::WirelessSensorAdapter3)
        return false;
    // The mode goes low byte first, and its high byte only when modeBytes is at least 2: mode
    // 0x0102 is sent as 09 02 01, or as 09 02 with one mode byte.
    const quint8 frame[3] = {0x09, quint8(mode & 0xFF), quint8((mode >> 8) & 0xFF)};
    return mBLEDriver->XferTrelisSpiData(channel->GetChannelID(), frame, modeBytes >= 2 ? 3 : 2, nullptr, 0);
}
