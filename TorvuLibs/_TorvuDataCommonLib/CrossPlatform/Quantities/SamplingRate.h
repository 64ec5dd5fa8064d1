#pragma once

#include "Formatting/ZNumberFormatter.h"
#include "Quantities/ZPhysicalQuantity.h"

#include <QMap>

// A sampling rate, stated as a period in a time unit or as a frequency.
class SamplingRate : public ZPhysicalQuantity
{
public:
    using ConversionFunction = double (*)(double);
    using ConversionTable = QMap<int, QMap<int, ConversionFunction>>;

    using ZPhysicalQuantity::ZPhysicalQuantity;
    constexpr SamplingRate() noexcept {}
    constexpr SamplingRate(const ZPhysicalQuantity& other) noexcept : ZPhysicalQuantity(other) {}
    ~SamplingRate() override = default;

    bool CanConvertTo(ZData::UnitType::Enum target) const;
    // A single table step; the value becomes real without attributes.
    bool ConvertTo(ZData::UnitType::Enum target);
    SamplingRate toHertz() const;
    SamplingRate toSeconds() const;

    QString ToString() const override;
    QString ToString(ZData::UnitType::Enum unit) const;
    QString ToDebugString() const override;

    static ZData::UnitType::Enum DetermineBestUnit(double seconds);
    QString FormatSamplingRate(NumericOutputFormatMode mode, int digits) const;

    bool operator==(const SamplingRate& other) const;
    bool operator!=(const SamplingRate& other) const { return !(*this == other); }
    bool IsSlowerThanOrEqualTo(const SamplingRate& other) const;

    static const SamplingRate Fastest;
    static const SamplingRate Slowest;
    static const SamplingRate Null;
    static QString sRateUnitFormat;
    static QString sHourSymbol;
    static QString sDaySymbol;
    static ConversionTable sConversionTable;

private:
    // Fills the conversion table once, during static initialisation.
    explicit SamplingRate(int tableTag);
    static SamplingRate sConversionTableCreator;
};
