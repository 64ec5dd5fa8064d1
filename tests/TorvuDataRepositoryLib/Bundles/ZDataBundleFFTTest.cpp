// The spectrum bundle on a real source bundle: windows, publishing, sizes,
// units, lookups, persistence and snapshots.
#include "Bundles/BundleFixture.h"
#include "FakeBundleOwner.h"

#include "Bundles/ZDataBundleFFT.h"
#include "Numerics/FastFourierTransform.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Reaches the handler and the state the tests look at.
class ProbeFFT : public ZDataBundleFFT
{
public:
    using ZDataBundleFFT::ZDataBundleFFT;
    using ZDataBundleFFT::OnBundleDataChanged;
    using ZDataBundleFFT::mFFTMaximumSampleSize;
    using ZDataBundleFFT::mMinimumXAxis;
    using ZDataBundleFFT::mSamplingFrequency;
    using ZDataBundleFFT::mFrequencyStep;
    using ZDataBundleFFT::mPeakAmplitude;
    using ZDataBundleFFT::TakeSamplingInterval;
    // Writes the collection state directly, so that a test can pose as running or just ended
    // monitoring without collecting data.
    void SetRecordingModes(ZData::RecordingMode::Enum mode, ZData::RecordingMode::Enum previous)
    {
        mCollectionState.mRecordingMode = mode;
        mCollectionState.mPreviousRecordingMode = previous;
    }
};


// Drives the spectrum by hand. Connect fills a source and aligns it, Change delivers a source
// event straight to the handler, and ExpectSpectrum compares the published points with what
// Reference computes from the same samples. Connect has to come before Change, which needs the
// source bundle.
class FFTBundleTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        mFFT = std::make_unique<ProbeFFT>(&mOwner);
        mFFT->BundleDataChangedEvent.Subscribe(
            ZTwoArgDelegate<FFTBundleTest, FFTBundleTest, ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>(
                this, &FFTBundleTest::OnChanged));
        mFFT->StatisticsChangedEvent.Subscribe(
            ZTwoArgDelegate<FFTBundleTest, FFTBundleTest, ZData::IDataBundle&, ZData::ZDataStatsEventArgs&>(
                this, &FFTBundleTest::OnStats));
    }
    void TearDown() override
    {
        mFFT.reset();
        BundleTest::TearDown();
    }

    void OnChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args) { mChanges.append(args); }
    void OnStats(ZData::IDataBundle&, ZData::ZDataStatsEventArgs& args) { mStats.append(args.mInfo); }

    // Samples y_i of a measurement at times i * dt, connected as the spectrum's source.
    void Connect(const std::vector<double>& ys, double dt = 0.1)
    {
        // Kept so that Window can later cut out the rows a transform should have used.
        mSamples = ys;
        auto* source = AddTimed();
        mMeasured = source;
        ZDataSet* set = source->AddRun(1);
        for (size_t i = 0; i < ys.size(); ++i)
            ASSERT_EQ(set->AppendDataValue(ZDataValue(double(i) * dt), ZDataValue(ys[i])), ZData::DataError::NoError);
        // The source goes on input 1, the amplitude side; input 0 of the spectrum is the
        // frequency.
        mFFT->ConnectInputToData(1, source->GetDataToken());
        ZData::IDataBundle2D* src = mFFT->GetSourceBundle();
        ASSERT_NE(src, nullptr);
        // The handler reads aligned rows, so they must all be there before the first Change. The
        // size check makes a short alignment fail here and not as a wrong spectrum later.
        src->CompleteAlignment(unsigned(ys.size()), false);
        ASSERT_EQ(src->GetAlignedDataSize(), unsigned(ys.size()));
        // Alignment reported rows already: start the tests from an empty spectrum.
        Change(0, ZData::DataValueChangeAction::Deleted);
        // The order matters: the deletion empties the spectrum but also raises an event, so the
        // counters are reset and the recorded events dropped only after it.
        mFFT->ResetBufferCounters();
        mChanges.clear();
        mStats.clear();
    }
    void Change(unsigned int last, ZData::DataValueChangeAction::Enum action = ZData::DataValueChangeAction::Appended)
    {
        // The same action is given for the values and for the source, and the rows run from 0 to
        // last. Calling the handler directly lets a test choose last freely, even below the number
        // of rows present.
        ZData::ZBundleDataChangedEventArgs args(0, last, last, action,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged, action);
        mFFT->OnBundleDataChanged(*mFFT->GetSourceBundle(), args);
    }
    // The amplitudes the kernel gives for these samples, zero-padded to n.
    static std::vector<double> Reference(const std::vector<double>& samples, unsigned int n)
    {
        // The kernel counts from 1, so the buffer has one element more than n and sample j goes to
        // j + 1. Samples beyond n are dropped and a short input leaves zeros at the end.
        std::vector<double> buffer(n + 1, 0.0);
        for (size_t j = 0; j < samples.size() && j < n; ++j)
            buffer[j + 1] = samples[j];
        // Constructing the object does the transform in place; afterwards the buffer holds the
        // amplitudes.
        FastFourierTransform transform(buffer.data(), n);
        return buffer;
    }
    // The range must lie inside mSamples: first + count may not exceed the number of samples
    // connected.
    std::vector<double> Window(unsigned int first, unsigned int count) const
    {
        return std::vector<double>(mSamples.begin() + first, mSamples.begin() + first + count);
    }
    // A transform of n samples publishes n / 2 - 2 points, 254 for 512. Point i lies in the middle
    // of its bar, at (i + 0.5) * step, and takes reference element i + 2: element 0 is unused and
    // element 1 is not published.
    void ExpectSpectrum(const std::vector<double>& reference, unsigned int n, double step)
    {
        ASSERT_EQ(mFFT->GetAlignedDataSize(), n / 2 - 2);
        for (unsigned int i = 0; i < n / 2 - 2; ++i) {
            ZDataValue x, y;
            ASSERT_EQ(mFFT->GetDataPoint(i, x, y), ZData::DataError::NoError);
            EXPECT_NEAR(x.GetValue(), (double(i) + 0.5) * step, 1e-12) << i;
            EXPECT_NEAR(y.GetValue(), reference[i + 2], 1e-12) << i;
        }
    }
    // Two oscillations plus a small sawtooth that repeats every seven samples. The signal is the
    // same on every run, and a window shifted by a row gives other amplitudes.
    static std::vector<double> Wave(unsigned int count)
    {
        std::vector<double> ys;
        for (unsigned int i = 0; i < count; ++i)
            ys.push_back(std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i) + 0.01 * (i % 7));
        return ys;
    }

    FakeBundleOwner mOwner;
    std::unique_ptr<ProbeFFT> mFFT;
    std::vector<double> mSamples;
    SourceMeasurement* mMeasured = nullptr;
    QList<ZData::ZBundleDataChangedEventArgs> mChanges;
    QList<ZStatisticsInfo> mStats;
};

// The window ends just before the index in the event: for 600 it holds rows 88 to 599, which are
// 512 rows. The source has 700, so reading up to its end instead would give a different spectrum.
TEST_F(FFTBundleTest, AChangeTransformsTheLatestRowsBeforeTheLastIndex)
{
    Connect(Wave(700));
    Change(600);
    ExpectSpectrum(Reference(Window(88, 512), 512), 512, 10.0 / 512);
    EXPECT_NEAR(mFFT->mSamplingFrequency, 10.0, 1e-9);
    // The axis ends at half the sampling frequency. Rows 0.1 apart give 10 samples per unit of
    // time, hence 5.
    EXPECT_NEAR(mFFT->GetStatistics(0).mStatistics[ZData::StatisticType::Max].GetValue(), 5.0, 1e-9);
    // The event and the count name the last published row and the number of points.
    ASSERT_FALSE(mChanges.isEmpty());
    EXPECT_EQ(mChanges.last().mFirstIndex, 0u);
    // Indices count from 0, so the last of 254 points is 253, while the statistics report the
    // count itself.
    EXPECT_EQ(mChanges.last().mLastIndex, 253u);
    EXPECT_EQ(mChanges.last().mAlignedIndex, 253u);
    EXPECT_EQ(mChanges.last().mBundleAction, ZData::BundleDataChangeAction::MeasurementDataChanged);
    ASSERT_FALSE(mStats.isEmpty());
    EXPECT_TRUE(mStats.last().mComplete);
    EXPECT_DOUBLE_EQ(mStats.last().mStatistics[ZData::StatisticType::Count].GetValue(), 254.0);
}

// Only 100 of the 512 places have a row; the other 412 are zero. The size of the transform, and
// with it the frequency step, does not shrink with the source.
TEST_F(FFTBundleTest, AShortSourceIsPaddedWithZeros)
{
    Connect(Wave(100));
    Change(100);
    ExpectSpectrum(Reference(Window(0, 100), 512), 512, 10.0 / 512);
}

TEST_F(FFTBundleTest, SixteenSamplesGiveSixPointsAtHalfSteps)
{
    // Five bins ask for less than the minimum, so the size becomes 16. Rows 24 to 39 of the 40 are
    // used and 16 / 2 - 2 = 6 points come out, the first at half of 10 / 16, or 0.3125.
    ASSERT_TRUE(mFFT->SetBinCount(5));
    ASSERT_EQ(mFFT->GetFFTIdealSampleRequired(), 16u);
    Connect(Wave(40));
    Change(40);
    ExpectSpectrum(Reference(Window(24, 16), 16), 16, 10.0 / 16);
}

TEST_F(FFTBundleTest, NormalisedAmplitudesPeakAtOneAndZerosStayUnnormalised)
{
    mFFT->SetFFTNormalization(true);
    Connect(Wave(600));
    Change(600);
    double largest = 0.0;
    for (unsigned int i = 0; i < mFFT->GetAlignedDataSize(); ++i) {
        ZDataValue x, y;
        mFFT->GetDataPoint(i, x, y);
        largest = std::max(largest, y.GetValue());
    }
    EXPECT_DOUBLE_EQ(largest, 1.0);

    // A spectrum of zeros has no peak to divide by.
    mFFT.reset(new ProbeFFT(&mOwner));
    // This is a new bundle, so normalisation has to be switched on again and a source connected
    // again.
    mFFT->SetFFTNormalization(true);
    Connect(std::vector<double>(600, 0.0));
    Change(600);
    ASSERT_EQ(mFFT->GetAlignedDataSize(), 254u);
    for (unsigned int i = 0; i < 254; ++i) {
        ZDataValue x, y;
        mFFT->GetDataPoint(i, x, y);
        // Dividing by a peak of zero would give NaN here, which would fail this comparison.
        EXPECT_EQ(y.GetValue(), 0.0) << i;
    }
}

TEST_F(FFTBundleTest, TimesWithoutAPositiveFiniteStepGiveNoFrequencies)
{
    // The second time is equal, earlier, NaN or infinite. In each case the call is refused and the
    // frequency from before, 10, stays in force.
    for (double later : {1.0, 0.5, std::nan(""), HUGE_VAL}) {
        EXPECT_FALSE(mFFT->TakeSamplingInterval(ZDataValue(1.0), ZDataValue(later))) << later;
        EXPECT_DOUBLE_EQ(mFFT->mSamplingFrequency, 10.0);
    }
    // The step is positive and finite, but so small that its reciprocal overflows a double to
    // infinity, so testing the step alone would not be enough.
    EXPECT_FALSE(mFFT->TakeSamplingInterval(ZDataValue(0.0), ZDataValue(1e-320)));
    EXPECT_TRUE(mFFT->TakeSamplingInterval(ZDataValue(1.0), ZDataValue(1.25)));
    EXPECT_DOUBLE_EQ(mFFT->mSamplingFrequency, 4.0);
}

// Bar i covers i * step up to (i + 1) * step, so 3.5 * step falls in the middle of bar 3.
TEST_F(FFTBundleTest, FrequenciesFindTheirBarAndOthersGiveInvalidIndex)
{
    Connect(Wave(600));
    Change(600);
    const double step = 10.0 / 512;
    ZDataValue x, y;
    ASSERT_EQ(mFFT->GetDataAtFrequency(3.5 * step, x, y), ZData::DataError::NoError);
    EXPECT_NEAR(x.GetValue(), 3.5 * step, 1e-12);
    // 5 is half the sampling frequency, or 256 steps, and lies beyond the last of the 254 bars,
    // which ends at about 4.96. On failure both outputs are emptied, so the values of the lookup
    // before do not linger.
    for (double f : {-1.0, std::nan(""), 5.0, 1e300}) {
        EXPECT_EQ(mFFT->GetDataAtFrequency(f, x, y), ZData::DataError::InvalidIndex) << f;
        EXPECT_TRUE(x.IsEmpty());
        EXPECT_TRUE(y.IsEmpty());
    }
}

TEST_F(FFTBundleTest, KiloHertzScalesTheFrequenciesRead)
{
    Connect(Wave(600));
    Change(600);
    ZDataValue hz, y;
    mFFT->GetDataPoint(10, hz, y);
    mFFT->SetUnitForInput(0, ZData::UnitType::Enum(7937));
    ZDataValue khz;
    mFFT->GetDataPoint(10, khz, y);
    EXPECT_DOUBLE_EQ(khz.GetValue(), hz.GetValue() / 1000.0);
    // The stored step stays unscaled; the factor of 1000 is applied when the interval or a point
    // is read.
    EXPECT_DOUBLE_EQ(mFFT->GetBundleRegularInterval(), mFFT->mFrequencyStep / 1000.0);
    EXPECT_EQ(mFFT->GetCurrentUnitForInput(0), ZData::UnitType::Enum(7937));
    // A unit outside the frequency units is kept, the scale too.
    mFFT->SetUnitForInput(0, ZData::UnitType::Enum(256));
    EXPECT_EQ(mFFT->GetCurrentUnitForInput(0), ZData::UnitType::Enum(256));
    mFFT->GetDataPoint(10, khz, y);
    EXPECT_DOUBLE_EQ(khz.GetValue(), hz.GetValue() / 1000.0);
}

TEST_F(FFTBundleTest, ADeletionEmptiesTheSpectrumAndIsPassedOn)
{
    Connect(Wave(600));
    Change(600);
    ASSERT_EQ(mFFT->GetAlignedDataSize(), 254u);
    mChanges.clear();
    // A deletion empties the whole spectrum, whichever rows it names, and is forwarded as exactly
    // one event.
    Change(599, ZData::DataValueChangeAction::Deleted);
    EXPECT_EQ(mFFT->GetAlignedDataSize(), 0u);
    ASSERT_EQ(mChanges.size(), 1);
    EXPECT_EQ(mChanges[0].mValueAction, ZData::DataValueChangeAction::Deleted);
    EXPECT_EQ(mFFT->GetFFTLastBuffPos(), 0u);
}

// The bundle starts in mode 3, and cycling from there wraps to 0. In this mode a spectrum is
// published only once enough rows have arrived.
TEST_F(FFTBundleTest, OutsideModeThreeTheSpectrumWaitsForTheRamp)
{
    mFFT->CycleFFTUpdateMode();
    ASSERT_EQ(mFFT->GetFFTUpdateMode(), 0u);
    Connect(Wave(600));
    Change(10);
    EXPECT_EQ(mFFT->GetAlignedDataSize(), 0u);
    // The ramp starts at 16, so 10 rows were too few and 17 are enough. The requirement then
    // doubles to 32 for the next update. The transform still has 512 places, hence 254 points.
    Change(17);
    EXPECT_EQ(mFFT->GetAlignedDataSize(), 254u);
    EXPECT_EQ(mFFT->GetFFTCurrentSampleRequired(), 32u);
    for (int i = 0; i < 3; ++i)
        mFFT->CycleFFTUpdateMode();
    EXPECT_EQ(mFFT->GetFFTUpdateMode(), 3u);
}

// Lowering the limit pulls the wanted size down with it: 3000 becomes 2048 and leaves 512 alone,
// while 100 becomes 64 and takes the size to 64. Values beyond the range end at 8192 or 16, a
// negative one at 16.
TEST_F(FFTBundleTest, LimitsAreLoweredToPowersOfTwo)
{
    mFFT->SetMaxPossibleNumberOfSamples(3000);
    EXPECT_EQ(mFFT->mFFTMaximumSampleSize, 2048u);
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 512u);
    mFFT->SetMaxPossibleNumberOfSamples(100);
    EXPECT_EQ(mFFT->mFFTMaximumSampleSize, 64u);
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 64u);
    mFFT->SetMaxPossibleNumberOfSamples(1000000);
    EXPECT_EQ(mFFT->mFFTMaximumSampleSize, 8192u);
    mFFT->SetMaxPossibleNumberOfSamples(-5);
    EXPECT_EQ(mFFT->mFFTMaximumSampleSize, 16u);
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 16u);
    // Minimum and maximum are both 16 now, so neither a step down nor a step up can move the size.
    mFFT->DecreaseSampleSize();
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 16u);
    mFFT->IncreaseSampleSize();
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 16u);
}

TEST_F(FFTBundleTest, TheVisibleRangeChoosesTheSampleSize)
{
    // A range of 100 at 1000 samples per unit of time asks for 220 * 1000 / 100 = 2200 samples.
    // Doubling from 512 passes that at 4096, but 2200 lies more than a quarter below, so the size
    // steps back to 2048. A changed size leaves a refill pending.
    mFFT->SetBinSizeBasedOnXAxis(0.0, 100.0, ZDataValue(1000.0), false);
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 2048u);
    EXPECT_TRUE(mFFT->IsFFTRefillPending());
    EXPECT_DOUBLE_EQ(mFFT->GetStatistics(0).mStatistics[ZData::StatisticType::Max].GetValue(), 500.0);
    // 2048 is what the range asks for now: only the range is stored.
    mFFT->SetBinSizeBasedOnXAxis(0.0, 500.0 * 220.0 / 2048.0 * 2.0, ZDataValue(1000.0), false);
    EXPECT_EQ(mFFT->GetFFTIdealSampleRequired(), 2048u);
}

TEST_F(FFTBundleTest, PropertiesAreSavedInOrderAndOpenedWithinTheLimits)
{
    mFFT->SetFFTNormalization(true);
    mFFT->SetBinSizeBasedOnXAxis(0.5, 100.0, ZDataValue(1000.0), false);
    QDomDocument document;
    QDomElement element = document.createElement("Bundle");
    document.appendChild(element);
    mFFT->Save(element);
    const QDomElement properties = element.firstChildElement("BundleFFTProperties");
    ASSERT_FALSE(properties.isNull());
    // The properties come after the bundle's own inputs and hold the source bundle's.
    EXPECT_TRUE(properties.nextSiblingElement().isNull());
    EXPECT_FALSE(element.firstChildElement("BundleInput").isNull());
    // Input elements occur at two levels, the spectrum's own directly in the bundle element and
    // the source bundle's inside the properties. Reading has to keep the levels apart.
    EXPECT_FALSE(properties.firstChildElement("BundleInput").isNull());
    const QStringList expected = {"BundleFFTNormalization",         "BundleFFTIdealSampleRequired",
                                  "BundleFFTCurrentSampleRequired", "BundleFFTBuffPosSize",
                                  "BundleFFTLastBuffPos",           "BundleFFTMinimumXAxis",
                                  "BundleFFTMaximumXAxis",          "BundleFFTSamplingFrequency",
                                  "BundleFFTMaximumSampleSize",     "BundleFFTIndependentAxisUnitType"};
    for (const QString& name : expected)
        EXPECT_TRUE(properties.hasAttribute(name)) << name.toStdString();
    // The unit is written as its number, which reads back as Hertz below.
    EXPECT_EQ(properties.attribute("BundleFFTIndependentAxisUnitType"), "7936");
    EXPECT_EQ(properties.attribute("BundleFFTMinimumXAxis").toDouble(), 0.5);
    EXPECT_EQ(properties.attribute("BundleFFTIdealSampleRequired"), "2048");
    EXPECT_EQ(properties.attribute("BundleFFTNormalization"), "1");

    ProbeFFT reopened(&mOwner);
    reopened.Open(element);
    EXPECT_EQ(reopened.GetFFTIdealSampleRequired(), 2048u);
    EXPECT_TRUE(reopened.GetFFTNormalization());
    EXPECT_DOUBLE_EQ(reopened.mMinimumXAxis, 0.5);
    EXPECT_EQ(reopened.GetCurrentUnitForInput(0), ZData::UnitType::Hertz);

    // Sizes a file may hold that the buffer cannot: powers of two within the limits.
    QDomElement props = element.firstChildElement("BundleFFTProperties");
    // QDomElement is a handle to shared data, so these edits also change the element that is
    // opened next.
    props.setAttribute("BundleFFTIdealSampleRequired", "3000");
    props.setAttribute("BundleFFTMaximumSampleSize", "100000");
    props.setAttribute("BundleFFTCurrentSampleRequired", "0");
    props.removeAttribute("BundleFFTIndependentAxisUnitType");
    ProbeFFT clamped(&mOwner);
    // The unit is set before opening because its attribute was removed: a missing attribute must
    // leave the present unit as it is.
    clamped.SetUnitForInput(0, ZData::UnitType::KiloHertz);
    clamped.Open(element);
    EXPECT_EQ(clamped.mFFTMaximumSampleSize, 8192u);
    // 3000 is lowered to 2048 and the limit of 100000 to 8192, while a current size of 0 is raised
    // to the minimum of 16.
    EXPECT_EQ(clamped.GetFFTIdealSampleRequired(), 2048u);
    EXPECT_EQ(clamped.GetFFTCurrentSampleRequired(), 16u);
    EXPECT_EQ(clamped.GetCurrentUnitForInput(0), ZData::UnitType::KiloHertz);
    props.setAttribute("BundleFFTIdealSampleRequired", "0");
    ProbeFFT zero(&mOwner);
    zero.Open(element);
    EXPECT_EQ(zero.GetFFTIdealSampleRequired(), 16u);
}

// Nothing is connected or published yet, so point 0 is already out of range. Evaluating at an x is
// an invalid operation for this kind of bundle, whatever it holds.
TEST_F(FFTBundleTest, TheSpectrumAnswersAsItsKind)
{
    EXPECT_EQ(mFFT->GetBundleType(), 3);
    EXPECT_EQ(mFFT->GetBundleOwnerDescription(), "ZDataBundleFFT");
    EXPECT_TRUE(mFFT->AcceptDataSourceReplacement(ExperimentUID(), ExperimentUID(), false));
    ZDataValue x, y;
    EXPECT_EQ(mFFT->EvaluateAt(ZDataValue(1.0), y), ZData::DataError::InvalidOperation);
    EXPECT_EQ(mFFT->GetDataPoint(0, x, y), ZData::DataError::InvalidIndex);
    EXPECT_EQ(mFFT->GetSourceTypeOfInput(0), ZData::DataSourceType::FrequencyMeasurement);
    // Starts as false, so that the true checked below must have been set by the call.
    bool isDefault = false;
    ZDataValue min, max;
    mFFT->GetDataRangeForInput(0, min, max, isDefault);
    EXPECT_TRUE(isDefault);
    EXPECT_FALSE(mFFT->GetFFTAuxiliaryFlag());
    // Resetting returns the ramp's starting size, 16, and puts the fill position back to 0.
    EXPECT_EQ(mFFT->ResetBufferCounters(), 16u);
    EXPECT_EQ(mFFT->GetFFTBuffPosSize(), 0u);
}

TEST_F(FFTBundleTest, AFastMonitorSnapshotKeepsTheSpectrumAndTheRawWindow)
{
    Connect(Wave(600));
    Change(600);
    SourceMeasurement* measured = mMeasured;
    ExperimentUID id;
    // The id is an output: the snapshot fills it in. With no fast monitor running or just ended,
    // the measured source gets no raw set, so the lookup by snapshot number finds nothing.
    ASSERT_EQ(mFFT->SnapshotData(id, 1, QStringLiteral("Spectrum %1")), ZData::DataError::NoError);
    EXPECT_NE(id, ExperimentUID());
    EXPECT_EQ(measured->GetDataSet(ZData::DataParameter::DataGroup::FFTSnapshot, 1), nullptr);

    // During a fast monitor the raw window is kept too: the last min(rows, limit) rows.
    mFFT->SetRecordingModes(ZData::RecordingMode::FastMonitor, ZData::RecordingMode::None);
    ExperimentUID second;
    ASSERT_EQ(mFFT->SnapshotData(second, 2, QStringLiteral("Spectrum %1")), ZData::DataError::NoError);
    ZDataSet* raw = measured->GetDataSet(ZData::DataParameter::DataGroup::FFTSnapshot, 2);
    ASSERT_NE(raw, nullptr);
    // The raw window shares its id with the spectrum's snapshot, which ties the two together.
    EXPECT_EQ(raw->GetSetID(), second);
    // The raw window is bounded by the maximum sample size and not by the 512 of the transform:
    // min(600, 8192) keeps all 600 rows.
    EXPECT_EQ(raw->GetDataSizeFullAccess(), 600u);
    // The snapshot number replaces the %1 in the name pattern.
    EXPECT_EQ(raw->GetName(), QStringLiteral("Spectrum 2"));

    // Just after a fast monitor ended, too.
    mFFT->SetRecordingModes(ZData::RecordingMode::None, ZData::RecordingMode::FastMonitor);
    ExperimentUID third;
    ASSERT_EQ(mFFT->SnapshotData(third, 3, QStringLiteral("Spectrum %1")), ZData::DataError::NoError);
    EXPECT_NE(measured->GetDataSet(ZData::DataParameter::DataGroup::FFTSnapshot, 3), nullptr);
}

// With no source connected the snapshot fails with an error code of its own, so a caller can tell
// this case from success.
TEST_F(FFTBundleTest, ASnapshotWithoutASourceHasNoDataConnection)
{
    ExperimentUID id;
    EXPECT_EQ(mFFT->SnapshotData(id, 1, QStringLiteral("Spectrum %1")), ZData::DataError::NoDataConnection);
}

} // namespace
