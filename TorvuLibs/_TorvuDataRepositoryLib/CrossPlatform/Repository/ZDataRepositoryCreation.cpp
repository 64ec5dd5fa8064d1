#include "Repository/ZDataRepository.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "Sources/ZExperimentalConstant.h"
#include "Sources/ZSensorMeasurement.h"

#include <QSet>

namespace {

ExperimentUID NewID()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

} // namespace

ZDataToken ZDataRepository::AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant)
{
    return AddNewSingleValueDataSource(name, new ZExperimentalConstant(NewID(), userConstant), value);
}

ZDataToken ZDataRepository::AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant,
                                                    const QString& unit)
{
    auto* constant = new ZExperimentalConstant(NewID(), userConstant);
    // A constant refuses a custom unit and keeps its own.
    constant->SetCustomUnit(unit, false);
    return AddNewSingleValueDataSource(name, constant, value);
}

void ZDataRepository::RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString& name,
                                             const QString& symbol, const ZDataValue& value,
                                             ZData::GenericMeasurementType::Enum generic,
                                             ZData::UnitType::Enum unit)
{
    RegisteredSystemConstant record;
    record.mType = type;
    record.mName = name;
    record.mSymbolName = symbol;
    record.mValue = value;
    record.mUnit = unit;
    record.mGenericType = generic;
    mRegisteredSystemConstants.append(record);
}

void ZDataRepository::RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString& name,
                                             const QString& symbol, const ZDataValue& value,
                                             const QString& unitText)
{
    RegisteredSystemConstant record;
    record.mType = type;
    record.mName = name;
    record.mSymbolName = symbol;
    record.mValue = value;
    record.mUnit = ZData::UnitType::Custom;
    record.mGenericType = ZData::GenericMeasurementType::Enum(ZDataSource::kCustomGenericType);
    record.mUnitText = unitText;
    mRegisteredSystemConstants.append(record);
}

void ZDataRepository::AddRegisteredSystemConstants()
{
    // Deleted constants count: recovering one must not give two of a type.
    QSet<int> present;
    for (ZDataSource* source : mDataSources) {
        if (source->GetDataSourceType() != ZData::DataSourceType::ExperimentalConstant)
            continue;
        const auto* constant = dynamic_cast<const ZExperimentalConstant*>(source);
        if (constant && !constant->IsUserDefinedConstant())
            present.insert(constant->GetConstantType());
    }
    // The list is copied: a listener may register further constants meanwhile.
    QList<RegisteredSystemConstant> records = mRegisteredSystemConstants;
    for (RegisteredSystemConstant& record : records)
        if (!present.contains(record.mType))
            AddRegisteredSystemConstant(record);
}

void ZDataRepository::AddRegisteredSystemConstant(RegisteredSystemConstant& record)
{
    auto* constant = new ZExperimentalConstant(NewID(), false);
    constant->SetConstantType(record.mType);
    if (!record.mSymbolName.isEmpty())
        constant->SetSymbolName(record.mSymbolName);
    if (record.mUnit == ZData::UnitType::Custom)
        constant->_SetGenericTypeAndCustomUnit(record.mGenericType, record.mUnitText, false, false);
    else
        constant->_SetGenericTypeAndBaseUnit(record.mGenericType, record.mUnit, true, false, false);
    AddNewSingleValueDataSource(record.mName, constant, record.mValue);
}

ZDataToken ZDataRepository::AddVirtualSensorMeasurement(ZData::ISensorMeasurement* base, const QString& name)
{
    ZDataSource* baseSource = GetActualDataSource(base);
    if (!baseSource)
        return ZDataToken::EMPTY_TOKEN;
    const ExperimentUID id = NewID();
    auto* measurement = new ZSensorMeasurement(id, base->GetID());
    // An unbound base leaves the virtual measurement unbound; it is still registered.
    measurement->ConnectToMeasurement(base->GetMeasurement());
    const ZDataToken token = AddNewDataMeasurement(name, measurement);
    // The hardware events remove and restore it with its base.
    baseSource->AddDataSourceRelationship(ZDataRelationshipType::DerivedFrom,
                                          ZRelatedDataSourceType::VirtualMeasurement, id);
    return token;
}
