/*
 * Serves x/y rows in blocks to code that reads a bundle range by range, and lets a test disturb
 * those reads. A test fills the columns with SetPoints and sets the public switches; each range
 * read then counts itself, runs the hook, and answers from the switches and columns as the hook
 * left them. FakeBundle2D gives this the plain x/y interface, while FakeCurveFitOwner gives it the
 * curve-fit one and records the finish and progress calls. Those counters and the read counter are
 * atomic, but the columns and switches are not, so they need to be set up before another thread
 * starts to read.
 */
#pragma once

#include "Bundles/IDataBundleCurveFit.h"
#include "FakeBundle.h"

#include <QVector>

#include <atomic>
#include <functional>
#include <vector>

// An x/y bundle over two columns (x is column 0, y column 1), with per-row
// error bars of y, a selections switch and a date-time offset per input.
// onRead runs before every range read (a test can pause or cancel there).
template <typename Interface>
class FakeBundle2DOf : public FakeBundleOf<Interface>
{
public:
    // Range reads index columns 0 and 1 without checking that they exist, so both must be there
    // from the start, even if empty. Code that replaces columns has to keep at least two.
    FakeBundle2DOf() { this->columns.resize(2); }

    // Replaces all earlier rows. The two lists may differ in length, and errors, offsets and
    // switches keep their values.
    void SetPoints(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        this->columns.assign(2, {});
        for (double x : xs)
            this->columns[0].push_back(ZDataValue(x));
        for (double y : ys)
            this->columns[1].push_back(ZDataValue(y));
    }

    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count, QVector<ZDataValue>& xs,
                                                    QVector<ZDataValue>& ys) const override
    {
        // Counted before anything can fail, so refused reads are included.
        ++reads;
        // The hook gets the count as requested, not yet cut to the rows available. As it runs
        // before the checks, a readError or new points set inside it already apply to this read.
        if (onRead)
            onRead(start, count);
        // Cleared before the first return, so a failed read leaves no rows of an earlier block
        // behind. count, however, keeps the requested number on failure.
        xs.clear();
        ys.clear();
        if (readError != ZData::DataError::NoError)
            return readError;
        // Only rows that have both an x and a y are served: 5 x values and 3 y values give 3 rows.
        const unsigned int n = unsigned(std::min(this->columns[0].size(), this->columns[1].size()));
        // Also keeps n - start below from wrapping round to a huge unsigned number. An empty
        // bundle ends here even for start 0.
        if (start >= n)
            return ZData::DataError::InvalidIndex;
        // With 10 rows, start 8 and a count of 5, the count becomes 2 and rows 8 and 9 are
        // returned.
        count = std::min(count, n - start);
        // Comes after the range check, so a start past the end is still InvalidIndex and not an
        // empty success.
        if (shortBlocks)
            count = 0;
        for (unsigned int i = start; i < start + count; ++i) {
            xs.append(this->columns[0][i]);
            ys.append(this->columns[1][i]);
        }
        return ZData::DataError::NoError;
    }

    bool AnyInputHasSelections() const override { return selections; }
    bool IsInputConnectedToDateTime(ZData::ZInputIndex input) const override
    {
        // An offset of exactly 0 means the input is not date-time. The input < 2 test guards the
        // two-element array.
        return input < 2 && dateTimeOffset[input] != 0.0;
    }
    double GetDateTimeToRelativeTimeConversion(ZData::ZInputIndex input) const override
    {
        return input < 2 ? dateTimeOffset[input] : 0.0;
    }
    double GetErrorUncertaintyValueAtIndexFromInput(ZData::ZInputIndex input, unsigned int row,
                                                    ZData::ErrorUncertaintyValue::Enum side) const override
    {
        // Only y has error bars; x, and rows beyond the end of errors, get 0.
        if (input != 1 || row >= errors.size())
            return 0.0;
        // The sides differ on purpose of telling them apart: an entry of 0.5 gives 0.5 for side 0
        // and 1.0 for any other side.
        return side == 0 ? errors[row] : errors[row] * 2.0;
    }

    // The rest of the x/y interface answers neutrally.
    // clang-format off
    using Code = ZData::DataError::Enum;
    unsigned int GetAlignedNonPreviewDataSize() const override { return this->GetAlignedDataSize(); }
    // Both cells are read even if x fails, and the error of x wins. With 3 x values and 2 y
    // values, row 2 fills x but returns InputIndexInvalid because of y.
    Code GetDataPoint(unsigned int row, ZDataValue& x, ZDataValue& y) const override
    {
        const Code cx = this->GetDataFromInput(0, row, x);
        const Code cy = this->GetDataFromInput(1, row, y);
        return cx != ZData::DataError::NoError ? cx : cy;
    }
    Code GetDataPoint(unsigned int, ZStringValue&, ZStringValue&) const override { return ZData::DataError::InvalidOperation; }
    Code EvaluateAt(const ZDataValue&, ZDataValue&) const override { return ZData::DataError::InvalidOperation; }
    Code GetCurrentDataPoint(ZDataValue&, ZDataValue&) const override { return ZData::DataError::InvalidOperation; }
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue&, ZData::ZInputIndex) override {}
    void CancelInterpolatedValuesRequest() override {}
    Code SetDataAtIndexForInput(ZData::ZInputIndex, unsigned int, const ZDataValue&, const ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    Code SetDataAtIndexForInput(ZData::ZInputIndex, unsigned int, const ZDataValue&, const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    void SetRecordingStartOption(int) override {}
    int GetRecordingStartOption() const override { return 0; }
    bool BundleHasRegularInterval() const override { return false; }
    double GetBundleRegularInterval() const override { return 0.0; }
    ZData::ZInputIndex ConnectToNaturalIndependent() override { return 0xFFFFFFFFu; }
    Code SnapshotData(ExperimentUID&, unsigned int, const QString&) override { return ZData::DataError::InvalidOperation; }
    // No search starts and no result is reported, so stopping it has nothing to end.
    void StartFindNearestDataPoint(double, double, double, double, bool) override {}
    void StopFindNearestDataPoint() override {}
    void AddSelections(ZData::ZInputIndex, ZDataValue&, ZDataValue&, ZSelection&, ZData::ZInputIndex, ZDataValue&, ZDataValue&, ZSelection&) override {}
    void AddSelections(ZSelection&, ZSelection&) override {}
    void UpdateSelections(ZData::ZInputIndex, ZSelection&, ZData::ZInputIndex, ZSelection&, bool) override {}
    void DeleteSelections(const ExperimentUID&, const ExperimentUID&) override {}
    void SelectionActivationChanged(ZSelection&) override {}
    Code ExcludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    Code ReverseLastExcludeSelection() override { return ZData::DataError::InvalidOperation; }
    bool CanDeleteData() const override { return false; }
    bool CanExcludeData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }
    Code IncludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    Code IncludeAllData() override { return ZData::DataError::InvalidOperation; }
    Code ReverseLastIncludeSelection() override { return ZData::DataError::InvalidOperation; }
    Code DeleteSelectedData() override { return ZData::DataError::InvalidOperation; }
    Code DeleteExcludedData() override { return ZData::DataError::InvalidOperation; }
    Code ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    void CreateAndConnectToPredictionDataSets() override {}
    // Neither vector is changed or stored, and the columns do not grow.
    Code AppendPredictionData(QVector<ZDataValue>&, QVector<ZDataValue>&) override { return ZData::DataError::InvalidOperation; }
    Code AppendPredictionData(const ZDataValue&, const ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    Code ReverseLastPredictionDataAppend() override { return ZData::DataError::InvalidOperation; }
    Code DeleteCurrentPredictionDataSets() override { return ZData::DataError::InvalidOperation; }
    void ReverseLastPredictionDataSetsDelete() override {}
    Code GetCurrentPreviewPoint(ZDataValue&, ZDataValue&) const override { return ZData::DataError::InvalidOperation; }
    // clang-format on

    ZData::DataError::Enum readError = ZData::DataError::NoError;
    bool shortBlocks = false;  // answers success with no rows
    bool selections = false;
    // Indexed by input: element 0 belongs to x, element 1 to y.
    double dateTimeOffset[2] = {0.0, 0.0};
    // One entry per row of y; it may be shorter than the column.
    std::vector<double> errors;
    // Runs on the thread that does the read, so blocking in it holds up that read. Left empty, it
    // is skipped.
    std::function<void(unsigned int, unsigned int)> onRead;
    // Mutable because the range read that counts is const.
    mutable std::atomic<int> reads{0};
};

class FakeBundle2D : public FakeBundle2DOf<ZData::IDataBundle2D>
{
public:
    // Replaces the template's default of 2.
    FakeBundle2D() { bundleType = 1; }
};

// A curve-fit bundle as its fit engine sees it: it counts what comes back.
class FakeCurveFitOwner : public FakeBundle2DOf<ZData::IDataBundleCurveFit>
{
public:
    FakeCurveFitOwner() { bundleType = 4; }
    // Only the way back matters here; the fit operations answer neutrally.
    void SetInputBundle(ZData::IDataBundle2D*) override {}
    QString GetIndependentSymbolName() const override { return QString(); }
    void SetFunction(ZData::IDataCurveFitFunction*) override {}
    void SetParams(const QVector<ZData::CurveFit::Params>&) override {}
    void SetResultsFromOpen(const QVector<ZData::CurveFit::Params>&, ZData::CurveFit::Error) override {}
    QVector<ZData::CurveFit::Params> GetParams() const override { return {}; }
    bool GetIgnorePreviewData() const override { return false; }
    void SetIgnorePreviewData(bool) override {}
    void SetMaxIterations(unsigned int) override {}
    unsigned int GetMaxIterations() const override { return 0; }
    // Stays NoResult even after CurveFitFinished, which only counts.
    ZData::CurveFit::Error GetLastError() const override { return ZData::CurveFit::NoResult; }
    double GetMeanSquaredError() const override { return 0.0; }
    double GetLinearCorrelationCoefficient() const override { return 0.0; }
    unsigned int GetFunctionParameterCount() const override { return 0; }
    ZData::CurveFit::Func GetFunctionType() const override { return ZData::CurveFit::Polynomial; }
    ExperimentUID GetInputBundleID() const override { return ExperimentUID(); }
    // Independent of dateTimeOffset, which only feeds GetDateTimeToRelativeTimeConversion.
    double GetInputDateTimeToRelativeTimeConversion(ZData::ZInputIndex) const override { return 0.0; }
    void CancelFit() override {}
    bool IsFitting() const override { return false; }
    // Starts no fit, and IsFitting stays false.
    void EvaluateFit() override {}
    void CurveFitFinished() override { ++finished; }
    void UpdateProgress(unsigned int progress) override
    {
        // After reports of 10 and 60, progressReports is 2 and lastProgress 60. The two are
        // updated one after the other, so another thread may briefly see the new count with the
        // old progress.
        ++progressReports;
        lastProgress = progress;
    }

    std::atomic<int> finished{0};
    std::atomic<int> progressReports{0};
    std::atomic<unsigned int> lastProgress{0};
};
