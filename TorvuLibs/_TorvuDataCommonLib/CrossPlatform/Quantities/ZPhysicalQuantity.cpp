/*
 * Stores a quantity as its base value plus a numeric Units attribute, and formats it for display
 * or debugging.
 */
#include "Quantities/ZPhysicalQuantity.h"

#include "Units/ZUnitTypeString.h"

#include <QDomElement>
#include <QLocale>

void ZPhysicalQuantity::Save(QDomElement& element)
{
    ZDataValue::Save(*this, element);
    element.setAttribute(QStringLiteral("Units"), QString::number(int(mUnit)));
}

void ZPhysicalQuantity::Open(QDomElement& element)
{
    ZDataValue::Open(*this, element);
    // A missing or non-numeric attribute yields unit 0.
    mUnit = ZData::UnitType::Enum(element.attribute(QStringLiteral("Units")).toInt(nullptr, 10));
}

QString ZPhysicalQuantity::ToString() const
{
    return QString::asprintf("%lf ", GetValue()) + GetUnitTypeString(mUnit);
}

QString ZPhysicalQuantity::ToDebugString() const
{
    // Uses the shortest digits that read back as the same double, whereas ToString prints six
    // decimals.
    return QStringLiteral("{Value: %1, Units: %2}")
        .arg(GetValue(), 0, 'g', QLocale::FloatingPointShortest)
        .arg(int(mUnit));
}
