#include "Sources/ZDataParameterMeasurement.h"

#include "DataSets/ZAggregateDataSet.h"
#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Strings/QStringHelper.h"
#include "Xml/DomUtils.h"

#include <memory>

namespace Parameter = ZData::DataParameter;
using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;
using ZData::DataError;
using ZData::DataSetFilter;
using Control = ZData::IDataParameterControl;
using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
using RowArgs = ZData::ZDataParameterRowChangedEventArgs;

namespace {

using ValueDelegate = ZTwoArgDelegate<ZDataParameterMeasurement, ZDataParameterMeasurement, Control&, ValueArgs&>;
using RowDelegate = ZTwoArgDelegate<ZDataParameterMeasurement, ZDataParameterMeasurement, Control&, RowArgs&>;
using TrialDelegate = ZTwoArgDelegate<ZDataParameterMeasurement, ZDataParameterMeasurement, ZData::IRepository&,
                                      ZData::TrialEventArgs&>;
using MovedDelegate = ZTwoArgDelegate<ZDataParameterMeasurement, ZDataParameterMeasurement, ZData::IRepository&,
                                      ZData::ZRunMovedToTrialEventArgs&>;

const QString kDataGroup = QStringLiteral("DataGroup");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kAutoDetect = QStringLiteral("AutoDetectNumberFormat");
const QString kDataSet = QStringLiteral("DataSet");

// The parameter's values are all numbers.
constexpr auto kNumericAttribute = Parameter::Attribute::Numeric;
// A row whose number is not known.
constexpr qint32 kUnknownRow = -1;

Control* Parameters() { return ZData::DataParameterControl(); }

// The parameter's attributes; false for a parameter the manager does not know.
bool Attributes(const ExperimentUID& id, Parameter::Attribute::Enum& attributes)
{
    Control* control = Parameters();
    attributes = Parameter::Attribute::None;
    return control && control->GetDataParameterAttributes(id, attributes) == 0;
}

DataError::Enum ParseNumber(const QVariant& value, ZDataValue& number)
{
    bool error = false;
    const double parsed = ZNumberFormatter::StringToNumber(value.toString(), &error);
    if (error) {
        number = ZDataValue();
        return DataError::InvalidValue;
    }
    number = ZDataValue(parsed);
    return DataError::NoError;
}

} // namespace

// ---- construction ----

ZDataParameterMeasurement::ZDataParameterMeasurement(Group::Enum group, const ExperimentUID& parameter)
    : ZDataMeasurementInterfaceOf(parameter)
{
    CommonInit(group, true);
    mBaseUnit = ZData::UnitType::Custom;
    mDefaultUnit = ZData::UnitType::Custom;
    Parameter::Attribute::Enum attributes;
    if (Attributes(GetID(), attributes)) {
        auto* access = static_cast<ZData::IDataParameterReferenceMeasurementAccess*>(this);
        if (IsTrialParameter())
            mTrialMap.PopulateFromExistingTrialParameters(access, GetID());
        else
            mRunMap.PopulateFromExistingRunParameters(access, GetID());
    }
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
}

ZDataParameterMeasurement::ZDataParameterMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID)
{
    mDataGroup = Group::None;
}

ZDataParameterMeasurement::~ZDataParameterMeasurement()
{
    ClearDataSetList();
    mRunReferenceDataSet = nullptr;
    mTrialReferenceDataSet = nullptr;
    DisconnectFromEvents();
}

bool ZDataParameterMeasurement::IsTrialParameter() const { return mDataSourceType == Kind::TrialParameterMeasurement; }

void ZDataParameterMeasurement::CommonInit(Group::Enum group, bool createReferenceSets)
{
    Parameter::Attribute::Enum attributes;
    if (Attributes(GetID(), attributes)) {
        if (attributes & Parameter::Attribute::UserParameter)
            mUserDefined = true;
        if (attributes & kNumericAttribute)
            mDataTypeIndicator = 0;
    }
    if (GetID() == Parameter::TrialNumber || GetID() == Parameter::RunNumber) {
        mNumberFormatter.SetNumericOutputFormatMode(FixedDecimals);
        mNumberFormatter.SetFixedPrecision(0);
    }
    mDataGroup = Group::Run;
    if (group == Group::Trial)
        mDataSourceType = Kind::TrialParameterMeasurement;
    if (createReferenceSets)
        CreateReferenceDataSets();
}

void ZDataParameterMeasurement::CreateReferenceDataSets()
{
    const auto cache = ZData::DataParameterCacheType::Enum(0);
    mRunReferenceDataSet = ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(this, true, cache);
    if (mRunReferenceDataSet) {
        mRunReferenceDataSet->SetName(QStringHelper::mRunParamReferenceDataSetName);
        AddDataSetToList(mRunReferenceDataSet);
    }
    if (!IsTrialParameter())
        return;
    mTrialReferenceDataSet = ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(this, false, cache);
    if (mTrialReferenceDataSet) {
        mTrialReferenceDataSet->SetName(QStringHelper::mTrialParamReferenceDataSetName);
        AddDataSetToList(mTrialReferenceDataSet);
    }
}

void ZDataParameterMeasurement::ConnectToEvents()
{
    if (mConnected)
        return;
    mConnected = true;
    ConnectEvents(true);
}

void ZDataParameterMeasurement::DisconnectFromEvents()
{
    if (!mConnected)
        return;
    mConnected = false;
    ConnectEvents(false);
}

void ZDataParameterMeasurement::ConnectEvents(bool subscribe)
{
    using Self = ZDataParameterMeasurement;
    if (Control* control = ZData::RunParameterControl()) {
        ConnectEvent(subscribe, control->RunParameterValueChanged,
                     ValueDelegate(this, &Self::OnDataParameterValueChanged));
        if (IsTrialParameter()) {
            ConnectEvent(subscribe, control->RunParameterSetDeleted,
                         RowDelegate(this, &Self::OnDataParameterRowChanged));
            ConnectEvent(subscribe, control->RunParameterSetRecovered,
                         RowDelegate(this, &Self::OnDataParameterRowChanged));
            ConnectEvent(subscribe, control->TrialParameterValueChanged,
                         ValueDelegate(this, &Self::OnDataParameterValueChanged));
        } else {
            ConnectEvent(subscribe, control->RunParameterSetDeleted,
                         RowDelegate(this, &Self::OnRunParameterRowDeleted));
            ConnectEvent(subscribe, control->RunParameterSetRecovered,
                         RowDelegate(this, &Self::OnRunParameterRowRestored));
        }
    }
    if (ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl()) {
        ConnectEvent(subscribe, trials->TrialAdded, TrialDelegate(this, &Self::OnTrialAdded));
        ConnectEvent(subscribe, trials->PreTrialDeleted, TrialDelegate(this, &Self::OnPreTrialDeleted));
        ConnectEvent(subscribe, trials->TrialDeleted, TrialDelegate(this, &Self::OnTrialDeleted));
        ConnectEvent(subscribe, trials->TrialUndeleted, TrialDelegate(this, &Self::OnTrialUndeleted));
        ConnectEvent(subscribe, trials->RunMovedToTrial, MovedDelegate(this, &Self::OnRunMovedToTrial));
    }
}

// ---- the series ----

void ZDataParameterMeasurement::RefreshAllRunParameterTrialDataSets()
{
    Control* control = Parameters();
    if (!control)
        return;
    for (unsigned int trial : control->GetListOfTrialNumbers())
        RefreshRunParameterTrialDataSet(control->GetTrialID(trial), trial);
}

void ZDataParameterMeasurement::RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial)
{
    if (ZDataSet* set = GetDataSet(trialID)) {
        ZDataParameterMeasurementSupport::RefreshRunParameterTrialDataSet(this, set, trial);
        return;
    }
    if (trialID == ZData::NullSetID)
        return;
    ZDataSet* set = ZDataParameterMeasurementSupport::CreateRunParameterTrialDataSet(
        this, trialID, trial, ZData::DataParameterCacheType::Enum(0));
    if (set)
        AddDataSetToList(set);
}

void ZDataParameterMeasurement::RefreshParameterReferenceDataSets()
{
    ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSets(this, mRunReferenceDataSet,
                                                                            mTrialReferenceDataSet);
}

// ---- data source ----

ZData::DataType::Enum ZDataParameterMeasurement::GetDataType() const
{
    if (GetID() == Parameter::SampleRates || GetID() == Parameter::RecordingMode || mDataTypeIndicator != 0)
        return ZData::DataType::Text;
    return ZData::DataType::Numeric;
}

void ZDataParameterMeasurement::SetLongName(const QString& name)
{
    ZDataMeasurementInterfaceOf::SetLongName(name);
    if (Control* control = Parameters())
        control->SetDataParameterName(GetID(), name);
}

void ZDataParameterMeasurement::SetNumberFormatter(ZNumberFormatter& formatter)
{
    mAutoDetectNumberFormat = false;
    ZDataMeasurementInterfaceOf::SetNumberFormatter(formatter);
}

// ---- measurement ----

ZData::IDataRead* ZDataParameterMeasurement::GetData(const ExperimentUID& id) const
{
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetData(id) : mRunMap.GetData(id);
    return read ? read : ZDataMeasurement::GetData(id);
}

ZData::IDataRead* ZDataParameterMeasurement::GetLatestData(DataGroup group) const
{
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetLatestData(group) : mRunMap.GetLatestData(group);
    return read ? read : ZDataMeasurement::GetLatestData(group);
}

ExperimentUID ZDataParameterMeasurement::GetLatestDataSetID(DataGroup group) const
{
    if (group == Group::RunControlParameter)
        return ZData::RunParamReferenceDataSetID;
    if (IsTrialParameter())
        return mTrialMap.GetLatestTrialID();
    if (group == Group::Trial)
        return ZDataMeasurement::GetLatestDataSetID(group);
    return mRunMap.GetLatestDataSetID(group);
}

ZData::IDataEdit* ZDataParameterMeasurement::GetDataEdit(const ExperimentUID& id)
{
    ZDataSet* set = GetDataSet(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

ZData::IDataInfo* ZDataParameterMeasurement::GetDataInfo(DataGroup group, unsigned int number) const
{
    if (group == Group::Trial)
        if (ZData::ITrialInfo* trial = GetTrialDataInfo(number))
            return trial;
    if (ZData::IDataInfo* run = mRunMap.GetDataInfo(group, number))
        return run;
    return ZDataMeasurement::GetDataInfo(group, number);
}

ZData::IDataInfo* ZDataParameterMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID)
        return ZDataMeasurement::GetDataInfo(id);
    ZData::IDataInfo* info = IsTrialParameter() ? mTrialMap.GetTrialInfo(id) : mRunMap.GetDataInfo(id);
    return info ? info : ZDataMeasurement::GetDataInfo(id);
}

void ZDataParameterMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const
{
    sets.clear();
    Control* control = Parameters();
    if (filter & DataSetFilter::TrialSets) {
        if (!control)
            return;
        for (unsigned int trial : control->GetListOfTrialNumbers()) {
            if (IsTrialParameter()) {
                if (ZData::ITrialInfo* info = mTrialMap.GetTrialInfo(Group::Trial, trial))
                    sets.append(info);
            } else if (ZDataSet* set = GetDataSet(control->GetTrialID(trial))) {
                sets.append(set);
            }
        }
    } else if (filter & DataSetFilter::NormalSets) {
        if (IsTrialParameter())
            mTrialMap.GetDataSetList(sets);
        else
            mRunMap.GetDataSetList(sets);
    }
}

void ZDataParameterMeasurement::GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    Control* control = Parameters();
    if (filter & DataSetFilter::TrialSets) {
        if (!control)
            return;
        for (unsigned int trial : control->GetListOfTrialNumbers()) {
            const ExperimentUID id = control->GetTrialID(trial);
            if (IsTrialParameter() || GetDataSet(id))
                ids.append(id);
        }
    } else if (filter & DataSetFilter::NormalSets) {
        if (IsTrialParameter())
            mTrialMap.GetDataSetIDList(ids);
        else
            mRunMap.GetDataSetIDList(ids);
    }
}

unsigned int ZDataParameterMeasurement::GetNumberOfDataSets(DataSetFilter filter) const
{
    if (filter & DataSetFilter::TrialSets) {
        if (IsTrialParameter())
            return ZDataMeasurement::GetNumberOfDataSets(filter);
        Control* control = Parameters();
        unsigned int count = 0;
        if (control)
            for (unsigned int trial : control->GetListOfTrialNumbers())
                if (GetDataSet(control->GetTrialID(trial)))
                    ++count;
        return count;
    }
    // A trial parameter's data sets are its trials.
    if (filter & DataSetFilter::NormalSets)
        return IsTrialParameter() ? quint32(mTrialMap.Active().size()) : mRunMap.GetNumberOfDataSets();
    return ZDataMeasurement::GetNumberOfDataSets(filter);
}

ZDataAdapter* ZDataParameterMeasurement::GetDataSetAdapter(const ExperimentUID& id)
{
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID)
        return ZDataMeasurement::GetDataSetAdapter(id);
    Control* control = Parameters();
    auto* access = static_cast<ZData::IDataParameterReferenceMeasurementAccess*>(this);
    if (IsTrialParameter()) {
        const unsigned int trial = control ? control->GetCorrespondingTrialNumber(id) : 0;
        if (trial != 0)
            return new ZDataParameterMeasurementTrialAdapter(access, trial);
        return GetDataSet(id) ? ZDataMeasurement::GetDataSetAdapter(id) : nullptr;
    }
    if (GetDataSet(id))
        return ZDataMeasurement::GetDataSetAdapter(id);
    const unsigned int run = control ? control->GetCorrespondingRunNumber(id) : 0;
    return run != 0 ? new ZDataParameterMeasurementRunAdapter(access, run) : nullptr;
}

ZData::IndependentVariableType::Enum ZDataParameterMeasurement::GetNaturalIndependentVariableType(
    const ExperimentUID& id, ExperimentUID& source) const
{
    source = ZData::NullDataSourceID;
    if (id == ZData::RunParamReferenceDataSetID)
        return ZData::IndependentVariableType::RunParameterReference;
    if (id == ZData::TrialParamReferenceDataSetID)
        return ZData::IndependentVariableType::TrialParameterReference;
    return ZData::IndependentVariableType::Index;
}

void ZDataParameterMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                                    ZData::RecordingMode::Enum mode, double countdownTime,
                                                    bool countdown, double stopTime, bool live)
{
    ZDataMeasurement::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime, live);
    if (mRunMap.ContainsRun(number))
        return;
    auto* info = new ZRunParameterDataInfo(this, id, number);
    mRunMap.AssignDataInfo(number, info);
    auto args = std::make_unique<ZData::ZDataSetAddedEventArgs>(id, group, number, info);
    if (IsEventFiringSuspended()) {
        AddPendingItemToList(ZPendingActionItem::DataSetAdded, args.release());
        return;
    }
    ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl();
    Control* control = Parameters();
    const unsigned int trial = trials ? trials->GetCurrentTrial() : 0;
    const ExperimentUID trialID = control ? control->GetTrialID(trial) : ZData::NullSetID;
    RaiseDataSetAddedEvent(*args);
    RefreshParameterReferenceDataSets();
    RefreshRunParameterTrialDataSet(trialID, trial);
}

void ZDataParameterMeasurement::NotifyPendingActionExecuted(int kind)
{
    if (kind > ZPendingActionItem::DataSetRecovered)
        return;
    RefreshParameterReferenceDataSets();
    if (kind != ZPendingActionItem::DataSetAdded)
        return;
    ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl();
    Control* control = Parameters();
    const unsigned int trial = trials ? trials->GetCurrentTrial() : 0;
    const ExperimentUID trialID = control ? control->GetTrialID(trial) : ZData::NullSetID;
    RefreshRunParameterTrialDataSet(trialID, trial);
    ZData::TrialEventArgs args(trialID, trial, nullptr, false);
    RaiseTrialEvent(TrialRunAdded, args);
}

void ZDataParameterMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep)
{
    DeleteDataSet(id, keep, ZData::DeleteRunReason::Enum(0));
}

void ZDataParameterMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep, ZData::DeleteRunReason::Enum)
{
    ZRunParameterDataInfo* info = mRunMap.RemoveDataInfo(id, keep);
    if (!info)
        return;
    auto args = std::make_unique<ZData::ZDataSetDeletedEventArgs>(id, info, keep);
    // A queued removal without keep owns the information until it is delivered.
    if (IsEventFiringSuspended()) {
        AddPendingItemToList(ZPendingActionItem::DataSetRemoved, args.release());
        return;
    }
    RaiseDataSetRemovedEvent(*args);
    if (!keep)
        delete info;
}

void ZDataParameterMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    Control* control = Parameters();
    const unsigned int run = control ? control->GetCorrespondingRunNumber(id) : 0;
    if (run == 0 || mRunMap.ContainsRun(run))
        return;
    ZRunParameterDataInfo* info = mRunMap.RecoverDataInfo(run);
    if (!info) {
        info = new ZRunParameterDataInfo(this, id, run);
        mRunMap.AssignDataInfo(run, info);
    }
    auto args = std::make_unique<ZData::ZDataSetUndeletedEventArgs>(id, info);
    if (IsEventFiringSuspended()) {
        AddPendingItemToList(ZPendingActionItem::DataSetRecovered, args.release());
        return;
    }
    RaiseDataSetRecoveredEvent(*args);
}

void ZDataParameterMeasurement::_NotifyDataReadFilterChanged(const ExperimentUID& id)
{
    if (ZDataSet* set = GetDataSet(id))
        ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSet(this, set);
}

// ---- ZData::ITrialMeasurement ----

ZData::IDataMeasurement* ZDataParameterMeasurement::GetCorrespondingDataMeasurement() const
{
    return const_cast<ZDataParameterMeasurement*>(this);
}

ZData::ITrialInfo* ZDataParameterMeasurement::GetTrialInfo(const ExperimentUID& trialID) const
{
    return mTrialMap.GetTrialInfo(trialID);
}

void ZDataParameterMeasurement::GetTrialList(QList<ZData::ITrialInfo*>& trials) const
{
    trials.clear();
    mTrialMap.GetTrialList(trials);
}

// ---- ZData::IDataParameterReferenceMeasurementAccess ----

ZData::IDataMeasurement* ZDataParameterMeasurement::GetDataMeasurement() const
{
    return const_cast<ZDataParameterMeasurement*>(this);
}

ZData::IDataInfo* ZDataParameterMeasurement::GetRunDataInfo(quint32 run) const
{
    return GetDataInfo(Group::Run, run);
}

ZData::ITrialInfo* ZDataParameterMeasurement::GetTrialDataInfo(quint32 trial) const
{
    return mTrialMap.GetTrialInfo(Group::Trial, trial);
}

QVariant ZDataParameterMeasurement::ValueOfRun(const ZDataParameterMeasurement& m, quint32 run, int& result)
{
    QVariant value;
    Control* control = Parameters();
    result = 1;
    if (!control)
        return value;
    if (m.IsTrialParameter())
        result = control->GetTrialParameterValue(value, control->GetCorrespondingTrialNumberForRunNumber(run), m.GetID());
    else if (m.mDataSourceType == Kind::RunParameterMeasurement)
        result = control->GetRunParameterValue(value, run, m.GetID());
    return value;
}

DataError::Enum ZDataParameterMeasurement::GetValueForRun(quint32 run, ZDataValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(*this, run, result);
    if (result != 0)
        return DataError::NoDataConnection;
    return ParseNumber(stored, value);
}

DataError::Enum ZDataParameterMeasurement::GetValueForRun(quint32 run, ZStringValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(*this, run, result);
    if (result != 0)
        return DataError::NoDataConnection;
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

DataError::Enum ZDataParameterMeasurement::GetValueForTrial(quint32 trial, ZDataValue& value) const
{
    Control* control = Parameters();
    if (!IsTrialParameter() || !control)
        return DataError::NoDataConnection;
    QVariant stored;
    if (control->GetTrialParameterValue(stored, trial, GetID()) != 0)
        return DataError::NoDataConnection;
    if (stored.isNull()) {
        value = ZDataValue();
        return DataError::NoDataConnection;
    }
    return ParseNumber(stored, value);
}

DataError::Enum ZDataParameterMeasurement::GetValueForTrial(quint32 trial, ZStringValue& value) const
{
    Control* control = Parameters();
    if (!IsTrialParameter() || !control)
        return DataError::NoDataConnection;
    QVariant stored;
    if (control->GetTrialParameterValue(stored, trial, GetID()) != 0)
        return DataError::NoDataConnection;
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

// ---- ZData::IAggregateDataSetOwner ----

ZData::IDataMeasurement* ZDataParameterMeasurement::GetAggregateDataSetMeasurement() const
{
    return const_cast<ZDataParameterMeasurement*>(this);
}

ZDataToken ZDataParameterMeasurement::CreateAggregateDataSet(const ExperimentUID& id, bool hidden)
{
    ++mAggregateCounter;
    ZAggregateDataSet* set = ZDataParameterMeasurementSupport::CreateAggregateDataSet(this, id, mAggregateCounter,
                                                                                      hidden);
    if (!set)
        return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, Kind::Enum(0), ZData::UnitType::Enum(-1));
    AddDataSetToList(set);
    return set->GetDataToken();
}

int ZDataParameterMeasurement::DeleteAggregateDataSet(const ExperimentUID& id)
{
    if (!GetDataSet(id))
        return 16;
    DeleteDataSetFromList(id, false);
    return 0;
}

int ZDataParameterMeasurement::SetAggregateDataSetUsesRunMappingForTrialData(const ExperimentUID& id, bool uses)
{
    return ZDataParameterMeasurementSupport::SetAggregateDataSetUsesRunMappingForTrialData(this, id, uses);
}

int ZDataParameterMeasurement::AddDataSetToAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::AddDataSetToAggregateDataSet(this, id, set);
}

int ZDataParameterMeasurement::AddDataSetsToAggregateDataSet(const ExperimentUID& id,
                                                             const QList<ExperimentUID>& sets)
{
    return ZDataParameterMeasurementSupport::AddDataSetsToAggregateDataSet(this, id, sets);
}

int ZDataParameterMeasurement::AddGroupDataSetsToAggregateDataSet(const ExperimentUID& id, DataGroup group)
{
    return ZDataParameterMeasurementSupport::AddGroupDataSetsToAggregateDataSet(this, id, group);
}

int ZDataParameterMeasurement::RemoveDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set,
                                                                 bool keep)
{
    return ZDataParameterMeasurementSupport::RemoveDataSetFromAggregateDataSet(this, id, set, keep);
}

int ZDataParameterMeasurement::RemoveDataSetsFromAggregateDataSet(const ExperimentUID& id,
                                                                  const QList<ExperimentUID>& sets, bool keep)
{
    return ZDataParameterMeasurementSupport::RemoveDataSetsFromAggregateDataSet(this, id, sets, keep);
}

int ZDataParameterMeasurement::RemoveAllDataSetsFromAggregateDataSet(const ExperimentUID& id)
{
    return ZDataParameterMeasurementSupport::RemoveAllDataSetsFromAggregateDataSet(this, id);
}

int ZDataParameterMeasurement::RecoverDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::RecoverDataSetFromAggregateDataSet(this, id, set);
}

int ZDataParameterMeasurement::UpdateDataSetOfAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::UpdateDataSetOfAggregateDataSet(this, id, set);
}

int ZDataParameterMeasurement::SetAggregateDataSetRemoved(const ExperimentUID& id, bool removed)
{
    return ZDataParameterMeasurementSupport::SetAggregateDataSetRemoved(this, id, removed);
}

int ZDataParameterMeasurement::AggregateDataSetContainsDataSet(const ExperimentUID& id,
                                                               const ExperimentUID& set) const
{
    return ZDataParameterMeasurementSupport::AggregateDataSetContainsDataSet(this, id, set);
}

int ZDataParameterMeasurement::GetAggregateDataSetList(const ExperimentUID& id, QList<ExperimentUID>& sets) const
{
    return ZDataParameterMeasurementSupport::GetAggregateDataSetList(this, id, sets);
}

// ---- data type and precision ----

void ZDataParameterMeasurement::RaiseDataTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType)
{
    if (!DataTypeChanged.HasDelegates())
        return;
    ZData::ZDataTypeChangedEventArgs args(oldType, newType);
    DataTypeChanged.Raise(*this, args);
}

void ZDataParameterMeasurement::DetermineDataTypeBasedOnNewValue(const QVariant& value, quint32 number)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    if (mDataTypeIndicator == -2) {
        DetermineDataTypeBasedOnNewValue(number, ZData::DataType::None);
        return;
    }
    if (mDataTypeIndicator == 0) {
        if (ZNumberFormatter::CanConvertStringToNumber(value.toString()))
            return;
        mDataTypeIndicator = qint32(number);
        if (manager)
            manager->ClearDataParameterAttribute(GetID(), kNumericAttribute);
        RaiseDataTypeChanged(ZData::DataType::Numeric, ZData::DataType::Text);
        return;
    }
    if (mDataTypeIndicator != qint32(number) && mDataTypeIndicator != kUnknownRow)
        return;
    if (!ZNumberFormatter::CanConvertStringToNumber(value.toString()) || !manager)
        return;
    unsigned int textRow = number;
    if (manager->DetermineIfDataParameterIsNumeric(GetID(), textRow)) {
        mDataTypeIndicator = 0;
        manager->SetDataParameterAttribute(GetID(), kNumericAttribute);
        RaiseDataTypeChanged(ZData::DataType::Text, ZData::DataType::Numeric);
    } else {
        mDataTypeIndicator = qint32(textRow);
    }
}

void ZDataParameterMeasurement::DetermineDataTypeBasedOnNewValue(quint32 number, ZData::DataType::Enum)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    if (!manager)
        return;
    unsigned int textRow = number;
    const bool numeric = manager->DetermineIfDataParameterIsNumeric(GetID(), textRow);
    if (numeric) {
        mDataTypeIndicator = 0;
        manager->SetDataParameterAttribute(GetID(), kNumericAttribute);
    } else {
        mDataTypeIndicator = qint32(textRow);
        manager->ClearDataParameterAttribute(GetID(), kNumericAttribute);
    }
    RaiseDataTypeChanged(ZData::DataType::None, numeric ? ZData::DataType::Numeric : ZData::DataType::Text);
}

void ZDataParameterMeasurement::UpdateFixedPrecision(int decimals, bool onlyRaise)
{
    const ZNumberFormatter current = mNumberFormatter;
    const int precision = current.GetFixedPrecision();
    if (onlyRaise) {
        if (precision == decimals)
            return;
        if (precision < decimals) {
            ZNumberFormatter next = current;
            next.SetFixedPrecision(decimals);
            mNumberFormatter = next;
            ZData::ZNumberFormatterChangedEventArgs args(current, next);
            RaiseDefaultNumberFormatterEvent(args);
            return;
        }
    }
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    if (!manager)
        return;
    const int most = manager->DetermineMaximumPrecisionOfDataParameter(GetID());
    if (most == precision)
        return;
    ZNumberFormatter next = current;
    next.SetFixedPrecision(most);
    mNumberFormatter = next;
    ZData::ZNumberFormatterChangedEventArgs args(current, next);
    RaiseDefaultNumberFormatterEvent(args);
}

// ---- parameter-manager handlers ----

void ZDataParameterMeasurement::OnDataParameterValueChanged(Control&, ValueArgs& args)
{
    if (args.GetParameterID() != GetID())
        return;
    const qint32 previous = mDataTypeIndicator;
    const quint32 number = args.GetGroupNumber() != 0 ? quint32(args.GetGroupNumber()) : quint32(kUnknownRow);
    DetermineDataTypeBasedOnNewValue(args.GetNewValue(), number);
    if (mAutoDetectNumberFormat && GetDataType() == ZData::DataType::Numeric) {
        bool error = false;
        int decimals = 0;
        ZNumberFormatter::StringToNumber(args.GetNewValue().toString(), &error, &decimals);
        UpdateFixedPrecision(decimals, previous == 0);
    }
    if (DataSetSingletonValueChangedEvent.HasDelegates()) {
        if (args.GetDataGroup() == Group::Trial)
            mTrialMap.NotifyDataSetSingletonValueChanged(Group::Trial, number);
        else
            mRunMap.NotifyDataSetSingletonValueChanged(args.GetDataGroup(), number);
    }
    if (IsTrialParameter()) {
        if (mTrialReferenceDataSet)
            ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSet(this, mTrialReferenceDataSet);
        return;
    }
    Control* control = Parameters();
    const unsigned int trial = control ? control->GetCorrespondingTrialNumberForRunNumber(args.GetGroupNumber()) : 0;
    if (trial != 0)
        RefreshRunParameterTrialDataSet(control->GetTrialID(trial), trial);
}

void ZDataParameterMeasurement::OnRunParameterRowDeleted(Control&, RowArgs& args)
{
    ExperimentUID trialID;
    quint32 trial = 0;
    ZDataParameterMeasurementSupport::TrialOfRow(args, trialID, trial);
    if (trial != 0)
        RefreshRunParameterTrialDataSet(trialID, trial);
    RefreshParameterReferenceDataSets();
    const quint32 run = quint32(args.GetGroupNumber());
    if (mDataTypeIndicator == qint32(run))
        DetermineDataTypeBasedOnNewValue(QVariant(QStringLiteral("0")), run);
    else if (mDataTypeIndicator == 0)
        DetermineDataTypeBasedOnNewValue(run, ZData::DataType::None);
    if (trial != 0) {
        ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, true);
        RaiseTrialEvent(TrialRunRemoved, trialArgs);
    }
}

void ZDataParameterMeasurement::OnRunParameterRowRestored(Control&, RowArgs& args)
{
    ExperimentUID trialID;
    quint32 trial = 0;
    ZDataParameterMeasurementSupport::TrialOfRow(args, trialID, trial);
    if (trial != 0)
        RefreshRunParameterTrialDataSet(trialID, trial);
    RefreshParameterReferenceDataSets();
    DetermineDataTypeBasedOnNewValue(quint32(args.GetGroupNumber()), ZData::DataType::None);
    ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, false);
    RaiseTrialEvent(TrialRunAdded, trialArgs);
}

void ZDataParameterMeasurement::OnDataParameterRowChanged(Control&, RowArgs&) { RefreshParameterReferenceDataSets(); }

// ---- repository trial handlers ----

void ZDataParameterMeasurement::RaiseTrialEvent(ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event,
                                                ZData::TrialEventArgs& args)
{
    if (event.HasDelegates())
        event.Raise(*static_cast<ZData::ITrialMeasurement*>(this), args);
}

void ZDataParameterMeasurement::OnTrialAdded(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        if (mTrialMap.ContainsTrial(args.mTrialNumber))
            return;
        auto* info = new ZTrialParameterTrialInfo(this, args.mTrialID, args.mTrialNumber);
        mTrialMap.AssignDataInfo(args.mTrialNumber, info);
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialAdded, own);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RaiseTrialEvent(TrialAdded, args);
}

void ZDataParameterMeasurement::OnPreTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (!IsTrialParameter()) {
        RaiseTrialEvent(PreTrialDeleted, args);
        return;
    }
    ZData::ITrialInfo* info = mTrialMap.GetTrialInfo(args.mTrialID);
    if (!info)
        return;
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
    RaiseTrialEvent(PreTrialDeleted, own);
}

void ZDataParameterMeasurement::OnTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        // The trial's row is gone: the information is found by its identifier.
        ZTrialParameterTrialInfo* info = mTrialMap.RemoveTrialInfo(args.mTrialID, args.mKeepRecoverable);
        if (!info)
            return;
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialDeleted, own);
        if (!args.mKeepRecoverable)
            delete info;
        return;
    }
    // The trial's set of runs leaves with it, kept when the trial can come back.
    if (GetDataSet(args.mTrialID))
        DeleteDataSetFromList(args.mTrialID, args.mKeepRecoverable);
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialDeleted, own);
}

void ZDataParameterMeasurement::OnTrialUndeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        ZTrialParameterTrialInfo* info = mTrialMap.RecoverTrialInfo(args.mTrialNumber);
        if (!info && !mTrialMap.ContainsTrial(args.mTrialNumber)) {
            info = new ZTrialParameterTrialInfo(this, args.mTrialID, args.mTrialNumber);
            mTrialMap.AssignDataInfo(args.mTrialNumber, info);
        }
        if (!info)
            info = static_cast<ZTrialParameterTrialInfo*>(mTrialMap.GetTrialInfo(Group::Trial, args.mTrialNumber));
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialUndeleted, own);
        return;
    }
    RecoverDeletedDataSet(args.mTrialID);
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialUndeleted, own);
}

void ZDataParameterMeasurement::OnRunMovedToTrial(ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter())
        return;
    Control* control = Parameters();
    if (!control)
        return;
    RefreshRunParameterTrialDataSet(control->GetTrialID(args.mPreviousTrialNumber), args.mPreviousTrialNumber);
    RefreshRunParameterTrialDataSet(control->GetTrialID(args.mNewTrialNumber), args.mNewTrialNumber);
}

// ---- persistence ----

void ZDataParameterMeasurement::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, qint64(mDataGroup));
    element.setAttribute(kSourceType, int(mDataSourceType));
    DomUtils::WriteBool(element, kAutoDetect, mAutoDetectNumberFormat);
    if (IsTrialParameter())
        mTrialMap.Save(element);
    else
        mRunMap.Save(element);
    ZDataParameterMeasurementSupport::SaveAggregateDataSets(this, element);
}

void ZDataParameterMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    mDataGroup = element.attribute(kDataGroup, QString::number(Group::Run)).toInt();
    const int type = element.attribute(kSourceType).toInt();
    mDataSourceType = type == Kind::TrialParameterMeasurement ? Kind::TrialParameterMeasurement
                                                              : Kind::RunParameterMeasurement;
    SetSaveFlag(true);
    auto* access = static_cast<ZData::IDataParameterReferenceMeasurementAccess*>(this);
    if (IsTrialParameter()) {
        mTrialMap.PopulateFromExistingTrialParameters(access, GetID());
        mTrialMap.Open(element);
    } else {
        mRunMap.PopulateFromExistingRunParameters(access, GetID());
        mRunMap.Open(element);
    }
    bool autoDetect = true;
    if (DomUtils::ReadBool(element, kAutoDetect, autoDetect))
        mAutoDetectNumberFormat = autoDetect;
    else
        mAutoDetectNumberFormat = true;
    if (!mRunReferenceDataSet && !mTrialReferenceDataSet)
        CreateReferenceDataSets();
    Parameter::Attribute::Enum attributes;
    Attributes(GetID(), attributes);
    mUserDefined = (attributes & Parameter::Attribute::UserParameter) != 0;
    if (!mUserDefined)
        if (Control* control = Parameters())
            mLongName = control->GetSystemParameterName(GetID());
    ConnectToEvents();
    mDataTypeIndicator = -2;
    DetermineDataTypeBasedOnNewValue(QVariant(), 0);
    RefreshAllRunParameterTrialDataSets();
    for (QDomElement child = element.firstChildElement(kDataSet); !child.isNull();
         child = child.nextSiblingElement(kDataSet)) {
        auto* set = new ZAggregateDataSet(this);
        set->Open(child);
        mAggregateCounter = std::max(mAggregateCounter, set->GetDataGroupNumber());
        AddDataSetToList(set);
    }
}
