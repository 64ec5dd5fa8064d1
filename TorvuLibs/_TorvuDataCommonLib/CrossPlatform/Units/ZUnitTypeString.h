#pragma once

#include "Units/ZUnitType.h"

#include <QString>

// Fixed English short name of a unit code, for text forms and diagnostics.
QString GetUnitTypeString(ZData::UnitType::Enum unit);
