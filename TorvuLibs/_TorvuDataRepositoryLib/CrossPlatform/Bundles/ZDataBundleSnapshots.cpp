/*
 * Saves one histogram or FFT result of a data source as a pair of snapshot measurements, x and y,
 * each holding a data set under a shared set id. The inputs are read and checked in full before
 * the repository is touched, so a failed read creates nothing. The pair is then looked up through
 * the source's relationships and whatever is missing is created, named, given units and tied to
 * its partner. Values are offset, converted and appended last, x before y, and a failed y append
 * empties the x set again.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/ZDataInput.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZSnapshotMeasurement.h"
#include "Strings/QStringHelper.h"

namespace {

using SnapshotType = ZData::MeasurementSnapshotType;
using Relationship = ZDataRelationshipType;
using Role = ZRelatedDataSourceType;

// Besides being the type of a histogram's y, this is the type each new y measurement is created
// with, before MakeSnapshot applies the type of its kind.
constexpr auto kCountsGenericType = ZData::GenericMeasurementType::Enum(69);
constexpr auto kFrequencyGenericType = ZData::GenericMeasurementType::Enum(3);
constexpr auto kHertz = ZData::UnitType::Hertz;
constexpr auto kNoUnit = ZData::UnitType::None;
// The natural independent type of the x measurement of a pair.
constexpr auto kXIndependentType = ZData::IndependentVariableType::Index;

// The generic type and units a new measurement of a pair gets.
struct Kind
{
    ZData::GenericMeasurementType::Enum mGenericType;
    ZData::UnitType::Enum mBaseUnit;
    ZData::UnitType::Enum mDefaultUnit;
};

// Used for the axis that keeps the source's own quantity: x for a histogram, y for an FFT.
Kind SourceKind(const ZDataSource& source)
{
    return {source.GetGenericMeasurementType(), source.GetBaseUnit(), source.GetDefaultUnit()};
}

// A histogram has the source's values along x, while an FFT has frequency there. Any other
// snapshot type gets no generic type and no unit.
Kind XKind(SnapshotType::Enum type, const ZDataSource& source)
{
    switch (type) {
    case SnapshotType::Histogram:
        return SourceKind(source);
    case SnapshotType::FFT:
        return {kFrequencyGenericType, kHertz, kHertz};
    default:
        return {ZData::GenericMeasurementType::None, kNoUnit, kNoUnit};
    }
}

// The mirror of XKind: histogram counts have no physical unit, and an FFT's y stays in the
// source's type and units.
Kind YKind(SnapshotType::Enum type, const ZDataSource& source)
{
    switch (type) {
    case SnapshotType::Histogram:
        return {kCountsGenericType, ZData::UnitType::Unitless, ZData::UnitType::Unitless};
    case SnapshotType::FFT:
        return SourceKind(source);
    default:
        return {ZData::GenericMeasurementType::None, kNoUnit, kNoUnit};
    }
}

// Types other than histogram and FFT give an empty format, which Fill passes on, so such a
// snapshot is given empty names.
QString XNameFormat(const ZDataRepository& repository, SnapshotType::Enum type)
{
    switch (type) {
    case SnapshotType::Histogram:
        return repository.GetHistogramBinsNameFormat();
    case SnapshotType::FFT:
        return repository.GetFFTFrequencyNameFormat();
    default:
        return QString();
    }
}

QString YNameFormat(const ZDataRepository& repository, SnapshotType::Enum type)
{
    switch (type) {
    case SnapshotType::Histogram:
        return repository.GetHistogramCountsNameFormat();
    case SnapshotType::FFT:
        return repository.GetFFTNameFormat();
    default:
        return QString();
    }
}

// An empty format stays empty rather than warning about a missing marker.
QString Fill(const QString& format, const QString& name)
{
    return format.isEmpty() ? QString() : format.arg(name);
}

// Searches the ids that the source lists as DerivedFrom under the given role and returns the first
// snapshot of the wanted type. Null tells SaveSnapshotData to create one.
ZSnapshotMeasurement* FindSnapshot(const ZDataRepository& repository, const ZDataSource& source, Role::Enum role,
                                   SnapshotType::Enum type)
{
    for (const ExperimentUID& id : source.GetRelatedDataSourceIDs(Relationship::DerivedFrom, role)) {
        // The cast gives null for a null pointer as well as for another kind of measurement, so
        // both are skipped.
        auto* snapshot = dynamic_cast<ZSnapshotMeasurement*>(repository.GetActualDataMeasurement(id));
        if (snapshot && snapshot->GetMeasurementSnapshotType() == type)
            return snapshot;
    }
    return nullptr;
}

// A new snapshot measurement of source named after it, with the kind's type and units.
ZSnapshotMeasurement* MakeSnapshot(ZDataRepository& repository, ZDataSource& source, SnapshotType::Enum type,
                                   ZData::GenericMeasurementType::Enum createdType, const QString& format,
                                   const Kind& kind)
{
    // Adding yields only a token, so the object is fetched by the token's id and cast before its
    // remaining names and units can be set.
    const ZDataToken token =
        repository.AddSnapshotMeasurement(createdType, Fill(format, source.GetLongName()), source.GetID(), type);
    auto* snapshot = dynamic_cast<ZSnapshotMeasurement*>(repository.GetActualDataMeasurement(token.GetDataSourceID()));
    if (!snapshot)
        return nullptr;
    snapshot->SetShortName(Fill(format, source.GetShortName()));
    QString symbol;
    QStringHelper::ForceStringToValidCalculatorToken(Fill(format, source.GetSymbolName()), symbol);
    snapshot->SetSymbolName(symbol);
    snapshot->_SetGenericTypeAndBaseUnit(kind.mGenericType, kind.mBaseUnit, false, false, false);
    snapshot->SetDefaultUnit(kind.mDefaultUnit);
    return snapshot;
}

// Each side records the other, and the role describes the measurement pointed at, not the holder:
// y refers to x as the first snapshot, x refers to y as the second.
void TieTogether(ZSnapshotMeasurement& x, ZSnapshotMeasurement& y)
{
    y.AddDataSourceRelationship(Relationship::RemovedTogether, Role::FirstSnapshotRole, x.GetID());
    x.AddDataSourceRelationship(Relationship::RemovedTogether, Role::SecondSnapshotRole, y.GetID());
}

} // namespace

// Adds one numbered data set to the pair for this source and type. The number fills the set name,
// so 3 in "Run %1" gives "Run 3", and is also handed to CreateDataSet. On the early errors setID
// is left as the caller passed it; it is reset only just before the sets are created.
ZData::DataError::Enum ZDataBundle::SaveSnapshotData(ExperimentUID& setID, ZData::MeasurementSnapshotType::Enum type,
                                                     unsigned int number, const QString& setNameFormat,
                                                     ZDataSource& source, double xOffset, const ZDataInput& yInput,
                                                     const ZDataInput& xInput, const ZUnitConverter* yConverter,
                                                     const ZUnitConverter* xConverter)
{
    if (type == SnapshotType::None)
        return ZData::DataError::InvalidValue;
    const QString setName = setNameFormat.arg(number);

    // The inputs' readers are not const; reading changes nothing the caller sees.
    auto& xReader = const_cast<ZDataInput&>(xInput);
    auto& yReader = const_cast<ZDataInput&>(yInput);
    // The y input decides how many points are saved; x is asked for the same number.
    const unsigned int size = yReader.GetDataSize();
    unsigned int count = size;
    QVector<ZDataValue> xs;
    ZData::DataError::Enum result = xReader.GetDataRangeAtIndex(0, count, xs);
    if (result != ZData::DataError::NoError)
        return result;
    // An x input shorter than the y input cannot make whole points.
    if (unsigned(xs.size()) != size)
        return ZData::DataError::InvalidIndex;
    // Starts again from size, whatever the x read left in count.
    count = size;
    QVector<ZDataValue> ys;
    result = yReader.GetDataRangeAtIndex(0, count, ys);
    if (result != ZData::DataError::NoError)
        return result;
    // The row numbers both sets are stored against: a size of 3 gives 0, 1, 2.
    QVector<ZDataValue> points;
    points.reserve(int(size));
    for (unsigned int i = 0; i < size; ++i)
        points.append(ZDataValue(double(i)));
    // The offset is added before the x converter runs, so it must be in the unit of the x input.
    // An x of 2 with an offset of 0.5 reaches the converter as 2.5.
    for (ZDataValue& x : xs)
        x = x + xOffset;

    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::DataSetNotFound;

    // A source keeps one pair for a snapshot type; later saves find it here and add another set to
    // it.
    ZSnapshotMeasurement* x = FindSnapshot(*repository, source, Role::FirstSnapshotRole, type);
    const bool madeX = !x;
    if (!x) {
        // Created with the source's generic type in either case; MakeSnapshot then applies XKind,
        // so an FFT x ends up with the frequency type.
        x = MakeSnapshot(*repository, source, type, source.GetGenericMeasurementType(), XNameFormat(*repository, type),
                         XKind(type, source));
        if (!x)
            return ZData::DataError::DataSetNotFound;
        x->SetNaturalIndependentDataType(kXIndependentType);
        // This link is what FindSnapshot follows on the next save; without it a second x would be
        // created.
        source.AddDataSourceRelationship(Relationship::DerivedFrom, Role::FirstSnapshotRole, x->GetID());
    }

    ZSnapshotMeasurement* y = FindSnapshot(*repository, source, Role::SecondSnapshotRole, type);
    if (y) {
        // A y found without its x is tied to the new x. If both were found, no relationship is
        // added.
        if (madeX)
            TieTogether(*x, *y);
    } else {
        y = MakeSnapshot(*repository, source, type, kCountsGenericType, YNameFormat(*repository, type),
                         YKind(type, source));
        if (!y)
            return ZData::DataError::DataSetNotFound;
        // Needs x's id, which is why x is found or made first.
        y->SetNaturalIndependentDataSourceID(x->GetID());
        if (type == SnapshotType::Histogram) {
            // Counts are whole numbers, so they are shown without decimals. The formatter is
            // changed as a local copy and has to be set back.
            ZNumberFormatter formatter = y->GetNumberFormatter();
            formatter.SetNumericOutputFormatMode(1);
            formatter.SetFixedPrecision(0);
            y->SetNumberFormatter(formatter);
        }
        source.AddDataSourceRelationship(Relationship::DerivedFrom, Role::SecondSnapshotRole, y->GetID());
        TieTogether(*x, *y);
    }

    // Both sets carry the id the first one was given.
    setID = ZData::NullSetID;
    x->CreateDataSet(setName, setID, number);
    ZDataSet* xSet = x->GetDataSet(setID);
    if (!xSet)
        return ZData::DataError::DataSetNotFound;
    y->CreateDataSet(setName, setID, number);
    ZDataSet* ySet = y->GetDataSet(setID);
    if (!ySet)
        return ZData::DataError::DataSetNotFound;

    // Both converters are optional, and a null one leaves the values as they are. They work in
    // place on the local vectors.
    if (yConverter)
        for (ZDataValue& value : ys)
            yConverter->ConvertDataValueIn(value);
    if (xConverter)
        for (ZDataValue& value : xs)
            xConverter->ConvertDataValueIn(value);

    // Copied before the first append, so y gets the same row numbers whatever that call does to
    // its vector.
    QVector<ZDataValue> yPoints = points;
    result = xSet->AppendDataRange(points, xs);
    if (result != ZData::DataError::NoError)
        return result;
    result = ySet->AppendDataRange(yPoints, ys);
    if (result != ZData::DataError::NoError) {
        // No half pair: the x set goes back to empty.
        const unsigned int written = xSet->GetDataSize();
        // With nothing written, written - 1 would wrap round to the largest unsigned value. With 5
        // points the range removed is 0 to 4. The two sets themselves stay, and setID still names
        // them.
        if (written > 0) {
            ExperimentUID scratch = ZData::NullSetID;
            xSet->_DeleteDataRange(scratch, 0, written - 1, false, true, false);
        }
        return result;
    }
    return ZData::DataError::NoError;
}
