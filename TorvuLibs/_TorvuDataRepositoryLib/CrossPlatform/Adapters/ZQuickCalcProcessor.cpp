/*
 * Applies one quick calculation, or its inverse, to a single ZDataValue in place. Each derived
 * processor pairs ProcessData, which goes from stored to shown, with ProcessInverseData, which
 * goes back. A guard first decides whether the value is one to change; the arithmetic is then left
 * to ZDataValue or to one of the small helpers here. A value that the guard holds back stays as it
 * is, and the derived processors still answer NoError, so the result does not tell a caller
 * whether anything was changed.
 */
#include "Adapters/ZQuickCalcProcessor.h"

#include "Values/ZDataValue.h"

using ZData::DataError;
using ZData::QuickCalcType;

namespace {

// Only real, non-NaN values without an invalid attribute are changed.
bool Changeable(const ZDataValue& value) { return value.IsValid(); }

// The square and the reciprocal square also take imaginary values.
bool ChangeableOrImaginary(const ZDataValue& value) { return value.IsImaginary() || value.IsValid(); }

// The guards do not look for zero, so what 1/0 gives is decided by ZDataValue's division.
ZDataValue Reciprocal(const ZDataValue& value) { return ZDataValue(1.0) / value; }

void Negate(ZDataValue& value) { value.SetNumber(-value.GetNumber()); }

} // namespace

QuickCalcType::Enum ZQuickCalcProcessor::GetQuickCalcType() const { return QuickCalcType::Enum(-1); }

DataError::Enum ZQuickCalcProcessor::ProcessData(ZDataValue&) const { return DataError::InvalidValue; }

DataError::Enum ZQuickCalcProcessor::ProcessInverseData(ZDataValue&) const { return DataError::InvalidValue; }

DataError::Enum ZQuickCalcSquaredProcessor::ProcessData(ZDataValue& value) const
{
    if (ChangeableOrImaginary(value))
        value = ZDataValue::Sq(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcSquaredProcessor::ProcessInverseData(ZDataValue& value) const
{
    if (Changeable(value))
        value = ZDataValue::Sqrt(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcCubedProcessor::ProcessData(ZDataValue& value) const
{
    if (Changeable(value))
        value = ZDataValue::Cube(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcCubedProcessor::ProcessInverseData(ZDataValue& value) const
{
    if (Changeable(value))
        value = ZDataValue::Cubert(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcSqrtProcessor::ProcessData(ZDataValue& value) const
{
    if (Changeable(value))
        value = ZDataValue::Sqrt(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcSqrtProcessor::ProcessInverseData(ZDataValue& value) const
{
    if (!Changeable(value))
        return DataError::NoError;
    // The sign has to be read before the next step overwrites the value: -3 becomes 9, and the
    // number alone no longer tells which root was shown.
    const bool negative = value.GetNumber() < 0.0;
    value = ZDataValue::Sq(value);
    // The bit is or-ed in, so the other state bits of the square stay. A shown -3 is stored as 9
    // with the bit, a shown 3 as 9 without this step.
    if (negative)
        value.SetState(value.GetState() | ZDataValue::kNegativeRoot);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcInverseProcessor::ProcessData(ZDataValue& value) const
{
    if (Changeable(value))
        value = Reciprocal(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcInverseProcessor::ProcessInverseData(ZDataValue& value) const
{
    // A reciprocal undoes itself, so both directions do the same: 4 is shown as 0.25, and 0.25
    // goes back as 4.
    if (Changeable(value))
        value = Reciprocal(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcInverseSqProcessor::ProcessData(ZDataValue& value) const
{
    if (ChangeableOrImaginary(value))
        value = Reciprocal(ZDataValue::Sq(value));
    return DataError::NoError;
}

DataError::Enum ZQuickCalcInverseSqProcessor::ProcessInverseData(ZDataValue& value) const
{
    // Root first, then reciprocal: 0.25 gives 0.5 and then 2, which ProcessData squares to 4 and
    // shows as 0.25 again.
    if (Changeable(value))
        value = Reciprocal(ZDataValue::Sqrt(value));
    return DataError::NoError;
}

DataError::Enum ZQuickCalcNegateProcessor::ProcessData(ZDataValue& value) const
{
    if (Changeable(value))
        Negate(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcNegateProcessor::ProcessInverseData(ZDataValue& value) const
{
    if (Changeable(value))
        Negate(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcNaturalLogProcessor::ProcessData(ZDataValue& value) const
{
    if (Changeable(value))
        value = ZDataValue::Log(value);
    return DataError::NoError;
}

DataError::Enum ZQuickCalcNaturalLogProcessor::ProcessInverseData(ZDataValue& value) const
{
    // A shown 0 goes back as 1, the number whose natural logarithm is 0.
    if (Changeable(value))
        value = ZDataValue::Exp(value);
    return DataError::NoError;
}
