/*
 * Reads and writes the values of one data parameter for runs and trials, keeping only the
 * parameter's ID and two type tags itself. A read fetches a QVariant through the parameter control
 * and converts it to a number or a text; a write converts the other way and hands the result to
 * the parameter manager. Group values are addressed by the group number directly, preset values by
 * a trial ID looked up from the trial number. The public methods just join one converter to one
 * reader or writer, so the rules for empty values and errors sit in the helpers.
 */
#include "Storage/ZParameterReferenceCache.h"

#include "Formatting/ZNumberFormatter.h"
#include "Parameters/ZDataParameterManager.h"
#include "Xml/DomUtils.h"

#include <QDomElement>
#include <QVariant>

using ZData::DataError;

namespace {

// Names used in the saved form; Save and Open have to agree on them.
const QString kID = QStringLiteral("EUID");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kCacheType = QStringLiteral("DataParamCacheType");

// A parameter value as a number: empty for no value, InvalidValue for a text that is no number.
DataError::Enum ToNumber(const QVariant& variant, ZDataValue& value)
{
    // Emptied first, so the early returns, the error among them, leave no old number behind.
    value.SetEmpty();
    if (variant.isNull() || !variant.isValid())
        return DataError::NoError;
    // Only a double is taken directly. Any other type goes through its text, so an integer 7 is
    // parsed from "7".
    if (variant.userType() == QMetaType::Double) {
        value = ZDataValue(variant.toDouble());
        return DataError::NoError;
    }
    // Starts as true, so a parse counts as good only when the parser clears it.
    bool error = true;
    const double number = ZNumberFormatter::StringToNumber(variant.toString(), &error);
    if (error)
        return DataError::InvalidValue;
    value = ZDataValue(number);
    return DataError::NoError;
}

void ToText(const QVariant& variant, ZStringValue& value)
{
    if (variant.isNull() || !variant.isValid())
        value.SetEmpty();
    else
        value = ZStringValue(variant.toString());
}

QVariant FromNumber(const ZDataValue& value)
{
    return QVariant(value.GetValue());
}

QVariant FromText(const ZStringValue& value)
{
    // An empty value and a value with an empty text both become an invalid QVariant, which ToText
    // and ToNumber in turn read as no value.
    return value.IsEmpty() || value.GetText().isEmpty() ? QVariant() : QVariant(value.GetText());
}

// A group's value of the parameter; false when it cannot be read.
bool ReadGroupValue(const ExperimentUID& id, unsigned int group, QVariant& variant)
{
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    // A missing control counts as a failed read; 0 is the success code.
    return control && control->GetDataParameterValue(id, group, variant) == 0;
}

// A trial's preset value of the parameter, null when nothing is preset yet.
DataError::Enum ReadPresetValue(const ExperimentUID& id, unsigned int trial, QVariant& variant)
{
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return DataError::UndefinedResult;
    const int result = control->RetrieveDataParameterValue(id, control->GetTrialID(trial), variant);
    // Having no preset is an ordinary state, so this one code becomes a null variant with NoError.
    // Other nonzero codes end as UndefinedResult below.
    if (result == DataError::InvalidOperation) {
        variant = QVariant(); // nothing preset yet
        return DataError::NoError;
    }
    return result == 0 ? DataError::NoError : DataError::UndefinedResult;
}

DataError::Enum WriteGroupValue(const ExperimentUID& id, unsigned int group, QVariant variant)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    // The group comes before the ID here, while the preset call in WritePresetValue takes the ID
    // first.
    if (!manager || manager->SetDataParameterValueWithDelay(group, id, variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

DataError::Enum WritePresetValue(const ExperimentUID& id, unsigned int trial, QVariant variant)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    // The null test must stay in front, because the trial ID is asked of the manager within the
    // same condition.
    if (!manager || manager->PresetDataParameterValueWithDelay(id, manager->GetTrialID(trial), variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

} // namespace

ZParameterReferenceCache::ZParameterReferenceCache() = default;

ZParameterReferenceCache::ZParameterReferenceCache(ExperimentUID parameterID, ZData::DataSourceType::Enum sourceType,
                                                   ZData::DataParameterCacheType::Enum cacheType)
    : mParameterID(parameterID), mSourceType(sourceType), mCacheType(cacheType)
{
}

DataError::Enum ZParameterReferenceCache::GetDoubleValueForRunNumber(unsigned int group, ZDataValue& value) const
{
    // ReadGroupValue can fail before ToNumber gets to empty the value, so it is done here.
    value.SetEmpty();
    QVariant variant;
    if (!ReadGroupValue(mParameterID, group, variant))
        return DataError::UndefinedResult;
    // A text that is no number gives InvalidValue, a failed read UndefinedResult, so the caller
    // can tell the two apart.
    return ToNumber(variant, value);
}

DataError::Enum ZParameterReferenceCache::GetStringValueForRunNumber(unsigned int group, ZStringValue& value) const
{
    value.SetEmpty();
    QVariant variant;
    if (!ReadGroupValue(mParameterID, group, variant))
        return DataError::UndefinedResult;
    ToText(variant, value);
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::GetDoublePresetValueForRunNumber(unsigned int trial, ZDataValue& value) const
{
    value.SetEmpty();
    QVariant variant;
    const DataError::Enum read = ReadPresetValue(mParameterID, trial, variant);
    if (read != DataError::NoError)
        return read;
    // NoError with an empty value means that nothing is preset for the trial.
    return ToNumber(variant, value);
}

DataError::Enum ZParameterReferenceCache::GetStringPresetValueForRunNumber(unsigned int trial,
                                                                           ZStringValue& value) const
{
    value.SetEmpty();
    QVariant variant;
    const DataError::Enum read = ReadPresetValue(mParameterID, trial, variant);
    if (read != DataError::NoError)
        return read;
    ToText(variant, value);
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::SetDoubleValueForGroupNumber(unsigned int group, const ZDataValue& value)
{
    return WriteGroupValue(mParameterID, group, FromNumber(value));
}

DataError::Enum ZParameterReferenceCache::SetStringValueForGroupNumber(unsigned int group, const ZStringValue& value)
{
    // An empty text is passed on as an invalid QVariant, not as a string of length zero.
    return WriteGroupValue(mParameterID, group, FromText(value));
}

DataError::Enum ZParameterReferenceCache::SetDoublePresetValueForGroupNumber(unsigned int trial,
                                                                             const ZDataValue& value)
{
    return WritePresetValue(mParameterID, trial, FromNumber(value));
}

DataError::Enum ZParameterReferenceCache::SetStringPresetValueForGroupNumber(unsigned int trial,
                                                                             const ZStringValue& value)
{
    return WritePresetValue(mParameterID, trial, FromText(value));
}

void ZParameterReferenceCache::Save(QDomElement& element)
{
    // The base class writes into the same element, so the names used here must not clash with its
    // own.
    ZStorageCacheBase::Save(element);
    element.setAttribute(kID, mParameterID.toString());
    // The enumerators are stored as plain numbers; renumbering them would change the meaning of
    // saved data.
    DomUtils::WriteInt(element, kSourceType, int(mSourceType));
    DomUtils::WriteInt(element, kCacheType, int(mCacheType));
}

void ZParameterReferenceCache::Open(QDomElement& element)
{
    ZStorageCacheBase::Open(element);
    mParameterID = ExperimentUID(element.attribute(kID));
    int sourceType = 0;
    DomUtils::ReadInt(element, kSourceType, sourceType);
    mSourceType = ZData::DataSourceType::Enum(sourceType);
    // Starts from the present type and is taken over only after a successful read, so an element
    // without this entry leaves the type as it was, NumericValues for a default-constructed cache.
    int cacheType = int(mCacheType);
    if (DomUtils::ReadInt(element, kCacheType, cacheType))
        mCacheType = ZData::DataParameterCacheType::Enum(cacheType);
}
