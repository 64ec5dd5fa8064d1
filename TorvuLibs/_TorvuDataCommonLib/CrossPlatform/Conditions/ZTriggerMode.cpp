/*
 * Turns a trigger mode into its text by using the mode's number as an index into one table.
 */
#include "Conditions/ZTriggerMode.h"

namespace ZData {

const QString TriggerMode::names[7] = {
    QStringLiteral("None"),         QStringLiteral("Immediate"), QStringLiteral("PositiveEdge"),
    QStringLiteral("NegativeEdge"), QStringLiteral("IsAbove"),   QStringLiteral("IsBelow"),
    QStringLiteral("Equals"),
};

} // namespace ZData

QString TriggerModeToString(ZData::TriggerMode::Enum mode)
{
    const int value = static_cast<int>(mode);
    // Index 6 is the last name; -1 or 7 would read outside the table. Adding a mode means raising
    // this bound too.
    if (value < 0 || value > 6)
        return QStringLiteral("***Bad value***");
    return ZData::TriggerMode::names[value];
}
