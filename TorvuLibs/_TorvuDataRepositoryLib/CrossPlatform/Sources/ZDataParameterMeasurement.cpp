/*
 * Shows one column of the run or trial table as a measurement whose data sets are the runs or
 * trials themselves. Values stay in the parameter control; this class keeps maps of run and trial
 * informations, reference sets over the whole column and, for a run parameter, one set of runs per
 * trial. Table and repository events arrive at the handlers, which bring those sets up to date and
 * then raise the measurement's own events. The type indicator and the number format are worked out
 * again as values change. Both the main constructor and Open create the reference sets before
 * connecting to events.
 */
#include "Sources/ZDataParameterMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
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

const QString kDataGroup = QStringLiteral("DataGroup");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kAutoDetect = QStringLiteral("AutoDetectNumberFormat");

// The parameter's values are all numbers.
constexpr auto kNumericAttribute = Parameter::Attribute::Numeric;
// A row whose number is not known.
constexpr qint32 kUnknownRow = -1;

Control* Parameters() { return ZData::DataParameterControl(); }

// The parameter's attributes; false for a parameter the manager does not know.
bool Attributes(const ExperimentUID& id, Parameter::Attribute::Enum& attributes)
{
    // Clearing the attributes first means a caller may test their bits without looking at the
    // result, as Open does when there is no control.
    Control* control = Parameters();
    attributes = Parameter::Attribute::None;
    return control && control->GetDataParameterAttributes(id, attributes) == 0;
}

DataError::Enum ParseNumber(const QVariant& value, ZDataValue& number)
{
    bool error = false;
    const double parsed = ZNumberFormatter::StringToNumber(value.toString(), &error);
    // On a failed parse the output is reset, so a caller that ignores the error does not go on
    // with an old number. "2.5" gives 2.5 and NoError; "abc" gives an empty value and
    // InvalidValue.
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
    : ZDataParameterMeasurementOf(parameter, Kind::RunParameterMeasurement, false)
{
    // The reference sets are made before the events are connected, so a handler that refreshes
    // them finds them in place.
    CommonInit(group, true);
    mBaseUnit = ZData::UnitType::Custom;
    mDefaultUnit = ZData::UnitType::Custom;
    PopulateFromKnownParameter();
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
}

ZDataParameterMeasurement::ZDataParameterMeasurement()
    : ZDataParameterMeasurementOf(ZData::NullDataSourceID, Kind::RunParameterMeasurement, false)
{
    // An object made this way has no group yet. Open sets it, makes the reference sets if there
    // are none, and connects the events.
    mDataGroup = Group::None;
}

ZDataParameterMeasurement::~ZDataParameterMeasurement()
{
    // The pointers are cleared after the list, so nothing that runs later in the destruction can
    // follow them to a set.
    ClearDataSetList();
    mRunReferenceDataSet = nullptr;
    mTrialReferenceDataSet = nullptr;
}

void ZDataParameterMeasurement::CommonInit(Group::Enum group, bool createReferenceSets)
{
    Parameter::Attribute::Enum attributes;
    if (Attributes(GetID(), attributes)) {
        if (attributes & Parameter::Attribute::UserParameter)
            mUserDefined = true;
        if (attributes & kNumericAttribute)
            mDataTypeIndicator = 0;
    }
    // Run and trial numbers are counts, so they are shown without decimals: 3, not 3.00.
    if (GetID() == Parameter::TrialNumber || GetID() == Parameter::RunNumber) {
        mNumberFormatter.SetNumericOutputFormatMode(FixedDecimals);
        mNumberFormatter.SetFixedPrecision(0);
    }
    // The group becomes Run for a trial parameter as well; here it is the source type that sets
    // the two apart.
    mDataGroup = Group::Run;
    if (group == Group::Trial)
        mDataSourceType = Kind::TrialParameterMeasurement;
    if (createReferenceSets)
        CreateReferenceDataSets(ReferenceCacheType(), true);
}

// ---- data source ----

ZData::DataType::Enum ZDataParameterMeasurement::GetDataType() const
{
    // An indicator other than 0 means text, including -2 (not yet determined) and -1 (row not
    // known). The two named parameters are text whatever the indicator says.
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
    // A format set by hand ends the automatic one; otherwise the next changed value could replace
    // its precision through UpdateFixedPrecision.
    mAutoDetectNumberFormat = false;
    ZDataMeasurementInterfaceOf::SetNumberFormatter(formatter);
}

// ---- measurement ----

ExperimentUID ZDataParameterMeasurement::GetLatestDataSetID(DataGroup group) const
{
    // The order of the tests matters. The control-parameter group means the reference set, even
    // for a trial parameter. For a run parameter the trial group goes to the base class, since the
    // trials' sets of runs are ordinary data sets and not entries of the run map.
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
    // A trial without an information is not an end: the search goes on through the run map and
    // then the base class.
    if (group == Group::Trial)
        if (ZData::ITrialInfo* trial = GetTrialDataInfo(number))
            return trial;
    if (ZData::IDataInfo* run = mRunMap.GetDataInfo(group, number))
        return run;
    return ZDataMeasurement::GetDataInfo(group, number);
}

ZData::IDataInfo* ZDataParameterMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    // The reference sets are not runs or trials, so the maps are not asked for them.
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID)
        return ZDataMeasurement::GetDataInfo(id);
    ZData::IDataInfo* info = IsTrialParameter() ? mTrialMap.GetTrialInfo(id) : mRunMap.GetDataInfo(id);
    return info ? info : ZDataMeasurement::GetDataInfo(id);
}

// Read by the tests; the core never asks.
void ZDataParameterMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const
{
    sets.clear();
    Control* control = Parameters();
    // The trial bit is tested first and wins when both bits are set. With neither, the list stays
    // empty.
    if (filter & DataSetFilter::TrialSets) {
        if (!control)
            return;
        for (unsigned int trial : control->GetListOfTrialNumbers()) {
            if (IsTrialParameter()) {
                if (ZData::ITrialInfo* info = mTrialMap.GetTrialInfo(Group::Trial, trial))
                    sets.append(info);
            } else if (ZDataSet* set = GetDataSet(control->GetTrialID(trial))) {
                // For a run parameter a trial is represented by its set of runs, stored under the
                // trial's identifier. Trials without such a set are left out.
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

// Read by the tests; the core never asks.
void ZDataParameterMeasurement::GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    Control* control = Parameters();
    if (filter & DataSetFilter::TrialSets) {
        if (!control)
            return;
        for (unsigned int trial : control->GetListOfTrialNumbers()) {
            const ExperimentUID id = control->GetTrialID(trial);
            // A trial parameter lists the identifier of each trial the control knows, without
            // asking the trial map. A run parameter lists the trials that have a set of runs.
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
        // Counts the trials that have a set of runs, by the same test as GetDataSetList, so the
        // count and the list agree.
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
    // The control answers 0 for an identifier it does not know. A trial parameter asks for the
    // trial first and falls back on a stored set. A run parameter looks for a stored set first,
    // because a trial's identifier finds its set of runs there, and then reads the run's value
    // through a run adapter.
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
    // A run already in the map gets neither a second information nor a second event; the base
    // class has been told of the start either way.
    if (mRunMap.ContainsRun(number))
        return;
    auto* info = new ZRunParameterDataInfo(this, id, number);
    mRunMap.AssignDataInfo(number, info);
    auto args = std::make_unique<ZData::ZDataSetAddedEventArgs>(id, group, number, info);
    // While events are suspended the queue takes over the arguments, and the refreshes below are
    // skipped. NotifyPendingActionExecuted does them when the event is delivered.
    if (IsEventFiringSuspended()) {
        AddPendingItemToList(ZPendingActionItem::DataSetAdded, args.release());
        return;
    }
    ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl();
    Control* control = Parameters();
    // Trial 0 stands for none; it is what remains when there is no trial control.
    const unsigned int trial = trials ? trials->GetCurrentTrial() : 0;
    const ExperimentUID trialID = control ? control->GetTrialID(trial) : ZData::NullSetID;
    RaiseDataSetAddedEvent(*args);
    RefreshParameterReferenceDataSets();
    RefreshRunParameterTrialDataSet(trialID, trial);
}

void ZDataParameterMeasurement::NotifyPendingActionExecuted(int kind)
{
    // The comparison relies on the order of the enumeration: a kind placed after DataSetRecovered
    // is ignored here.
    if (kind > ZPendingActionItem::DataSetRecovered)
        return;
    RefreshParameterReferenceDataSets();
    if (kind != ZPendingActionItem::DataSetAdded)
        return;
    // Makes up for what StartCollectingData left out while events were suspended. The trial used
    // is the one current at delivery.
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
    // With keep, the information stays with the map so that RecoverDataSet can bring it back. Null
    // means the run was not there, so a second deletion raises no event.
    ZRunParameterDataInfo* info = mRunMap.RemoveDataInfo(id, keep);
    if (!info)
        return;
    auto args = std::make_unique<ZData::ZDataSetDeletedEventArgs>(id, info, keep);
    // A queued removal without keep owns the information until it is delivered.
    if (IsEventFiringSuspended()) {
        AddPendingItemToList(ZPendingActionItem::DataSetRemoved, args.release());
        return;
    }
    // The arguments point to the information, so it may be deleted only after the listeners have
    // returned.
    RaiseDataSetRemovedEvent(*args);
    if (!keep)
        delete info;
}

void ZDataParameterMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    Control* control = Parameters();
    const unsigned int run = control ? control->GetCorrespondingRunNumber(id) : 0;
    // Run 0 means the identifier is unknown. A run already in the map is left alone, so repeated
    // calls do not announce it twice.
    if (run == 0 || mRunMap.ContainsRun(run))
        return;
    ZRunParameterDataInfo* info = mRunMap.RecoverDataInfo(run);
    // Nothing was kept for this run, for instance because it was deleted without keep, so a new
    // information takes its place.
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
    // An identifier without a stored set, such as that of a single run, has nothing to refresh.
    if (ZDataSet* set = GetDataSet(id))
        ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSet(this, set);
}

// ---- ZData::IDataParameterReferenceMeasurementAccess ----

DataError::Enum ZDataParameterMeasurement::GetValueForRun(quint32 run, ZDataValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(run, result);
    // A failed read leaves the caller's value untouched, whereas text that is not a number resets
    // it in ParseNumber and gives InvalidValue.
    if (result != 0)
        return DataError::NoDataConnection;
    return ParseNumber(stored, value);
}

DataError::Enum ZDataParameterMeasurement::GetValueForRun(quint32 run, ZStringValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(run, result);
    if (result != 0)
        return DataError::NoDataConnection;
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

DataError::Enum ZDataParameterMeasurement::GetValueForTrial(quint32 trial, ZDataValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfTrial(trial, result);
    if (result != 0)
        return DataError::NoDataConnection;
    // A trial with no entry is reported as missing data rather than as an invalid number. The text
    // overload makes no such distinction: it returns an empty string and NoError.
    if (stored.isNull()) {
        value = ZDataValue();
        return DataError::NoDataConnection;
    }
    return ParseNumber(stored, value);
}

DataError::Enum ZDataParameterMeasurement::GetValueForTrial(quint32 trial, ZStringValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfTrial(trial, result);
    if (result != 0)
        return DataError::NoDataConnection;
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

// ---- data type and precision ----

void ZDataParameterMeasurement::RaiseDataTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType)
{
    if (!DataTypeChanged.HasDelegates())
        return;
    ZData::ZDataTypeChangedEventArgs args(oldType, newType);
    DataTypeChanged.Raise(*this, args);
}

// The indicator is 0 for a numeric column, -2 before the first scan, and otherwise the row known
// to hold text, or -1 when that row's number is unknown. While a text row is known, a number
// entered in another row cannot make the column numeric, so the scan of the whole column is left
// for a change in that row.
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
        // One text value is enough to turn the column to text. If row 4 receives "abc", the
        // indicator becomes 4 and the numeric attribute is cleared; "12" would have changed
        // nothing.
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
    // The known text row now holds a number, but another row may still hold text. If row 4 gets
    // "7" while row 9 reads "abc", the column stays text and the indicator moves to the row left
    // in textRow, with no type event.
    unsigned int textRow = number;
    if (manager->DetermineIfDataParameterIsNumeric(GetID(), textRow)) {
        mDataTypeIndicator = 0;
        manager->SetDataParameterAttribute(GetID(), kNumericAttribute);
        RaiseDataTypeChanged(ZData::DataType::Text, ZData::DataType::Numeric);
    } else {
        mDataTypeIndicator = qint32(textRow);
    }
}

// Scans the whole column whatever the indicator says, for cases where no single new value decides
// the type. The event is raised even if the type comes out the same, with None as the old type.
// Without a manager nothing changes, so an indicator of -2 stays and the column counts as text.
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
    // While the column was already numeric, a value with more decimals can raise the precision
    // without a scan. At precision 2, a value with 3 decimals gives 3 at once. One with 1 decimal
    // may have replaced the longest value, so the manager must look for the new maximum: it stays
    // 2 if another row still has two decimals.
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
    // Kept from before the call below, which may change the indicator. If the column was text
    // until now, the precision has to come from a full scan.
    const qint32 previous = mDataTypeIndicator;
    // Group number 0 becomes -1 stored as unsigned, 4294967295. Converted back to signed when it
    // reaches the indicator, it is -1 again, the unknown row.
    const quint32 number = args.GetGroupNumber() != 0 ? quint32(args.GetGroupNumber()) : quint32(kUnknownRow);
    DetermineDataTypeBasedOnNewValue(args.GetNewValue(), number);
    // Must follow the type check above, because GetDataType reads the indicator that check may
    // have changed.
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
    // A changed run value also shows in the set of runs of the trial it belongs to; a run without
    // a trial gives 0 and needs no refresh.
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
    // The deleted row was the one known to hold text. Passing "0" stands for a number in its
    // place, which leads to the scan and may turn the column numeric. If the known text is in
    // another row, the deletion cannot change the type and nothing is scanned.
    if (mDataTypeIndicator == qint32(run))
        DetermineDataTypeBasedOnNewValue(QVariant(QStringLiteral("0")), run);
    else if (mDataTypeIndicator == 0)
        DetermineDataTypeBasedOnNewValue(run, ZData::DataType::None);
    // Raised last, so that listeners find the sets and the data type already up to date.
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
    // The restored row may bring text back into a numeric column, or add a number to a text one,
    // so the whole column is scanned again.
    DetermineDataTypeBasedOnNewValue(quint32(args.GetGroupNumber()), ZData::DataType::None);
    ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, false);
    RaiseTrialEvent(TrialRunAdded, trialArgs);
}

// ---- repository trial handlers ----

void ZDataParameterMeasurement::OnTrialAdded(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        AddTrialInfo(args);
        return;
    }
    // The new trial's set of runs is refreshed before the event, so listeners can already ask for
    // it.
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RaiseTrialEvent(TrialAdded, args);
}

void ZDataParameterMeasurement::OnTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        RemoveTrialInfo(args);
        return;
    }
    // The trial's set of runs leaves with it, kept when the trial can come back.
    if (GetDataSet(args.mTrialID))
        DeleteDataSetFromList(args.mTrialID, args.mKeepRecoverable);
    // New arguments are raised with a null third value instead of passing on the repository's own;
    // the identifier, number and keep flag are carried over.
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialDeleted, own);
}

void ZDataParameterMeasurement::OnTrialUndeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter()) {
        RecoverTrialInfo(args);
        return;
    }
    // The set put aside by OnTrialDeleted returns to the list first and is then refreshed, so that
    // it matches the trial's present runs before the event goes out.
    RecoverDeletedDataSet(args.mTrialID);
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialUndeleted, own);
}

// ---- persistence ----

void ZDataParameterMeasurement::Save(QDomElement& element)
{
    // Open reads these same attributes back, so a changed name or meaning has to be changed in
    // both methods.
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, qint64(mDataGroup));
    element.setAttribute(kSourceType, int(mDataSourceType));
    DomUtils::WriteBool(element, kAutoDetect, mAutoDetectNumberFormat);
    SaveRunsTrialsAndAggregates(element);
}

void ZDataParameterMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // A missing group is read as Run, and any source type other than that of a trial parameter as
    // a run parameter.
    mDataGroup = element.attribute(kDataGroup, QString::number(Group::Run)).toInt();
    const int type = element.attribute(kSourceType).toInt();
    mDataSourceType = type == Kind::TrialParameterMeasurement ? Kind::TrialParameterMeasurement
                                                              : Kind::RunParameterMeasurement;
    SetSaveFlag(true);
    OpenRunsAndTrials(element);
    bool autoDetect = true;
    if (DomUtils::ReadBool(element, kAutoDetect, autoDetect))
        mAutoDetectNumberFormat = autoDetect;
    else
        mAutoDetectNumberFormat = true;
    // By now the runs and trials have been opened; new reference sets are made only if neither
    // exists.
    if (!mRunReferenceDataSet && !mTrialReferenceDataSet)
        CreateReferenceDataSets(ReferenceCacheType(), true);
    Parameter::Attribute::Enum attributes;
    Attributes(GetID(), attributes);
    mUserDefined = (attributes & Parameter::Attribute::UserParameter) != 0;
    // A system parameter takes its name from the control, whatever name the element held. User
    // parameters keep theirs.
    if (!mUserDefined)
        if (Control* control = Parameters())
            mLongName = control->GetSystemParameterName(GetID());
    ConnectToEvents();
    // The value -2 forces the branch that scans the whole column, so the null value passed next is
    // never examined as a number.
    mDataTypeIndicator = -2;
    DetermineDataTypeBasedOnNewValue(QVariant(), 0);
    // This relies on the runs and trials opened above. The aggregates come last, once each trial's
    // set of runs has been refreshed.
    RefreshAllRunParameterTrialDataSets();
    OpenAggregateDataSets(element);
}
