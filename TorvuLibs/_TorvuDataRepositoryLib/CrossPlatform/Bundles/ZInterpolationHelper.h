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
    static constexpr unsigned int kInterpolatedBit = 0x100u;
    static constexpr unsigned int kKeptBits = 0x200u | 0x400u | 0x800u | 0x20000u;

    // Bit 0x100 marks an interpolated value; preview, reference, negative-root
    // and excluded bits survive, every other attribute is dropped.
    static ZDataValue MarkInterpolated(const ZDataValue& value)
    {
        ZDataValue marked = value;
        const unsigned int state = value.GetState();
        marked.SetState((state & ZDataValue::kKindMask) | kInterpolatedBit | (state & kKeptBits));
        return marked;
    }
    // A usable value: a real number, no high state bits, not excluded.
    static bool IsUsable(const ZDataValue& value);

    // Inline: alignment interpolates a row at a time.
    static ZDataValue DoLinearInterpolation(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& x1,
                                            const ZDataValue& y0, const ZDataValue& y1)
    {
        const ZDataValue t = x - x0;
        const ZDataValue s = (y1 - y0) / (x1 - x0);
        return MarkInterpolated(t * s + y0);
    }
    // DoLinearInterpolation of five real values (kind 1) given as numbers and
    // state words: the same operations on the numbers, the attribute bits of
    // all five as the arithmetic carries them, then marked.
    static void LinearInterpolationOfReals(double x, unsigned int xState, double x0, unsigned int x0State,
                                           double x1, unsigned int x1State, double y0, unsigned int y0State,
                                           double y1, unsigned int y1State, double& number, unsigned int& state)
    {
        const double t = x - x0;
        const double s = (y1 - y0) / (x1 - x0);
        number = t * s + y0;
        const unsigned int attributes = (xState | x0State | x1State | y0State | y1State) & ZDataValue::kAttributeMask;
        state = ZDataValue::KindReal | kInterpolatedBit | (attributes & kKeptBits);
    }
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
    // Part of the operations this class offers; only the tests call it today.
    static ZData::DataError::Enum CalculateInterpolatedValueForAlignment(ZDataValue& result, ZDataInput* input,
                                                                         const ZDataValue& time);
};
