#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataAssociationContainer.h"

#include <QList>

class ZDataMeasurement;
class ZDataSet;

namespace ZData {
class ITrialMeasurement;
}

// Ties a container to one data measurement and relays to it what happens to
// the measurement and to the data sets the association covers: all of them,
// or one specific set. The containers read the members directly.
class ZDataAssociation : public ZEventHandlerHost
{
public:
    explicit ZDataAssociation(ZDataAssociationContainer* container);
    ~ZDataAssociation() override;
    ZDataAssociation(const ZDataAssociation&) = delete;
    ZDataAssociation& operator=(const ZDataAssociation&) = delete;

    // The first binding stays until ClearMeasurement.
    void SetMeasurement(ZData::IDataMeasurement* measurement);
    void ClearMeasurement();
    // ZData::NullSetID covers every data set.
    void SetSpecificDataSetID(const ExperimentUID& id);
    void SetSpecificRunNumber(unsigned int number) { mSpecificRunNumber = number; }
    // Bound to the token's measurement and set to exactly the token's data set.
    bool IsBoundTo(const ZDataToken& token) const;

    // Null when the association covers all sets or the measurement no longer holds the set.
    ZDataSet* GetSpecificDataSet() const;
    QList<ExperimentUID> GetDataSetIDList(ZData::DataSetFilter::Enum filter) const;
    ZDataSet* GetDataSet(const ExperimentUID& id) const;

    void ConnectToDataSet(const ExperimentUID& id);
    void ConnectToAllDataSets();
    void DisconnectFromDataSet(ZDataSet* set);
    void DisconnectFromDataSet(const ExperimentUID& id);
    void DisconnectFromAllDataSets();

    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceUndeleted(ZData::IDataSource& source, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSetUndeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetUndeletedEventArgs& args);
    void OnDefaultUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    void OnDataSetsTrackRunsChanged(ZData::IDataMeasurement& measurement,
                                    ZData::ZDataSetsTrackRunsChangedEventArgs& args);
    void OnDataSetSingletonValueChanged(ZData::IDataMeasurement& measurement,
                                        ZData::ZDataSetSingletonValueChangedEventArgs& args);
    void OnTrialAdded(ZData::ITrialMeasurement& measurement, ZData::TrialEventArgs& args);
    void OnTrialDeleted(ZData::ITrialMeasurement& measurement, ZData::TrialEventArgs& args);
    void OnTrialUndeleted(ZData::ITrialMeasurement& measurement, ZData::TrialEventArgs& args);
    void OnDataChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args);
    void OnDataSetCleared(ZDataSet& set, ZData::ZDataChangedEventArgs& args);
    void OnFrameStarted(ZDataSet& set);
    void OnFrameEnded(ZDataSet& set);

    // The bound measurement's interface; null while unbound.
    ZData::IDataMeasurement* mMeasurement = nullptr;
    // The same measurement's implementation; null for anything but a data measurement.
    ZDataMeasurement* mActualMeasurement = nullptr;
    ExperimentUID mSpecificDataSetID;
    // 0: none; otherwise new sets of that group number replace the specific one.
    unsigned int mSpecificRunNumber = 0;
    ZDataAssociationContainer* mContainer;
    // While false, changes a data set makes during collection are not relayed.
    bool mPassCollectionChanges = false;
    // False from a frame start of a covered set until its frame end.
    bool mFrameCompleted = true;

private:
    // The trial side of a bound trial-parameter measurement, kept so that
    // unbinding asks nothing of a measurement that is being destroyed.
    ZData::ITrialMeasurement* mTrialMeasurement = nullptr;

    // Subscribes (or unsubscribes) the measurement-level handlers.
    void ConnectMeasurement(bool subscribe);
    // Whether a set's events are for this association's covered set.
    bool CoversSet(const ZDataSet& set) const;
};
