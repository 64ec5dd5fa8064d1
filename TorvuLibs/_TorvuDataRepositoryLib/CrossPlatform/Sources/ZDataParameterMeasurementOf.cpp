/*
 * Common base code of data parameters: it turns the rows of the parameter manager into runs,
 * trials, reference series and aggregates of a measurement. IsTrialParameter picks between two
 * modes that run through the whole class: a run parameter works on mRunMap, a trial parameter on
 * mTrialMap. Once ConnectToEvents has subscribed, events of the manager and the repository arrive
 * in the handlers, which refresh the series and pass trial events on to this measurement's own
 * listeners. Values are not stored here but read from the manager on request. When a document is
 * opened, the runs and trials come from the manager first and then from the XML element, while
 * aggregates come from the XML element.
 */
#include "Sources/ZDataParameterMeasurementOf.h"

#include "Calculations/ZCalculationMeasurement.h"
#include "DataSets/ZAggregateDataSet.h"
#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Strings/QStringHelper.h"

#include <QDomElement>

#include <algorithm>

namespace Parameter = ZData::DataParameter;
using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;
using Support = ZDataParameterMeasurementSupport;

namespace {

// Tag of the child elements that OpenAggregateDataSets reads as aggregates; it passes over
// children with other tags.
const QString kDataSet = QStringLiteral("DataSet");

// Can be null when there is no manager, so callers test the pointer before they use it.
ZData::IDataParameterControl* Parameters() { return ZData::DataParameterControl(); }

} // namespace

// ---- construction ----

template <class Base>
ZDataParameterMeasurementOf<Base>::ZDataParameterMeasurementOf(const ExperimentUID& id, Kind::Enum type,
                                                               bool everyRowRefreshes)
    : Base(id), mDataSourceType(type), mEveryRowRefreshes(everyRowRefreshes)
{
}

// The delegates are bound to this object's address. They must be gone before the object is, or the
// next event would call into freed memory. If ConnectToEvents never ran, this does nothing.
template <class Base>
ZDataParameterMeasurementOf<Base>::~ZDataParameterMeasurementOf()
{
    DisconnectFromEvents();
}

template <class Base>
bool ZDataParameterMeasurementOf<Base>::IsTrialParameter() const
{
    // Both the plain measurement and the calculation count as trial parameters; any other source
    // type is treated as a run parameter.
    return mDataSourceType == Kind::TrialParameterMeasurement || mDataSourceType == Kind::TrialParameterCalculation;
}

// Builds the series over the runs for both modes and the series over the trials for a trial
// parameter only. A set that cannot be created is skipped, so either pointer may be null
// afterwards.
template <class Base>
void ZDataParameterMeasurementOf<Base>::CreateReferenceDataSets(ZData::DataParameterCacheType::Enum cacheType,
                                                                bool namedRunSet)
{
    // The flag selects the series: true for the one over runs, false for the one over trials
    // below.
    mRunReferenceDataSet = Support::CreateDataParameterReferenceDataSet(this, true, cacheType);
    if (mRunReferenceDataSet) {
        // Without namedRunSet the set keeps the name it was created with.
        if (namedRunSet)
            mRunReferenceDataSet->SetName(QStringHelper::mRunParamReferenceDataSetName);
        this->AddDataSetToList(mRunReferenceDataSet);
    }
    if (!IsTrialParameter())
        return;
    mTrialReferenceDataSet = Support::CreateDataParameterReferenceDataSet(this, false, cacheType);
    if (mTrialReferenceDataSet) {
        mTrialReferenceDataSet->SetName(QStringHelper::mTrialParamReferenceDataSetName);
        this->AddDataSetToList(mTrialReferenceDataSet);
    }
}

// Fills the run or trial map from rows that already exist, for a measurement created after its
// parameter has received values.
template <class Base>
void ZDataParameterMeasurementOf<Base>::PopulateFromKnownParameter()
{
    ZData::IDataParameterControl* control = Parameters();
    Parameter::Attribute::Enum attributes = Parameter::Attribute::None;
    // The attributes themselves are not used. The query only tells whether the manager knows this
    // parameter: a result other than 0 means it does not, and the maps stay as they are.
    if (!control || control->GetDataParameterAttributes(this->GetID(), attributes) != 0)
        return;
    if (IsTrialParameter())
        mTrialMap.PopulateFromExistingTrialParameters(this, this->GetID());
    else
        mRunMap.PopulateFromExistingRunParameters(this, this->GetID());
}

// ---- events ----

template <class Base>
void ZDataParameterMeasurementOf<Base>::ConnectToEvents()
{
    // A second subscription would deliver each event twice, so repeated calls have no effect.
    if (mConnected)
        return;
    mConnected = true;
    ConnectEvents(true);
}

template <class Base>
void ZDataParameterMeasurementOf<Base>::DisconnectFromEvents()
{
    // Mirrors the guard in ConnectToEvents, so that an explicit disconnect followed by the
    // destructor unsubscribes once.
    if (!mConnected)
        return;
    mConnected = false;
    ConnectEvents(false);
}

// Subscribes and unsubscribes with the same code, so the two lists cannot drift apart. The
// branches depend on the source type and on mEveryRowRefreshes; these must have the same values at
// disconnect as at connect, or some delegates would stay behind. A new event belongs here and
// nowhere else.
template <class Base>
void ZDataParameterMeasurementOf<Base>::ConnectEvents(bool subscribe)
{
    using Self = ZDataParameterMeasurementOf<Base>;
    using ValueDelegate = ZTwoArgDelegate<Self, Self, Control&, ValueArgs&>;
    using RowDelegate = ZTwoArgDelegate<Self, Self, Control&, RowArgs&>;
    using TrialDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository&, ZData::TrialEventArgs&>;
    using MovedDelegate = ZTwoArgDelegate<Self, Self, ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs&>;
    if (Control* control = ZData::RunParameterControl()) {
        // A trial parameter listens to run values as well as to trial values; both reach the same
        // handler.
        ConnectEvent(subscribe, control->RunParameterValueChanged,
                     ValueDelegate(this, &Self::OnDataParameterValueChanged));
        // Deleted and recovered rows change the series over runs. A run parameter with
        // mEveryRowRefreshes therefore has two handlers on these events: this refresh, subscribed
        // first, and its own row handler from the branch below.
        if (IsTrialParameter() || mEveryRowRefreshes) {
            ConnectEvent(subscribe, control->RunParameterSetDeleted,
                         RowDelegate(this, &Self::OnDataParameterRowChanged));
            ConnectEvent(subscribe, control->RunParameterSetRecovered,
                         RowDelegate(this, &Self::OnDataParameterRowChanged));
        }
        if (IsTrialParameter()) {
            ConnectEvent(subscribe, control->TrialParameterValueChanged,
                         ValueDelegate(this, &Self::OnDataParameterValueChanged));
        } else {
            ConnectEvent(subscribe, control->RunParameterSetDeleted, RowDelegate(this, &Self::OnRunParameterRowDeleted));
            ConnectEvent(subscribe, control->RunParameterSetRecovered,
                         RowDelegate(this, &Self::OnRunParameterRowRestored));
        }
    }
    // Trial events come from the repository and are connected in both modes, even when there is no
    // parameter manager.
    if (ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl()) {
        ConnectEvent(subscribe, trials->TrialAdded, TrialDelegate(this, &Self::OnTrialAdded));
        ConnectEvent(subscribe, trials->PreTrialDeleted, TrialDelegate(this, &Self::OnPreTrialDeleted));
        ConnectEvent(subscribe, trials->TrialDeleted, TrialDelegate(this, &Self::OnTrialDeleted));
        ConnectEvent(subscribe, trials->TrialUndeleted, TrialDelegate(this, &Self::OnTrialUndeleted));
        ConnectEvent(subscribe, trials->RunMovedToTrial, MovedDelegate(this, &Self::OnRunMovedToTrial));
    }
}

// ---- the series ----

template <class Base>
void ZDataParameterMeasurementOf<Base>::RefreshAllRunParameterTrialDataSets()
{
    // Goes through the manager's trial numbers and creates or refreshes one set of runs for each
    // of them.
    Control* control = Parameters();
    if (!control)
        return;
    for (unsigned int trial : control->GetListOfTrialNumbers())
        RefreshRunParameterTrialDataSet(control->GetTrialID(trial), trial);
}

// The set is filed under the trial's identifier. An existing set is refreshed in place, so
// pointers to it stay valid; otherwise a new one is created and added to the list.
template <class Base>
void ZDataParameterMeasurementOf<Base>::RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial)
{
    if (ZDataSet* set = this->GetDataSet(trialID)) {
        Support::RefreshRunParameterTrialDataSet(this, set, trial);
        return;
    }
    // A row without a trial has no set of runs.
    if (trialID == ZData::NullSetID)
        return;
    // ReferenceCacheType is virtual, so the derived class decides how the new set caches its
    // values.
    if (ZDataSet* set = Support::CreateRunParameterTrialDataSet(this, trialID, trial, ReferenceCacheType()))
        this->AddDataSetToList(set);
}

template <class Base>
void ZDataParameterMeasurementOf<Base>::RefreshParameterReferenceDataSets()
{
    Support::RefreshDataParameterReferenceDataSets(this, mRunReferenceDataSet, mTrialReferenceDataSet);
}

// ---- measurement ----

template <class Base>
ZData::IDataRead* ZDataParameterMeasurementOf<Base>::GetData(const ExperimentUID& id) const
{
    // The map of the current mode is asked first. An identifier it does not know, such as that of
    // a set that is no run or trial, is left to the base class.
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetData(id) : mRunMap.GetData(id);
    return read ? read : Base::GetData(id);
}

template <class Base>
ZData::IDataRead* ZDataParameterMeasurementOf<Base>::GetLatestData(DataGroup group) const
{
    // Same order as in GetData: the map of the current mode first, then the base class.
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetLatestData(group) : mRunMap.GetLatestData(group);
    return read ? read : Base::GetLatestData(group);
}

// ---- ZData::ITrialMeasurement ----

// Part of the parameter measurement's interface; nothing asks it today.
template <class Base>
ZData::IDataMeasurement* ZDataParameterMeasurementOf<Base>::GetCorrespondingDataMeasurement() const
{
    return const_cast<ZDataParameterMeasurementOf*>(this);
}

template <class Base>
ZData::ITrialInfo* ZDataParameterMeasurementOf<Base>::GetTrialInfo(const ExperimentUID& trialID) const
{
    // Asks the trial map in both modes, although the populating methods here fill it only for a
    // trial parameter.
    return mTrialMap.GetTrialInfo(trialID);
}

template <class Base>
void ZDataParameterMeasurementOf<Base>::GetTrialList(QList<ZData::ITrialInfo*>& trials) const
{
    // Emptied first, so entries the caller left in the list do not mix with the trials.
    trials.clear();
    mTrialMap.GetTrialList(trials);
}

// ---- ZData::IDataParameterReferenceMeasurementAccess ----

template <class Base>
ZData::IDataMeasurement* ZDataParameterMeasurementOf<Base>::GetDataMeasurement() const
{
    return const_cast<ZDataParameterMeasurementOf*>(this);
}

template <class Base>
ZData::IDataInfo* ZDataParameterMeasurementOf<Base>::GetRunDataInfo(quint32 run) const
{
    return this->GetDataInfo(Group::Run, run);
}

template <class Base>
ZData::ITrialInfo* ZDataParameterMeasurementOf<Base>::GetTrialDataInfo(quint32 trial) const
{
    return mTrialMap.GetTrialInfo(Group::Trial, trial);
}

// Returns the value and reports the manager's code in result. Without a manager, result is 1 and
// the value is an invalid QVariant. Example: run 7 belongs to trial 3. A run parameter reads row 7
// of the runs, a trial parameter reads row 3 of the trials.
template <class Base>
QVariant ZDataParameterMeasurementOf<Base>::ValueOfRun(quint32 run, int& result) const
{
    QVariant value;
    result = 1;
    Control* control = Parameters();
    if (!control)
        return value;
    // A trial parameter's run shows the value of the trial it belongs to.
    if (IsTrialParameter())
        result = control->GetTrialParameterValue(value, control->GetCorrespondingTrialNumberForRunNumber(run),
                                                 this->GetID());
    else
        result = control->GetRunParameterValue(value, run, this->GetID());
    return value;
}

// Only a trial parameter has values per trial. For a run parameter, or without a manager, result
// stays 1 and the value is invalid.
template <class Base>
QVariant ZDataParameterMeasurementOf<Base>::ValueOfTrial(quint32 trial, int& result) const
{
    QVariant value;
    result = 1;
    Control* control = Parameters();
    if (IsTrialParameter() && control)
        result = control->GetTrialParameterValue(value, trial, this->GetID());
    return value;
}

// ---- ZData::IAggregateDataSetOwner ----

// Part of the parameter measurement's interface; nothing asks it today.
template <class Base>
ZData::IDataMeasurement* ZDataParameterMeasurementOf<Base>::GetAggregateDataSetMeasurement() const
{
    return const_cast<ZDataParameterMeasurementOf*>(this);
}

// Creates an aggregate, adds it to the list and returns the token by which callers find it.
template <class Base>
ZDataToken ZDataParameterMeasurementOf<Base>::CreateAggregateDataSet(const ExperimentUID& id, bool hidden)
{
    // Counted up before the set is created, so a failed attempt also uses up a number: with the
    // counter at 2, a failure leaves it at 3 and the next aggregate gets 4.
    ++mAggregateCounter;
    ZAggregateDataSet* set = Support::CreateAggregateDataSet(this, id, mAggregateCounter, hidden);
    // Failure is reported by a token with null identifiers, not by an error code.
    if (!set)
        return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, Kind::Enum(0), ZData::UnitType::None);
    this->AddDataSetToList(set);
    return set->GetDataToken();
}

// Used by the tests; nothing in the core calls it.
template <class Base>
int ZDataParameterMeasurementOf<Base>::DeleteAggregateDataSet(const ExperimentUID& id)
{
    // An unknown identifier gives 16, success gives 0.
    if (!this->GetDataSet(id))
        return 16;
    this->DeleteDataSetFromList(id, false);
    return 0;
}

// This method and the aggregate methods after it pass the call to the support class with this
// measurement as the owner, and hand its result code back unchanged.
template <class Base>
int ZDataParameterMeasurementOf<Base>::SetAggregateDataSetUsesRunMappingForTrialData(const ExperimentUID& id,
                                                                                     bool uses)
{
    return Support::SetAggregateDataSetUsesRunMappingForTrialData(this, id, uses);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::AddDataSetToAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set)
{
    return Support::AddDataSetToAggregateDataSet(this, id, set);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::AddDataSetsToAggregateDataSet(const ExperimentUID& id,
                                                                     const QList<ExperimentUID>& sets)
{
    return Support::AddDataSetsToAggregateDataSet(this, id, sets);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::AddGroupDataSetsToAggregateDataSet(const ExperimentUID& id, DataGroup group)
{
    return Support::AddGroupDataSetsToAggregateDataSet(this, id, group);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::RemoveDataSetFromAggregateDataSet(const ExperimentUID& id,
                                                                         const ExperimentUID& set, bool keep)
{
    return Support::RemoveDataSetFromAggregateDataSet(this, id, set, keep);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::RemoveDataSetsFromAggregateDataSet(const ExperimentUID& id,
                                                                          const QList<ExperimentUID>& sets, bool keep)
{
    return Support::RemoveDataSetsFromAggregateDataSet(this, id, sets, keep);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::RemoveAllDataSetsFromAggregateDataSet(const ExperimentUID& id)
{
    return Support::RemoveAllDataSetsFromAggregateDataSet(this, id);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::RecoverDataSetFromAggregateDataSet(const ExperimentUID& id,
                                                                          const ExperimentUID& set)
{
    return Support::RecoverDataSetFromAggregateDataSet(this, id, set);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::UpdateDataSetOfAggregateDataSet(const ExperimentUID& id,
                                                                       const ExperimentUID& set)
{
    return Support::UpdateDataSetOfAggregateDataSet(this, id, set);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::SetAggregateDataSetRemoved(const ExperimentUID& id, bool removed)
{
    return Support::SetAggregateDataSetRemoved(this, id, removed);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::AggregateDataSetContainsDataSet(const ExperimentUID& id,
                                                                       const ExperimentUID& set) const
{
    return Support::AggregateDataSetContainsDataSet(this, id, set);
}

template <class Base>
int ZDataParameterMeasurementOf<Base>::GetAggregateDataSetList(const ExperimentUID& id,
                                                               QList<ExperimentUID>& sets) const
{
    return Support::GetAggregateDataSetList(this, id, sets);
}

// ---- handlers ----

template <class Base>
void ZDataParameterMeasurementOf<Base>::OnDataParameterRowChanged(Control&, RowArgs&)
{
    // The arguments are ignored: whichever row changed, the reference series are refreshed as a
    // whole.
    RefreshParameterReferenceDataSets();
}

// The listeners receive this object as an ITrialMeasurement. Nothing is raised while nobody
// listens.
template <class Base>
void ZDataParameterMeasurementOf<Base>::RaiseTrialEvent(
    ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event, ZData::TrialEventArgs& args)
{
    if (event.HasDelegates())
        event.Raise(*static_cast<ZData::ITrialMeasurement*>(this), args);
}

// Adds the information of a new trial and announces it. A trial number that is already in the map
// is ignored, without an event.
template <class Base>
void ZDataParameterMeasurementOf<Base>::AddTrialInfo(ZData::TrialEventArgs& args)
{
    if (mTrialMap.ContainsTrial(args.mTrialNumber))
        return;
    auto* info = new ZTrialParameterTrialInfo(this, args.mTrialID, args.mTrialNumber);
    // Entered in the map before the event, so that listeners can already look the trial up.
    mTrialMap.AssignDataInfo(args.mTrialNumber, info);
    // Listeners get a copy of the arguments that carries this measurement's own information. The
    // repository's arguments stay unchanged for its other subscribers.
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
    RaiseTrialEvent(TrialAdded, own);
}

// Announces the deletion while the trial's information is still in the map; RemoveTrialInfo takes
// it out later.
template <class Base>
void ZDataParameterMeasurementOf<Base>::OnPreTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    // A run parameter has no trial information of its own, so it passes the repository's arguments
    // on as they are.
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

// Takes the trial out of the map, announces the deletion and then settles who owns the
// information. An unknown trial ends here without an event.
template <class Base>
void ZDataParameterMeasurementOf<Base>::RemoveTrialInfo(ZData::TrialEventArgs& args)
{
    // The trial's row is gone: the information is found by its identifier.
    ZTrialParameterTrialInfo* info = mTrialMap.RemoveTrialInfo(args.mTrialID, args.mKeepRecoverable);
    if (!info)
        return;
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
    RaiseTrialEvent(TrialDeleted, own);
    // Deleted only after the event, because the listeners were given the pointer. With
    // mKeepRecoverable set it stays alive, so that RecoverTrialInfo can bring it back.
    if (!args.mKeepRecoverable)
        delete info;
}

// Handles three cases: the map still holds a removed information and restores it; it has none and
// the trial is unknown, so a new one is created; or the trial is already present and its existing
// information is used. The event is raised in each case.
template <class Base>
void ZDataParameterMeasurementOf<Base>::RecoverTrialInfo(ZData::TrialEventArgs& args)
{
    ZTrialParameterTrialInfo* info = mTrialMap.RecoverTrialInfo(args.mTrialNumber);
    if (!info && !mTrialMap.ContainsTrial(args.mTrialNumber)) {
        info = new ZTrialParameterTrialInfo(this, args.mTrialID, args.mTrialNumber);
        mTrialMap.AssignDataInfo(args.mTrialNumber, info);
    }
    // Reached with null only when the trial was in the map all along, so nothing was recovered or
    // created.
    if (!info)
        info = static_cast<ZTrialParameterTrialInfo*>(mTrialMap.GetTrialInfo(Group::Trial, args.mTrialNumber));
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
    RaiseTrialEvent(TrialUndeleted, own);
}

// The series are refreshed in both modes, since a run of a trial parameter shows the value of its
// trial and so changes with the move. The sets of runs per trial are brought up to date for run
// parameters only.
template <class Base>
void ZDataParameterMeasurementOf<Base>::OnRunMovedToTrial(ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter())
        return;
    Control* control = Parameters();
    if (!control)
        return;
    // A move affects two sets: when a run goes from trial 2 to trial 5, the set of trial 2 loses
    // it and the set of trial 5 gains it.
    RefreshRunParameterTrialDataSet(control->GetTrialID(args.mPreviousTrialNumber), args.mPreviousTrialNumber);
    RefreshRunParameterTrialDataSet(control->GetTrialID(args.mNewTrialNumber), args.mNewTrialNumber);
}

// ---- persistence ----

template <class Base>
void ZDataParameterMeasurementOf<Base>::SaveRunsTrialsAndAggregates(QDomElement& element)
{
    // Only the map of the current mode is written; OpenRunsAndTrials makes the same choice, so the
    // source type must be the same when reading.
    if (IsTrialParameter())
        mTrialMap.Save(element);
    else
        mRunMap.Save(element);
    Support::SaveAggregateDataSets(this, element);
}

// The order matters: the map is first filled from the manager's rows, then reads the saved
// element, so that Open meets the entries that already exist. The parameter must therefore be in
// the manager before this is called.
template <class Base>
void ZDataParameterMeasurementOf<Base>::OpenRunsAndTrials(QDomElement& element)
{
    if (IsTrialParameter()) {
        mTrialMap.PopulateFromExistingTrialParameters(this, this->GetID());
        mTrialMap.Open(element);
    } else {
        mRunMap.PopulateFromExistingRunParameters(this, this->GetID());
        mRunMap.Open(element);
    }
}

// Reads the direct DataSet children of the element. The new sets are added to those already in the
// list; nothing is cleared.
template <class Base>
void ZDataParameterMeasurementOf<Base>::OpenAggregateDataSets(QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kDataSet); !child.isNull();
         child = child.nextSiblingElement(kDataSet)) {
        auto* set = new ZAggregateDataSet(this);
        // Must come before the next line, which uses the group number of the opened set.
        set->Open(child);
        // Keeps new numbers above the saved ones: after opening aggregates 1 and 4 the counter is
        // 4, and CreateAggregateDataSet numbers the next one 5. Without this a new aggregate could
        // repeat a saved number.
        mAggregateCounter = std::max(mAggregateCounter, set->GetDataGroupNumber());
        this->AddDataSetToList(set);
    }
}

// The method bodies are in this source file, so each base class in use needs its own instantiation
// here, or linking fails. This first one answers the extern template declaration in
// ZDataParameterMeasurement.h.
template class ZDataParameterMeasurementOf<ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>>;
template class ZDataParameterMeasurementOf<ZCalculationMeasurement>;
