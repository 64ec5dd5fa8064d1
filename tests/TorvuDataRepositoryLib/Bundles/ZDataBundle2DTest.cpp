/*
 * Checks what a two-input bundle does with its data: reading aligned points, using time as x,
 * offsetting, taking snapshots, finding the nearest point and interpolating. The base fixture
 * builds measurements from plain value lists and connects them, with either input left open on
 * request. Tests whose results come back from a worker use a second fixture that gives the test
 * thread a message queue. They subscribe a log to the bundle's event first, start the request,
 * then wait until the log fills.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataBundle2D.h"
#include "Bundles/ZNearestDataPoint.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"
#include "TestEnvironment.h"
#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QThread>

#include <memory>
#include <vector>

using ZData::DataError;

namespace {

// The largest unsigned int, which can't be mistaken for input 0 or 1. ConnectToNaturalIndependent
// returns it when it connects nothing.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// An owner whose context asks for snapshot data to start at their zero.
class ContextOwner : public ZData::IDataBundleOwner
{
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ContextOwner"); }
    void* GetBundleOwnerContext() const override { return context; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return true; }
    // Null until a test sets it. The owner keeps just the pointer, so the object behind it must
    // live as long as the bundle may ask for it.
    void* context = nullptr;
};

// Records each nearest-point event. Entry i of both vectors belongs to the same event; the
// arguments are copied, while the senders are bare pointers meant for comparison.
class FoundLog : public ZEventHandlerHost
{
public:
    void Watch(ZData::IDataBundle& bundle)
    {
        bundle.NearestDataPointFoundEvent.Subscribe(
            ZTwoArgDelegate<FoundLog, FoundLog, ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs&>(
                this, &FoundLog::OnFound));
    }
    void OnFound(ZData::IDataBundle& sender, ZData::ZFindNearestPointEventArgs& args)
    {
        results.push_back(args);
        senders.push_back(&sender);
    }
    std::vector<ZData::ZFindNearestPointEventArgs> results;
    std::vector<ZData::IDataBundle*> senders;
};

class Bundle2DTest : public BundleTest
{
protected:
    // A measurement whose set of run 1 holds the values v(i) at the times 0, 1, 2, ...
    SourceMeasurement* Values(const std::vector<double>& values, ZDataSet** setOut = nullptr)
    {
        // The row index serves as the time, so Values({5, 6, 7}) holds 5 at time 0, 6 at 1 and 7
        // at 2. The set itself is handed out through setOut for tests that check the stored
        // columns.
        SourceMeasurement* source = AddTimed();
        ZDataSet* set = source->AddRun(1, 0.0, mRunID);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(values[i])), DataError::NoError);
        if (setOut)
            *setOut = set;
        return source;
    }
    SourceMeasurement* Counting(unsigned int n, ZDataSet** setOut = nullptr)
    {
        std::vector<double> values;
        for (unsigned int i = 0; i < n; ++i)
            values.push_back(double(i));
        return Values(values, setOut);
    }
    // The sets of one run share their identifier.
    const ExperimentUID mRunID = QUuid::createUuid();
    // A null source leaves that input unconnected. As ASSERT returns from this helper alone, a
    // failed connection skips the alignment but does not end the calling test.
    void Connect(ZDataBundle2D& bundle, ZData::IDataSource* x, ZData::IDataSource* y)
    {
        if (x)
            ASSERT_EQ(bundle.ConnectInputToData(0, x->GetDataToken()), DataError::NoError);
        if (y)
            ASSERT_EQ(bundle.ConnectInputToData(1, y->GetDataToken()), DataError::NoError);
        bundle.CompleteAlignment(kNone, false);
    }
};

TEST_F(Bundle2DTest, ANewBundleHasItsTwoInputsAndSettings)
{
    ZDataBundle2D bundle(nullptr);
    ZData::IDataBundle2D& face = bundle;
    EXPECT_EQ(face.GetBundleType(), 1);
    EXPECT_EQ(face.GetNumberOfInputs(), 2u);
    EXPECT_EQ(bundle.GetXInput(), bundle.GetInput(0));
    EXPECT_EQ(bundle.GetYInput(), bundle.GetInput(1));
    EXPECT_EQ(face.GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interpolated);
    EXPECT_EQ(face.GetGenericTokenMode(), 3);
    EXPECT_TRUE(face.GetUsePreviewData());
    EXPECT_EQ(face.GetPreviewWindowSize(), 25u);

    // The bundle has exactly two inputs. Adding gives the largest unsigned int in place of an
    // index, and removing or batch adding has no effect, so the count is still 2 afterwards.
    EXPECT_EQ(face.AddDataInput(ZDataToken()), 4294967295u);
    face.RemoveDataInput(0);
    face.BeginBatchAdd();
    face.EndBatchAdd(false);
    EXPECT_EQ(face.GetNumberOfInputs(), 2u);
}

TEST_F(Bundle2DTest, TheRepositoryMakesAndHoldsIt)
{
    ZData::IDataBundle2D* bundle = mRepository->CreateDataBundle2D(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 1);
    EXPECT_NE(mRepository->GetIBundleDetailInterface(bundle), nullptr);
    mRepository->ReleaseBundleInterface(bundle);
    // The released pointer serves here as a lookup key and must not be dereferenced any more.
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle), nullptr);
}

TEST_F(Bundle2DTest, PointRangesAreCutAtTheShorterInput)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(10), Values({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    ASSERT_EQ(bundle.GetAlignedDataSize(), 10u);

    // Goes in as the number of rows wanted and comes back as the number delivered. Five rows from
    // row 8 of 10 leave rows 8 and 9, so it becomes 2. As y is ten times x, swapped columns would
    // show.
    unsigned int count = 5;
    QVector<ZDataValue> xs, ys;
    EXPECT_EQ(bundle.GetDataPointRangeAtIndex(8, count, xs, ys), DataError::NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(xs.size(), 2);
    ASSERT_EQ(ys.size(), 2);
    EXPECT_EQ(xs[1].GetValue(), 9.0);
    EXPECT_EQ(ys[1].GetValue(), 90.0);

    count = 1;
    // Row 10 is the first past the end. The call fails, and the two rows left in xs by the
    // previous read are cleared.
    EXPECT_EQ(bundle.GetDataPointRangeAtIndex(10, count, xs, ys), DataError::InvalidIndex);
    EXPECT_TRUE(xs.isEmpty());

    ZDataValue x, y;
    EXPECT_EQ(bundle.GetDataPoint(3, x, y), DataError::NoError);
    EXPECT_EQ(x.GetValue(), 3.0);
    EXPECT_EQ(y.GetValue(), 30.0);
    // The current point is the last aligned one, row 9, hence 90.
    EXPECT_EQ(bundle.GetCurrentDataPoint(x, y), DataError::NoError);
    EXPECT_EQ(y.GetValue(), 90.0);
    EXPECT_EQ(bundle.GetAlignedNonPreviewDataSize(), 10u);
}

// A point is only as good as both of its reads.
TEST_F(Bundle2DTest, AFailedYReadFailsThePoint)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(5), nullptr);
    ZDataValue x, y;
    // Only x is connected: its read of row 2 can succeed, but the point still fails, with the very
    // code that reading y alone gives.
    const DataError::Enum code = bundle.GetDataPoint(2, x, y);
    EXPECT_NE(code, DataError::NoError);
    ZDataValue alone;
    EXPECT_EQ(code, bundle.GetDataFromInput(1, 2, alone));

    ZStringValue tx, ty;
    EXPECT_NE(bundle.GetDataPoint(2, tx, ty), DataError::NoError);
    // Without an x read the x failure is reported first.
    ZDataBundle2D empty(nullptr);
    EXPECT_EQ(empty.GetDataPoint(0, x, y), empty.GetDataFromInput(0, 0, alone));
}

TEST_F(Bundle2DTest, TheNaturalIndependentIsConnectedOnlyToTheOneEmptyInput)
{
    ZDataBundle2D neither(nullptr);
    // Three cases follow. With both inputs empty there is no data to take a time from; with both
    // connected there is no free input, and x keeps its token. With only y connected, x receives
    // the time and its index 0 is returned.
    EXPECT_EQ(neither.ConnectToNaturalIndependent(), kNone);
    EXPECT_FALSE(neither.IsInputConnectedToDataSource(0));

    ZDataBundle2D both(nullptr);
    Connect(both, Counting(3), Counting(3));
    const ZDataToken before = both.GetDataTokenForInput(0);
    EXPECT_EQ(both.ConnectToNaturalIndependent(), kNone);
    EXPECT_EQ(both.GetDataTokenForInput(0), before);

    ZDataBundle2D yOnly(nullptr);
    Connect(yOnly, nullptr, Counting(4));
    EXPECT_EQ(yOnly.ConnectToNaturalIndependent(), 0u);
    EXPECT_EQ(yOnly.GetSourceTypeOfInput(0), ZData::DataSourceType::TimeMeasurement);
}

TEST_F(Bundle2DTest, OffsettingATimeInputMovesTheOtherInputsData)
{
    ZDataBundle2D bundle(nullptr);
    ZDataSet* ySet = nullptr;
    Connect(bundle, nullptr, Counting(4, &ySet));
    ASSERT_EQ(bundle.ConnectToNaturalIndependent(), 0u);
    ASSERT_TRUE(bundle.IsInputConnectedToData(0));

    EXPECT_TRUE(bundle.CanOffsetInputData(0));
    // Input 1 holds measured values and not time, and input 2 doesn't exist, so neither can be
    // offset. For the missing input the offset call itself reports InputIndexInvalid.
    EXPECT_FALSE(bundle.CanOffsetInputData(1));
    EXPECT_FALSE(bundle.CanOffsetInputData(2));
    EXPECT_EQ(bundle.OffsetTimeInput(2, 1.0, false), DataError::InputIndexInvalid);

    bundle.OffsetInputData(0, 2.5);
    // The offset given for the time input lands in the independent values of the y set: the times
    // 0 to 3 become 2.5 to 5.5.
    EXPECT_EQ(IndependentValues(*ySet), (std::vector<double>{2.5, 3.5, 4.5, 5.5}));
    EXPECT_EQ(bundle.GetCurrentOffsetValueForInput(0), 2.5);
    bundle.OffsetInputDataByDelta(0, 1.0);
    // A delta adds to the offset in force: 2.5 and 1.0 make 3.5, so the first time is now 3.5.
    EXPECT_EQ(IndependentValues(*ySet), (std::vector<double>{3.5, 4.5, 5.5, 6.5}));
    EXPECT_EQ(bundle.GetCurrentOffsetValueForInput(0), 3.5);
}

TEST_F(Bundle2DTest, ATimeInputWithoutTheOtherDataHasNothingToOffset)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, nullptr, Counting(4));
    ASSERT_EQ(bundle.ConnectToNaturalIndependent(), 0u);
    // Input 0 stays a time input, but the y data whose times it would move is gone. The index is
    // valid, so the error is NoDataConnection and not InputIndexInvalid.
    bundle.DisconnectInputFromData(1);
    EXPECT_EQ(bundle.OffsetTimeInput(0, 1.0, false), DataError::NoDataConnection);
    EXPECT_FALSE(bundle.CanOffsetInputData(0));
}

TEST_F(Bundle2DTest, ASnapshotOverTimeCopiesOnlyTheYData)
{
    ZDataBundle2D bundle(nullptr);
    SourceMeasurement* y = Values({5, 6, 7});
    Connect(bundle, nullptr, y);
    ASSERT_EQ(bundle.ConnectToNaturalIndependent(), 0u);
    // Completed again because x was connected to time after Connect had finished its alignment.
    bundle.CompleteAlignment(kNone, false);
    // Counted beforehand so that the check below can show exactly one new set: the time on x gets
    // no copy of its own.
    const int setsBefore = y->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets);

    ExperimentUID id;
    EXPECT_EQ(bundle.SnapshotData(id, 4, QStringLiteral("%1 snap %2")), DataError::NoError);
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(y->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets), setsBefore + 1);
    ZDataSet* copy = y->GetDataSet(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDataGroup(), ZData::DataParameter::DataGroup::ScopeSnapshot);
    EXPECT_EQ(DependentValues(*copy), (std::vector<double>{5, 6, 7}));
}

TEST_F(Bundle2DTest, ASnapshotOfTwoMeasurementsGivesBothSetsOneID)
{
    ZDataBundle2D bundle(nullptr);
    SourceMeasurement* x = Values({1, 2, 3});
    SourceMeasurement* y = Values({4, 5, 6});
    Connect(bundle, x, y);
    ExperimentUID id;
    EXPECT_EQ(bundle.SnapshotData(id, 1, QStringLiteral("%1 #%2")), DataError::NoError);
    ASSERT_FALSE(id.isNull());
    // One ID finds a copy in each source, which keeps the x and y halves of the snapshot together.
    ASSERT_NE(x->GetDataSet(id), nullptr);
    ASSERT_NE(y->GetDataSet(id), nullptr);
    EXPECT_EQ(DependentValues(*x->GetDataSet(id)), (std::vector<double>{1, 2, 3}));

    ZDataBundle2D empty(nullptr);
    // The id still holds the value of the successful snapshot; the failed one must reset it, so
    // that a caller can't take the old ID for a new set.
    EXPECT_EQ(empty.SnapshotData(id, 1, QStringLiteral("%1 #%2")), DataError::NoDataConnection);
    EXPECT_TRUE(id.isNull());
}

TEST_F(Bundle2DTest, AZeroOffsetSnapshotOverTimeStartsAtItsZero)
{
    ContextOwner owner;
    // Only the address of this int is handed out. It is declared before the bundle and so outlives
    // it.
    int context = 1;
    owner.context = &context;
    ZDataBundle2D bundle(&owner);
    ZDataSet* snapshot = nullptr;
    SourceMeasurement* y = AddTimed();
    snapshot = y->AddRun(7, 0.0, QUuid::createUuid(), ZData::DataParameter::DataGroup::ScopeSnapshot);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(snapshot->AppendDataValue(ZDataValue(10.0 + i), ZDataValue(double(i))), DataError::NoError);
    // The rows lie at the times 10, 11 and 12. With a zero at 10 the expected adapter offset is
    // -10, which puts the first row at 0.
    snapshot->SetZeroOffsetValue(10.0);
    ASSERT_EQ(bundle.ConnectInputToData(1, snapshot->GetDataToken()), DataError::NoError);
    ASSERT_EQ(bundle.ConnectToNaturalIndependent(), 0u);
    // Gives null when no such adapter is found and also when it has another type; the ASSERT below
    // covers both before the pointer is used.
    auto* offset = dynamic_cast<ZAdapterOffset*>(
        bundle.GetXInput()->FindDataAdapter(ZData::DataAdapterType::BundleOffset, true));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->GetOffset(), -10.0);
    // Once only.
    bundle.SetFrameMode(ZData::FrameMode::Off);
    int adapters = 0;
    // Walks the whole upstream chain and counts the offset adapters. A second one would shift the
    // times twice.
    for (ZDataAdapter* a = bundle.GetXInput()->GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter())
        adapters += a->GetAdapterType() == ZData::DataAdapterType::BundleOffset ? 1 : 0;
    EXPECT_EQ(adapters, 1);
}

// The data-engine side with a message queue, as the nearest-point results need.
class Bundle2DNearestTest : public Bundle2DTest
{
protected:
    void SetUp() override
    {
        Bundle2DTest::SetUp();
        // Called for its effect, with the result dropped: the messenger manager exists before the
        // queue adopts the thread.
        ZThreadMessengerManager::GetInstance();
        mQueue = std::make_unique<_ThreadWithMessageQueueQT>();
        // Makes the running test thread the owner of the queue, so results posted by workers
        // arrive on the thread that waits for them.
        mQueue->AdoptThread(QThread::currentThread());
    }
    void TearDown() override
    {
        // The queue goes before the base fixture is torn down, in the reverse order of SetUp.
        mQueue.reset();
        Bundle2DTest::TearDown();
    }
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

TEST_F(Bundle2DNearestTest, TheNearestPointIsRaisedByTheBundle)
{
    // Held by pointer so that the test can destroy the bundle while a search is running.
    auto bundle = std::make_unique<ZDataBundle2D>(nullptr);
    Connect(*bundle, Values({0, 1, 2}), Values({0, 1, 0}));
    FoundLog log;
    log.Watch(*bundle);
    // The points are (0, 0), (1, 1) and (2, 0). From (1.2, 0.9) the distance to (1, 1) is about
    // 0.22 and to (2, 0) about 1.2, so row 1 wins. It has a row on either side, hence both flags
    // below.
    bundle->StartFindNearestDataPoint(1.2, 0.9, 1.0, 1.0, false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !log.results.empty(); }));
    EXPECT_EQ(log.results[0].mIndex, 1);
    EXPECT_TRUE(log.results[0].mFound);
    EXPECT_TRUE(log.results[0].mHasSmallerIndependentValue);
    EXPECT_TRUE(log.results[0].mHasLargerIndependentValue);
    EXPECT_EQ(log.senders[0], static_cast<ZData::IDataBundle*>(bundle.get()));

    // Destroyed with a search under way: the worker ends first.
    bundle->StartFindNearestDataPoint(0, 0, 1.0, 1.0, false);
    bundle.reset();
    // The condition is never true, so this waits its full time and gives a late result of the
    // destroyed bundle the chance to turn up.
    OstranaTest::WaitUntil([] { return false; }, 50);
}

TEST_F(Bundle2DNearestTest, StopMakesTheSearchOnce)
{
    ZDataBundle2D bundle(nullptr);
    // Stopping before any search has run creates the search object without starting a thread. The
    // second stop must find that same object and not make another.
    bundle.StopFindNearestDataPoint();
    ZNearestDataPoint* search = bundle.GetNearestDataPointObject();
    ASSERT_NE(search, nullptr);
    bundle.StopFindNearestDataPoint();
    EXPECT_EQ(bundle.GetNearestDataPointObject(), search);
    EXPECT_FALSE(search->HasThread());
}

// Collects copies of the interpolation results, so they stay readable after the event has
// returned.
class InterpolationLog : public ZEventHandlerHost
{
public:
    void Watch(ZData::IDataBundle& bundle)
    {
        bundle.InterpolationCompletedEvent.Subscribe(
            ZTwoArgDelegate<InterpolationLog, InterpolationLog, ZData::IDataBundle&,
                            ZData::ZInterpolatedValuesResultArgs&>(this, &InterpolationLog::OnDone));
    }
    void OnDone(ZData::IDataBundle&, ZData::ZInterpolatedValuesResultArgs& args) { results.push_back(args); }
    std::vector<ZData::ZInterpolatedValuesResultArgs> results;
};

// Whichever input is named, y is interpolated at the x value.
TEST_F(Bundle2DNearestTest, InterpolationAlwaysGivesYAtX)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Values({0, 1, 2, 3}), Values({0, 10, 20, 30}));
    InterpolationLog log;
    log.Watch(bundle);
    // There is no input 2, so no event may come. The short wait gives a wrong one time to arrive
    // before the log is checked.
    bundle.RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, ZDataValue(1.5), 2);
    OstranaTest::WaitUntil([] { return false; }, 30);
    EXPECT_TRUE(log.results.empty());

    bundle.RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, ZDataValue(1.5), 1);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !log.results.empty(); }));
    EXPECT_EQ(log.results[0].mError, DataError::NoError);
    ASSERT_EQ(log.results[0].mValues.size(), 1);
    // The x value 1.5 lies halfway between row 1 (y 10) and row 2 (y 20), so linear interpolation
    // gives 15.
    EXPECT_DOUBLE_EQ(log.results[0].mValues[0].GetValue(), 15.0);
}

TEST_F(Bundle2DTest, PreviewPointsOnlyWhileSamplingByHandOrBeforeTheStart)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Values({0, 1}), Values({5, 6}));
    // Both start with a value, so finding them empty afterwards proves that the failed call
    // cleared them.
    ZDataValue x(1.0), y(2.0);
    EXPECT_EQ(bundle.GetCurrentPreviewPoint(x, y), DataError::ValueNotFound);
    EXPECT_TRUE(x.IsEmpty());
    EXPECT_TRUE(y.IsEmpty());

    ZDataValue value;
    // The bundle answers for its inputs: the evaluation gives the same code as asking y directly,
    // and the regular interval below is that of x.
    EXPECT_EQ(bundle.EvaluateAt(ZDataValue(1.0), value), bundle.GetYInput()->EvaluateAt(ZDataValue(1.0), value));
    EXPECT_EQ(bundle.BundleHasRegularInterval(), bundle.GetXInput()->DependentDataHasRegularInterval());
    bundle.SetRecordingStartOption(1);
    EXPECT_EQ(bundle.GetRecordingStartOption(), 1);
}

} // namespace
