/*
 * Adds table-driven unit conversion to a physical quantity; ConvertTo rewrites value and unit
 * together, or returns false and changes nothing when the table lacks the pair.
 */
#pragma once

#include "Quantities/ZPhysicalQuantity.h"

#include <QMap>

// A length of time.
class ZDuration : public ZPhysicalQuantity
{
public:
    using ConversionFunction = double (*)(double);
    using ConversionTable = QMap<int, QMap<int, ConversionFunction>>;

    using ZPhysicalQuantity::ZPhysicalQuantity;
    constexpr ZDuration() noexcept {}
    ~ZDuration() override = default;

    bool CanConvertTo(ZData::UnitType::Enum target) const;
    // A single table step; only seconds convert to themselves.
    bool ConvertTo(ZData::UnitType::Enum target);

    static const ZDuration Shortest;
    static const ZDuration Longest;
    static const ZDuration Null;
    static ConversionTable sConversionTable;

private:
    // The pointer type only sets this constructor apart; its value is ignored.
    explicit ZDuration(void** tableTag);
    static ZDuration sConversionTableCreator;
};
