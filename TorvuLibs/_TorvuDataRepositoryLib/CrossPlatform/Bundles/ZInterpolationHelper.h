#pragma once

#include "Bundles/ZInterpolationTypes.h"
#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"

class ZDataInput;

// The interpolation rules shared by time alignment and the answers to a
// view's value requests. Every comparison is ZDoubleHelper::Compare with
// sEpsilon.
class ZInterpolationHelper
{
public:
    static double sEpsilon;

    // Bit 0x100 marks an interpolated value; preview, reference, negative-root
    // and excluded bits survive, every other attribute is dropped.
    static ZDataValue MarkInterpolated(const ZDataValue& value);
    // A usable value: a real number, no high state bits, not excluded.
    static bool IsUsable(const ZDataValue& value);

    static ZDataValue DoLinearInterpolation(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& x1,
                                            const ZDataValue& y0, const ZDataValue& y1);
    static ZDataValue DoNextValueInterpolation(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& x1,
                                               const ZDataValue& y0, const ZDataValue& y1);
    static ZDataValue DoPreviousValueInterpolation(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& x1,
                                                   const ZDataValue& y0, const ZDataValue& y1);
    static ZDataValue DoNearestPointInterpolation(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& x1,
                                                  const ZDataValue& y0, const ZDataValue& y1);
    // The method's value; an empty value for a method it does not know.
    static ZDataValue Interpolate(ZData::InterpolationMethod::Enum method, const ZDataValue& x,
                                  const ZDataValue& x0, const ZDataValue& x1, const ZDataValue& y0,
                                  const ZDataValue& y1);

    // The input's value at a time it holds no value for, on the caller's
    // thread: extrapolated before the first point, the read error after the
    // last. Moves the input's interpolation index hint.
    static ZData::DataError::Enum CalculateInterpolatedValueForAlignment(ZDataValue& result, ZDataInput* input,
                                                                         const ZDataValue& time);
};
