/*
 * Fixed-width codes for how data is lined up, what changed in values or in a bundle, how frames
 * are handled, and which function and outcome a curve fit has. Wrapping an enum in a struct scopes
 * its values, so three of them can each have an Undefined equal to 0. The name tables are only
 * declared here, and their bounds must agree with the definitions.
 */
#pragma once

#include "Enumerations/ZDataError.h"

#include <QString>

namespace ZData {

struct ZAlignmentMode
{
    enum Enum : qint32 { Undefined = 0, Index = 1, Time_Interleaved = 2, Time_Interpolated = 3 };
    static const QString names[4];
    // True for 2 and 3; Index and Undefined give false, as does a new mode until it is added here.
    static bool IsTimeBased(Enum mode) { return mode == Time_Interleaved || mode == Time_Interpolated; }
};

struct DataValueChangeAction
{
    enum Enum : qint32 {
        Undefined = 0,
        Appended = 1,
        Inserted = 2,
        Modified = 3,
        Deleted = 4,
        Attribute_Selection = 5,
        Attribute_Exclusion = 6,
        Attribute_Preview = 7,
        FrameComplete = 8,
    };
    static const QString names[9];
    // Attribute values are tested one by one: 5, 6 and 7 pass, while Deleted (4) and FrameComplete
    // (8) do not.
    static bool IsAttributeChange(Enum action)
    {
        return action == Attribute_Selection || action == Attribute_Exclusion || action == Attribute_Preview;
    }
};

struct BundleDataChangeAction
{
    enum Enum : qint32 {
        Undefined = 0,
        MeasurementDataChanged = 1,
        UnitChanged = 2,
        AlignmentModeChanged = 3,
        InputAddedRemoved = 4,
        InputChangedDataConnection = 5,
        AdapterChanged = 6,
        FrameModeChanged = 7,
        UserRequested = 8,
        BundleOpened = 9,
        CurveFitComplete = 10,
    };
    static const QString names[13];
};

struct FrameMode
{
    enum Enum : qint32 { Off = 0, CompleteFrame = 1, AsDataIsAvailable = 2 };
    static const QString names[3];
};

// A namespace, not a struct: the curve-fit parameters live in it too.
namespace CurveFit {
    enum Func : qint32 {
        Polynomial = 0,
        Power = 1,
        Inverse = 2,
        InverseSquare = 3,
        InverseNth = 4,
        Exponential = 5,
        ExponentialBase10 = 6,
        ExponentialNatural = 7,
        InverseExponential = 8,
        Log = 9,
        LogBase10 = 10,
        LogNatural = 11,
        Sine = 12,
        Gaussian = 13,
        GaussianNormalized = 14,
        SineDamped = 15,
        User = 16,
        CosineSquared = 17,
        HyperbolicCosine = 18,
    };
    // One slot per function, 0 to 18. User is 16 and not the end, so a loop over the functions
    // must run to HyperbolicCosine.
    extern const QString funcNames[19];

    // The outcome of a fit: the solver's codes 0 to 11, and 12 while there is
    // no result.
    enum Error : qint32 {
        // Zero is a real outcome, so a value-initialised Error reads as an underflow; NoResult has
        // to be set explicitly.
        SumOfSquaresUnderflow = 0,
        SumOfSquaresConverged = 1,
        SolutionConverged = 2,
        BothConverged = 3,
        Degenerate = 4,
        CallLimitReached = 5,
        SumOfSquaresNotReducible = 6,
        SolutionNotImprovable = 7,
        GradientConditionNotMet = 8,
        OutOfMemory = 9,
        InvalidInput = 10,
        Stopped = 11,
        NoResult = 12,
    };
} // namespace CurveFit

} // namespace ZData
