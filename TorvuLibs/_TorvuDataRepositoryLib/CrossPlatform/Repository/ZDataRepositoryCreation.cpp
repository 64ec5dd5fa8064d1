/*
 * Creates data sources and gives each its identifier, name, unit or value. The Add methods build a
 * source and hand it to AddNewDataMeasurement or AddNewSingleValueDataSource, returning a token,
 * or the empty token when a precondition fails. The Create methods return the new object itself
 * and enter it nowhere among the repository's sources. System constants take two stages:
 * registration stores records, and a later call turns the records whose type is not yet present
 * into constants. The setters for default names and formats pass their text to static members of
 * the measurement classes.
 */
#include "Repository/ZDataRepository.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/IDataParameterControl.h"
#include "Sources/ZClockTimerMeasurement.h"
#include "Sources/ZDataParameterCalculationMeasurement.h"
#include "Sources/ZDataParameterMeasurement.h"
#include "Sources/ZConfigurableMeasurement.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "Calculations/ZImmediateCalculation.h"
#include "Sources/ZExperimentalConstant.h"
#include "Sources/ZFrequencyMeasurement.h"
#include "Sources/ZModelRangeMeasurement.h"
#include "Sources/ZSenseAndControlMeasurement.h"
#include "Sources/ZSensorMeasurement.h"
#include "Sources/ZSnapshotMeasurement.h"
#include "Sources/ZUserEnteredDataMeasurement.h"

#include <QSet>

namespace {

// Each call takes a further identifier from the one manager of the process, so a method that needs
// the same identifier twice must keep the result in a variable.
ExperimentUID NewID()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Lets a caller bring its own identifier: a given one passes through unchanged, while
// NullDataSourceID is replaced by a new one.
ExperimentUID IDOrNew(const ExperimentUID& id) { return id == ZData::NullDataSourceID ? NewID() : id; }

// Counts the user clock timers of the whole run of the program; resets leave it.
int sUserClockTimerCount = 0;

} // namespace

ZDataToken ZDataRepository::AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant)
{
    // The constant gets its identifier and user flag on construction; the name and the value go in
    // separately with the registration.
    return AddNewSingleValueDataSource(name, new ZExperimentalConstant(NewID(), userConstant), value);
}

ZDataToken ZDataRepository::AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant,
                                                    const QString& unit)
{
    // Held in a variable, unlike in the overload without a unit, because the unit has to be
    // offered before the constant is registered with its value.
    auto* constant = new ZExperimentalConstant(NewID(), userConstant);
    // A constant refuses a custom unit and keeps its own.
    constant->SetCustomUnit(unit, false);
    return AddNewSingleValueDataSource(name, constant, value);
}

// Stores a description only; no source exists until AddRegisteredSystemConstants runs. This
// overload leaves mUnitText unset, as the unit is one of the enumerated ones.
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

// Variant for a unit given as text. It differs from the other overload in the unit fields alone,
// and the constant is likewise created later.
void ZDataRepository::RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString& name,
                                             const QString& symbol, const ZDataValue& value,
                                             const QString& unitText)
{
    RegisteredSystemConstant record;
    record.mType = type;
    record.mName = name;
    record.mSymbolName = symbol;
    record.mValue = value;
    // This value is the marker by which AddRegisteredSystemConstant later picks the unit text over
    // the enumerated unit, so it must be set together with mUnitText.
    record.mUnit = ZData::UnitType::Custom;
    // The custom type is a constant of ZDataSource, so it needs a cast to fit the enumeration
    // field of the record.
    record.mGenericType = ZData::GenericMeasurementType::Enum(ZDataSource::kCustomGenericType);
    record.mUnitText = unitText;
    mRegisteredSystemConstants.append(record);
}

// Works in two passes: it first collects the types of the system constants that exist, then
// creates one for each record whose type is not among them. With types A and B registered and a
// constant of type A present, only B is created.
void ZDataRepository::AddRegisteredSystemConstants()
{
    // Deleted constants count: recovering one must not give two of a type.
    QSet<int> present;
    // This list holds deleted sources beside the live ones, and the loop does not filter them out.
    for (ZDataSource* source : mDataSources) {
        if (source->GetDataSourceType() != ZData::DataSourceType::ExperimentalConstant)
            continue;
        const auto* constant = dynamic_cast<const ZExperimentalConstant*>(source);
        // A constant defined by the user does not count, so it cannot keep a system constant from
        // being created.
        if (constant && !constant->IsUserDefinedConstant())
            present.insert(constant->GetConstantType());
    }
    // The list is copied: a listener may register further constants meanwhile.
    QList<RegisteredSystemConstant> records = mRegisteredSystemConstants;
    // Iterating over the copy keeps the loop valid when the member list grows. A record registered
    // during the loop is not seen here and waits for the next call.
    for (RegisteredSystemConstant& record : records)
        if (!present.contains(record.mType))
            AddRegisteredSystemConstant(record);
}

// Turns one record into a constant. Type, symbol and unit are set before the registration, so that
// the constant is fully described by the time its value and name are handed over.
void ZDataRepository::AddRegisteredSystemConstant(RegisteredSystemConstant& record)
{
    auto* constant = new ZExperimentalConstant(NewID(), false);
    constant->SetConstantType(record.mType);
    // An empty symbol in the record leaves the constant with the symbol it already has.
    if (!record.mSymbolName.isEmpty())
        constant->SetSymbolName(record.mSymbolName);
    // The text is used for a custom unit only; for other units mUnitText is empty and the
    // enumerated unit decides.
    if (record.mUnit == ZData::UnitType::Custom)
        constant->_SetGenericTypeAndCustomUnit(record.mGenericType, record.mUnitText, false, false);
    else
        constant->_SetGenericTypeAndBaseUnit(record.mGenericType, record.mUnit, true, false, false);
    // The token is dropped: later calls recognise the constant by its type, not by a token.
    AddNewSingleValueDataSource(record.mName, constant, record.mValue);
}

// Used by the tests; nothing in the core calls it.
ZDataToken ZDataRepository::AddUserEnteredData(const QString& name, ZData::DataType::Enum type, bool trackRuns)
{
    // The call goes through the interface to the overload that takes an identifier; passing the
    // null identifier asks for a new one.
    return static_cast<ZData::IRepository*>(this)->AddUserEnteredData(name, type, trackRuns,
                                                                      ZData::NullDataSourceID);
}

// Used by the tests; nothing in the core calls it.
ZDataToken ZDataRepository::AddUserEnteredData(const QString& name, ZData::DataType::Enum type, bool trackRuns,
                                               const ExperimentUID& id)
{
    // The independent variable is fixed to the index here; callers choose just the data type and
    // the run tracking.
    auto* measurement =
        new ZUserEnteredDataMeasurement(IDOrNew(id), type, ZData::IndependentVariableType::Index, trackRuns);
    return AddNewDataMeasurement(name, measurement);
}

ZDataToken ZDataRepository::AddBufferedUserEnteredData(const QString& name,
                                                       ZData::BufferStorageType::Enum storageType,
                                                       ZData::IndependentVariableType::Enum independentType,
                                                       bool trackRuns)
{
    // Uses the constructor that takes a buffer storage type in place of a data type. The
    // identifier is always new, since the method offers no parameter for one.
    auto* measurement = new ZUserEnteredDataMeasurement(NewID(), storageType, independentType, trackRuns, true);
    return AddNewDataMeasurement(name, measurement);
}

ZDataToken ZDataRepository::AddSenseAndControlMeasurement(const QString& name, ZData::DataType::Enum type,
                                                          ZData::IndependentVariableType::Enum independentType,
                                                          ZData::IndependentVariableType::Enum naturalType,
                                                          const ExperimentUID& id)
{
    // A given identifier is kept; the null one is exchanged for a new one before the measurement
    // is built.
    auto* measurement = new ZSenseAndControlMeasurement(IDOrNew(id), type, independentType, naturalType);
    return AddNewDataMeasurement(name, measurement);
}

// Names the timer by a running number, so the caller passes no name. The counter is shared by all
// repositories of the process and is not lowered when a timer goes, so a number is not handed out
// twice.
ZDataToken ZDataRepository::AddUserClockTimer(bool tracksRuns, bool fixedLength)
{
    auto* timer = new ZClockTimerMeasurement(NewID(), tracksRuns, fixedLength);
    // The counter is raised before use, so numbering starts at 1: with a format of "Timer %1" the
    // first two names are "Timer 1" and "Timer 2". The field width of 0 means no padding is added.
    const QString name = mUserClockTimeNameFormat.arg(++sUserClockTimerCount, 0, 10, QLatin1Char(' '));
    return AddNewDataMeasurement(name, timer);
}

// Makes a second sensor measurement on the hardware measurement of an existing one. The base must
// resolve to a source of the repository; otherwise nothing is created and the empty token comes
// back.
ZDataToken ZDataRepository::AddVirtualSensorMeasurement(ZData::ISensorMeasurement* base, const QString& name)
{
    // Resolved before anything is built, because the relationship at the end has to be stored on
    // the actual source, not on the interface.
    ZDataSource* baseSource = GetActualDataSource(base);
    if (!baseSource)
        return ZDataToken::EMPTY_TOKEN;
    // Kept because it is needed twice: for the new measurement and for the relationship stored on
    // the base.
    const ExperimentUID id = NewID();
    auto* measurement = new ZSensorMeasurement(id, base->GetID());
    // An unbound base leaves the virtual measurement unbound; it is still registered.
    measurement->ConnectToMeasurement(base->GetMeasurement());
    const ZDataToken token = AddNewDataMeasurement(name, measurement);
    // The hardware events remove and restore it with its base.
    baseSource->AddDataSourceRelationship(ZDataRelationshipType::DerivedFrom,
                                          ZRelatedDataSourceType::VirtualMeasurement, id);
    // By now the base knows the identifier, which is what OnMeasurementRemoved and
    // OnMeasurementRestored follow to find this measurement.
    return token;
}

// Wraps an existing data parameter as a measurement. The empty token is returned for a null
// identifier, a missing parameter control, a failed lookup or a hidden parameter.
ZDataToken ZDataRepository::AddParameterReferenceMeasurement(const ExperimentUID& parameter)
{
    ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (parameter.isNull() || !parameters)
        return ZDataToken::EMPTY_TOKEN;
    // These three are filled in by the lookup; group and name are then used for the measurement,
    // the attributes only for the test.
    ZData::DataParameter::DataGroup::Enum group = ZData::DataParameter::DataGroup::None;
    QString name;
    ZData::DataParameter::Attribute::Enum attributes = ZData::DataParameter::Attribute::None;
    // A result other than 0 counts as failure. It is tested first, so the attributes are looked at
    // only after a successful lookup.
    if (parameters->GetDataParameterInfo(parameter, group, name, attributes) != 0
        || (attributes & ZData::DataParameter::Attribute::Hidden))
        return ZDataToken::EMPTY_TOKEN;
    // The parameter's own identifier goes to the constructor, and NewID is not called.
    return AddNewDataMeasurement(name, new ZDataParameterMeasurement(group, parameter));
}

// ---- calculated measurements ----

ZData::ICalculationMeasurement* ZDataRepository::CreateCalculationMeasurement(const QString& name)
{
    return CreateCalculationMeasurement(name, NewID());
}

ZData::ICalculationMeasurement* ZDataRepository::CreateCalculationMeasurement(const QString& name,
                                                                              const ExperimentUID& id)
{
    return CreateCalculationMeasurement(name, ZData::DataSourceType::CalculationMeasurement, id);
}

// The other overloads end here. The type selects the class: the plain calculation type or one of
// the parameter based types; for others the result is null, so callers that pass a type must check
// it.
ZData::ICalculationMeasurement* ZDataRepository::CreateCalculationMeasurement(const QString& name,
                                                                              ZData::DataSourceType::Enum type,
                                                                              const ExperimentUID& id)
{
    // A null identifier means that the caller has none to keep.
    const ExperimentUID own = id.isNull() ? NewID() : id;
    ZCalculationMeasurement* measurement = nullptr;
    if (type == ZData::DataSourceType::CalculationMeasurement)
        measurement = new ZCalculationMeasurement(own);
    else if (ZData::DataSourceType::IsParameterBasedCalculation(type))
        measurement = new ZDataParameterCalculationMeasurement(own, type);
    if (!measurement)
        return nullptr;
    measurement->SetLongName(name);
    // A calculation created in the middle of a replay would otherwise miss its start, so it joins
    // at once with the data set being replayed.
    if (mCollectionKind == CollectionKind::Replay)
        measurement->StartDataReplay(mCollectionDataSetID, GetDataReplayControl());
    return measurement;
}

// ---- model ranges ----

ZData::IDataSource* ZDataRepository::CreateModelRange(const QString& name, double start, double end, int count)
{
    // The range is only created and named here; the caller receives the object instead of a token.
    auto* range = new ZModelRangeMeasurement(NewID());
    range->SetLongName(name);
    // A count of 0 or less leaves the range as constructed, and start and end are then ignored.
    if (count > 0)
        range->SetModelRange(start, end, count);
    // The cast settles through which interface base the returned pointer is reached.
    return static_cast<ZData::IModelRangeMeasurement*>(range);
}

// The name is stored for the class, not for this repository or one range, so a change reaches the
// whole process. The same holds for the four setters that follow.
void ZDataRepository::SetCalculationRangeDataSetDefaultName(const QString& name)
{
    ZModelRangeMeasurement::SetRangeDataSetDefaultName(name);
}

void ZDataRepository::SetDefaultRunFormatString(const QString& format)
{
    ZUserEnteredDataMeasurement::SetDefaultRunFormatString(format);
}

void ZDataRepository::SetFrequencyDefaultName(const QString& name) { ZFrequencyMeasurement::SetDefaultName(name); }

void ZDataRepository::SetCalculationModelDataSetDefaultName(const QString& name)
{
    ZCalculationMeasurement::SetModelDataSetDefaultName(name);
}

void ZDataRepository::SetCalculationSetDataSetDefaultName(const QString& name)
{
    ZCalculationMeasurement::SetSetDataSetDefaultName(name);
}

// ---- immediate calculations ----

ZData::IDataSource* ZDataRepository::CreateImmediateCalculation(const QString& name)
{
    return CreateImmediateCalculation(name, NewID());
}

ZData::IImmediateCalculation* ZDataRepository::CreateImmediateCalculation(const QString& name, const ExperimentUID& id)
{
    // Handles a null identifier like CreateCalculationMeasurement does. No replay is started for
    // an immediate calculation.
    auto* calculation = new ZImmediateCalculation(id.isNull() ? NewID() : id);
    calculation->SetLongName(name);
    return calculation;
}

// ---- configurable measurements ----

ZDataToken ZDataRepository::AddConfigurableMeasurement(
    const QString& name, ZData::GenericMeasurementType::Enum genericType, ZData::DataParameter::DataGroup::Enum dataGroup,
    ZData::BufferStorageType::Enum bufferStorageType, ZData::DataType::Enum dataType,
    ZData::IndependentVariableType::Enum independentType, ZData::IndependentVariableType::Enum naturalIndependentType,
    bool singleDataSet, bool dataSetsTrackRuns, ZData::RunTrackingMode::Enum runTrackingMode, bool save)
{
    // All settings go to the constructor unchanged, so no check of their combination takes place
    // at this level.
    auto* measurement = new ZConfigurableMeasurement(NewID(), genericType, dataGroup, bufferStorageType, dataType,
                                                     independentType, naturalIndependentType, singleDataSet,
                                                     dataSetsTrackRuns, runTrackingMode, save);
    return AddNewDataMeasurement(name, measurement);
}

// ---- snapshot measurements ----

ZDataToken ZDataRepository::AddSnapshotMeasurement(ZData::GenericMeasurementType::Enum genericType, const QString& name,
                                                   ExperimentUID baseSource,
                                                   ZData::MeasurementSnapshotType::Enum snapshotType)
{
    // The base is passed on as an identifier and is not looked up here, so an unknown one does not
    // yield the empty token at this point.
    return AddNewDataMeasurement(name, new ZSnapshotMeasurement(NewID(), genericType, baseSource, snapshotType));
}
