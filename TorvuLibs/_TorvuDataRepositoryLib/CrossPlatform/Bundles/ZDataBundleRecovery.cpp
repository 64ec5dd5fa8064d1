/*
 * Keeps inputs in step when their source or data set is deleted, recovered, retyped or given
 * another unit. Where a deletion or type change can be undone, the input's state is saved as XML
 * into a ZRecoverableDataListener kept in mRecoverableListeners. When that listener reports back,
 * its input is looked up by index, the state is restored, events are raised, and the listener is
 * deleted. The remaining handlers reconnect inputs to newly added sets, refresh selection and
 * preview adapters after a connection change, or pass events on.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataMeasurementEventArgs.h"

#include <QDomDocument>

namespace {

using Mode = ZRecoverableDataListener;

const QString kSaveStateTag = QStringLiteral("BundleInputSaveState");

ExperimentUID SetIDOf(ZDataInput& input)
{
    ZData::IDataInfo* info = input.GetDataInfo();
    return info ? info->GetSetID() : ZData::NullSetID;
}

ZData::IDataSource* SourceNamedBy(const ZDataToken& token)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
}

ZUnitConverterAdapter* UnitConverterOf(ZDataInput& input)
{
    return dynamic_cast<ZUnitConverterAdapter*>(input.FindDataAdapter(ZData::DataAdapterType::UnitConverter, true));
}

} // namespace

// ---- saved states ----

QDomDocument* ZDataBundle::SaveInputState(const ZDataInput& input) const
{
    // The document is created on the heap and not freed by this method; callers hand it to a
    // listener, which offers it as mSavedState.
    auto* document = new QDomDocument;
    QDomElement element = document->createElement(kSaveStateTag);
    SaveInput(&input, element);
    document->appendChild(element);
    return document;
}

void ZDataBundle::RestoreInputState(ZDataInput& input, const ZRecoverableDataListener& listener)
{
    // A listener without a document, or one lacking the expected root, leaves the input untouched.
    QDomDocument* document = listener.mSavedState;
    if (!document)
        return;
    QDomElement element = document->firstChildElement(kSaveStateTag);
    if (!element.isNull())
        OpenInput(&input, element);
}

ZDataInput* ZDataBundle::InputOfListener(const ZRecoverableDataListener& listener) const
{
    // An index past the end gives null, so callers have to check before using the input.
    const unsigned int index = listener.mInputIndex;
    return index < unsigned(mInputs.size()) ? mInputs.at(int(index)) : nullptr;
}

// ---- listener bookkeeping ----

int ZDataBundle::GetCurrentListenerIndex(int mode, unsigned int inputIndex) const
{
    // Listeners are appended, so searching from the end finds the newest match. Suspending and
    // restoring both depend on that.
    for (int i = mRecoverableListeners.size() - 1; i >= 0; --i) {
        const ZRecoverableDataListener* listener = mRecoverableListeners.at(i);
        if (int(listener->mListenMode) == mode && listener->mInputIndex == inputIndex)
            return i;
    }
    return -1;
}

void ZDataBundle::SuspendCurrentListener(int mode, unsigned int inputIndex)
{
    const int i = GetCurrentListenerIndex(mode, inputIndex);
    if (i >= 0)
        mRecoverableListeners.at(i)->SuspendListening();
}

void ZDataBundle::RestoreCurrentListener(int mode, unsigned int inputIndex)
{
    const int i = GetCurrentListenerIndex(mode, inputIndex);
    if (i >= 0)
        mRecoverableListeners.at(i)->RestoreListening();
}

void ZDataBundle::RemoveRecoverableListenerFromList(const ZRecoverableDataListener& listener)
{
    for (int i = 0; i < mRecoverableListeners.size(); ++i) {
        // Matched by address, then deleted: the caller's reference is dead after this, so what is
        // still needed must be copied beforehand.
        if (mRecoverableListeners.at(i) == &listener) {
            delete mRecoverableListeners.takeAt(i);
            return;
        }
    }
}

void ZDataBundle::RenumberRecoverableListeners(unsigned int removedPosition)
{
    // The removed input's states can never come back into another input.
    for (int i = mRecoverableListeners.size() - 1; i >= 0; --i) {
        // Walking backwards keeps the indexes valid as entries are taken out. With position 2
        // removed, states of input 2 are deleted, those of input 3 move to 2, and those of input 1
        // stay.
        ZRecoverableDataListener* listener = mRecoverableListeners.at(i);
        const unsigned int index = listener->mInputIndex;
        if (index == removedPosition)
            delete mRecoverableListeners.takeAt(i);
        else if (index > removedPosition)
            listener->mInputIndex = index - 1;
    }
}

// The list takes ownership; RemoveRecoverableListenerFromList and RenumberRecoverableListeners
// delete what they take out.
void ZDataBundle::AddRecoverableListener(ZRecoverableDataListener* listener) { mRecoverableListeners.append(listener); }

// ---- data sources ----

void ZDataBundle::NotifyDataSourceDeleted(ZDataInput& input, ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = input.GetDataSource();
    if (!source)
        return;
    if (args.mRecoverable) {
        auto* listener = new ZRecoverableDataListener(this, input.mBundleIndex);
        // The state has to be saved before the disconnect below, which would leave nothing to come
        // back to.
        listener->ListenForDataSourceRecovery(source, SetIDOf(input), SaveInputState(input));
        AddRecoverableListener(listener);
    }
    ConnectInputToData(&input, nullptr, ZData::NullSetID, true, false, false, false);
    // The input has already been disconnected from its source, so the event takes it from the
    // arguments.
    ZData::ZInputDataSourceDeletedEventArgs event(input.mBundleIndex, args.mSource, args.mRecoverable);
    RaiseInputDataSourceDeletedEvent(event);
}

void ZDataBundle::NotifyDataSourceRecovered(ZRecoverableDataListener& listener, ZData::ZDataSourceUndeletedEventArgs&)
{
    if (ZDataInput* input = InputOfListener(listener)) {
        // The pointer before restoring decides whether anything came back: an unknown source
        // leaves an empty input empty, and then no event is raised.
        ZData::IDataSource* before = input->GetDataSource();
        RestoreInputState(*input, listener);
        ZData::IDataSource* now = input->GetDataSource();
        if (now != before) {
            // Time inputs left without data follow the restored set.
            const ExperimentUID setID = SetIDOf(*input);
            if (setID != ZData::NullSetID) {
                for (ZDataInput* other : mInputs) {
                    ZData::IDataSource* otherSource = other->GetDataSource();
                    if (otherSource && otherSource->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement
                        && !other->IsConnectedToData())
                        ConnectInputToData(other, otherSource, setID, true, false, false, false);
                }
            }
            ZData::ZInputDataSourceChangedEventArgs event(input->mBundleIndex, now, before);
            RaiseInputDataSourceRecoveredEvent(event);
        }
    }
    // Dropped even if the input is gone or nothing changed; the saved state is used up.
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener& listener,
                                                               ZData::ZDataSourceDeletedEventArgs& args)
{
    // No connection is touched, as NotifyDataSourceDeleted already dropped this source; the event
    // repeats the deletion with the recoverable flag off.
    if (ZDataInput* input = InputOfListener(listener)) {
        ZData::ZInputDataSourceDeletedEventArgs event(input->mBundleIndex, args.mSource, false);
        RaiseInputDataSourceDeletedEvent(event);
    }
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener& listener,
                                                                ZData::ZDataSourceDeletedEventArgs&)
{
    // Neither an event nor a restore follows; the listener is just dropped.
    RemoveRecoverableListenerFromList(listener);
}

// ---- data sets ----

void ZDataBundle::NotifyDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args)
{
    using Group = ZData::DataParameter::DataGroup::Enum;
    const int group = int(args.mDataGroup);
    bool respond = false;
    // The calibration flag takes precedence: while it is set, group 1536 alone counts and
    // mRespondToNewDataSets is not looked at. Otherwise runs count, while user-entered and model
    // sets count just for inputs without data, so they do not displace a connected one.
    if (mRespondToNewCalibrationRunsOnly)
        respond = group == 1536;
    else if (mRespondToNewDataSets)
        respond = group == int(Group::Run)
            || ((group == int(Group::UserEnteredData) || group == int(Group::Model)) && !input.IsConnectedToData());
    if (!respond)
        return;
    const int tracking = int(input.mTrackingMode);
    // Modes 1 and 3 switch to the added set and stop there; the event is raised if the data info
    // really changed. Other modes fall through to the pending set.
    if (tracking == 1 || tracking == 3) {
        ZData::IDataInfo* before = input.GetDataInfo();
        ConnectInputToData(&input, input.GetDataSource(), args.mDataSetID, true, false, false, false);
        ZData::IDataInfo* now = input.GetDataInfo();
        if (now != before) {
            ZData::ZInputDataSetChangedEventArgs event(input.mBundleIndex, SetIDOf(input), now, before);
            RaiseInputTrackedNewDataSetEvent(event);
        }
        return;
    }
    // An input waiting for a set tries that set again, whichever one was added.
    const ExperimentUID pending = input.GetPendingDataSetID();
    if (!pending.isNull())
        ConnectInputToData(&input, input.GetDataSource(), pending, true, false, false, false);
}

void ZDataBundle::NotifyDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args)
{
    ZData::IDataInfo* info = input.GetDataInfo();
    if (!info)
        return;
    const ExperimentUID setID = info->GetSetID();
    if (args.mKept) {
        auto* listener = new ZRecoverableDataListener(this, input.mBundleIndex);
        listener->ListenForDataSetRecovery(input.GetDataSource(), setID, SaveInputState(input));
        AddRecoverableListener(listener);
    }
    // The event goes out before the input is moved off the deleted set by the reconnect below.
    // Saving the state also has to come before that reconnect.
    ZData::ZInputDataSetDeletedEventArgs event(input.mBundleIndex, setID, info, args.mKept);
    RaiseInputDataSetDeletedEvent(event);
    // TrackLatest moves on to the latest run; the other modes keep the source but connect it to
    // the null set.
    const ExperimentUID next = input.mTrackingMode == ZData::InputLatestDataSetTrackingMode::TrackLatest
        ? input.GetIDOfLatestRunSet()
        : ZData::NullSetID;
    ConnectInputToData(&input, input.GetDataSource(), next, true, false, false, false);
}

void ZDataBundle::NotifyDataSetRecovered(ZRecoverableDataListener& listener, ZData::ZDataSetUndeletedEventArgs&)
{
    if (ZDataInput* input = InputOfListener(listener)) {
        // As with sources, the event depends on the data info being a different object after the
        // restore.
        ZData::IDataInfo* before = input->GetDataInfo();
        RestoreInputState(*input, listener);
        ZData::IDataInfo* now = input->GetDataInfo();
        if (now != before) {
            ZData::ZInputDataSetChangedEventArgs event(input->mBundleIndex, SetIDOf(*input), now, before);
            RaiseInputDataSetRecoveredEvent(event);
        }
    }
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                            ZData::ZDataSetDeletedEventArgs& args)
{
    if (ZDataInput* input = InputOfListener(listener)) {
        // The input may hold another set by now, so the ID and set come from the arguments.
        ZData::ZInputDataSetDeletedEventArgs event(input->mBundleIndex, args.mDataSetID, args.mDataSet, false);
        RaiseInputDataSetDeletedEvent(event);
    }
    RemoveRecoverableListenerFromList(listener);
}

// ---- type and unit changes ----

void ZDataBundle::NotifyDataSourceTypeChanging(ZDataInput& input, ZData::ZDataSourceTypeChangingArgs& args)
{
    // Reversals are the listeners' business.
    if (args.mReversal)
        return;
    ZData::IDataSource* newSource = SourceNamedBy(args.mNewSourceToken);
    ZData::IDataSource* before = input.GetDataSource();
    const ExperimentUID setBefore = SetIDOf(input);
    auto* listener = new ZRecoverableDataListener(this, input.mBundleIndex);
    // The listener watches the new source, while the saved state describes the connection to the
    // old one, so it must be taken before ConnectInputToData.
    listener->ListenForDataTypeChangeReversal(newSource, SaveInputState(input));
    // Only the newest change of an input answers its reversal.
    SuspendCurrentListener(Mode::DataTypeChangeReversal, input.mBundleIndex);
    // Added after the suspension on purpose: GetCurrentListenerIndex returns the newest match and
    // would otherwise pick this very listener.
    AddRecoverableListener(listener);
    ConnectInputToData(&input, newSource, args.mNewSourceToken.GetDataSetID(), false, true, false, false);
    ZData::ZInputDataSourceTypeChangingEventArgs event(input.mBundleIndex, before, newSource, SetIDOf(input),
                                                       setBefore);
    RaiseInputDataSourceChangingEvent(event);
}

void ZDataBundle::NotifyDataTypeChangeReversal(ZRecoverableDataListener& listener,
                                               ZData::ZDataSourceTypeChangingArgs& args)
{
    // Copied because the listener is deleted before the index is used for the last time.
    const unsigned int inputIndex = listener.mInputIndex;
    ZDataInput* input = InputOfListener(listener);
    if (args.mReversal && input) {
        ZData::IDataSource* named = SourceNamedBy(args.mNewSourceToken);
        ZData::IDataSource* before = input->GetDataSource();
        const ExperimentUID setBefore = SetIDOf(*input);
        RestoreInputState(*input, listener);
        ZData::ZInputDataSourceTypeChangingEventArgs event(inputIndex, before, named, SetIDOf(*input), setBefore);
        RaiseInputDataSourceChangingEvent(event);
    }
    RemoveRecoverableListenerFromList(listener);
    // The next older listener of the input takes over. After changes from A to B to C, undoing the
    // second brings back B and wakes the listener that can bring back A.
    RestoreCurrentListener(Mode::DataTypeChangeReversal, inputIndex);
}

void ZDataBundle::NotifyBaseUnitChangeReversal(ZRecoverableDataListener& listener, ZData::ZUnitChangedEventArgs& args)
{
    const unsigned int inputIndex = listener.mInputIndex;
    ZDataInput* input = InputOfListener(listener);
    if (args.mCallerFlag && input) {
        if (ZUnitConverterAdapter* converter = UnitConverterOf(*input)) {
            ZUnitConverter& units = converter->GetConverter();
            // Old units are kept so that each event is raised for a real change. The in unit comes
            // from the arguments, the out unit from the listener.
            const ZData::UnitType::Enum oldIn = units.mInUnit;
            const ZData::UnitType::Enum oldOut = units.mOutUnit;
            units.SetInUnit(ZData::UnitType::Enum(args.mNewUnit));
            units.SetOutUnit(listener.mUnit);
            if (units.mOutUnit != oldOut) {
                // The old unit is given as None in this event, unlike in the base unit event
                // below.
                ZData::ZInputUnitChangedEventArgs event(inputIndex, ZData::UnitType::None, units.mOutUnit);
                RaiseDefaultUnitChangedEvent(*input, event);
            }
            if (units.mInUnit != oldIn) {
                ZData::ZInputUnitChangedEventArgs event(inputIndex, oldIn, units.mInUnit);
                RaiseBaseUnitChangedEvent(*input, event);
            }
        }
        // The alignment is reset even when the input has no converter, as long as it has data.
        if (input->IsConnectedToData())
            ResetAlignment(ZData::BundleDataChangeAction::UnitChanged, ZData::DataValueChangeAction::Undefined, false);
    }
    RemoveRecoverableListenerFromList(listener);
    RestoreCurrentListener(Mode::BaseUnitChangeReversal, inputIndex);
}

// ---- connection changes ----

void ZDataBundle::NotifyDataSourceChanged(ZDataInput& input, ZData::IDataSource* oldSource, bool replaced, bool flag)
{
    // Alignment mode, selection and previews are brought up to date before the event, so handlers
    // find the input in its new shape.
    CheckCurrentAlignmentMode();
    CheckForSelection(input);
    CheckPreviewAdaptersforInput(input);
    if (replaced) {
        ZData::ZInputDataSourceReplacedEventArgs event(input.mBundleIndex, input.GetDataSource(), oldSource, flag);
        RaiseInputDataSourceReplacedEvent(event);
    } else {
        ZData::ZInputDataSourceChangedEventArgs event(input.mBundleIndex, input.GetDataSource(), oldSource);
        RaiseInputDataSourceChangedEvent(event);
    }
}

void ZDataBundle::NotifyDataSetChanged(ZDataInput& input, ZData::IDataInfo* oldInfo)
{
    // Same order as for a changed source, with the event last.
    CheckCurrentAlignmentMode();
    CheckForSelection(input);
    CheckPreviewAdaptersforInput(input);
    ZData::ZInputDataSetChangedEventArgs event(input.mBundleIndex, SetIDOf(input), input.GetDataInfo(), oldInfo);
    RaiseInputDataSetChangedEvent(event);
}

void ZDataBundle::CheckForSelection(ZDataInput& input)
{
    // The old adapter comes out first, so repeated calls do not stack adapters. One goes back in
    // if a selection scope is set and the input's selection set exists and is not empty.
    RemoveInputSelectionAdapter(input);
    if (mSelectionScopeID == ZData::NullSelectionScopeID)
        return;
    ZSelectionManager* manager = ZSelectionManager::Instance();
    ZSelectionSet* set = manager ? manager->GetSelectionSet(input.mSelectionSetID) : nullptr;
    if (set && set->GetNumberOfSelectionsInSet() > 0)
        InsertInputSelectionAdapter(input, set);
}

// ---- passed on ----

void ZDataBundle::NotifyUsageDataTypeChanged(ZDataInput& input, ZData::ZDataTypeChangedEventArgs& args)
{
    // Without a converter in the chain the new type has nowhere to go and is ignored.
    if (ZUnitConverterAdapter* converter = UnitConverterOf(input))
        converter->SetDataType(args.mNewType);
}

void ZDataBundle::NotifyStatisticsChanged(ZDataInput&, ZData::ZDataStatsEventArgs& args)
{
    RaiseStatisticsChanged(args);
}

void ZDataBundle::NotifyNumberFormatterChanged(ZDataInput&, ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    RaiseInputNumberFormatterChangedEvent(args);
}

void ZDataBundle::NotifyErrorOptionsChanged(ZDataInput&, ZData::ZErrorOptionsChangedEventArgs& args)
{
    RaiseErrorOptionsChangedEvent(args);
}

void ZDataBundle::NotifyMeasurementIndependentVariableTypeChanged(
    ZDataInput& input, ZData::ZIndependentVariableTypeChangedEventArgs& args)
{
    if (mInformationOnly)
        return;
    const ZDataToken token = input.GetDataToken();
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements) {
        // A proxy of the old type loses the token and one of the new type gains it. If both types
        // are equal nothing changes, since each test needs exactly one of them to match.
        const ZData::IndependentVariableType::Enum t = proxy->GetIndependentVariableType();
        if (args.mOldType == t && args.mNewType != t)
            proxy->RemoveAssociation(token);
        else if (args.mOldType != t && args.mNewType == t)
            proxy->AddAssociation(token);
    }
}
