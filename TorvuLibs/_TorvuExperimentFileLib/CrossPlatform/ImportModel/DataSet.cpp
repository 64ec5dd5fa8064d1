/*
 * Holds the x and y values of one data set in two parallel storages and writes them as XML. The
 * kind given at construction sets the storage and variable types, which the storage creation and
 * the written attributes then follow. The AddDataValue forms append to both storages, so that a
 * row has the same index in each. UseIntervalCacheForIndependentStorage can replace buffered x
 * values by an interval storage before writing. WriteToDOM writes the attributes and both
 * storages, WriteAttributesToDOM the attributes alone.
 */
#include "ImportModel/DataSet.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataKinds.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"
#include "Storage/ZStorageCacheBase.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>

#include <cmath>

namespace ImportHelper {

namespace {

constexpr unsigned int kInitialCapacity = 1000;
// 2^-52, an absolute tolerance on the steps.
constexpr double kStepTolerance = 2.220446049250313e-16;

// The shape of each letter 'A' to 'N'.
constexpr int kLetterShapes[] = {0, 1, 2, 3, 5, 6, 4, 1, 6, 3, 2, 5, 0, 4};

// The index is checked against the size first, so a read past the end gives false and callers need
// no size check of their own.
bool ReadValue(const IDataStorage* storage, unsigned int index, ZDataValue& value)
{
    return index < storage->GetDataSize() && storage->GetDataAtIndex(index, value) == ZData::DataError::NoError;
}

} // namespace

DataMeasurement::DataSet::DataSet(DataKind kind) : mDataKind(kind)
{
    // Must run before the storages are made: it sets mDependentStorageType from the kind, and the
    // dependent buffer is created with that type.
    Initialize();
    CreateBufferedStorage();
}

DataMeasurement::DataSet::DataSet(DataKind kind, double interval) : mDataKind(kind)
{
    Initialize();
    CreateIntervalBufferedStorage(interval);
}

DataMeasurement::DataSet::~DataSet()
{
    // The set owns both storages, and copying is disabled so that they are not deleted twice.
    // Deleting a buffer leaves its file, as CreateBuffer arranged.
    delete mIndependentStorage;
    delete mDependentStorage;
}

// Derives the types from mDataKind, which the constructors set beforehand. User-entered values are
// the one kind kept as strings, and sensor data the one kind marked read-only. Variable type 2
// makes WriteToDOM write the x values as an index cache unless they are in an interval cache.
void DataMeasurement::DataSet::Initialize()
{
    mName.clear();
    mDataGroup = ZData::DataParameter::DataGroup::Run;
    switch (mDataKind) {
    case SensorData:
        mIndependentVariableType = 1;
        mDependentStorageType = ZData::BufferStorageType::Numeric;
        break;
    case UserEnteredData:
        mIndependentVariableType = 2;
        mDependentStorageType = ZData::BufferStorageType::String;
        break;
    case GroupedData:
        mIndependentVariableType = 1;
        mDependentStorageType = ZData::BufferStorageType::Numeric;
        break;
    case NaturalIndependentData:
    case ModelData:
        mIndependentVariableType = 2;
        mDependentStorageType = ZData::BufferStorageType::Numeric;
        break;
    }
    mDataSetID = ExperimentUID();
    mReadOnly = mDataKind == SensorData;
    mDataSymbol = ZDataSymbol::NextSymbol();
    mDataGroupNumber = 1;
    mRunGroup = false;
}

IDataStorage* DataMeasurement::DataSet::CreateBuffer(int type)
{
    // The storage keeps its file when it is deleted: the document names it. A
    // released storage would delete it whenever the module asks for hard
    // resets, as it does outside a reset.
    IDataStorage* storage = ZDataRepository::CreateBufferDataStorage(
        ZData::BufferStorageType::Enum(type), kInitialCapacity, ZData::MaxMeasurementResolution / 10.0, false, false);
    // The setting exists only on cache storages, so other storage types are returned as they are.
    if (auto* cache = dynamic_cast<ZStorageCacheBase*>(storage))
        cache->SetReleaseStorageOnDestroy(false);
    return storage;
}

void DataMeasurement::DataSet::CreateBufferedStorage()
{
    mIndependentStorage = CreateBuffer(ZData::BufferStorageType::Numeric);
    mDependentStorage = CreateBuffer(mDependentStorageType);
}

// Only the x storage differs from the buffered form: it is built from the step, while the y values
// still need a buffer of the kind's type.
void DataMeasurement::DataSet::CreateIntervalBufferedStorage(double interval)
{
    mIndependentStorage = ZDataRepository::CreateIntervalDataStorage(interval);
    mDependentStorage = CreateBuffer(mDependentStorageType);
}

// The overload is chosen by the type of the first argument. A double x lands here and stores y as
// a number; an int goes to the row forms, which store text. A caller with an integer x must
// therefore convert it to double to reach this one.
void DataMeasurement::DataSet::AddDataValue(double x, double y)
{
    if (mIndependentStorage)
        mIndependentStorage->AddData(ZDataValue(x));
    if (mDependentStorage)
        mDependentStorage->AddData(ZDataValue(y));
}

void DataMeasurement::DataSet::AddDataValue(int row, const QString& text)
{
    if (mIndependentStorage)
        mIndependentStorage->AddData(ZDataValue(double(row)));
    if (mDependentStorage)
        mDependentStorage->AddData(ZStringValue(text));
}

// The number is turned into a string value, matching the string buffer of user-entered data.
void DataMeasurement::DataSet::AddDataValue(int row, double y)
{
    if (mIndependentStorage)
        mIndependentStorage->AddData(ZDataValue(double(row)));
    if (mDependentStorage)
        mDependentStorage->AddData(ZStringValue(ZDataValue(y)));
}

void DataMeasurement::DataSet::AddDataValues(float* values, int count)
{
    if (!values)
        return;
    // Testing i + 1 keeps the second read inside the array: with a count of 5 the pairs are 0, 1
    // and 2, 3. A count of 0 or 1 adds nothing.
    for (int i = 0; i + 1 < count; i += 2)
        AddDataValue(double(values[i]), double(values[i + 1]));
}

// Counts the dependent values; without that storage the set is empty.
int DataMeasurement::DataSet::GetDataValueCount() const
{
    return mDependentStorage ? int(mDependentStorage->GetDataSize()) : 0;
}

// A value that cannot be read leaves its argument unchanged, and x and y fail separately, so the
// caller should initialize both.
void DataMeasurement::DataSet::GetDataValueAtIndex(int index, double& x, double& y) const
{
    ZDataValue value;
    if (mIndependentStorage && mIndependentStorage->GetDataAtIndex(unsigned(index), value) == ZData::DataError::NoError)
        x = value.GetValue();
    value = ZDataValue();
    if (mDependentStorage && mDependentStorage->GetDataAtIndex(unsigned(index), value) == ZData::DataError::NoError)
        y = value.GetValue();
}

void DataMeasurement::DataSet::SetDataSetShape(ZColor color, unsigned short letter)
{
    mDataSymbol.SetColor(color);
    // The table has one entry for each letter from 'A' to 'N', so the range test also guards the
    // index: 'E' is index 4 and gives shape 5. Any other letter changes the colour and keeps the
    // shape.
    if (letter >= 'A' && letter <= 'N')
        mDataSymbol.SetShape(ZDataSymbol::SymbolShape(kLetterShapes[letter - 'A']));
}

// Compares every later step with the first one. It is false with fewer than two stored values or
// when count exceeds the stored size, since the read then fails. With exactly two values and a
// count of 2 it is true.
bool DataMeasurement::DataSet::IndependentCacheDataHasRegularInterval(unsigned int count) const
{
    if (!mIndependentStorage || mIndependentStorage->GetStorageType() != ZData::DataStorageType::DataCache)
        return false;
    ZDataValue first, second;
    if (!ReadValue(mIndependentStorage, 0, first) || !ReadValue(mIndependentStorage, 1, second))
        return false;
    const double step = second.GetValue() - first.GetValue();
    double previous = second.GetValue();
    for (unsigned int i = 2; i < count; ++i) {
        ZDataValue value;
        if (!ReadValue(mIndependentStorage, i, value))
            return false;
        const double difference = value.GetValue() - previous;
        // The tolerance does not grow with the values. From 1000.0 to 1000.1 the difference is off
        // from 0.1 by about 2e-14, which is more than the tolerance, so inexact steps at large x
        // can count as irregular. A NaN counts as irregular too.
        if (std::isnan(difference) || std::isnan(step)
            || ZDoubleHelper::Compare(difference, step, kStepTolerance) != 0)
            return false;
        previous = value.GetValue();
    }
    return true;
}

// Takes the step from the first two values and does not look at the rest, so the caller must know
// that the x values are evenly spaced. Returns false and keeps the storage when it is not a data
// cache or holds fewer than two values.
bool DataMeasurement::DataSet::UseIntervalCacheForIndependentStorage()
{
    if (!mIndependentStorage || mIndependentStorage->GetStorageType() != ZData::DataStorageType::DataCache)
        return false;
    const unsigned int count = mIndependentStorage->GetDataSize();
    ZDataValue first, second;
    if (!ReadValue(mIndependentStorage, 0, first) || !ReadValue(mIndependentStorage, 1, second))
        return false;
    IDataStorage* interval = ZDataRepository::CreateIntervalDataStorage(second.GetValue() - first.GetValue());
    // The new storage gets the old row count, so that it still matches the dependent values, and
    // the first x at index 0, since it was created from the step alone.
    interval->SetDataSize(count);
    interval->ModifyDataAtIndex(0, ZDataValue(first.GetValue()));
    // The buffer's file is named by nothing any more.
    if (auto* cache = dynamic_cast<ZStorageCacheBase*>(mIndependentStorage)) {
        cache->SetReleaseStorageOnDestroy(true);
        cache->SetRemoveFileOnDestroy(true);
    }
    // Deleted only after the count and first value have been taken over. Pointers obtained earlier
    // from GetIndependentStorage are invalid from here on.
    delete mIndependentStorage;
    mIndependentStorage = interval;
    return true;
}

// The run flag goes before the kind: user-entered data that belongs to a run is written in the Run
// group. mDataGroup itself is written only for grouped data without that flag.
int DataMeasurement::DataSet::WrittenDataGroup() const
{
    using Group = ZData::DataParameter::DataGroup;
    if (mDataKind == SensorData || mRunGroup)
        return Group::Run;
    switch (mDataKind) {
    case UserEnteredData:
        return Group::UserEnteredData;
    case GroupedData:
        return mDataGroup;
    case NaturalIndependentData:
        return Group::NaturalIndependent;
    case ModelData:
        return Group::Model;
    default:
        return Group::Run;
    }
}

// The measurement element serves only to reach the document that creates the symbol element;
// everything is written into the target.
void DataMeasurement::DataSet::WriteAttributesToDOMElement(QDomElement& measurementElement, QDomElement& target)
{
    const bool indexed = mDataKind == NaturalIndependentData || mDataKind == ModelData;
    target.setAttribute(QStringLiteral("Name"), mName);
    target.setAttribute(QStringLiteral("DataSetIndVarType"), indexed ? 2 : mIndependentVariableType);
    target.setAttribute(QStringLiteral("DataSetID"), mDataSetID.toString());
    target.setAttribute(QStringLiteral("DataGroupNumber"), mDataGroupNumber);
    target.setAttribute(QStringLiteral("DataGroup"), WrittenDataGroup());
    DomUtils::WriteBool(target, QStringLiteral("DataSetReadOnly"), mReadOnly);
    QDomElement symbol = measurementElement.ownerDocument().createElement(QStringLiteral("DataSymbol"));
    mDataSymbol.Save(symbol);
    target.appendChild(symbol);
}

// Writes a "DataSetAttributes" element without any storage, for sets whose values are not to be
// saved.
void DataMeasurement::DataSet::WriteAttributesToDOM(QDomElement& measurementElement)
{
    QDomElement attributes = measurementElement.ownerDocument().createElement(QStringLiteral("DataSetAttributes"));
    measurementElement.appendChild(attributes);
    WriteAttributesToDOMElement(measurementElement, attributes);
}

void DataMeasurement::DataSet::WriteToDOM(QDomElement& measurementElement)
{
    QDomDocument document = measurementElement.ownerDocument();
    QDomElement set = document.createElement(QStringLiteral("DataSet"));
    measurementElement.appendChild(set);
    WriteAttributesToDOMElement(measurementElement, set);

    QDomElement segment = document.createElement(QStringLiteral("DataSegmentElement"));
    set.appendChild(segment);

    QDomElement dependent = document.createElement(QStringLiteral("DependentStorageElement"));
    segment.appendChild(dependent);
    // A set without this storage still gets the element, but with no type and no content.
    if (mDependentStorage) {
        dependent.setAttribute(QStringLiteral("StorageType"), int(mDependentStorage->GetStorageType()));
        mDependentStorage->Save(dependent);
    }

    QDomElement independent = document.createElement(QStringLiteral("IndependentStorageElement"));
    segment.appendChild(independent);
    if (mIndependentStorage) {
        int type = mIndependentStorage->GetStorageType();
        // Only the written type changes; the storage saved below is still the one held. An
        // interval cache keeps its own type, even with variable type 2.
        if (type != ZData::DataStorageType::IntervalCache && mIndependentVariableType == 2)
            type = ZData::DataStorageType::IndexCache;
        independent.setAttribute(QStringLiteral("StorageType"), type);
        mIndependentStorage->Save(independent);
    }
}

} // namespace ImportHelper
