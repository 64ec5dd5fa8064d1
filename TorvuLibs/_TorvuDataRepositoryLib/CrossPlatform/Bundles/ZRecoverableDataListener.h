#pragma once

#include "Bundles/IRecoverableDataListenerOwner.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"

class QDomDocument;

namespace ZData {
class IDataMeasurement;
class IDataSource;
} // namespace ZData

// Remembers what a bundle input was bound to while one data source or data
// set is away (deleted, changed in type or base unit) and calls its bundle
// back when the undo, or the final deletion, arrives.
class ZRecoverableDataListener : public ZEventHandlerHost
{
public:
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

    // Each takes the saved state over; a null source only sets the mode.
    void ListenForDataSetRecovery(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                  QDomDocument* savedState);
    void ListenForDataSourceRecovery(ZData::IDataSource* source, ExperimentUID dataSetID, QDomDocument* savedState);
    void ListenForDataTypeChangeReversal(ZData::IDataSource* source, QDomDocument* savedState);
    void ListenForBaseUnitChangeReversal(ZData::IDataSource* source, ZData::UnitType::Enum unit);
    // Drops every subscription; the source stays named.
    void DisconnectFromDataSource();
    void SuspendListening();
    void RestoreListening();
    // The watched source's token with the awaited set and the unit (mUnit for all ones).
    ZDataToken GetDataToken(ZData::UnitType::Enum unit) const;

    IRecoverableDataListenerOwner* mOwner;
    ListenMode mListenMode = None;
    unsigned int mInputIndex;
    ZData::IDataSource* mDataSource = nullptr;
    ExperimentUID mDataSetID;
    QDomDocument* mSavedState = nullptr;
    ZData::UnitType::Enum mUnit = ZData::UnitType::Enum(-1);

private:
    void Store(ZData::IDataSource* source, const ExperimentUID& dataSetID, QDomDocument* savedState);
    void SubscribeForMode();
    ZData::IDataMeasurement* Measurement() const;

    void OnDataSetUndeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetUndeletedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceUndeleted(ZData::IDataSource& source, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnDataSourceTypeChanging(ZData::IDataSource& source, ZData::ZDataSourceTypeChangingArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
};
