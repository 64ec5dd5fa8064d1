#pragma once

#include "Bundles/IDataBundle2D.h"
#include "Bundles/ZDataBundleKind.h"

#include <QVector>

class ZNearestDataPoint;

// The bundle behind an x/y graph: input 0 (x) and input 1 (y), always both,
// aligned by time with interpolation unless told otherwise, read as points.
// It keeps an x and a y selection in step, excludes, includes and deletes
// over both inputs as one undoable step, and holds prediction data sets.
// Everything runs on the data-engine thread; the nearest-point search reads
// the points from its own worker.
class ZDataBundle2D : public ZDataBundleKind<ZData::IDataBundle2D>
{
public:
    using Code = ZData::DataError::Enum;

    // What one prediction append added to one input.
    struct PredictionAppendEntry
    {
        ZDataInput* mInput = nullptr;
        unsigned int mSizeBefore = 0;
        int mLastReferenceIndex = -1;
        unsigned int mReserved = 0;
    };
    // One prediction append, undone as one step.
    struct PredictionAppendRecord
    {
        ExperimentUID mID;
        QVector<PredictionAppendEntry> mEntries;
    };

    explicit ZDataBundle2D(ZData::IDataBundleOwner* owner);
    ~ZDataBundle2D() override;

    // Read by the tests; the core never asks.
    ZDataInput* GetXInput() const { return mXInput; }
    ZDataInput* GetYInput() const { return mYInput; }

    // ---- the x/y kind's own answers to the bundle interface ----
    int GetBundleType() const override { return 1; }
    void BeginBatchAdd() override {}
    void EndBatchAdd(bool) override {}
    // The two inputs are fixed.
    Index AddDataInput(const ZDataToken&) override { return 0xFFFFFFFFu; }
    void RemoveDataInput(Index) override {}
    Code ConnectInputToData(Index input, const ZDataToken& token) override;
    using ZDataBundleKind<ZData::IDataBundle2D>::ConnectInputToData;
    void SetFrameMode(ZData::FrameMode::Enum mode) override;
    // Used by the tests; the core never offsets an input through the bundle.
    void OffsetInputData(Index input, double offset) override { OffsetTimeInput(input, offset, false); }
    void OffsetInputDataByDelta(Index input, double delta) override { OffsetTimeInput(input, delta, true); }
    bool CanOffsetInputData(Index input) const override;
    double GetCurrentOffsetValueForInput(Index input) const override;
    // A time input is offset by moving the other input's data in time.
    Code OffsetTimeInput(Index input, double value, bool byDelta);

    // ---- points ----
    unsigned int GetAlignedNonPreviewDataSize() const override;
    Code GetDataPoint(unsigned int row, ZDataValue& x, ZDataValue& y) const override;
    Code GetDataPoint(unsigned int row, ZStringValue& x, ZStringValue& y) const override;
    Code GetDataPointRangeAtIndex(unsigned int start, unsigned int& count, QVector<ZDataValue>& xs,
                                  QVector<ZDataValue>& ys) const override;
    Code ReadDataPointBlocks(unsigned int start, unsigned int& count, ZDataBlockSink& xs,
                             ZDataBlockSink& ys) const override;
    Code EvaluateAt(const ZDataValue& x, ZDataValue& y) const override;
    // Part of the operations this class offers; only the tests call it today.
    Code GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const override;
    Code GetCurrentPreviewPoint(ZDataValue& x, ZDataValue& y) const override;

    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, const ZDataValue& x,
                                             Index input) override;
    // Offered with the bundle's interface; nothing here asks for it yet.
    void CancelInterpolatedValuesRequest() override { ZDataBundle::CancelInterpolatedValuesRequest(); }
    // Used by the tests; nothing in the core calls it.
    Code SetDataAtIndexForInput(Index input, unsigned int index, const ZDataValue& independent,
                                const ZDataValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    Code SetDataAtIndexForInput(Index input, unsigned int index, const ZDataValue& independent,
                                const ZStringValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    // Part of the operations this class offers; only the tests call it today.
    void SetRecordingStartOption(int option) override { mRecordingStartOption = option; }
    int GetRecordingStartOption() const override { return mRecordingStartOption; }
    bool BundleHasRegularInterval() const override;
    double GetBundleRegularInterval() const override;

    // Part of the operations this class offers; only the tests call it today.
    Index ConnectToNaturalIndependent() override;
    Code SnapshotData(ExperimentUID& id, unsigned int number, const QString& pattern) override;

    void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold) override;
    // Part of the operations this class offers; only the tests call it today.
    void StopFindNearestDataPoint() override;
    ZNearestDataPoint* GetNearestDataPointObject();
    void OnFindNearestPointComplete(ZData::IDataBundle& sender, ZData::ZFindNearestPointEventArgs& args);

    void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                    ZData::ZDataSetDeletedEventArgs& args) override;

    // ---- selections ----
    void UpdateSelection(Index input, ZSelection& selection, bool notify) override;
    void DeleteSelection(Index input, const ExperimentUID& selectionID) override;
    ZSelectionList GetSelectionList(Index input) const override;
    void AddSelections(Index xInput, ZDataValue& xBegin, ZDataValue& xEnd, ZSelection& xSelection, Index yInput,
                       ZDataValue& yBegin, ZDataValue& yEnd, ZSelection& ySelection) override;
    void AddSelections(ZSelection& xSelection, ZSelection& ySelection) override;
    void UpdateSelections(Index xInput, ZSelection& xSelection, Index yInput, ZSelection& ySelection,
                          bool force) override;
    void DeleteSelections(const ExperimentUID& xID, const ExperimentUID& yID) override;
    void SelectionActivationChanged(ZSelection& selection) override;

    // ---- exclusion and deletion ----
    // Part of the operations this class offers; only the tests call it today.
    Code ExcludeCurrentSelection() override;
    Code ReverseLastExcludeSelection() override { return ReverseLastIncludeExcludeTransaction(); }
    bool CanDeleteData() const override;
    bool CanExcludeData() const override;
    bool HasExcludedData() const override;
    // Part of the operations this class offers; only the tests call it today.
    bool CurrentSelectionHasExcludedData() const override;
    bool CurrentSelectionHasNonExcludedData() const override;
    Code IncludeCurrentSelection() override;
    Code IncludeAllData() override { return ZDataBundle::IncludeAllData(); }
    // Part of the operations this class offers; only the tests call it today.
    Code ReverseLastIncludeSelection() override { return ReverseLastIncludeExcludeTransaction(); }
    Code DeleteSelectedData() override;
    Code DeleteExcludedData() override;
    Code ReverseLastDeleteData() override;

    // ---- predictions ----
    // Part of the operations this class offers; only the tests call it today.
    void CreateAndConnectToPredictionDataSets() override;
    Code AppendPredictionData(QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) override;
    Code AppendPredictionData(const ZDataValue& x, const ZDataValue& y) override;
    Code ReverseLastPredictionDataAppend() override;
    Code DeleteCurrentPredictionDataSets() override;
    void ReverseLastPredictionDataSetsDelete() override;
    // Read by the tests; the core never asks.
    int GetPredictionAppendDepth() const { return mPredictionAppends.size(); }
    const QVector<ExperimentUID>& GetDeletedPredictionDataSets() const { return mDeletedPredictionDataSets; }

protected:
    // Selection events are raised for the selections of this bundle's data only.
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args) override;
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args) override;
    void UpdateSelections() override;

private:
    bool NamesInput(Index input) const { return input < 2 && GetInput(input) != nullptr; }
    ZDataInput* OtherInput(Index input) const { return input == 0 ? mYInput : mXInput; }
    // The y data of a snapshot shown over time start at the snapshot's zero.
    void CheckBundleOffsetForSnapshotData();
    Code CreateSnapshotDataSet(Index input, const QString& name, unsigned int number, ExperimentUID& id);
    // How often a selection event is raised: once per input whose data it names.
    int SelectionMatches(const ZSelection& selection) const;
    // The combined code of two reads of a point: the first failure.
    static Code PointCode(Code x, Code y) { return x != ZData::DataError::NoError ? x : y; }
    Code CheckPredictionInputs(bool& independentX) const;
    void PushPredictionAppend(const QVector<PredictionAppendEntry>& entries);
    void DeletePredictionRecords();

    ZDataInput* mXInput = nullptr;
    ZDataInput* mYInput = nullptr;
    ZNearestDataPoint* mNearestDataPoint = nullptr;
    QVector<ExperimentUID> mDeletedPredictionDataSets;
    QVector<PredictionAppendRecord*> mPredictionAppends;
    int mRecordingStartOption = 0;
};
