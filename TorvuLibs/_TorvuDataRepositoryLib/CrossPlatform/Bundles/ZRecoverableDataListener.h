#pragma once

#include "Bundles/IRecoverableDataListenerOwner.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"

class QDomDocument;

namespace ZData {
class IDataMeasurement;
class IDataSource;
} // namespace ZData

// Keeps the saved state of one bundle input while something it showed is
// away (a deleted data set or source) or changed (a source's type or base
// unit), and watches that one data source for the undo or for the final
// deletion, which it reports to its owner. The bundle owns it.
//
// The watched source may be destroyed first: its events then drop the
// listener's subscriptions, and a listener left without subscriptions never
// touches the source again.
class ZRecoverableDataListener : public ZEventHandlerHost
{
public:
    // What the listener waits for.
    enum ListenMode : qint32 {
        None = 0,
        DataSetRecovery = 1,
        DataSourceRecovery = 2,
        DataTypeChangeReversal = 3,
        BaseUnitChangeReversal = 4,
    };

    ZRecoverableDataListener(IRecoverableDataListenerOwner* owner, unsigned int inputIndex);
    ~ZRecoverableDataListener() override;
    ZRecoverableDataListener(const ZRecoverableDataListener&) = delete;
    ZRecoverableDataListener& operator=(const ZRecoverableDataListener&) = delete;

    // Each takes ownership of the saved state, and watches nothing when the
    // source is null (the mode is still set).
    void ListenForDataSetRecovery(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                  QDomDocument* savedState);
    void ListenForDataSourceRecovery(ZData::IDataSource* source, ExperimentUID dataSetID, QDomDocument* savedState);
    void ListenForDataTypeChangeReversal(ZData::IDataSource* source, QDomDocument* savedState);
    void ListenForBaseUnitChangeReversal(ZData::IDataSource* source, ZData::UnitType::Enum unit);

    // Drops every subscription; the source stays named.
    void DisconnectFromDataSource();
    // While a later change of the same input is pending only the newest
    // reversal listener answers: the older ones stop watching for reversals
    // (they still watch for the source's deletion).
    void SuspendListening();
    void RestoreListening();

    // The source's token with the awaited data set and that unit (the kept
    // unit for UnitType::None); the empty token when no source is watched.
    ZDataToken GetDataToken(ZData::UnitType::Enum unit) const;

    // Read by the tests; the core never asks.
    bool IsSuspended() const { return mSuspended; }

    // The bundle reads these and renumbers mInputIndex when an input before it goes.
    IRecoverableDataListenerOwner* mOwner;
    ListenMode mListenMode = None;
    unsigned int mInputIndex;
    ZData::IDataSource* mDataSource = nullptr;
    ExperimentUID mDataSetID;
    // Owned; null in base-unit mode.
    QDomDocument* mSavedState = nullptr;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;

private:
    void Listen(ListenMode mode, ZData::IDataSource* source, const ExperimentUID& dataSetID,
                QDomDocument* savedState, ZData::UnitType::Enum unit);
    void SubscribeForMode();
    void SubscribeReversal();
    void UnsubscribeReversal();
    // Something is still subscribed, so the source is still alive.
    bool IsWatching() const { return mDataSource && GetSubscribedEventCount() > 0; }

    void OnDataSetUndeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetUndeletedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceUndeleted(ZData::IDataSource& source, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnDataSourceTypeChanging(ZData::IDataSource& source, ZData::ZDataSourceTypeChangingArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);

    // The same object as a measurement, when it is one.
    ZData::IDataMeasurement* mDataMeasurement = nullptr;
    bool mSuspended = false;
};
