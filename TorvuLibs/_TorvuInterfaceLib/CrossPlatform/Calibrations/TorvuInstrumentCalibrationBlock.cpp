/*
 * Converts the calibration block to and from its fixed 488-byte image. The Put and Get helpers
 * move one little-endian value at a byte offset without checking bounds, so Serialize() allocates
 * the full size first and Parse() checks it before reading. Both walk the same slots and then the
 * four points. WriteRecord and ReadRecord hold the same offsets separately and must change
 * together, or stored calibrations become unreadable.
 */
#include "Calibrations/TorvuInstrumentCalibrationBlock.h"

#include <QtEndian>

#include <cstring>

namespace {

using CalData = TorvuPolynomialOffsetCalibrationData::CalData;

// Limits both directions: coefficients start at byte 8 of a record, so a ninth would land on the
// creation time at byte 72.
const int kMaxCoefficients = TorvuPolynomialOffsetCalibrationData::kMaxActiveCoefficients;
// The unit "none" (-1) travels as 0xFFFF in the 16 bits a unit has here.
const quint16 kNoUnit = 0xFFFF;

void PutU16(QByteArray& bytes, int offset, quint16 value)
{
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar*>(bytes.data() + offset));
}

void PutI64(QByteArray& bytes, int offset, qint64 value)
{
    qToLittleEndian<qint64>(value, reinterpret_cast<uchar*>(bytes.data() + offset));
}

// Copying the bits through an integer keeps the value exact, including NaN and negative zero.
void PutDouble(QByteArray& bytes, int offset, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, reinterpret_cast<uchar*>(bytes.data() + offset));
}

quint16 GetU16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

qint64 GetI64(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

double GetDouble(const QByteArray& bytes, int offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Without the special case 0xFFFF would come back as unit 65535 instead of -1.
ZData::UnitType::Enum UnitFrom16(quint16 value)
{
    return value == kNoUnit ? ZData::UnitType::None : ZData::UnitType::Enum(value);
}

void WriteRecord(QByteArray& bytes, int at, const CalData& record)
{
    PutU16(bytes, at, quint16(int(record.mIndependentUnit) & 0xFFFF));
    PutU16(bytes, at + 2, quint16(int(record.mDependentUnit) & 0xFFFF));
    PutU16(bytes, at + 4, quint16(record.mCoefficients.size()));
    for (int i = 0; i < record.mCoefficients.size(); ++i)
        PutDouble(bytes, at + 8 + 8 * i, record.mCoefficients.at(i));
    PutI64(bytes, at + 72, record.mCreationTime.isValid() ? record.mCreationTime.toMSecsSinceEpoch() : 0);
    // A name of 16 or more units fills the field with no terminating 0, so ReadRecord also stops
    // at the field's end.
    const QString name = record.mName.left(TorvuInstrumentCalibrationBlock::kNameUnits);
    for (int i = 0; i < name.size(); ++i)
        PutU16(bytes, at + 80 + 2 * i, name.at(i).unicode());
}

// The count must already be checked by the caller, since it decides how far the coefficient loop
// reads.
CalData ReadRecord(const QByteArray& bytes, int at, int count)
{
    CalData record;
    record.mIndependentUnit = UnitFrom16(GetU16(bytes, at));
    record.mDependentUnit = UnitFrom16(GetU16(bytes, at + 2));
    for (int i = 0; i < count; ++i)
        record.mCoefficients.append(GetDouble(bytes, at + 8 + 8 * i));
    record.mCreationTime = QDateTime::fromMSecsSinceEpoch(GetI64(bytes, at + 72), Qt::UTC);
    for (int i = 0; i < TorvuInstrumentCalibrationBlock::kNameUnits; ++i) {
        const quint16 unit = GetU16(bytes, at + 80 + 2 * i);
        if (unit == 0)
            break;
        record.mName.append(QChar(unit));
    }
    return record;
}

} // namespace

QByteArray TorvuInstrumentCalibrationBlock::Serialize() const
{
    QByteArray bytes(kSize, '\0');
    PutU16(bytes, 0, kMagic);
    PutU16(bytes, 2, quint16(kSize));
    for (int slot = 0; slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots; ++slot) {
        // A skipped slot keeps its zero bytes, so its count reads 0 and Parse() takes it as empty.
        if (mSlots[slot] && mSlots[slot]->mCoefficients.size() <= kMaxCoefficients)
            WriteRecord(bytes, kRecordOffset + kRecordSize * slot, *mSlots[slot]);
    }
    for (int i = 0; i < 4; ++i)
        PutDouble(bytes, kPointsOffset + 8 * i, mCalibrationPoints[i]);
    return bytes;
}

bool TorvuInstrumentCalibrationBlock::Parse(const QByteArray& bytes)
{
    // The size test has to come first, as GetU16 would otherwise read beyond a short array.
    if (bytes.size() < kSize || GetU16(bytes, 0) != kMagic)
        return false;
    for (int slot = 0; slot < TorvuPolynomialOffsetCalibrationData::kInstrumentSlots; ++slot) {
        const int at = kRecordOffset + kRecordSize * slot;
        const int count = GetU16(bytes, at + 4);
        // For slot 2 the record starts at 8 + 2 × 112 = 232 and its count is at 236. A count of 0
        // or 9 clears the slot.
        if (count >= 1 && count <= kMaxCoefficients)
            mSlots[slot] = ReadRecord(bytes, at, count);
        else
            mSlots[slot].reset();
    }
    for (int i = 0; i < 4; ++i)
        mCalibrationPoints[i] = GetDouble(bytes, kPointsOffset + 8 * i);
    return true;
}
