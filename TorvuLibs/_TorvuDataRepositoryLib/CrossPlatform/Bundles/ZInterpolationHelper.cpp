#include "Bundles/ZInterpolationHelper.h"

#include "Bundles/ZDataInput.h"
#include "Numerics/ZDoubleHelper.h"

#include <cmath>

using ZData::DataError;

double ZInterpolationHelper::sEpsilon = 1e-9;

namespace {

constexpr unsigned int kExcludedBit = 0x20000u;

int Compare(const ZDataValue& a, const ZDataValue& b)
{
    return ZDoubleHelper::Compare(a.GetValue(), b.GetValue(), ZInterpolationHelper::sEpsilon);
}

} // namespace

bool ZInterpolationHelper::IsUsable(const ZDataValue& value)
{
    return value.IsValid() && (value.GetState() & kExcludedBit) == 0;
}

ZDataValue ZInterpolationHelper::DoNextValueInterpolation(const ZDataValue&, const ZDataValue&, const ZDataValue&,
                                                          const ZDataValue&, const ZDataValue& y1)
{
    return y1;
}

ZDataValue ZInterpolationHelper::DoPreviousValueInterpolation(const ZDataValue&, const ZDataValue&,
                                                              const ZDataValue&, const ZDataValue& y0,
                                                              const ZDataValue&)
{
    return y0;
}

ZDataValue ZInterpolationHelper::DoNearestPointInterpolation(const ZDataValue& x, const ZDataValue& x0,
                                                             const ZDataValue& x1, const ZDataValue& y0,
                                                             const ZDataValue& y1)
{
    // Distances, not signed differences: a crossing of a falling position
    // series has x1 below x0, and the nearer point must still win. For a
    // rising pair this is the same test as the signed one. A tie goes to y0.
    const double d0 = std::fabs((x - x0).GetValue());
    const double d1 = std::fabs((x1 - x).GetValue());
    return ZDoubleHelper::Compare(d0, d1, sEpsilon) <= 0 ? y0 : y1;
}

ZDataValue ZInterpolationHelper::Interpolate(ZData::InterpolationMethod::Enum method, const ZDataValue& x,
                                             const ZDataValue& x0, const ZDataValue& x1, const ZDataValue& y0,
                                             const ZDataValue& y1)
{
    switch (method) {
    case ZData::InterpolationMethod::Linear: return DoLinearInterpolation(x, x0, x1, y0, y1);
    case ZData::InterpolationMethod::NextValue: return DoNextValueInterpolation(x, x0, x1, y0, y1);
    case ZData::InterpolationMethod::PreviousValue: return DoPreviousValueInterpolation(x, x0, x1, y0, y1);
    case ZData::InterpolationMethod::NearestPoint: return DoNearestPointInterpolation(x, x0, x1, y0, y1);
    default: return ZDataValue();
    }
}

DataError::Enum ZInterpolationHelper::CalculateInterpolatedValueForAlignment(ZDataValue& result, ZDataInput* input,
                                                                              const ZDataValue& time)
{
    result.SetEmpty();
    if (!input)
        return DataError::NoDataConnection;
    ZDataValue first;
    DataError::Enum code = input->GetFirstIndependentValueFromDataStream(first);
    if (code != DataError::NoError)
        return code;

    ZDataValue x0, x1, y0, y1;
    if (Compare(time, first) < 0) {
        // Before the data: the line through the first two points.
        if ((code = input->GetIndependentVarAtIndexFromDataStream(0, x0)) != DataError::NoError
            || (code = input->GetIndependentVarAtIndexFromDataStream(1, x1)) != DataError::NoError
            || (code = input->GetDataAtIndexFromDataStream(0, y0)) != DataError::NoError
            || (code = input->GetDataAtIndexFromDataStream(1, y1)) != DataError::NoError)
            return code;
        result = DoLinearInterpolation(time, x0, x1, y0, y1);
        return DataError::NoError;
    }

    unsigned int k = input->mInterpolationIndex == ZDataInput::kNone ? 0u : input->mInterpolationIndex;
    if ((code = input->GetIndependentVarAtIndexFromDataStream(k, x1)) != DataError::NoError)
        return code;
    while (Compare(x1, time) < 0) {
        ++k;
        if ((code = input->GetIndependentVarAtIndexFromDataStream(k, x1)) != DataError::NoError)
            return code;
    }
    unsigned int k1 = k;
    x0 = x1;
    while (Compare(x0, time) > 0) {
        // Not below the first time, so index 0 ends the walk at the latest.
        if (k == 0)
            break;
        --k;
        if ((code = input->GetIndependentVarAtIndexFromDataStream(k, x0)) != DataError::NoError)
            return code;
    }
    // A hint above the time makes the walk back pass several points: the
    // next point is then the one right after the previous point, not the
    // one the walk started from.
    if (k1 > k + 1) {
        k1 = k + 1;
        if ((code = input->GetIndependentVarAtIndexFromDataStream(k1, x1)) != DataError::NoError)
            return code;
    }

    unsigned int found = ZDataInput::kNone;
    if ((code = input->GetDataByIndependentVarFromDataStream(x0, found, y0)) != DataError::NoError)
        return code;
    if ((code = input->GetDataByIndependentVarFromDataStream(x1, found, y1)) != DataError::NoError)
        return code;

    result = k1 == k ? MarkInterpolated(y0) : DoLinearInterpolation(time, x0, x1, y0, y1);
    input->mInterpolationIndex = k;
    return DataError::NoError;
}
