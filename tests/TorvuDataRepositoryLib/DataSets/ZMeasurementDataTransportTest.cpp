/*
 * Checks how windows of a measurement's data set are turned into fixed-width text records and how
 * such text is written back into a set. Sets are built point by point, then registered in a fake
 * repository, because the transports find their data by measurement id and set id. Reading fills a
 * window as it is added and answers the record count; writing takes two steps, adding a window
 * with its text and then calling WriteDecodedData on it. Expected text comes from the record
 * helpers applied to the same set, so a read is compared with the set's own records.
 */
#include "DataSets/DataSetFixture.h"
#include "DataSets/TransportRecords.h"
#include "DataSets/ZMeasurementDataTransport.h"
#include "DataSets/ZMultiMeasurementDataTransport.h"
#include "FakeDataSetRepository.h"

#include <cmath>
#include <string>

using ZData::DataError;

namespace {

const quint32 kPreview = 0x400u;
const quint32 kExcluded = 0x20000u;

// Holds one known measurement for every test. A set that is built but not passed through
// Registered stays unknown to the transports, which the missing-data test relies on.
class MeasurementDataTransportTest : public DataSetTest
{
protected:
    // A set of the measurement that the repository finds.
    ZDataSet* Registered(ZDataSet* set)
    {
        mRepository.AddDataSet(mMeasurement.mID, set->GetSetID(), set);
        return set;
    }
    // A run on a regular time axis from start, step 0.1, values i; the last preview points are preview data.
    ZDataSet* RegularRun(unsigned int count, double start, unsigned int preview = 0)
    {
        ZDataSet* set = MakeSet(Interval(0.1), Numbers());
        for (unsigned int i = 0; i < count; ++i) {
            // The sum keeps the test free of unsigned wrap-around that count - preview could
            // suffer. With count 15 and preview 5, i = 10 is the first preview point; with preview
            // 0 the condition is never met.
            const ZDataValue value = i + preview >= count ? ZDataValue(kPreview, double(i)) : ZDataValue(double(i));
            // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in
            // a function that returns a pointer.
            EXPECT_EQ(set->AppendDataValue(ZDataValue(start + 0.1 * i), value), DataError::NoError);
        }
        return Registered(set);
    }
    // A run with recorded times.
    ZDataSet* IrregularRun(const std::vector<double>& times)
    {
        // A plain number column for the times, instead of an interval, lets the spacing vary from
        // point to point.
        ZDataSet* set = MakeSet(Numbers(), Numbers());
        // Each value carries a status bit, so a window that lost the status would not match the
        // expected records.
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(times[i]), ZDataValue(kExcluded, 10.0 * i)),
                      DataError::NoError);
        return Registered(set);
    }
    // Keeps a missing text apart from an empty one: null gives "<null>", while a window without
    // records gives "". Building a std::string from a null pointer would be undefined.
    static std::string Text(ZData::IMeasurementDataTransport* t)
    {
        return t && t->GetEncodedDataForTransport() ? std::string(t->GetEncodedDataForTransport()) : "<null>";
    }

    FakeDataSetRepository mRepository;
    // Must stay below mRepository, because members are initialised in declaration order and this
    // initialiser calls into it.
    FakeRepositoryMeasurement& mMeasurement = mRepository.AddMeasurement();
};

// ---- reading ----

TEST_F(MeasurementDataTransportTest, RegularRunWindowsCarryDependentRecordsAndTheFirstTime)
{
    ZDataSet* set = RegularRun(1000, 2.5);
    const std::vector<Record> records = DependentRecords(*set);
    // The flag decides whether a read is capped: with false the 1000 points stop at 512, with true
    // all 1000 come in one window.
    ZMultiMeasurementDataTransport limited(false);
    ZMultiMeasurementDataTransport all(true);
    EXPECT_EQ(limited.AddMeasurementDataTransportForRead(&mMeasurement, set, 0, 0), 512);
    EXPECT_EQ(limited.AddMeasurementDataTransportForRead(&mMeasurement, set, 990, 0), 10);
    EXPECT_EQ(all.AddMeasurementDataTransportForRead(&mMeasurement, set, 0, 0), 1000);

    struct Case
    {
        ZData::IMeasurementDataTransport* window;
        unsigned int start, count;
        // Only a window that begins at index 0 carries the first time. The one at 990 reports 0.0,
        // although its own first point lies at 2.5 + 99 = 101.5.
        double timeOffset;
    };
    for (const Case& c : {Case{limited.GetMeasurementDataTransport(0), 0, 512, 2.5},
                          Case{limited.GetMeasurementDataTransport(1), 990, 10, 0.0},
                          Case{all.GetMeasurementDataTransport(0), 0, 1000, 2.5}}) {
        ASSERT_NE(c.window, nullptr);
        EXPECT_EQ(c.window->GetDataTransportType(), DataTransportType::DependentOnly);
        EXPECT_EQ(c.window->GetStartingDataIndex(), c.start);
        EXPECT_EQ(c.window->GetDataCount(), c.count);
        EXPECT_EQ(c.window->GetTimeOffset(), c.timeOffset) << c.start;
        EXPECT_EQ(c.window->GetDataMeasurement(), &mMeasurement);
        const std::string text = Text(c.window);
        // Every record takes 16 characters, so 512 records give 8192.
        EXPECT_EQ(text.size(), 16u * c.count);
        // Span includes both ends, hence the - 1: start 990 with count 10 picks 990 to 999.
        EXPECT_EQ(text, Column(Pick(records, Span(c.start, c.start + c.count - 1))));
    }
    EXPECT_TRUE(limited.NewDataFound());
}

TEST_F(MeasurementDataTransportTest, IrregularRunWindowsCarryTimesFirst)
{
    ZDataSet* set = IrregularRun({0.0, 0.5, 0.7, 2.0});
    ZMultiMeasurementDataTransport transport(false);
    EXPECT_EQ(transport.AddMeasurementDataTransportForRead(&mMeasurement, set, 0, 0), 4);
    ZData::IMeasurementDataTransport* window = transport.GetMeasurementDataTransport(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetDataTransportType(), DataTransportType::IndependentAndDependent);
    EXPECT_EQ(window->GetTimeOffset(), 0.0);
    // Uneven times can't be rebuilt from a step, so all time records come first and all value
    // records follow, 4 + 4 records of 16 characters.
    EXPECT_EQ(Text(window), Column(IndependentRecords(*set)) + Column(DependentRecords(*set)));
    EXPECT_EQ(Text(window).size(), 32u * 4);
}

TEST_F(MeasurementDataTransportTest, PreviewWindowsHoldTheKeptRecordsAndTheNewestPreviewRecords)
{
    // Indices 0 to 9 are kept data and 10 to 14 are preview data.
    ZDataSet* set = RegularRun(15, 0.0, 5);
    ASSERT_EQ(set->GetNonPreviewDataSize(), 10u);
    const std::vector<Record> records = DependentRecords(*set);
    struct Case
    {
        // A preview of 3 limits the preview records to the newest three, while 0 sets no limit.
        // Start 4 with preview 3 gives 4 to 9 and 12 to 14, nine records; start 10 with preview 0
        // gives 10 to 14.
        int start, preview;
        unsigned int count;
        std::vector<unsigned int> records;
    };
    // The count asked for plays no part: every kept record from start on.
    for (const Case& c : {Case{4, 3, 9, Join(Span(4, 9), Span(12, 14))}, Case{11, 3, 3, Span(12, 14)},
                          Case{10, 0, 5, Span(10, 14)}, Case{0, 3, 13, Join(Span(0, 9), Span(12, 14))}}) {
        ZMultiMeasurementDataTransport transport(false);
        EXPECT_EQ(transport.AddMeasurementDataTransportForRead(&mMeasurement, set, c.start, c.preview),
                  int(c.count));
        ZData::IMeasurementDataTransport* window = transport.GetMeasurementDataTransport(0);
        ASSERT_NE(window, nullptr);
        // The window reports the index asked for, even where its records begin later: start 11 is
        // reported although the first record is 12.
        EXPECT_EQ(window->GetStartingDataIndex(), unsigned(c.start));
        EXPECT_EQ(window->GetDataCount(), c.count) << c.start;
        EXPECT_EQ(Text(window), Column(Pick(records, c.records))) << c.start;
    }
}

TEST_F(MeasurementDataTransportTest, WindowsOfMissingDataAreEmptyButListed)
{
    ZDataSet* unregistered = MakeRamp(5);
    ZDataSet* known = RegularRun(5, 0.0);
    FakeRepositoryMeasurement stranger;
    ZMultiMeasurementDataTransport transport(false);
    EXPECT_EQ(transport.AddMeasurementDataTransportForRead(&mMeasurement, unregistered, 0, 0), 0);
    EXPECT_EQ(transport.AddMeasurementDataTransportForRead(&stranger, known, 0, 0), 0);
    // Start 5 is one past the last of five points, so nothing is left to read.
    EXPECT_EQ(transport.AddMeasurementDataTransportForRead(&mMeasurement, known, 5, 0), 0);
    // Reads that find nothing still take a place, so the window index keeps matching the order of
    // the calls.
    ASSERT_EQ(transport.NumContainedMeasurements(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transport.GetMeasurementDataTransport(i)->GetDataCount(), 0u);
        EXPECT_EQ(Text(transport.GetMeasurementDataTransport(i)), "");
    }
    EXPECT_EQ(transport.GetMeasurementDataTransport(1)->GetDataMeasurement(), nullptr);
    EXPECT_FALSE(transport.NewDataFound());
    EXPECT_EQ(transport.GetMeasurementDataTransport(-1), nullptr);
    EXPECT_EQ(transport.GetMeasurementDataTransport(3), nullptr);
}

TEST_F(MeasurementDataTransportTest, WindowsFindNoDataWithoutARepository)
{
    ZDataSet* set = RegularRun(3, 0.0);
    // The registered repository is global, so it has to be put back at the end. The checks in
    // between are EXPECTs, which carry on after a failure and let that last line run.
    ZData::RegisterRepository(nullptr);
    ZMeasurementDataTransport window(mMeasurement.mID, set->GetSetID(), 0, 0, 0, DataTransportType::DependentOnly);
    EXPECT_EQ(window.GetDataCount(), 0u);
    EXPECT_EQ(Text(&window), "");
    EXPECT_EQ(window.GetDataMeasurement(), nullptr);
    EXPECT_EQ(window.WriteDecodedData(), DataError::DataSetNotFound);
    ZData::RegisterRepository(&mRepository);
}

// ---- writing ----

TEST_F(MeasurementDataTransportTest, ReceivedWindowsAreWrittenInOrderOnlyForKnownMeasurements)
{
    ZDataSet* set = Registered(MakeSet(Interval(0.1), Numbers()));
    const std::string first = Column({{1u, 1.0}, {1u | kExcluded, 2.0}});
    const std::string second = Column({{1u, 3.0}});
    ZMultiMeasurementDataTransport transport(false);
    // An unknown measurement is dropped on adding for write, whereas a read would list an empty
    // window.
    transport.AddMeasurementDataTransportForWrite(QUuid::createUuid(), set->GetSetID(), 0, 2,
                                                  DataTransportType::DependentOnly, first.c_str(), 0.0);
    EXPECT_EQ(transport.NumContainedMeasurements(), 0);
    transport.AddMeasurementDataTransportForWrite(mMeasurement.mID, set->GetSetID(), 0, 2,
                                                  DataTransportType::DependentOnly, first.c_str(), 0.0);
    // Starts at index 2, right behind the two records of the first window, so the loop below
    // writes them in the order they were added.
    transport.AddMeasurementDataTransportForWrite(mMeasurement.mID, set->GetSetID(), 2, 1,
                                                  DataTransportType::DependentOnly, second.c_str(), 0.0);
    ASSERT_EQ(transport.NumContainedMeasurements(), 2);
    // Windows added for write don't count as new data, and they offer no encoded text of their
    // own.
    EXPECT_FALSE(transport.NewDataFound());
    for (int i = 0; i < transport.NumContainedMeasurements(); ++i) {
        EXPECT_EQ(Text(transport.GetMeasurementDataTransport(i)), "<null>");
        EXPECT_EQ(transport.GetMeasurementDataTransport(i)->WriteDecodedData(), DataError::NoError);
    }
    EXPECT_EQ(DependentRecords(*set), (std::vector<Record>{{1u, 1.0}, {1u | kExcluded, 2.0}, {1u, 3.0}}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0.0, 0.1, 0.2}));
}

TEST_F(MeasurementDataTransportTest, ATimeOffsetBecomesTheFirstTime)
{
    // An offset of 0.0 means that none was sent: the set keeps its first time of 1.0, while 5.0
    // replaces it. The value at index 0 becomes 7.0 in both cases.
    for (const double offset : {5.0, 0.0}) {
        ZDataSet* set = RegularRun(3, 1.0);
        const std::string text = Column({{1u, 7.0}});
        ZMeasurementDataTransport window(mMeasurement.mID, set->GetSetID(), 0, 0, 1, DataTransportType::DependentOnly,
                                         text.c_str(), offset);
        EXPECT_EQ(window.WriteDecodedData(), DataError::NoError);
        ZDataValue time;
        ASSERT_EQ(set->GetIndependentValueAtIndex(0, time), DataError::NoError);
        EXPECT_DOUBLE_EQ(time.GetNumber(), offset == 0.0 ? 1.0 : offset) << offset;
        EXPECT_EQ(Dependent(*set)[0], 7.0);
    }
}

TEST_F(MeasurementDataTransportTest, WritingAnswersWhatTheDecodeAnswered)
{
    ZDataSet* set = RegularRun(3, 1.0);
    const std::string one = Column({{1u, 7.0}});
    struct Case
    {
        const char* name;
        ExperimentUID measurement, set;
        unsigned int count;
        // Non-zero in every case, so an offset applied before the decode failed would show up as a
        // first time of 5.0 instead of 1.0.
        double offset;
        int result;
    };
    for (const Case& c : {
             // The text holds one record but the window claims two.
             Case{"text of another count", mMeasurement.mID, set->GetSetID(), 2, 5.0, DataError::InvalidValue},
             Case{"set gone", mMeasurement.mID, QUuid::createUuid(), 1, 5.0, DataError::DataSetNotFound},
             Case{"measurement gone", QUuid::createUuid(), set->GetSetID(), 1, 5.0, DataError::DataSetNotFound},
         }) {
        // Built directly, because the multi transport would drop the unknown measurement before
        // WriteDecodedData could answer for it.
        ZMeasurementDataTransport window(c.measurement, c.set, 0, 0, c.count, DataTransportType::DependentOnly,
                                         one.c_str(), c.offset);
        EXPECT_EQ(window.WriteDecodedData(), c.result) << c.name;
    }
    // Nothing changed, not even the first time.
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Independent(*set)[0], 1.0);
}

TEST_F(MeasurementDataTransportTest, AWindowReadFromOneRunWritesTheSameRecordsIntoAnother)
{
    struct Case
    {
        const char* name;
        ZDataSet* source;
        ZDataSet* target;
    };
    ZDataSet* regular = RegularRun(20, 2.5, 4);
    // Index 3 lies at 2.5 + 0.3 = 2.8, so its time is unchanged. The negative value and two status
    // bits at once make the record harder to carry than the plain ones.
    ASSERT_EQ(regular->ModifyDataAtIndex(3, ZDataValue(2.8), ZDataValue(kExcluded | 0x10000u, -3.0)),
              DataError::NoError);
    // Each target starts empty and has the same kind of time column as its source. The regular
    // window brings only values and a first time, so the 0.1 step must already be in the target.
    for (const Case& c : {Case{"regular", regular, Registered(MakeSet(Interval(0.1), Numbers()))},
                          Case{"irregular", IrregularRun({0.0, 0.25, 1.0, 1.5}),
                               Registered(MakeSet(Numbers(), Numbers()))}}) {
        ZMultiMeasurementDataTransport reading(true);
        ASSERT_NE(reading.AddMeasurementDataTransportForRead(&mMeasurement, c.source, 0, 0), 0) << c.name;
        ZData::IMeasurementDataTransport* window = reading.GetMeasurementDataTransport(0);

        ZMultiMeasurementDataTransport writing(false);
        // Everything the write needs is taken from the read window, as a receiver would get it.
        // The text pointer comes from that window, so reading has to stay alive here.
        writing.AddMeasurementDataTransportForWrite(mMeasurement.mID, c.target->GetSetID(),
                                                    window->GetStartingDataIndex(), window->GetDataCount(),
                                                    window->GetDataTransportType(),
                                                    window->GetEncodedDataForTransport(), window->GetTimeOffset());
        ASSERT_EQ(writing.NumContainedMeasurements(), 1);
        EXPECT_EQ(writing.GetMeasurementDataTransport(0)->WriteDecodedData(), DataError::NoError) << c.name;
        EXPECT_EQ(DependentRecords(*c.target), DependentRecords(*c.source)) << c.name;
        // Preview status travels inside the records, so the regular target also ends with 16 kept
        // points and 4 preview points.
        EXPECT_EQ(c.target->GetNonPreviewDataSize(), c.source->GetNonPreviewDataSize()) << c.name;
        const std::vector<double> expected = Independent(*c.source);
        const std::vector<double> actual = Independent(*c.target);
        // Stops the test on a size mismatch, since the loop indexes both vectors by the expected
        // size.
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-9) << c.name << " " << i;
    }
}

} // namespace
