#pragma once

#include "Equations/TorvuMacroOperation.h"
#include "Equations/TorvuSGSmoother.h"

#include <QVector>
#include <QtGlobal>

#include <cmath>

// Stateless operations over the arguments they read: the value is computed
// in plain IEEE arithmetic and the time follows the inputs.
#define TORVU_MACRO_STATELESS_OP(Name, count, expression)                                                        \
    class Name : public TorvuMacroOperation                                                                      \
    {                                                                                                            \
    public:                                                                                                      \
        bool DoCalc() override                                                                                   \
        {                                                                                                        \
            if (!CalcArguments(count))                                                                           \
                return false;                                                                                    \
            mValue = Compute();                                                                                  \
            return true;                                                                                         \
        }                                                                                                        \
                                                                                                                 \
    private:                                                                                                     \
        double Compute() const { return expression; }                                                            \
    };

TORVU_MACRO_STATELESS_OP(TorvuMacroOpAdd, 2, Argument(0) + Argument(1))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpSubtract, 2, Argument(0) - Argument(1))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpMultiply, 2, Argument(0) * Argument(1))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpDivide, 2, Argument(0) / Argument(1))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpPower, 2, std::pow(Argument(0), Argument(1)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpMod, 2, std::fmod(Argument(0), Argument(1)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpSquareRoot, 1, std::sqrt(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpLog, 1, std::log10(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpLn, 1, std::log(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpSin, 1, std::sin(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpCos, 1, std::cos(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpTan, 1, std::tan(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpASin, 1, std::asin(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpACos, 1, std::acos(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpATan, 1, std::atan(Argument(0)))
TORVU_MACRO_STATELESS_OP(TorvuMacroOpATan2, 2, std::atan2(Argument(0), Argument(1)))
// x clamped to low ... high.
TORVU_MACRO_STATELESS_OP(TorvuMacroOpLimit, 3,
                         Argument(0) < Argument(1) ? Argument(1)
                                                   : (Argument(0) > Argument(2) ? Argument(2) : Argument(0)))

#undef TORVU_MACRO_STATELESS_OP

// Rate of change of x between consecutive samples, at their mid-time.
class TorvuMacroOpDerivative : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool IsFirstValueOnInterval() override { return false; }

    double mPreviousTime = 0.0;
    double mPreviousValue = 0.0;
};

// The first argument that yields a value.
class TorvuMacroOpCombine : public TorvuMacroOperation
{
public:
    bool DoCalc() override;
};

// chgfilter(threshold, x): x when it moved more than the threshold since the last value passed.
class TorvuMacroOpChgFilter : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }

    double mLast = 0.0;
};

// filter(x, low, high): x when inside the range.
class TorvuMacroOpFilter : public TorvuMacroOperation
{
public:
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }
};

class TorvuMacroOpSum : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mSum = 0.0;
};

// Running sum of x times the sample period.
class TorvuMacroOpIntegral : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mSum = 0.0;
};

class TorvuMacroOpMax : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mMaximum = -1e200;
};

// count(x, interval): the sum of x over each interval.
class TorvuMacroOpCount : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mAccumulator = 0.0;
    double mLastEmission = 0.0;
};

// last(gate, x): the previous value of x whenever both have a value.
class TorvuMacroOpLast : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mPreviousTime = 0.0;
    double mPreviousValue = 0.0;
};

// The last value x produced.
class TorvuMacroOpCache : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mCachedTime = 0.0;
    double mCachedValue = 0.0;
    bool mHasValue = false;
};

// diff(a, b[, mode]): a - b, or with mode 1 their rate of change, from the
// latest value of each, which may arrive in different samples.
class TorvuMacroOpDiff : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    double mTimeA = 0.0;
    double mValueA = 0.0;
    double mTimeB = 0.0;
    double mValueB = 0.0;
    bool mHaveA = false;
    bool mHaveB = false;
};

// table(x, x0, y0, x1, y1, ...): piecewise-linear lookup, extrapolating the
// end segments.
class TorvuMacroOpTable : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    QVector<double> mTable;
};

// smooth(x, span): Savitzky-Golay value at the middle of the last span values.
class TorvuMacroOpSmooth : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;

    // Newest first.
    QVector<double> mWindow;

    // Shared by every smoothing operation.
    static TorvuSGSmoother mSmoother;
};

// timestamp(word, tick): a 30-bit tick count sent as a high half (bit 15 set)
// and then a low half, in seconds.
class TorvuMacroOpTimestamp : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }
    bool IsFirstValueOnInterval() override { return false; }

    int mHighPart = 0;
};

// usound(echo, speed): distance from an echo time in microseconds, filtered
// over consecutive echoes at fast sample rates.
class TorvuMacroOpUSound : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return true; }
    bool IsFirstValueOnInterval() override { return true; }

    double mPreviousTime = 0.0;
    double mPreviousEcho = 0.0;
};

// prognapos(word, time per tick, distance per step): position accumulated
// from word pairs of tick and step counts.
class TorvuMacroOpPrognaPos : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }
    bool IsFirstValueOnInterval() override { return false; }

    double mTimeAccumulator = 0.0;
    double mPositionAccumulator = 0.0;
    quint32 mPendingTicks = 0;
    int mPendingSteps = 0;
};
