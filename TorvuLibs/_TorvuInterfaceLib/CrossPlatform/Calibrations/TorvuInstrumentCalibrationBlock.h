#pragma once

#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"

#include <QByteArray>

#include <optional>

// The instrument calibrations as a sensor keeps them in its user-calibration
// memory: 488 bytes, little-endian, written field by field.
//   0  u16 magic 29893, 2 u16 size 488, 4 four reserved bytes,
//   8 + 112 × slot  one record per instrument slot 0 to 3,
//   456 four doubles (the two-point calibration of one sensor's measurement).
// A record: u16 independent unit, u16 dependent unit, u16 coefficient count
// (1 to 8; 0 empty), u16 reserved, 8 doubles, s64 creation time in ms since
// 1970 UTC, name in 16 UTF-16 code units padded with 0.
class TorvuInstrumentCalibrationBlock
{
public:
    static constexpr int kSize = 488;
    static constexpr quint16 kMagic = 29893;
    static constexpr int kRecordOffset = 8;
    static constexpr int kRecordSize = 112;
    static constexpr int kPointsOffset = 456;
    static constexpr int kNameUnits = 16;

    // A record that holds more coefficients than the block has room for is written as an empty slot.
    QByteArray Serialize() const;
    // False, leaving this block as it was, when the bytes are short or lack the magic.
    bool Parse(const QByteArray& bytes);

    static constexpr int kSlots = TorvuPolynomialOffsetCalibrationData::kInstrumentSlots;

    std::optional<TorvuPolynomialOffsetCalibrationData::CalData> mSlots[kSlots];
    double mCalibrationPoints[4] = {};
};
