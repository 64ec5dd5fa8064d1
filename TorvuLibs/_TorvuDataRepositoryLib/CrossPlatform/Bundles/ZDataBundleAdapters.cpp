/*
 * Creates, changes and removes the adapters in an input's chain. ProcessAdapterToken is the
 * general route: it applies the action a token asks for, announces the change, and then realigns
 * the bundle or reports the data as modified. The unit converter, the date-time offset and the
 * selection adapter have their own routes, which search the chain first and add one only if none
 * is found. When a converter is set up or its base unit changes, the units are altered under the
 * chain's lock and the events are raised after it is released.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZPreviewAdapters.h"
#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZSelectionAdapter.h"
#include "Adapters/ZSmoothAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "DataSets/IDataInfo.h"
#include "Formatting/ZDateTime.h"
#include "Sources/IDataSource.h"
#include "Sources/IIndependentMeasurement.h"
#include "Units/ZUnitManager.h"

namespace {

constexpr auto kNoUnit = ZData::UnitType::None;
constexpr auto kCustomUnit = ZData::UnitType::Custom;

// Null means that the chain has no unit converter or that the adapter found is of another class.
ZUnitConverterAdapter* ConverterOf(ZDataInput& input)
{
    return dynamic_cast<ZUnitConverterAdapter*>(input.FindDataAdapter(ZData::DataAdapterType::UnitConverter, true));
}

} // namespace

// ---- making adapters ----

ZDataAdapter* ZDataBundle::CreateAdapterFromToken(const ZAdapterToken& token)
{
    // The new adapter belongs to the caller until it is put into a chain. What a token parameter
    // holds depends on the type: parameter 1 is a calculation type for QuickCalc, but a number to
    // add for an offset.
    switch (token.mAdapterType) {
    case ZData::DataAdapterType::QuickCalc:
        return new ZQuickCalcAdapter(unsigned(token.mRank), ZData::QuickCalcType::Enum(token.mParameter1.toInt()));
    case ZData::DataAdapterType::Offset:
    case ZData::DataAdapterType::BundleOffset: {
        // Both offset kinds share one class, and the type passed in is what FindDataAdapter can
        // later tell them apart by.
        auto* offset = new ZAdapterOffset(ZData::DataAdapterType::Enum(token.mAdapterType), 0.0);
        offset->SetOffset(token.mParameter1.toDouble());
        return offset;
    }
    case ZData::DataAdapterType::Smooth: {
        auto* smooth = new ZSmoothAdapter(unsigned(token.mRank));
        bool ok = false;
        const unsigned int span = token.mParameter1.toUInt(&ok);
        // If the parameter does not convert to an unsigned number, the adapter keeps the span it
        // was constructed with.
        if (ok)
            smooth->SetSpan(span);
        return smooth;
    }
    case ZData::DataAdapterType::PreviewFixedValue:
        return new ZPreviewDataFixedValueAdapter(token.mParameter1.toUInt(), token.mParameter2.toUInt(),
                                                 ZDataValue(token.mParameter3.toDouble()));
    case ZData::DataAdapterType::PreviewFixedLength:
        return new ZPreviewFixedLengthAdapter(token.mParameter1.toUInt(), token.mParameter2.toDouble());
    case ZData::DataAdapterType::PreviewSlidingWindow:
        return new ZPreviewDataSlidingWindowAdapter(token.mParameter1.toUInt(), token.mParameter2.toUInt());
    case ZData::DataAdapterType::PreviewFixedStringValue:
        return new ZPreviewDataFixedStringValueAdapter(token.mParameter1.toUInt(), token.mParameter2.toUInt(),
                                                       ZStringValue(token.mParameter3.toString()));
    // Types without a case, such as Selection or DateTimeOffset, give null, and
    // ProcessAdapterToken then reports an add as not applied.
    default:
        return nullptr;
    }
}

void ZDataBundle::AddAdapter(unsigned int position, ZDataAdapter* adapter)
{
    ZDataInput* input = GetInput(position);
    // If the position has no input, the adapter is not taken over and remains the caller's.
    if (input && adapter)
        input->AddUpstreamAdapter(adapter);
}

bool ZDataBundle::QueryAdapterToken(unsigned int position, ZData::DataAdapterType::Enum type,
                                    ZAdapterToken& token) const
{
    // Cleared first, so a false return leaves the empty token and not whatever the caller passed
    // in.
    token = ZAdapterToken::EMPTY_TOKEN;
    ZDataInput* input = GetInput(position);
    if (!input)
        return false;
    ZDataAdapter* adapter = input->FindDataAdapter(type, true);
    if (!adapter)
        return false;
    token = adapter->GetAdapterToken();
    return true;
}

bool ZDataBundle::ProcessAdapterToken(unsigned int position, const ZAdapterToken& token)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return false;
    const auto type = ZData::DataAdapterType::Enum(token.mAdapterType);
    ZDataAdapter* existing = input->FindDataAdapter(type, true);
    // Copied before the action runs, because the change event needs the old state and Remove
    // deletes the adapter.
    const ZAdapterToken oldToken = existing ? existing->GetAdapterToken() : ZAdapterToken();

    // Only adapters with one or two parameters can be modified. Others are refused before the
    // statistics are stopped.
    auto change = [&](ZDataAdapter* adapter) {
        const int parameters = adapter->GetNumberOfAdapterParameters();
        if (parameters != 1 && parameters != 2)
            return false;
        input->StopCalculatingStats();
        adapter->SetAdapterParameter1(token.mParameter1);
        if (parameters == 2)
            adapter->SetAdapterParameter2(token.mParameter2);
        return true;
    };
    // The adapter is made before the statistics are stopped, so an unsupported type leaves them
    // running.
    auto add = [&]() {
        ZDataAdapter* made = CreateAdapterFromToken(token);
        if (!made)
            return false;
        input->StopCalculatingStats();
        input->AddUpstreamAdapter(made);
        return true;
    };

    bool applied = false;
    // Add needs the type to be absent and Modify needs it to be present, while AddOrModify takes
    // whichever fits. A Remove on an adapter that is not removable changes nothing.
    switch (token.mAction) {
    case ZAdapterToken::Add:
        applied = !existing && add();
        break;
    case ZAdapterToken::Remove:
        if (existing && existing->IsRemovable()) {
            input->StopCalculatingStats();
            input->RemoveAndDeleteAdapter(existing);
            input->RemoveAdapterForErrorInputs(type);
            applied = true;
        }
        break;
    case ZAdapterToken::Modify:
        applied = existing && change(existing);
        break;
    case ZAdapterToken::AddOrModify:
        applied = existing ? change(existing) : add();
        break;
    default:
        break;
    }
    // A refused token raises no event and causes no realignment.
    if (!applied)
        return false;

    ZData::ZInputAdapterChangedEventArgs changed(position, token.mAdapterType, oldToken, token);
    RaiseInputAdapterChangedEvent(changed);
    // A realignment covers the change for the whole bundle. Without one, the input's rows from 0
    // to size - 1 are reported as modified.
    if (RequiresRealignment() && AtLeastOneInputConnectedToData()) {
        ResetAlignment(ZData::BundleDataChangeAction::AdapterChanged, ZData::DataValueChangeAction::Undefined, false);
    } else {
        RaiseBundleDataChanged(0, input->GetDataSize() - 1, mLastAlignedIndex, ZData::DataValueChangeAction::Modified,
                               ZData::BundleDataChangeAction::AdapterChanged, ZData::DataValueChangeAction::Modified,
                               false, mReplayingChange);
    }
    // Counterpart to the stop made before the chain was changed. Without data info the statistics
    // stay stopped.
    if (input->GetDataInfo())
        input->RestartStats();
    return true;
}

// ---- the unit converter ----

void ZDataBundle::InsertInputDefaultUnitConverter(ZDataInput& input)
{
    ZData::IDataSource* source = input.GetDataSource();
    if (!source)
        return;
    ZUnitConverterAdapter* converter = ConverterOf(input);
    ZData::UnitType::Enum oldOut = kNoUnit;
    ZData::UnitType::Enum newOut;
    {
        // The inner braces end the lock before the event below is raised, so handlers do not run
        // while the chain is locked.
        const ZRecursiveWriteLocker guard = input.ChainChangeGuard();
        if (!converter) {
            converter = new ZUnitConverterAdapter;
            input.AddUpstreamAdapter(converter);
            // Only a new converter takes the source's default unit. An existing one keeps its out
            // unit, while its in unit and data type are refreshed from the source either way.
            converter->GetConverter().SetOutUnit(source->GetDefaultUnit());
        } else {
            oldOut = converter->GetConverter().mOutUnit;
        }
        converter->GetConverter().SetInUnit(source->GetBaseUnit());
        converter->SetDataType(source->GetDataType());
        newOut = converter->GetConverter().mOutUnit;
    }
    // Raised only when the input goes from no unit to having one, so reconnecting an input whose
    // out unit is already set stays silent.
    if (oldOut == kNoUnit && oldOut != newOut) {
        ZData::ZInputUnitChangedEventArgs args(input.mBundleIndex, oldOut, source->GetDefaultUnit());
        RaiseDefaultUnitChangedEvent(input, args);
    }
}

// Takes an input's unit converter out of its chain; nothing removes one on its own today.
void ZDataBundle::RemoveInputUnitConverter(ZDataInput& input)
{
    ZUnitConverterAdapter* converter = ConverterOf(input);
    if (!converter)
        return;
    // Read while the converter still exists, as the event reports a change from this unit to none.
    const ZData::UnitType::Enum out = converter->GetConverter().mOutUnit;
    converter->RemoveAdapter();
    ZData::ZInputUnitChangedEventArgs args(input.mBundleIndex, out, kNoUnit);
    RaiseDefaultUnitChangedEvent(input, args);
    // Deleted last, after it has left the chain and the event has been raised.
    if (converter->IsRemovable())
        delete converter;
}

void ZDataBundle::NotifyBaseUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args)
{
    ZUnitConverterAdapter* converter = ConverterOf(input);
    // A set caller flag or a missing converter ends the call before a reversal listener is made.
    if (args.mCallerFlag || !converter)
        return;
    ZUnitConverter& units = converter->GetConverter();
    const unsigned int position = input.mBundleIndex;
    auto* listener = new ZRecoverableDataListener(this, position);
    // Must come before the units change, since the listener is given the out unit as it stands
    // now. The earlier listener of this kind at the position is suspended before the new one joins
    // the list.
    listener->ListenForBaseUnitChangeReversal(input.GetDataSource(), units.mOutUnit);
    SuspendCurrentListener(ZRecoverableDataListener::BaseUnitChangeReversal, position);
    mRecoverableListeners.append(listener);

    // units refers to the live converter, so the old values are copied here to compare with after
    // the change.
    const ZData::UnitType::Enum oldIn = units.mInUnit;
    const ZData::UnitType::Enum oldOut = units.mOutUnit;
    const auto oldBase = ZData::UnitType::Enum(args.mOldUnit);
    const auto newBase = ZData::UnitType::Enum(args.mNewUnit);
    {
        const ZRecursiveWriteLocker guard = input.ChainChangeGuard();
        units.SetInUnit(newBase);
        // The shown unit follows the base unit unless the user chose another unit of its group.
        if (oldIn == oldOut || !ZUnitManager::UnitsAreInSameGroup(oldBase, newBase))
            units.SetOutUnit(newBase);
    }
    // Two custom units have the same enum value, so a change between them would not show in the
    // comparison. The event is therefore also raised when both old units were custom.
    if ((oldOut == kCustomUnit && oldOut == oldIn) || units.mOutUnit != oldOut) {
        ZData::ZInputUnitChangedEventArgs changed(position, oldOut, units.mOutUnit);
        RaiseDefaultUnitChangedEvent(input, changed);
    }
    if (units.mInUnit != oldIn) {
        ZData::ZInputUnitChangedEventArgs changed(position, oldIn, units.mInUnit);
        RaiseBaseUnitChangedEvent(input, changed);
    }
    // The converted values differ now, so connected data has to be aligned again.
    if (input.IsConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::UnitChanged, ZData::DataValueChangeAction::Undefined, false);
}

// ---- the date-time offset ----

void ZDataBundle::CheckDateTimeOffsetAdapter(ZDataInput& input)
{
    ZData::IDataSource* source = input.GetDataSource();
    // Only a connected time input whose data sets track runs is handled; for others the chain is
    // left as it is.
    if (!source || source->GetDataSourceType() != ZData::DataSourceType::TimeMeasurement
        || !source->DataSetsTrackRuns() || !input.IsConnectedToData())
        return;
    auto* independent = dynamic_cast<ZData::IIndependentMeasurement*>(input.GetDataMeasurement());
    ZDataAdapter* existing = input.FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true);
    if (independent && independent->GetIndependentMeasurementType() == ZData::IndependentMeasurementType::DateTime) {
        auto* offset = dynamic_cast<ZAdapterOffset*>(existing);
        // An offset already in the chain is reused and just given a new value, so repeated calls
        // do not stack up offsets.
        if (!offset) {
            offset = new ZAdapterOffset(ZData::DataAdapterType::DateTimeOffset, 0.0);
            input.AddUpstreamAdapter(offset);
        }
        ZData::IDataInfo* info = input.GetDataInfo();
        const qint64 ms = info ? info->GetStartTime().ToMSecsSinceEpoch() : 0;
        // The start time is cut to whole seconds by the integer division: 2500 ms gives an offset
        // of 2. Without data info the offset is 0.
        offset->SetOffset(double(ms / 1000));
    } else if (existing) {
        // A measurement that is no longer of the date-time kind must lose the offset, or its plain
        // times would stay shifted.
        input.RemoveAndDeleteAdapter(existing);
    }
}

// ---- the selection adapter ----

void ZDataBundle::InsertInputSelectionAdapter(ZDataInput& input, ZSelectionSet* set)
{
    // An input gets one selection adapter at most, which makes repeated calls harmless.
    if (dynamic_cast<ZSelectionAdapter*>(input.FindDataAdapter(ZData::DataAdapterType::Selection, true)))
        return;
    // The set is tested only for being present. Without one, an adapter is still inserted when the
    // bundle works with a selection scope.
    if (!set && !mScopeSelectionFlag)
        return;
    // The adapter is tied to the selection set by the ID stored in the input, not by the pointer
    // passed in.
    auto* adapter =
        new ZSelectionAdapter(input.mSelectionSetID, GetPersistableDataTokenForInput(input), mSelectionScopeID);
    adapter->SetUseSelectionScope(mScopeSelectionFlag);
    input.AddUpstreamAdapter(adapter);
    input.mUsesSelectionAdapter = true;
}

void ZDataBundle::RemoveInputSelectionAdapter(ZDataInput& input)
{
    auto* adapter = dynamic_cast<ZSelectionAdapter*>(input.FindDataAdapter(ZData::DataAdapterType::Selection, true));
    if (!adapter)
        return;
    input.RemoveAndDeleteAdapter(adapter);
    // Kept in step with the chain: the flag is set where the adapter is added and cleared here
    // once it is gone.
    input.mUsesSelectionAdapter = false;
}
