#pragma once

#include <QtGlobal>

namespace ZData {

// The values a source holds: 0 no verdict yet, 1 numbers, 2 texts, 3 decided by the values.
struct DataType
{
    enum Enum : qint32 { None = 0, Numeric = 1, Text = 2, Mixed = 3 };
};

// Which name of a source a display shows.
struct NamingConventionID
{
    enum Enum : qint32 { GenericName = 0, ShortName = 1, LongName = 2, SymbolName = 3, MeasurementName = 4 };
};

// Bits asking for additions to a name: 1 the channel or port qualifier, 8 the symbol.
struct NamingQualifierMask
{
    enum Enum : qint32 { None = 0, ChannelQualifier = 1, AppendSymbol = 8 };
};

// Where a source's error uncertainty comes from.
struct ErrorUncertaintyType
{
    enum Enum : qint32 {
        // The default accuracy is the minimum.
        DefaultAccuracy = 0,
        // Each keeps its own stored minimum and maximum.
        FixedValue = 1,
        Percentage = 2,
        // The data sets named by the two error-uncertainty tokens.
        DataSets = 3,
    };
};

// The kind of a constant the repository makes from its own table; 0 for user constants.
struct ConfiguredSystemConstantType
{
    enum Enum : qint32 { None = 0 };
};

// What a snapshot measurement holds: 1 histograms, 2 FFT spectra.
struct MeasurementSnapshotType
{
    enum Enum : qint32 { None = 0, Histogram = 1, FFT = 2 };
};

// How a configurable measurement's sets follow the runs; kept as given.
struct RunTrackingMode
{
    enum Enum : qint32 { None = 0 };
};

} // namespace ZData

// How one source relates to another.
struct ZDataRelationshipType
{
    enum Enum : qint32 {
        // A virtual measurement or a snapshot and the source it was made from.
        DerivedFrom = 0,
        // Removed and recovered together with this source.
        RemovedTogether = 2,
    };
};

// The role of the related source in a relationship.
struct ZRelatedDataSourceType
{
    enum Enum : qint32 { FirstSnapshotRole = 0, SecondSnapshotRole = 1, VirtualMeasurement = 2 };
};
