#pragma once

#include "Bundles/IDataBundle1D.h"
#include "Bundles/ZDataBundleKind.h"

class ZNearestDataPoint;

// The bundle of a single quantity without an x axis. It has one input from
// construction to destruction and never has selections.
class ZDataBundle1D : public ZDataBundleKind<ZData::IDataBundle1D>
{
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner* owner);
    ~ZDataBundle1D() override;

    int GetBundleType() const override { return 0; }

    // ---- fixed inputs, no selections ----
    Index AddDataInput(const ZDataToken&) override { return kNone; }
    void RemoveDataInput(Index) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd(bool) override {}
    void SetSelectionScopeID(const ExperimentUID&) override {}
    void UpdateSelection(Index, ZSelection&, bool) override {}
    void DeleteSelection(Index, const ExperimentUID&) override {}
    ZSelection AddSelection(Index, unsigned int, unsigned int) override { return ZSelection::EMPTY_SELECTION; }
    ZSelection AddSelection(Index, ZDataValue&, ZDataValue&) override { return ZSelection::EMPTY_SELECTION; }
    ZSelection AddSelection(Index) override { return ZSelection::EMPTY_SELECTION; }
    bool AnyInputHasSelections() const override { return false; }
    bool IsInputUsingSelections(Index) const override { return false; }
    unsigned int GetNumberOfSelections(Index) const override { return 0; }
    ZSelectionList GetSelectionList(Index) const override { return ZSelectionList(); }

    // ---- the one input ----
    unsigned int GetDataSize() const override;
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                    QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum ReadDataPointBlocks(unsigned int start, unsigned int& count,
                                               ZDataBlockSink& sink) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value, ZStringValue& text) const override;
    // 8 without input.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const;
    // Part of the operations this class offers; only the tests call it today.
    void ConfigureAdapterOffset(unsigned int inputIndex, double offset) override;
    // A one-input bundle has no points to search.
    void StartFindNearestDataPoint(double) override {}
    // Part of the operations this class offers; only the tests call it today.
    void StopFindNearestDataPoint() override;
    // Made on the first call; its results are raised as NearestDataPoint1DFoundEvent.
    ZNearestDataPoint* GetNearestDataPointObject();
    void OnFindNearestPointComplete(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args);

    // Only the bundle's own input is connected; a time axis of its own that it
    // leaves goes back to the repository.
    using ZDataBundleKind::ConnectInputToData;
    void ConnectInputToData(ZDataInput* input, ZData::IDataSource* source, const ExperimentUID& dataSetID,
                            bool useGivenSet, bool raiseEvents, bool replaced, bool flag) override;
    ZData::IDataSource* CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type) override;

protected:
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs&) override {}
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs&) override {}

private:
    // The proxy leaves the bundle's axes (and its time input) before the repository deletes it.
    void ReleaseTimeProxy(ZData::IDataSource* proxy);

    ZDataInput* mInput = nullptr;
    ZNearestDataPoint* mNearestDataPoint = nullptr;
};
