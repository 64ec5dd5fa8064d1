#pragma once

#include <QtGlobal>

namespace ZData {

struct DataSourceType
{
    enum Enum : qint32 {
        Undefined = 0,
        ExperimentalConstant = 100,
        ImmediateCalculation = 101,
        VideoDataSource = 200,
        Media = 201,
        VideoSnapshotDataSource = 202,
        SensorMeasurement = 1000,
        UserEnteredDataMeasurement = 1001,
        TimeMeasurement = 1002,
        ClockTimerMeasurement = 1003,
        DataTimer = 1004,
        ModelRangeMeasurement = 1005,
        IndexMeasurement = 1006,
        CalculationMeasurement = 1007,
        FrequencyMeasurement = 1008,
        VideoAnalysisMeasurement = 1009,
        SnapshotMeasurement = 1010,
        ConfigurableMeasurement = 1011,
        WavelengthMeasurement = 1012,
        SenseAndControlMeasurement = 1013,
        RunParameterMeasurement = 1014,
        TrialParameterMeasurement = 1015,
        RunParameterCalculation = 1016,
        TrialParameterCalculation = 1017,
    };

    static bool IsDataMeasurement(Enum type) { return type >= 1000 && type <= 1017; }
    static bool IsSensorMeasurement(Enum type) { return type == SensorMeasurement; }
    static bool IsUserEnteredDataMeasurement(Enum type) { return type == UserEnteredDataMeasurement; }
    static bool IsTimeBasedMeasurement(Enum type) { return type == TimeMeasurement; }
    // Offered with DataSourceType's interface; nothing here asks for it yet.
    static bool IsWavelengthMeasurement(Enum type) { return type == WavelengthMeasurement; }
    static bool IsIndependentMeasurementType(Enum type)
    {
        return type == TimeMeasurement || type == IndexMeasurement || type == FrequencyMeasurement
            || type == WavelengthMeasurement;
    }
    static bool IsConstant(Enum type) { return type == ExperimentalConstant || type == ImmediateCalculation; }
    static bool IsCalculation(Enum type)
    {
        return type == ImmediateCalculation || type == CalculationMeasurement || type == RunParameterCalculation
            || type == TrialParameterCalculation;
    }
    static bool IsCalculationDerived(Enum type) { return IsCalculation(type) || type == ModelRangeMeasurement; }
    static bool IsMedia(Enum type) { return type >= 200 && type <= 202; }
    // Offered with DataSourceType's interface; nothing here asks for it yet.
    static bool IsParameterBasedMeasurement(Enum type)
    {
        return type == RunParameterMeasurement || type == TrialParameterMeasurement;
    }
    static bool IsParameterBasedCalculation(Enum type)
    {
        return type == RunParameterCalculation || type == TrialParameterCalculation;
    }
    static bool IsRunParameterDataSource(Enum type)
    {
        return type == RunParameterMeasurement || type == RunParameterCalculation;
    }
    static bool IsTrialParameterDataSource(Enum type)
    {
        return type == TrialParameterMeasurement || type == TrialParameterCalculation;
    }
    static bool IsDataParameterDataSource(Enum type) { return type >= 1014 && type <= 1017; }
    static bool SupportsIDataMeasurement(Enum type)
    {
        return type == VideoDataSource || type == VideoSnapshotDataSource || IsDataMeasurement(type);
    }
};

struct DataAdapterType
{
    enum Enum : qint32 {
        Undefined = 0,
        DataSet = 1000,
        Constant = 1001,
        Selection = 1002,
        UnitConverter = 1003,
        DataInput = 1004,
        QuickCalc = 1006,
        // The offset the user sets on an input.
        Offset = 1007,
        ConditionTester = 1008,
        SoftTrigger = 1009,
        Smooth = 1010,
        Frame = 1011,
        // The offset the 2D bundle adds to an input by itself.
        BundleOffset = 1012,
        PreviewFixedValue = 1013,
        PreviewFixedLength = 1014,
        PreviewSlidingWindow = 1015,
        PreviewFixedStringValue = 1016,
        // Turns absolute date-time values into times relative to a reference moment.
        DateTimeOffset = 1017,
    };

    // Offered with DataAdapterType's interface; only the tests ask for it.
    static bool IsPreviewAdapter(Enum type) { return type >= 1013 && type <= 1016; }
};

// The kind a value storage reports and that a segment saves as "StorageType".
struct DataStorageType
{
    enum Enum : qint32 {
        DataCache = 0,
        IntervalCache = 1,
        ModelRangeCache = 2,
        IndexCache = 4,
        EvaluationCache = 5,
        ReferenceCache = 6,
        StringCache = 7,
        RunParameterReferenceCache = 8,
    };

    // Storages that keep their values in a file (numbers, texts, run and parameter references).
    // Offered with DataStorageType's interface; only the tests ask for it.
    static bool IsActualStorageType(Enum type)
    {
        return type == DataCache || type == StringCache || type == RunParameterReferenceCache;
    }
};

// What the independent values of a data set are.
struct IndependentVariableType
{
    // Index counts points; the reference kinds hold one value per run or per trial.
    enum Enum : qint32 {
        Undefined = 0,
        Time = 1,
        Index = 2,
        Wavelength = 6,
        RunParameterReference = 7,
        TrialParameterReference = 8
    };
};

// The class of a buffer storage: texts or numbers.
struct BufferStorageType
{
    enum Enum : qint32 { String = -1, Numeric = 1 };
};

// How a parameter reference cache reads and writes its values.
struct DataParameterCacheType
{
    enum Enum : qint32 {
        // Reported as text; a numeric write goes into the record itself.
        TextRecords = 0,
        // Numeric parameter values through the parameter manager.
        NumericValues = 1,
        // As NumericValues, but single numeric reads answer the record itself.
        NumericStoredReads = 2,
    };
};

// Read filters are masks: bits 0-3 the trial field, bits 4-7 the run field;
// bits 28-31 lie outside both.
struct DataReadFilter
{
    // Offered with DataReadFilter's interface; only the tests ask for these.
    static bool IsTrialFilterModeOnly(unsigned int mask) { return (mask & 0x0FFFFFF0u) == 0; }
    static bool IsRunFilterModeOnly(unsigned int mask) { return (mask & 0x0FFFFF0Fu) == 0; }
};

// The quick calculations of a bundle input's adapter chain.
struct QuickCalcType
{
    enum Enum : qint32 {
        NoQuickCalc = 0,
        Squared = 1,
        Cubed = 2,
        Sqrt = 3,
        Inverse = 4,
        InverseSq = 5,
        Negate = 6,
        NaturalLog = 7,
    };
};

} // namespace ZData
