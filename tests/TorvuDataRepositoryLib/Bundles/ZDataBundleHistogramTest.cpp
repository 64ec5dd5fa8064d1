/*
 * Checks how a histogram bundle sorts a measurement's values into bins, what statistics and bar
 * positions it derives from them, and how it finds the bar nearest a point. The fixture appends
 * values to one timed run, connects that measurement to input 0, and reads the outcome back as bin
 * edges (input 0), counts (input 1) and displayed heights. Connecting makes the first bins; the
 * tests that append values or set a new width afterwards call RequestBinData before reading the
 * bins. A log subscribed to the histogram's events collects range changes and search results, and
 * searches are answered asynchronously, so tests wait on the log before reading it.
 */
#include "Bundles/BundleFixture.h"

#include "Bundles/ZDataBundleHistogram.h"
#include "Bundles/ZNearestDataPointHistogram.h"
#include "Events/ZDelegate.h"
#include "Selections/ZSelection.h"
#include "Sources/ZSnapshotMeasurement.h"
#include "TestEnvironment.h"
#include "Threads/ZMutex.h"

#include <QDomDocument>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using ZData::DataError;
using Mode = ZData::IDataBundleHistogram::HistogramBiningMode;

namespace {

// The answer AddDataInput gives when it adds no input.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// The minimum and maximum bin value events, and the find-nearest-point results
// (these on any thread: counted under a lock).
class HistogramLog : public ZEventHandlerHost
{
public:
    // Subscribing in the constructor means the log also hears the events of the first binning, so
    // a test interested in later changes clears the lists first.
    explicit HistogramLog(ZData::IDataBundleHistogram& histogram)
    {
        using Value = ZTwoArgDelegate<HistogramLog, HistogramLog, ZData::IDataBundle&, double&>;
        histogram.MinimumBinValueChangedEvent.Subscribe(Value(this, &HistogramLog::OnMinimum));
        histogram.MaximumBinValueChangedEvent.Subscribe(Value(this, &HistogramLog::OnMaximum));
        histogram.NearestDataPointFoundEvent.Subscribe(
            ZTwoArgDelegate<HistogramLog, HistogramLog, ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs&>(
                this, &HistogramLog::OnFound));
    }
    void OnMinimum(ZData::IDataBundle&, double& value) { minimums.push_back(value); }
    void OnMaximum(ZData::IDataBundle&, double& value) { maximums.push_back(value); }
    void OnFound(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args)
    {
        // The result and its thread are appended under one lock, so entry i of foundOn belongs to
        // entry i of found.
        ZMutexLocker lock(&mMutex);
        found.push_back(args);
        foundOn.push_back(QThread::currentThread());
    }
    // For polling while the worker may still be appending; it takes the same lock as OnFound.
    size_t FoundCount()
    {
        ZMutexLocker lock(&mMutex);
        return found.size();
    }

    std::vector<double> minimums;
    std::vector<double> maximums;
    std::vector<ZData::ZFindNearestPointEventArgs> found;
    std::vector<QThread*> foundOn;

private:
    ZMutex mMutex;
};

class HistogramTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        mSource = AddTimed();
        mSource->SetLongName("T");
        mSet = mSource->AddRun(1);
        // The repository hands out an interface pointer, while the tests need the concrete class
        // for calls such as GetCounts and DetermineMinimumBinValue. A failed cast gives null,
        // which the assertion below catches before the log subscribes.
        mHistogram = dynamic_cast<ZDataBundleHistogram*>(mRepository->CreateDataBundleHistogram(nullptr));
        ASSERT_NE(mHistogram, nullptr);
        mLog = std::make_unique<HistogramLog>(*mHistogram);
    }
    void TearDown() override
    {
        // The log goes first, while the histogram it subscribed to still exists; only then is the
        // histogram given back to the repository.
        mLog.reset();
        mRepository->ReleaseBundleInterface(mHistogram);
        // The condition never comes true, so this runs to its time limit and leaves pending work a
        // moment to finish before the base fixture is torn down.
        OstranaTest::WaitUntil([] { return false; }, 20);
        BundleTest::TearDown();
    }

    // Appends the values at the times 0, 1, ... after those already there.
    void Values(const std::vector<ZDataValue>& values)
    {
        // The run's current size serves as the next time, so repeated calls continue the sequence:
        // after two values the next time is 2. A failed ASSERT leaves only this helper, not the
        // calling test.
        for (const ZDataValue& v : values)
            ASSERT_EQ(mSet->AppendDataValue(ZDataValue(double(mSet->GetDataSize())), v), DataError::NoError);
    }
    // Appends the values before connecting, so the first binning already sees all of them,
    // including those a test put in earlier through Values.
    void Connect(const std::vector<double>& values)
    {
        std::vector<ZDataValue> list;
        for (double v : values)
            list.emplace_back(v);
        Values(list);
        mHistogram->ConnectInputToData(0, mSource->GetDataToken());
    }
    // Reads one input over all bins: 0 gives the lower edges, 1 the counts. It uses EXPECT because
    // ASSERT needs a function returning void.
    std::vector<double> Column(unsigned int input)
    {
        std::vector<double> out;
        for (unsigned int i = 0; i < mHistogram->GetAlignedDataSize(); ++i) {
            ZDataValue v;
            // The qualified name calls the base class's version directly, without virtual
            // dispatch.
            EXPECT_EQ(mHistogram->ZDataBundle::GetDataFromInput(input, i, v), DataError::NoError);
            out.push_back(v.GetValue());
        }
        return out;
    }
    // Unlike Column(1), this gives the heights as displayed, with normalization and stack offsets
    // applied.
    std::vector<double> Heights()
    {
        std::vector<double> out;
        for (unsigned int i = 0; i < mHistogram->GetAlignedDataSize(); ++i) {
            ZDataValue x, y;
            EXPECT_EQ(mHistogram->GetDataPoint(i, x, y), DataError::NoError);
            out.push_back(y.GetValue());
        }
        return out;
    }
    static std::vector<double> Numbers(const QVector<ZDataValue>& values)
    {
        std::vector<double> out;
        for (const ZDataValue& v : values)
            out.push_back(v.GetValue());
        return out;
    }
    double Stat(unsigned int input, ZData::StatisticType::Enum at)
    {
        return mHistogram->GetStatistics(input).mStatistics[at].GetValue();
    }

    TimedMeasurement* mSource = nullptr;
    ZDataSet* mSet = nullptr;
    // Obtained from the repository and returned to it in TearDown, never deleted here. One test
    // points it at other histograms for a while so that the helpers read those.
    ZDataBundleHistogram* mHistogram = nullptr;
    std::unique_ptr<HistogramLog> mLog;
};

TEST_F(HistogramTest, BinsCountsAndStatisticsOfThreeValues)
{
    Connect({0.7, 1.2, 2.6});
    EXPECT_EQ(mHistogram->GetAlignedDataSize(), 3u);
    // With width 1 the bins are [0.5, 1.5), [1.5, 2.5) and [2.5, 3.5). 0.7 and 1.2 fall in the
    // first, 2.6 in the third, and the empty middle bin is kept with count 0.
    EXPECT_EQ(Column(0), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(Column(1), (std::vector<double>{2.0, 0.0, 1.0}));
    EXPECT_DOUBLE_EQ(mHistogram->GetMaximumBinBoundary(), 3.5);
    ZDataValue x, y;
    ASSERT_EQ(mHistogram->GetDataPoint(0, x, y), DataError::NoError);
    // A data point lies at the centre of its bin, here 0.5 + 1.0 / 2, whereas input 0 gives the
    // lower edge.
    EXPECT_DOUBLE_EQ(x.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(y.GetValue(), 2.0);
    // Index 3 is one past the last bin: the call fails and x no longer holds the 1.0 read before.
    EXPECT_EQ(mHistogram->GetDataPoint(3, x, y), DataError::InvalidIndex);
    EXPECT_TRUE(x.IsEmpty());

    // The mean comes from the values themselves, (0.7 + 1.2 + 2.6) / 3 = 1.5, and not from the bin
    // centres, which would give 5 / 3.
    EXPECT_DOUBLE_EQ(Stat(0, ZData::StatisticType::Mean), 1.5);
    // Spare holds the root mean square, sqrt((0.49 + 1.44 + 6.76) / 3). The deviation below
    // divides by n - 1: sqrt((0.64 + 0.09 + 1.21) / 2) = sqrt(0.97).
    EXPECT_DOUBLE_EQ(Stat(0, ZData::StatisticType::Spare), 1.701959654829299);
    EXPECT_DOUBLE_EQ(Stat(0, ZData::StatisticType::StdDev), 0.9848857801796108);
    EXPECT_EQ(Stat(0, ZData::StatisticType::Count), 3.0);
    // The mode is the centre of the fullest bin, 1.0 for [0.5, 1.5), and not one of the values.
    // mVector lists the modes, here a single one.
    EXPECT_EQ(Stat(0, ZData::StatisticType::Mode), 1.0);
    EXPECT_EQ(mHistogram->GetStatistics(0).mVector, QVector<double>{1.0});
    EXPECT_EQ(Stat(1, ZData::StatisticType::Min), 0.0);
    EXPECT_EQ(Stat(1, ZData::StatisticType::Max), 2.0);

    // Each count is divided by the 3 counted values. The statistics of input 1 follow, so its
    // maximum drops from 2 to 2 / 3 without a new binning request.
    mHistogram->SetNormalization(true);
    const std::vector<double> heights = Heights();
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_DOUBLE_EQ(heights[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(heights[1], 0.0);
    EXPECT_DOUBLE_EQ(heights[2], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(Stat(1, ZData::StatisticType::Max), 2.0 / 3.0);
}

// K + 0.25, then K + 0.125 and K + 0.375 taking turns: mean K + 0.25 and
// standard deviation 0.125 exactly, however far from 0 K lies.
TEST_F(HistogramTest, TheSpreadOfValuesFarFromZeroKeepsItsDigits)
{
    // At this size the squares are near 1e18, where neighbouring doubles are 128 apart. A
    // deviation taken as the difference of two such sums would lose the 0.125 altogether.
    const double k = 1e9;
    const int pairs = 200;
    std::vector<double> values{k + 0.25};
    for (int i = 0; i < pairs; ++i) {
        values.push_back(k + 0.125);
        values.push_back(k + 0.375);
    }
    Connect(values);
    // 401 values, of which 400 lie 0.125 from the mean. Dividing 400 * 0.125 * 0.125 by n - 1 =
    // 400 gives a variance whose root is exactly 0.125.
    const double n = 2.0 * pairs + 1.0;
    EXPECT_EQ(Stat(0, ZData::StatisticType::Count), n);
    EXPECT_DOUBLE_EQ(Stat(0, ZData::StatisticType::Mean), k + 0.25);
    EXPECT_TRUE(mHistogram->GetStatistics(0).mStatistics[ZData::StatisticType::StdDev].IsValid());
    EXPECT_NEAR(Stat(0, ZData::StatisticType::StdDev), 0.125, 0.125 * 1e-13);
    // The root mean square: mean squared plus (n - 1) / n of the variance; the
    // squares themselves lose no digits, only their rounding in the sum.
    const double rms = std::sqrt((k + 0.25) * (k + 0.25) + 0.125 * 0.125 * (n - 1.0) / n);
    EXPECT_NEAR(Stat(0, ZData::StatisticType::Spare), rms, rms * 1e-14);
}

TEST_F(HistogramTest, AValueOnTheTopEdgeIsNotCounted)
{
    Connect({0.5, 1.5});
    // Bins are closed below and open above. The lowest value 0.5 is itself an edge, and the range
    // up to 1.5 is exactly one width, so there is one bin and 1.5 falls outside it.
    EXPECT_EQ(Column(0), std::vector<double>{0.5});
    EXPECT_EQ(Column(1), std::vector<double>{1.0});
}

TEST_F(HistogramTest, TheFirstEdgeCentresBinsOnWholeWidths)
{
    struct Case
    {
        double value;
        double edge;
    };
    // With width 1, bins are centred on whole numbers, so edges lie at the halves. -0.7 belongs to
    // [-1.5, -0.5), centred on -1, and -0.5 belongs to the bin that starts there.
    for (const Case& c : {Case{0.7, 0.5}, Case{-0.7, -1.5}, Case{0.2, -0.5}, Case{-0.2, -0.5}, Case{-0.5, -0.5},
                          Case{3.2, 2.5}})
        EXPECT_DOUBLE_EQ(mHistogram->DetermineMinimumBinValue(c.value), c.edge) << c.value;
    Connect({0.2});
    EXPECT_EQ(Column(0), std::vector<double>{-0.5});
}

TEST_F(HistogramTest, TheRangeIsStickyUntilANewWidth)
{
    Connect({3.2});
    EXPECT_EQ(Column(0), std::vector<double>{2.5});
    mLog->minimums.clear();
    mLog->maximums.clear();

    // The smaller value moves the first edge from 2.5 down to 0.5 and reports it once. The largest
    // value is still 3.2, so no maximum event comes.
    Values({ZDataValue(1.1)});
    mHistogram->RequestBinData();
    EXPECT_EQ(mHistogram->GetMinimumBinValue(), 0.5);
    EXPECT_EQ(mLog->minimums, std::vector<double>{0.5});
    EXPECT_DOUBLE_EQ(mHistogram->GetMaximumBinValue(), 3.2);
    EXPECT_TRUE(mLog->maximums.empty());

    ExperimentUID scratch;
    // Removes the first value, 3.2, leaving only 1.1. The range does not shrink with it: three
    // bins remain, two of them empty.
    ASSERT_EQ(mSet->_DeleteDataRange(scratch, 0, 0, false, true, true), DataError::NoError);
    mHistogram->RequestBinData();
    EXPECT_EQ(Column(0), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(Column(1), (std::vector<double>{1.0, 0.0, 0.0}));

    // A new width starts afresh from the data.
    mHistogram->SetBinSize(2.0);
    mHistogram->RequestBinData();
    // Bins of width 2 are centred on multiples of 2, so 1.1 falls in [1.0, 3.0), centred on 2. The
    // old maximum 3.2 is forgotten and one bin is enough.
    EXPECT_EQ(mHistogram->GetMinimumBinValue(), 1.0);
    EXPECT_DOUBLE_EQ(mHistogram->GetMaximumBinValue(), 1.1);
    EXPECT_EQ(mHistogram->GetAlignedDataSize(), 1u);
}

TEST_F(HistogramTest, WidthsThatCannotMakeBinsAreRefused)
{
    // A refused width leaves the former one, 1.0, in force. NaN is in the list because it compares
    // false with everything, so a plain test for width <= 0 would let it through.
    for (double width : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        mHistogram->SetBinSize(width);
        EXPECT_EQ(mHistogram->GetBinSize(), 1.0) << width;
    }
    QDomDocument document;
    QDomElement element = document.createElement("Bundle");
    mHistogram->Save(element);
    // A stored width goes through the same rule: Open with a width of 0 keeps the current one.
    element.firstChildElement("BundleHistogramProperties").setAttribute("BundleHistogramBinWidth", "0");
    mHistogram->Open(element);
    EXPECT_EQ(mHistogram->GetBinSize(), 1.0);
}

TEST_F(HistogramTest, ExcludedAndNaNValuesTakePartInNothing)
{
    // These go in ahead of the good values. Had the excluded 9.0 taken part, the largest value
    // would be 9.0 and there would be more bins; the mean (0.7 + 1.2) / 2 = 0.95 would change too.
    Values({ZDataValue(ZSelection::kExcludedBit, 9.0), ZDataValue(std::nan(""))});
    Connect({0.7, 1.2});
    EXPECT_DOUBLE_EQ(mHistogram->GetMaximumBinValue(), 1.2);
    EXPECT_EQ(Column(1), (std::vector<double>{2.0}));
    EXPECT_EQ(Stat(0, ZData::StatisticType::Count), 2.0);
    EXPECT_DOUBLE_EQ(Stat(0, ZData::StatisticType::Mean), 0.95);
}

// The stored values are scanned four at a time where the processor can: one
// value left out (excluded, empty, imaginary or NaN) at every place of runs
// of every length about a step, before, among and after the counted ones,
// K + 0.25 and then K + 0.125 and K + 0.375 taking turns. The counted ones
// alone make the bins, the largest value, and the mean K + 0.25, deviation
// 0.125 and root mean square of the construction (the largest value, on the top edge, in no bin).
TEST_F(HistogramTest, AValueLeftOutAnywhereInAStepTakesPartInNothing)
{
    const double k = 4096.0;
    ZDataValue excluded(ZSelection::kExcludedBit, 2.0);
    ZDataValue empty(2.0);
    empty.SetState(ZDataValue::KindEmpty);
    ZDataValue imaginary(2.0);
    imaginary.SetState(ZDataValue::KindImaginary);
    const ZDataValue leftOut[] = {excluded, empty, imaginary, ZDataValue(std::nan(""))};
    const int pairsFor[] = {1, 2, 4, 8};
    unsigned int run = 1;
    for (int pairs : pairsFor) {
        const int counted = 2 * pairs + 1;
        // Up to 9 counted values, every position is tried. For 17 the step of 3 gives 0, 3, 6, 9,
        // 12 and 15, which still covers all four places within a step of four.
        for (int at = 0; at <= counted; at += (counted > 9 ? 3 : 1)) {
            for (const ZDataValue& odd : leftOut) {
                SCOPED_TRACE(::testing::Message() << pairs << " pairs, left out at " << at << ", state "
                                                  << odd.GetState());
                std::vector<ZDataValue> values{ZDataValue(k + 0.25)};
                for (int i = 0; i < pairs; ++i) {
                    values.emplace_back(k + 0.125);
                    values.emplace_back(k + 0.375);
                }
                std::vector<double> numbers;
                for (const ZDataValue& v : values)
                    numbers.push_back(v.GetValue());
                values.insert(values.begin() + at, odd);
                // A run, a measurement and a histogram of the case's own.
                mSource = AddTimed();
                mSet = mSource->AddRun(++run);
                Values(values);
                // The helpers work through mHistogram, so it is pointed at this case's histogram
                // and set back at the end of the round, leaving the fixture's own one for TearDown
                // to release.
                ZDataBundleHistogram* const fixture = mHistogram;
                mHistogram = dynamic_cast<ZDataBundleHistogram*>(mRepository->CreateDataBundleHistogram(nullptr));
                ASSERT_NE(mHistogram, nullptr);
                mHistogram->SetBinSize(0.25);
                mHistogram->ConnectInputToData(0, mSource->GetDataToken());
                const double m = mHistogram->GetMinimumBinValue();
                std::vector<double> counts(mHistogram->GetCounts().size(), 0.0);
                for (double v : numbers) {
                    // The expected counts are worked out one value at a time from the histogram's
                    // own first edge, k + 0.125. With one pair, k + 0.125 and k + 0.25 give bin 0,
                    // while k + 0.375 gives 1, which is past the single bin.
                    const double bin = std::trunc((v - m) / 0.25);
                    if (bin >= 0.0 && bin < double(counts.size()))
                        counts[size_t(bin)] += 1.0;
                }
                EXPECT_EQ(Column(1), counts);
                // Count covers only the binned values, 2 of the 3 with one pair. The mean,
                // deviation and root mean square below also include those on the top edge; without
                // them the mean would be below k + 0.25.
                EXPECT_EQ(Stat(0, ZData::StatisticType::Count), std::accumulate(counts.begin(), counts.end(), 0.0));
                EXPECT_EQ(mHistogram->GetMaximumBinValue(), k + 0.375);
                EXPECT_EQ(Stat(0, ZData::StatisticType::Mean), k + 0.25);
                EXPECT_NEAR(Stat(0, ZData::StatisticType::StdDev), 0.125, 0.125 * 1e-13);
                const double n = double(counted);
                const double rms = std::sqrt((k + 0.25) * (k + 0.25) + 0.125 * 0.125 * (n - 1.0) / n);
                EXPECT_NEAR(Stat(0, ZData::StatisticType::Spare), rms, rms * 1e-14);
                mRepository->ReleaseBundleInterface(mHistogram);
                mHistogram = fixture;
            }
        }
    }
}

TEST_F(HistogramTest, CountsAreTheWholeQuotientsForEveryWidth)
{
    // Values on the edges of bins of each width, and just beside them; the
    // widths that are powers of two and those that are not.
    std::vector<double> values;
    for (int k = 0; k < 40; ++k) {
        const double x = 0.1 * k - 1.3;
        values.insert(values.end(), {x, std::nextafter(x, 1e9), std::nextafter(x, -1e9), 0.25 * k, -0.125 * k,
                                     double(k) / 3.0});
    }
    // The bins' counts as the quotients' whole parts give them.
    auto reference = [&](const std::vector<double>& counted) {
        const double m = mHistogram->GetMinimumBinValue();
        const double w = mHistogram->GetBinSize();
        std::vector<double> counts(mHistogram->GetCounts().size(), 0.0);
        for (double v : counted) {
            // The quotient must be formed by division: for widths such as 0.1, multiplying by a
            // rounded 1 / w can put a value lying on an edge into the neighbouring bin.
            const double k = std::trunc((v - m) / w);
            if (k >= 0.0 && k < double(counts.size()))
                counts[size_t(k)] += 1.0;
        }
        return counts;
    };
    Connect(values);
    for (double width : {1.0, 0.5, 0.25, 0.125, 2.0, 4.0, 0.1, 0.3, 1.0 / 3.0, 3.0, 0.2}) {
        mHistogram->SetBinSize(width);
        // The first binning after the new width finds the bins, the next counts into the bins it knows.
        mHistogram->RequestBinData();
        ASSERT_GT(mHistogram->GetAlignedDataSize(), 0u) << width;
        EXPECT_EQ(Column(1), reference(values)) << width;
        mHistogram->RequestBinData();
        const std::vector<double> counts = reference(values);
        EXPECT_EQ(Column(1), counts) << width;
        EXPECT_EQ(Stat(0, ZData::StatisticType::Count), std::accumulate(counts.begin(), counts.end(), 0.0)) << width;
    }
}

TEST_F(HistogramTest, ABinningOfMoreThanAMillionBinsMakesNone)
{
    // With width 1 these two values would need two million bins. The result is no bins at all, not
    // a shortened range, and input 0 then reports size 0.
    Connect({0.0, 2.0e6});
    EXPECT_EQ(mHistogram->GetAlignedDataSize(), 0u);
    EXPECT_TRUE(mHistogram->GetCounts().isEmpty());
    EXPECT_EQ(mHistogram->GetDataSizeForInput(0), 0u);
}

TEST_F(HistogramTest, FrozenBinsStayAsTheyWere)
{
    Connect({0.7, 1.2, 2.6});
    // Without the freeze, 5.0 would extend the bins to 5.5 and the counts would be 2, 0, 1, 0, 1.
    mHistogram->SetDoNotBinData(true);
    Values({ZDataValue(5.0)});
    mHistogram->RequestBinData();
    EXPECT_EQ(Column(1), (std::vector<double>{2.0, 0.0, 1.0}));
}

TEST_F(HistogramTest, CompareAndStackedModesPlaceTheBars)
{
    Connect({0.7, 1.2, 2.6});
    mHistogram->SetHistogramMode(Mode::CompareMode);
    // Four histograms share each bin and this one has place 2, counting from 0. Its bar is 0.25
    // wide and centred at 0.5 + 2.5 * 0.25 = 1.125. Only the nearest-point variant shifts x; the
    // plain range keeps the bin centres.
    mHistogram->SetCompareModeCountAndIndex(4, 2);
    QVector<ZDataValue> xs, ys;
    unsigned int count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndex(0, count, xs, ys), DataError::NoError);
    EXPECT_EQ(Numbers(xs), (std::vector<double>{1.0, 2.0, 3.0}));
    bool tops = false;
    count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, tops),
              DataError::NoError);
    EXPECT_EQ(Numbers(xs), (std::vector<double>{1.125, 2.125, 3.125}));

    mHistogram->SetHistogramMode(Mode::StackedMode);
    // Two offsets for three bars: a bar without one stands on 0. The tops are 2 + 1, 0 + 1 and 1 +
    // 0.
    mHistogram->SetOffset({ZDataValue(1.0), ZDataValue(1.0)});
    count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndex(0, count, xs, ys), DataError::NoError);
    EXPECT_EQ(Numbers(ys), (std::vector<double>{3.0, 1.0, 1.0}));
    count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndexForHistogramStackedMode(0, count, xs, ys), DataError::NoError);
    EXPECT_EQ(Numbers(ys), (std::vector<double>{3.0, 1.0, 1.0}));
    count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, tops),
              DataError::NoError);
    // With tops false, y is the middle of the bar's own layer, offset plus half the count: 1 + 1,
    // 1 + 0 and 0 + 0.5. With tops true it is the upper end of the stack.
    EXPECT_EQ(Numbers(ys), (std::vector<double>{2.0, 1.0, 0.5}));
    tops = true;
    count = 3;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndexForHistogramNearestPoint(0, count, xs, ys, tops),
              DataError::NoError);
    EXPECT_EQ(Numbers(ys), (std::vector<double>{3.0, 1.0, 1.0}));
    EXPECT_EQ(Heights(), (std::vector<double>{3.0, 1.0, 1.0}));

    // A new mode empties the offsets.
    mHistogram->SetHistogramMode(Mode::StackedMode);
    EXPECT_EQ(Heights(), (std::vector<double>{2.0, 0.0, 1.0}));
    count = 3;
    EXPECT_EQ(mHistogram->GetDataPointRangeAtIndex(3, count, xs, ys), DataError::InvalidIndex);
    EXPECT_TRUE(xs.isEmpty());
}

TEST_F(HistogramTest, OpenSetsTheModeUncheckedAndNormalizationOnlyFromItsAttribute)
{
    Connect({0.7, 1.2, 2.6});
    mHistogram->SetBinSize(0.5);
    mHistogram->SetNormalization(true);
    mHistogram->SetDoNotBinData(true);
    QDomDocument document;
    QDomElement element = document.createElement("Bundle");
    mHistogram->Save(element);
    QDomElement properties = element.firstChildElement("BundleHistogramProperties");
    ASSERT_FALSE(properties.isNull());
    EXPECT_EQ(properties.attribute("BundleHistogramBinWidth"), "0.5");
    EXPECT_EQ(properties.attribute("BundleHistogramNormalization"), "TRUE");

    // The mode and offset are set after saving, so the mode attribute is written by hand to match.
    mHistogram->SetHistogramMode(Mode::StackedMode);
    mHistogram->SetOffset({ZDataValue(1.0)});
    properties.setAttribute("BundleHistogramBinMode", "2");
    properties.removeAttribute("BundleHistogramNormalization");
    properties.removeAttribute("BundleHistogramDoNOTBinData");
    mHistogram->Open(element);
    EXPECT_EQ(mHistogram->GetBinSize(), 0.5);
    // The two missing attributes act differently: without its attribute normalization is switched
    // off, while the freeze keeps the value it had.
    EXPECT_FALSE(mHistogram->GetNormalization());
    EXPECT_TRUE(mHistogram->GetDoNotBinData());
    EXPECT_EQ(mHistogram->GetHistogramMode(), Mode::StackedMode);
    QVector<ZDataValue> xs, ys;
    unsigned int count = 1;
    ASSERT_EQ(mHistogram->GetDataPointRangeAtIndexForHistogramStackedMode(0, count, xs, ys), DataError::NoError);
    // Count 2 plus offset 1. The offset survives because Open does not empty it as
    // SetHistogramMode would. The count is still that of the width 1 bins, which were frozen; at
    // width 0.5 the first bin would hold only 0.7.
    EXPECT_EQ(Numbers(ys), std::vector<double>{3.0});
}

TEST_F(HistogramTest, FixedAnswersAndTheSnapshotOfTheBins)
{
    EXPECT_EQ(mHistogram->AddDataInput(ZDataToken::EMPTY_TOKEN), kNone);
    EXPECT_EQ(mHistogram->GetBundleType(), 5);
    EXPECT_EQ(mHistogram->GetSourceTypeOfInput(1), ZData::DataSourceType::Enum(1003));
    EXPECT_EQ(mHistogram->GetBundleOwnerDescription(), "ZDataBundleHistorgram");
    ExperimentUID id;
    EXPECT_EQ(mHistogram->SnapshotData(id, 1, "Snapshot %1"), DataError::NoDataConnection);

    Connect({0.7, 1.2, 2.6});
    // Connecting input 0 also makes input 1, the counts, report itself as connected; there is no
    // connected input 2.
    EXPECT_TRUE(mHistogram->IsInputConnectedToData(1));
    EXPECT_FALSE(mHistogram->IsInputConnectedToData(2));
    ASSERT_EQ(mHistogram->SnapshotData(id, 1, "Snapshot %1"), DataError::NoError);
    // The snapshot's bin measurement is reached through its relation to the source, and its name
    // is built from the source's long name T. It stores the bin centres 1, 2, 3 and not the lower
    // edges.
    const QList<ExperimentUID> bins =
        mSource->GetRelatedDataSourceIDs(ZDataRelationshipType::DerivedFrom, ZRelatedDataSourceType::FirstSnapshotRole);
    ASSERT_EQ(bins.size(), 1);
    auto* x = dynamic_cast<ZSnapshotMeasurement*>(mRepository->FindDataSource(bins[0]));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetLongName(), "!T Bins!");
    ASSERT_NE(x->GetDataSet(id), nullptr);
    EXPECT_EQ(DependentValues(*x->GetDataSet(id)), (std::vector<double>{1.0, 2.0, 3.0}));
}

// ---- the nearest bar ----

TEST_F(HistogramTest, BarResultsAreNeverFoundAndALayerHitReportsThePlainCount)
{
    Connect({0.7, 1.2, 2.6});
    // The bars are the points (1, 2), (2, 0) and (3, 1). Their squared distances from (1.9, 1.0)
    // are 1.81, 1.01 and 1.21, so bar 1 is nearest although it is empty.
    mHistogram->StartFindNearestDataPoint(1.9, 1.0, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog->found.size() >= 1; }));
    EXPECT_EQ(mLog->found[0].mIndex, 1);
    EXPECT_FALSE(mLog->found[0].mFound);
    EXPECT_FALSE(mLog->found[0].mHasSmallerIndependentValue);
    EXPECT_FALSE(mLog->found[0].mHasLargerIndependentValue);

    // Stacked with offsets 1 and 1: the middle of bar 0's layer (1.0, 2.0) wins and shows its count 2.
    mHistogram->SetHistogramMode(Mode::StackedMode);
    mHistogram->SetOffset({ZDataValue(1.0), ZDataValue(1.0)});
    mHistogram->SetNearestIncludesStackTops(true);
    mHistogram->StartFindNearestDataPoint(1.0, 2.1, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog->found.size() >= 2; }));
    EXPECT_EQ(mLog->found[1].mIndex, 0);
    // The two 2.0s mean different things: mPointY is the height of the layer's middle, 1 + 2 / 2,
    // while mY is the bar's count.
    EXPECT_EQ(mLog->found[1].mPointY, 2.0);
    EXPECT_EQ(mLog->found[1].mY, 2.0);
    EXPECT_FALSE(mLog->found[1].mFound);

    // The top of bar 0's stack (1.0, 3.0).
    mHistogram->StartFindNearestDataPoint(1.0, 2.9, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog->found.size() >= 3; }));
    EXPECT_EQ(mLog->found[2].mIndex, 0);
    // For a hit on a top, mY is the height of the stack, 2 + 1, not the count.
    EXPECT_EQ(mLog->found[2].mY, 3.0);

    // Bar 1 holds nothing: its layer middle is skipped, its top (2.0, 1.0) still counts.
    mHistogram->StartFindNearestDataPoint(2.0, 0.9, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog->found.size() >= 4; }));
    EXPECT_EQ(mLog->found[3].mIndex, 1);
    EXPECT_EQ(mLog->found[3].mY, 1.0);

    // Held: no report.
    mHistogram->StartFindNearestDataPoint(2.0, 0.9, 1.0, 1.0, true);
    // Nothing signals that an answer is not coming, so the test waits out the full time and then
    // checks that the log has not grown.
    OstranaTest::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(mLog->found.size(), 4u);
}

// The bar search of a requester on a thread without a message queue (this
// one, running on meanwhile) is answered, on the worker.
TEST_F(HistogramTest, WithoutAQueueTheBarSearchIsAnsweredOnTheWorker)
{
    Connect({0.7, 1.2, 2.6});
    // Takes the message queue away from this thread before the search starts, so the result cannot
    // be delivered here and the handler runs on the worker.
    mQueue.reset();
    mHistogram->StartFindNearestDataPoint(1.9, 1.0, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog->FoundCount() >= 1; }));
    EXPECT_EQ(mLog->found[0].mIndex, 1);
    EXPECT_EQ(mLog->found[0].mX, 2.0);
    EXPECT_FALSE(mLog->found[0].mFound);
    EXPECT_NE(mLog->foundOn[0], QThread::currentThread());
}

// Bins are rewritten on this thread while the worker reads them on its own.
TEST_F(HistogramTest, RebinningWhileTheWorkerReadsIsSafe)
{
    std::vector<double> values;
    // Values from 0 to 35.52 make 72 bins at width 0.5 and 143 at 0.25, so the number of bins
    // changes each round while a search may be reading them.
    for (int i = 0; i < 2000; ++i)
        values.push_back(double(i % 97) * 0.37);
    Connect(values);
    for (int round = 0; round < 20; ++round) {
        mHistogram->StartFindNearestDataPoint(double(round), 10.0, 1.0, 1.0, false);
        mHistogram->SetBinSize(round % 2 ? 0.25 : 0.5);
        mHistogram->RequestBinData();
    }
    // Stops the last search of the loop before starting one against settled bins. The wait accepts
    // any result, including one from an earlier round, as the test is about surviving the overlap
    // and not about which bar is found.
    mHistogram->StopFindNearestDataPoint();
    mHistogram->StartFindNearestDataPoint(5.0, 0.0, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mLog->found.empty(); }));
}

} // namespace
