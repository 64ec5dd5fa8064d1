#include "Bundles/ZDataBundle.h"

#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataMeasurementEventArgs.h"

// ---- listener bookkeeping ----

int ZDataBundle::GetCurrentListenerIndex(int mode, unsigned int inputIndex) const
{
    for (int i = mRecoverableListeners.size() - 1; i >= 0; --i) {
        const ZRecoverableDataListener* listener = mRecoverableListeners[i];
        if (int(listener->mListenMode) == mode && listener->mInputIndex == inputIndex)
            return i;
    }
    return -1;
}

void ZDataBundle::SuspendCurrentListener(int mode, unsigned int inputIndex)
{
    const int index = GetCurrentListenerIndex(mode, inputIndex);
    if (index >= 0)
        mRecoverableListeners[index]->SuspendListening();
}

void ZDataBundle::RestoreCurrentListener(int mode, unsigned int inputIndex)
{
    const int index = GetCurrentListenerIndex(mode, inputIndex);
    if (index >= 0)
        mRecoverableListeners[index]->RestoreListening();
}

void ZDataBundle::RemoveRecoverableListenerFromList(const ZRecoverableDataListener& listener)
{
    for (int i = 0; i < mRecoverableListeners.size(); ++i) {
        if (mRecoverableListeners[i] == &listener) {
            delete mRecoverableListeners.takeAt(i);
            return;
        }
    }
}

// ---- input notifications that only pass on ----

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

void ZDataBundle::NotifyUsageDataTypeChanged(ZDataInput& input, ZData::ZDataTypeChangedEventArgs& args)
{
    if (auto* converter = dynamic_cast<ZUnitConverterAdapter*>(
            input.FindDataAdapter(ZData::DataAdapterType::UnitConverter, true)))
        converter->SetDataType(args.mNewType);
}

// ---- source and data-set changes ----

void ZDataBundle::NotifyDataSetAdded(ZDataInput&, ZData::ZDataSetAddedEventArgs&) {}

void ZDataBundle::NotifyDataSetDeleted(ZDataInput&, ZData::ZDataSetDeletedEventArgs&) {}

void ZDataBundle::NotifyDataSourceDeleted(ZDataInput&, ZData::ZDataSourceDeletedEventArgs&) {}

void ZDataBundle::NotifyDataSourceTypeChanging(ZDataInput&, ZData::ZDataSourceTypeChangingArgs&) {}

void ZDataBundle::NotifyMeasurementIndependentVariableTypeChanged(ZDataInput&,
                                                                  ZData::ZIndependentVariableTypeChangedEventArgs&)
{
}

void ZDataBundle::NotifyDataSourceChanged(ZDataInput& input, ZData::IDataSource* oldSource, bool replaced, bool flag)
{
    CheckPreviewAdaptersforInput(input);
    if (replaced) {
        ZData::ZInputDataSourceReplacedEventArgs args(input.mBundleIndex, input.GetDataSource(), oldSource, flag);
        RaiseInputDataSourceReplacedEvent(args);
    } else {
        ZData::ZInputDataSourceChangedEventArgs args(input.mBundleIndex, input.GetDataSource(), oldSource);
        RaiseInputDataSourceChangedEvent(args);
    }
}

void ZDataBundle::NotifyDataSetChanged(ZDataInput& input, ZData::IDataInfo* oldInfo)
{
    CheckPreviewAdaptersforInput(input);
    ZData::IDataInfo* info = input.GetDataInfo();
    ZData::ZInputDataSetChangedEventArgs args(input.mBundleIndex, info ? info->GetSetID() : ExperimentUID(), info,
                                              oldInfo);
    RaiseInputDataSetChangedEvent(args);
}

// ---- listener call-backs ----

void ZDataBundle::NotifyDataSetRecovered(ZRecoverableDataListener& listener, ZData::ZDataSetUndeletedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                             ZData::ZDataSetDeletedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyDataSourceRecovered(ZRecoverableDataListener& listener, ZData::ZDataSourceUndeletedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener& listener,
                                                                ZData::ZDataSourceDeletedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyDataTypeChangeReversal(ZRecoverableDataListener& listener, ZData::ZDataSourceTypeChangingArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyBaseUnitChangeReversal(ZRecoverableDataListener& listener, ZData::ZUnitChangedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}

void ZDataBundle::NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener& listener,
                                                                 ZData::ZDataSourceDeletedEventArgs&)
{
    RemoveRecoverableListenerFromList(listener);
}
