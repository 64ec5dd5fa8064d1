/*
 * Finds, fills, announces and saves the informations of a data-parameter measurement, in one map
 * keyed by run number and one keyed by trial number. Both work alike: the parameter manager is
 * asked in each call which runs or trials exist and which number belongs to an ID, and the number
 * is then looked up among the active informations. Removed informations kept for recovery are
 * therefore not found, listed or saved. Populating has to come before opening, because opening
 * only puts saved symbols on informations that are already active.
 */
#include "Sources/ZDataParameterMeasurementRunToDataInfoMap.h"

#include "Parameters/IDataParameterControl.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Symbols/ZDataSymbol.h"

#include <QDomDocument>
#include <QVariant>

using Support = ZDataParameterMeasurementSupport;

using Group = ZData::DataParameter::DataGroup;

namespace {

// A run row the manager keeps apart from the runs the user sees.
constexpr quint32 kHiddenRunNumber = 4294967294u;

// Element and attribute names of the saved symbols. Saving and opening share them, so a changed
// name leaves symbols already saved under the old one unread.
const QString kDataSetAttributes = QStringLiteral("DataSetAttributes");
const QString kDataSetID = QStringLiteral("DataSetID");
const QString kTrialAttributes = QStringLiteral("TrialAttributes");
const QString kTrialID = QStringLiteral("TrialID");
const QString kDataSymbol = QStringLiteral("DataSymbol");

// Fetched anew for each use; the callers test it for null before using it.
ZData::IDataParameterControl* Control() { return ZData::DataParameterControl(); }

// Sends the event through the measurement that holds the information, with that measurement as the
// sender. A null information or one without a measurement ends it quietly.
void RaiseSingletonValueChanged(ZData::IDataInfo* info, const ExperimentUID& id, Group::Enum group, quint32 number,
                                ZData::ITrialInfo* trial)
{
    ZData::IDataMeasurement* measurement = info ? info->GetContainingMeasurement() : nullptr;
    if (!measurement || !measurement->DataSetSingletonValueChangedEvent.HasDelegates())
        return;
    ZData::ZDataSetSingletonValueChangedEventArgs args(id, group, number, info, trial);
    measurement->DataSetSingletonValueChangedEvent.Raise(*measurement, args);
}

template <class Info>
void SaveSymbols(const QMap<quint32, Info*>& active, QDomElement& element, const QString& tag, const QString& key)
{
    // Runs in ascending number, since QMap is sorted by key. The element carries the set ID, not
    // the number; opening goes back from the ID to the number through the manager.
    for (Info* info : active) {
        QDomElement child = element.ownerDocument().createElement(tag);
        child.setAttribute(key, QUuid(info->GetSetID()).toString());
        QDomElement symbol = element.ownerDocument().createElement(kDataSymbol);
        info->GetDataSetSymbol()->Save(symbol);
        child.appendChild(symbol);
        element.appendChild(child);
    }
}

// The saved symbol under an element, when it has one.
bool OpenSymbol(const QDomElement& element, ZDataSymbol& symbol)
{
    // On false the caller's symbol is untouched, and both Open methods then leave the information
    // with the symbol it has.
    QDomElement child = element.firstChildElement(kDataSymbol);
    if (child.isNull())
        return false;
    symbol.Open(child);
    return true;
}

} // namespace

// ---- runs ----

quint32 ZDataParameterMeasurementRunToDataInfoMap::GetLatestContainedRunNumber() const
{
    ZData::IDataParameterControl* control = Control();
    quint32 latest = 0;
    if (!control)
        return latest;
    // Goes through the manager's runs rather than the map, so an information whose run the manager
    // no longer lists cannot be the latest. Latest means the highest number: with runs 3, 5 and 7
    // listed and only 3 and 5 in the map, the result is 5.
    for (unsigned int run : control->GetListOfRunParameterIDs())
        if (run != kHiddenRunNumber && run > latest && mActive.contains(run))
            latest = run;
    return latest;
}

// The group is not looked at: the answer is the latest run's ID for any group, whereas
// GetLatestData gives null for a group other than Run.
ExperimentUID ZDataParameterMeasurementRunToDataInfoMap::GetLatestDataSetID(Group::Enum) const
{
    const quint32 latest = GetLatestContainedRunNumber();
    ZData::IDataParameterControl* control = Control();
    return latest != 0 && control ? control->GetUniqueRunGroupID(latest) : ZData::NullSetID;
}

ZData::IDataRead* ZDataParameterMeasurementRunToDataInfoMap::GetData(const ExperimentUID& id) const
{
    ZData::IDataParameterControl* control = Control();
    ZRunParameterDataInfo* info = control ? Find(control->GetCorrespondingRunNumber(id)) : nullptr;
    return info ? info->GetDataRead() : nullptr;
}

ZData::IDataRead* ZDataParameterMeasurementRunToDataInfoMap::GetLatestData(Group::Enum group) const
{
    if (group != Group::Run)
        return nullptr;
    ZRunParameterDataInfo* info = Find(GetLatestContainedRunNumber());
    return info ? info->GetDataRead() : nullptr;
}

ZData::IDataInfo* ZDataParameterMeasurementRunToDataInfoMap::GetDataInfo(Group::Enum group, quint32 run) const
{
    // Run and trial numbers are both plain integers, so the group has to be checked; otherwise
    // trial 3 would be answered with run 3.
    return group == Group::Run ? Find(run) : nullptr;
}

ZData::IDataInfo* ZDataParameterMeasurementRunToDataInfoMap::GetDataInfo(const ExperimentUID& id) const
{
    ZData::IDataParameterControl* control = Control();
    return control ? Find(control->GetCorrespondingRunNumber(id)) : nullptr;
}

void ZDataParameterMeasurementRunToDataInfoMap::GetDataSetList(QList<ZData::IDataInfo*>& sets) const
{
    for (ZRunParameterDataInfo* info : mActive)
        sets.append(info);
}

void ZDataParameterMeasurementRunToDataInfoMap::GetDataSetIDList(QList<ExperimentUID>& ids) const
{
    for (ZRunParameterDataInfo* info : mActive)
        ids.append(info->GetSetID());
}

void ZDataParameterMeasurementRunToDataInfoMap::PopulateFromExistingRunParameters(
    ZData::IDataParameterReferenceMeasurementAccess* access, const ExperimentUID& parameter)
{
    ZData::IDataParameterControl* control = Control();
    if (!control)
        return;
    for (unsigned int run : control->GetListOfRunParameterIDs()) {
        // Runs already active are passed over, so a second call only adds what is missing. Assign
        // would replace the stored pointer without deleting the information behind it.
        if (run == kHiddenRunNumber || mActive.contains(run))
            continue;
        QVariant value;
        bool has = Support::HasParameterValue(control->GetRunParameterValue(value, run, parameter), value);
        // The run's own value comes first, the value of its trial second: run 4 without a value,
        // in trial 2 that has one, still gets an information under key 4.
        if (!has) {
            const int result = control->GetTrialParameterValue(
                value, control->GetCorrespondingTrialNumberForRunNumber(run), parameter);
            has = Support::HasParameterValue(result, value);
        }
        if (has)
            Assign(run, new ZRunParameterDataInfo(access, control->GetUniqueRunGroupID(run), run));
    }
}

void ZDataParameterMeasurementRunToDataInfoMap::NotifyDataSetSingletonValueChanged(Group::Enum group,
                                                                                   quint32 number) const
{
    // A run number is already the key of this map, so this case needs no manager.
    if (group == Group::Run) {
        if (ZRunParameterDataInfo* info = Find(number))
            RaiseSingletonValueChanged(info, info->GetSetID(), Group::Run, number, nullptr);
        return;
    }
    ZData::IDataParameterControl* control = Control();
    if (group != Group::Trial || !control)
        return;
    // A trial's value shows in its runs, so the change is sent once per run in the map, with the
    // run's own group and number. If trial 2 has runs 4 and 5 and only 5 is held, one event goes
    // out, for run 5.
    for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(number))
        if (ZRunParameterDataInfo* info = Find(run))
            RaiseSingletonValueChanged(info, info->GetSetID(), Group::Run, run, nullptr);
}

void ZDataParameterMeasurementRunToDataInfoMap::Save(QDomElement& element)
{
    SaveSymbols(mActive, element, kDataSetAttributes, kDataSetID);
}

void ZDataParameterMeasurementRunToDataInfoMap::Open(QDomElement& element)
{
    // An entry whose ID leads to no active information is skipped, and so is one without a symbol;
    // the entries after it are still read.
    for (QDomElement child = element.firstChildElement(kDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(kDataSetAttributes)) {
        ZData::IDataInfo* info = GetDataInfo(ExperimentUID(QUuid(child.attribute(kDataSetID))));
        ZDataSymbol symbol;
        if (info && OpenSymbol(child, symbol))
            info->SetDataSetSymbol(symbol);
    }
}

// ---- trials ----

quint32 ZDataParameterMeasurementTrialNumberToInfoMap::GetLatestContainedTrialNumber() const
{
    ZData::IDataParameterControl* control = Control();
    quint32 latest = 0;
    if (!control)
        return latest;
    // Works like the run map's search, but no trial number is left out as reserved.
    for (unsigned int trial : control->GetListOfTrialNumbers())
        if (trial > latest && mActive.contains(trial))
            latest = trial;
    return latest;
}

ExperimentUID ZDataParameterMeasurementTrialNumberToInfoMap::GetLatestTrialID() const
{
    const quint32 latest = GetLatestContainedTrialNumber();
    ZData::IDataParameterControl* control = Control();
    return latest != 0 && control ? control->GetTrialID(latest) : ZData::NullSetID;
}

ZData::IDataRead* ZDataParameterMeasurementTrialNumberToInfoMap::GetData(const ExperimentUID& id) const
{
    ZData::IDataParameterControl* control = Control();
    ZTrialParameterTrialInfo* info = control ? Find(control->GetCorrespondingTrialNumber(id)) : nullptr;
    return info ? info->GetDataRead() : nullptr;
}

ZData::IDataRead* ZDataParameterMeasurementTrialNumberToInfoMap::GetLatestData(Group::Enum group) const
{
    if (group != Group::Trial)
        return nullptr;
    ZTrialParameterTrialInfo* info = Find(GetLatestContainedTrialNumber());
    return info ? info->GetDataRead() : nullptr;
}

ZData::ITrialInfo* ZDataParameterMeasurementTrialNumberToInfoMap::GetTrialInfo(Group::Enum group,
                                                                              quint32 trial) const
{
    return group == Group::Trial ? Find(trial) : nullptr;
}

ZData::ITrialInfo* ZDataParameterMeasurementTrialNumberToInfoMap::GetTrialInfo(const ExperimentUID& id) const
{
    ZData::IDataParameterControl* control = Control();
    return control ? Find(control->GetCorrespondingTrialNumber(id)) : nullptr;
}

void ZDataParameterMeasurementTrialNumberToInfoMap::GetTrialList(QList<ZData::ITrialInfo*>& trials) const
{
    for (ZTrialParameterTrialInfo* info : mActive)
        trials.append(info);
}

void ZDataParameterMeasurementTrialNumberToInfoMap::GetDataSetList(QList<ZData::IDataInfo*>& sets) const
{
    for (ZTrialParameterTrialInfo* info : mActive)
        sets.append(info);
}

void ZDataParameterMeasurementTrialNumberToInfoMap::GetDataSetIDList(QList<ExperimentUID>& ids) const
{
    for (ZTrialParameterTrialInfo* info : mActive)
        ids.append(info->GetSetID());
}

void ZDataParameterMeasurementTrialNumberToInfoMap::PopulateFromExistingTrialParameters(
    ZData::IDataParameterReferenceMeasurementAccess* access, const ExperimentUID& parameter)
{
    ZData::IDataParameterControl* control = Control();
    if (!control)
        return;
    for (unsigned int trial : control->GetListOfTrialNumbers()) {
        QVariant value;
        // Only the trial's own value counts; there is no second place to look, as a run has in its
        // trial. Testing the map first also keeps Assign from replacing an information that is in
        // use.
        if (!mActive.contains(trial)
            && Support::HasParameterValue(control->GetTrialParameterValue(value, trial, parameter), value))
            Assign(trial, new ZTrialParameterTrialInfo(access, control->GetTrialID(trial), trial));
    }
}

void ZDataParameterMeasurementTrialNumberToInfoMap::NotifyDataSetSingletonValueChanged(Group::Enum group,
                                                                                       quint32 trial) const
{
    if (group != Group::Trial)
        return;
    // One event for the trial itself. The information is passed twice, as the data information and
    // as the trial, where the run map passes null for the trial.
    if (ZTrialParameterTrialInfo* info = Find(trial))
        RaiseSingletonValueChanged(info, info->GetSetID(), Group::Trial, trial, info);
}

void ZDataParameterMeasurementTrialNumberToInfoMap::Save(QDomElement& element)
{
    SaveSymbols(mActive, element, kTrialAttributes, kTrialID);
}

void ZDataParameterMeasurementTrialNumberToInfoMap::Open(QDomElement& element)
{
    // Without a manager the saved IDs cannot be turned into trial numbers, so no symbol is read.
    ZData::IDataParameterControl* control = Control();
    if (!control)
        return;
    for (QDomElement child = element.firstChildElement(kTrialAttributes); !child.isNull();
         child = child.nextSiblingElement(kTrialAttributes)) {
        ZTrialParameterTrialInfo* info =
            Find(control->GetCorrespondingTrialNumber(ExperimentUID(QUuid(child.attribute(kTrialID)))));
        ZDataSymbol symbol;
        if (info && OpenSymbol(child, symbol))
            info->SetDataSetSymbol(symbol);
    }
}
