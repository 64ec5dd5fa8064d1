#include "Storage/ZParameterReferenceCache.h"

#include "Formatting/ZNumberFormatter.h"
#include "Parameters/ZDataParameterManager.h"
#include "Xml/DomUtils.h"

#include <QDomElement>
#include <QVariant>

using ZData::DataError;

namespace {

const QString kID = QStringLiteral("EUID");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kCacheType = QStringLiteral("DataParamCacheType");

// A parameter value as a number: empty for no value, InvalidValue for a text that is no number.
DataError::Enum ToNumber(const QVariant& variant, ZDataValue& value)
{
    value.SetEmpty();
    if (variant.isNull() || !variant.isValid())
        return DataError::NoError;
    if (variant.userType() == QMetaType::Double) {
        value = ZDataValue(variant.toDouble());
        return DataError::NoError;
    }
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
    return value.IsEmpty() || value.GetText().isEmpty() ? QVariant() : QVariant(value.GetText());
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
    value.SetEmpty();
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    QVariant variant;
    if (!control || control->GetDataParameterValue(mParameterID, group, variant) != 0)
        return DataError::UndefinedResult;
    return ToNumber(variant, value);
}

DataError::Enum ZParameterReferenceCache::GetStringValueForRunNumber(unsigned int group, ZStringValue& value) const
{
    value.SetEmpty();
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    QVariant variant;
    if (!control || control->GetDataParameterValue(mParameterID, group, variant) != 0)
        return DataError::UndefinedResult;
    ToText(variant, value);
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::GetDoublePresetValueForRunNumber(unsigned int trial, ZDataValue& value) const
{
    value.SetEmpty();
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return DataError::UndefinedResult;
    QVariant variant;
    const int result = control->RetrieveDataParameterValue(mParameterID, control->GetTrialID(trial), variant);
    if (result == DataError::InvalidOperation)
        return DataError::NoError; // nothing preset yet
    if (result != 0)
        return DataError::UndefinedResult;
    return ToNumber(variant, value);
}

DataError::Enum ZParameterReferenceCache::GetStringPresetValueForRunNumber(unsigned int trial,
                                                                           ZStringValue& value) const
{
    value.SetEmpty();
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return DataError::UndefinedResult;
    QVariant variant;
    const int result = control->RetrieveDataParameterValue(mParameterID, control->GetTrialID(trial), variant);
    if (result == DataError::InvalidOperation)
        return DataError::NoError;
    if (result != 0)
        return DataError::UndefinedResult;
    ToText(variant, value);
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::SetDoubleValueForGroupNumber(unsigned int group, const ZDataValue& value)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    QVariant variant = FromNumber(value);
    if (!manager || manager->SetDataParameterValueWithDelay(group, mParameterID, variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::SetStringValueForGroupNumber(unsigned int group, const ZStringValue& value)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    QVariant variant = FromText(value);
    if (!manager || manager->SetDataParameterValueWithDelay(group, mParameterID, variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::SetDoublePresetValueForGroupNumber(unsigned int trial,
                                                                             const ZDataValue& value)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    QVariant variant = FromNumber(value);
    if (!manager || manager->PresetDataParameterValueWithDelay(mParameterID, manager->GetTrialID(trial), variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

DataError::Enum ZParameterReferenceCache::SetStringPresetValueForGroupNumber(unsigned int trial,
                                                                             const ZStringValue& value)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    QVariant variant = FromText(value);
    if (!manager || manager->PresetDataParameterValueWithDelay(mParameterID, manager->GetTrialID(trial), variant) != 0)
        return DataError::UndefinedResult;
    return DataError::NoError;
}

void ZParameterReferenceCache::Save(QDomElement& element)
{
    ZStorageCacheBase::Save(element);
    element.setAttribute(kID, mParameterID.toString());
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
    int cacheType = int(mCacheType);
    if (DomUtils::ReadInt(element, kCacheType, cacheType))
        mCacheType = ZData::DataParameterCacheType::Enum(cacheType);
}
