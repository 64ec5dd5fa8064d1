#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QVariant>

namespace ZData {

// A run or trial number as users see it.
using ZDataGroupNumber = quint32;

namespace DataParameter {

// Names a run or trial parameter (a parameter-table column).
using ID = ExperimentUID;

// Attribute bits of a parameter.
struct Attribute
{
    enum Enum : quint32 {
        None = 0x0,
        UserParameter = 0x1,
        ReadOnly = 0x100,
        Hidden = 0x200,
        Numeric = 0x400,
    };
};

inline Attribute::Enum operator|(Attribute::Enum a, Attribute::Enum b)
{
    return static_cast<Attribute::Enum>(quint32(a) | quint32(b));
}

} // namespace DataParameter

// One condition of a parameter query: the cell of the parameter must equal the value.
struct QueryParameter
{
    QueryParameter() = default;
    QueryParameter(const ExperimentUID& parameter, const QVariant& value) : mParameterID(parameter), mValue(value) {}

    ExperimentUID mParameterID;
    QVariant mValue;
};

} // namespace ZData
