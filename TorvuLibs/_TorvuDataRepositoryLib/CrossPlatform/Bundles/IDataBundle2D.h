#pragma once

#include "Bundles/IDataBundle.h"
#include "Bundles/ZInterpolationTypes.h"
#include "DataSets/ZDataBlock.h"

#include <algorithm>

namespace ZData {

// The bundle of an x input (0) and a y input (1), read as points. Codes are
// ZData::DataError values.
class IDataBundle2D : public IDataBundle
{
public:
    ~IDataBundle2D() override = default;

    // Points.
    virtual unsigned int GetAlignedNonPreviewDataSize() const = 0;
    // A point whose x or y read fails is a failed point.
    virtual DataError::Enum GetDataPoint(unsigned int row, ZDataValue& x, ZDataValue& y) const = 0;
    virtual DataError::Enum GetDataPoint(unsigned int row, ZStringValue& x, ZStringValue& y) const = 0;
    // The points of count rows from start; a count reaching past the shorter
    // input is lowered, and both vectors end with that many values.
    virtual DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                     QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) const = 0;
    // The values GetDataPointRangeAtIndex reads, in blocks: the x values to
    // xs, the y values to ys. Either may hand over more than the count it
    // answers; the points are the first count of both. This default reads
    // them through GetDataPointRangeAtIndex.
    virtual DataError::Enum ReadDataPointBlocks(unsigned int start, unsigned int& count, ZDataBlockSink& xs,
                                                ZDataBlockSink& ys) const
    {
        QVector<ZDataValue> x;
        QVector<ZDataValue> y;
        const DataError::Enum result = GetDataPointRangeAtIndex(start, count, x, y);
        const unsigned int n = std::min({count, unsigned(x.size()), unsigned(y.size())});
        if (n > 0) {
            xs.Take(ZDataBlock::OfValues(x.constData(), n));
            ys.Take(ZDataBlock::OfValues(y.constData(), n));
        }
        count = n;
        return result;
    }
    virtual DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& y) const = 0;
    virtual DataError::Enum GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const = 0;

    // Interpolation of y at x; the answer comes as InterpolationCompletedEvent.
    virtual void RequestInterpolatedValuesForInputAt(InterpolationMethod::Enum method, const ZDataValue& x,
                                                     ZInputIndex input) = 0;
    virtual void CancelInterpolatedValuesRequest() = 0;

    // Edits.
    virtual DataError::Enum SetDataAtIndexForInput(ZInputIndex input, unsigned int index,
                                                   const ZDataValue& independent, const ZDataValue& value) = 0;
    virtual DataError::Enum SetDataAtIndexForInput(ZInputIndex input, unsigned int index,
                                                   const ZDataValue& independent, const ZStringValue& value) = 0;

    virtual void SetRecordingStartOption(int option) = 0;
    virtual int GetRecordingStartOption() const = 0;

    virtual bool BundleHasRegularInterval() const = 0;
    virtual double GetBundleRegularInterval() const = 0;

    // The index of the input that was empty; all ones when not exactly one was connected.
    virtual ZInputIndex ConnectToNaturalIndependent() = 0;
    virtual DataError::Enum SnapshotData(ExperimentUID& id, unsigned int number, const QString& pattern) = 0;

    // The answer comes as NearestDataPointFoundEvent.
    virtual void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold) = 0;
    virtual void StopFindNearestDataPoint() = 0;

    // Selections.
    virtual void AddSelections(ZInputIndex xInput, ZDataValue& xBegin, ZDataValue& xEnd, ZSelection& xSelection,
                               ZInputIndex yInput, ZDataValue& yBegin, ZDataValue& yEnd, ZSelection& ySelection) = 0;
    virtual void AddSelections(ZSelection& xSelection, ZSelection& ySelection) = 0;
    virtual void UpdateSelections(ZInputIndex xInput, ZSelection& xSelection, ZInputIndex yInput,
                                  ZSelection& ySelection, bool force) = 0;
    virtual void DeleteSelections(const ExperimentUID& xID, const ExperimentUID& yID) = 0;
    virtual void SelectionActivationChanged(ZSelection& selection) = 0;

    // Exclusion and deletion, each one undoable step over both inputs.
    virtual DataError::Enum ExcludeCurrentSelection() = 0;
    virtual DataError::Enum ReverseLastExcludeSelection() = 0;
    virtual bool CanDeleteData() const = 0;
    virtual bool CanExcludeData() const = 0;
    virtual bool HasExcludedData() const = 0;
    virtual bool CurrentSelectionHasExcludedData() const = 0;
    virtual bool CurrentSelectionHasNonExcludedData() const = 0;
    virtual DataError::Enum IncludeCurrentSelection() = 0;
    virtual DataError::Enum IncludeAllData() = 0;
    virtual DataError::Enum ReverseLastIncludeSelection() = 0;
    virtual DataError::Enum DeleteSelectedData() = 0;
    virtual DataError::Enum DeleteExcludedData() = 0;
    virtual DataError::Enum ReverseLastDeleteData() = 0;

    // Predictions.
    virtual void CreateAndConnectToPredictionDataSets() = 0;
    virtual DataError::Enum AppendPredictionData(QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) = 0;
    virtual DataError::Enum AppendPredictionData(const ZDataValue& x, const ZDataValue& y) = 0;
    virtual DataError::Enum ReverseLastPredictionDataAppend() = 0;
    virtual DataError::Enum DeleteCurrentPredictionDataSets() = 0;
    virtual void ReverseLastPredictionDataSetsDelete() = 0;

    // Recording modes 2 and 4 only.
    virtual DataError::Enum GetCurrentPreviewPoint(ZDataValue& x, ZDataValue& y) const = 0;
};

} // namespace ZData
