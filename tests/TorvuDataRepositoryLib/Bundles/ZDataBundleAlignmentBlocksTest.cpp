#include "NumberBits.h"
#include "Bundles/BundleFixture.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;

// An input's times and values.
struct Series
{
    std::vector<double> times;
    std::vector<ZDataValue> values;
    // The times' attribute bits, when some have any.
    std::vector<unsigned int> timeBits;
};

Series Steady(double interval, unsigned int count, double start = 0.0)
{
    Series s;
    for (unsigned int i = 0; i < count; ++i) {
        const double t = start + interval * double(i);
        s.times.push_back(t);
        s.values.push_back(ZDataValue(2.0 * t));
    }
    return s;
}

// Times that jump: runs of steps with long pauses between them, a time given
// twice now and then.
Series Bursty(double step, unsigned int runs, unsigned int perRun, double pause, double start)
{
    Series s;
    double t = start;
    for (unsigned int k = 0; k < runs; ++k) {
        for (unsigned int i = 0; i < perRun; ++i) {
            s.times.push_back(t);
            s.values.push_back(ZDataValue(std::sin(t)));
            if (i % 97 == 5) {
                s.times.push_back(t);
                s.values.push_back(ZDataValue(std::cos(t)));
            }
            t += step;
        }
        t += pause;
    }
    return s;
}

} // namespace

// Alignment in blocks of rows against the same rows taken one pass per row:
// every aligned record, reference and interpolation index agree bit for bit.
class AlignmentBlocksTest : public BundleTest
{
protected:
    void TearDown() override
    {
        mRowByRow.reset();
        BundleTest::TearDown();
    }

    // Both bundles over measurements of the series.
    void Build(const std::vector<Series>& inputs, ZData::ZAlignmentMode::Enum mode, int lengthMode)
    {
        mBundle = std::make_unique<FakeDataBundle>();
        mRowByRow = std::make_unique<FakeDataBundle>();
        std::vector<ZData::IDataSource*> sources;
        for (const Series& series : inputs) {
            SourceMeasurement* source = AddTimed();
            ZDataSet* set = source->AddRun(1);
            for (size_t i = 0; i < series.times.size(); ++i)
                ASSERT_EQ(set->AppendDataValue(series.timeBits.empty()
                                                   ? ZDataValue(series.times[i])
                                                   : ZDataValue(series.timeBits[i], series.times[i]),
                                               series.values[i]),
                          ZData::DataError::NoError);
            sources.push_back(source);
        }
        for (ZDataBundle* bundle : {&B(), &mRowByRow->Base()}) {
            bundle->SetAlignmentMode(mode);
            bundle->SetAlignedLengthMode(lengthMode);
            for (ZData::IDataSource* source : sources)
                bundle->AddDataInput(source->GetDataToken());
            bundle->ClearAligningTasks();
        }
    }

    // The block path: all rows at once.
    void AlignAtOnce()
    {
        B().ResetAlignment(ZData::BundleDataChangeAction::Undefined, ZData::DataValueChangeAction::Undefined, false);
        B().CompleteAlignment(kNone, false);
    }

    // A few rows per pass: the clock runs out of budget after the rows'th row.
    void AlignInPasses(unsigned int rows)
    {
        ZDataBundle& b = mRowByRow->Base();
        b.ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined,
                         false);
        double now = 0.0;
        b.SetAlignClock([&b, &now, rows]() { return now += b.GetAlignTimeBudget() / (double(rows) + 0.5); });
        for (unsigned int i = 0; i < 100000 && !b.GetAligningTasks().isEmpty(); ++i) {
            const unsigned int before = b.GetLastAlignedIndex();
            b.AlignData();
            const unsigned int after = b.GetLastAlignedIndex();
            ASSERT_TRUE(after == before || after - (before + 1) < rows || b.GetAligningTasks().isEmpty())
                << "more than " << rows << " rows in pass " << i;
        }
        b.SetAlignClock({});
        ASSERT_TRUE(b.GetAligningTasks().isEmpty());
    }

    // Every record of every input, as text.
    static QStringList Dump(ZDataBundle& b)
    {
        QStringList out;
        out << QString("rows %1 last %2").arg(b.GetAlignedDataSize()).arg(b.GetLastAlignedIndex());
        for (unsigned int k = 0; k < b.GetNumberOfInputs(); ++k) {
            ZDataInput* input = b.GetInput(k);
            out << QString("input %1 size %2 last %3 interpolation %4")
                       .arg(k)
                       .arg(input->GetDataSize())
                       .arg(input->mLastAlignedIndex)
                       .arg(input->mInterpolationIndex);
            for (unsigned int r = 0; r < input->GetDataSize(); ++r) {
                ZDataValue v;
                const ZData::DataError::Enum code = input->GetDataAtIndex(r, v);
                out << QString("%1 %2 %3 %4 %5 %6")
                           .arg(r)
                           .arg(int(code))
                           .arg(v.GetState(), 0, 16)
                           .arg(BitsOf(v.GetNumber()), 0, 16)
                           .arg(input->GetReferenceIndex(r, true))
                           .arg(input->GetReferenceIndex(r, false));
            }
        }
        return out;
    }

    static QString Heads(const QStringList& dump)
    {
        QStringList heads;
        for (const QString& line : dump)
            if (line.startsWith("rows") || line.startsWith("input"))
                heads << line;
        return heads.join("; ");
    }

    void ExpectSameRows()
    {
        const QStringList atOnce = Dump(B());
        const QStringList rowByRow = Dump(mRowByRow->Base());
        ASSERT_EQ(atOnce.size(), rowByRow.size()) << Heads(atOnce).toStdString() << " / "
                                                  << Heads(rowByRow).toStdString();
        for (int i = 0; i < atOnce.size(); ++i)
            ASSERT_EQ(atOnce[i].toStdString(), rowByRow[i].toStdString()) << "line " << i;
    }

    void Compare(const std::vector<Series>& inputs, ZData::ZAlignmentMode::Enum mode, int lengthMode,
                 unsigned int rowsPerPass = 37)
    {
        Build(inputs, mode, lengthMode);
        AlignAtOnce();
        AlignInPasses(rowsPerPass);
        ExpectSameRows();
    }

    std::unique_ptr<FakeDataBundle> mRowByRow;
};

TEST_F(AlignmentBlocksTest, InterleavedRowsOverInputsLongerThanTheBlocks)
{
    const std::vector<Series> inputs{Steady(0.1, 2500), Steady(0.07, 4300, 0.01), Steady(0.13, 1900, 0.005)};
    Compare(inputs, ZData::ZAlignmentMode::Time_Interleaved, 2);
    EXPECT_GT(B().GetAlignedDataSize(), 4096u);
}

TEST_F(AlignmentBlocksTest, InterleavedRowsOfACommonLengthEndWithTheShortestInput)
{
    const std::vector<Series> inputs{Steady(0.1, 2500), Steady(0.05, 4200, 0.02), Steady(0.1, 2500, 0.01)};
    Compare(inputs, ZData::ZAlignmentMode::Time_Interleaved, 1);
    EXPECT_GT(B().GetAlignedDataSize(), 4096u);
}

TEST_F(AlignmentBlocksTest, InterpolatedRowsAcrossBlockEndsAndBothEndsOfTheOtherInputs)
{
    // The rows start before the others' first times (a line through their
    // first two points) and go on after the shortest one ends.
    const std::vector<Series> inputs{Steady(0.3, 4500), Steady(0.1, 13000, 0.45), Steady(0.17, 8000, 0.2)};
    for (int lengthMode : {1, 2}) {
        SCOPED_TRACE(lengthMode);
        Compare(inputs, ZData::ZAlignmentMode::Time_Interpolated, lengthMode);
        EXPECT_GT(B().GetAlignedDataSize(), 4096u);
    }
}

TEST_F(AlignmentBlocksTest, TimesWithinTheEpsilonAreTheSameRow)
{
    // The second input's times lie a little off the first's: within the
    // epsilon every other time, beyond it in between.
    Series near = Steady(0.1, 5000);
    for (size_t i = 0; i < near.times.size(); ++i)
        near.times[i] += i % 2 ? 3e-9 : 4e-10;
    for (ZData::ZAlignmentMode::Enum mode : {ZData::ZAlignmentMode::Time_Interleaved,
                                             ZData::ZAlignmentMode::Time_Interpolated}) {
        SCOPED_TRACE(int(mode));
        Compare({Steady(0.2, 2600), near, Steady(0.1, 5000, 1e-9)}, mode, 2);
    }
}

TEST_F(AlignmentBlocksTest, GapsRepeatedTimesAndMarkedValues)
{
    // Values with the preview or interpolated bit and empty ones, at times that jump.
    Series marked = Bursty(0.05, 6, 900, 7.3, 0.02);
    for (size_t i = 0; i < marked.values.size(); i += 7)
        marked.values[i] = i % 3 ? ZDataValue(0x400u, double(i)) : ZDataValue(0x100u, -double(i));
    for (size_t i = 3; i < marked.values.size(); i += 11)
        marked.values[i] = ZDataValue();
    const Series bursty = Bursty(0.1, 5, 800, 9.1, 0.0);
    const Series steady = Steady(0.31, 900, 0.1);
    // The marked input among the others, and first: interpolated rows take its own times.
    const std::vector<std::vector<Series>> orders{{bursty, marked, steady}, {marked, bursty, steady}};
    for (size_t order = 0; order < orders.size(); ++order) {
        for (ZData::ZAlignmentMode::Enum mode : {ZData::ZAlignmentMode::Time_Interleaved,
                                                 ZData::ZAlignmentMode::Time_Interpolated}) {
            for (int lengthMode : {1, 2}) {
                SCOPED_TRACE(QString("%1 %2 %3").arg(order).arg(int(mode)).arg(lengthMode).toStdString());
                Compare(orders[order], mode, lengthMode);
                if (order == 1 && mode == ZData::ZAlignmentMode::Time_Interpolated)
                    EXPECT_EQ(B().GetAligningInputForInterpolation(), B().GetInput(0));
            }
        }
    }
}

TEST_F(AlignmentBlocksTest, LinesKeepTheBitsOfTheTimesAndValuesTheyGoThrough)
{
    // Rows every 0.3 s; the other input every 0.1 s between them, but at
    // every tenth row's time. A few of the rows' times, of the other's times
    // and of its values have bits an interpolated record keeps, each lying
    // more than a block (4000 values) from the others', and the rows' in the
    // second block of rows.
    Series rows = Steady(0.3, 4500);
    rows.timeBits.assign(rows.times.size(), 0u);
    for (size_t i = 4400; i < 4410; ++i)
        rows.timeBits[i] = 0x20000u;
    Series other = Steady(0.1, 13600, 0.05);
    for (size_t i = 0; i < other.times.size(); i += 30)
        other.times[i] = 0.1 * double(i);
    other.timeBits.assign(other.times.size(), 0u);
    // Row 834 lies between 2501 and 2502, row 2201 between 6602 and 6603.
    other.timeBits[2501] = 0x800u;
    for (size_t i = 6603; i <= 8403; i += 300)
        other.values[i] = ZDataValue(0x800u, other.values[i].GetNumber());
    for (int lengthMode : {1, 2}) {
        SCOPED_TRACE(lengthMode);
        Compare({rows, other}, ZData::ZAlignmentMode::Time_Interpolated, lengthMode);
        ZDataInput* input = B().GetInput(1);
        for (unsigned int r = 0; r < input->GetDataSize(); ++r) {
            ZDataValue v;
            ASSERT_EQ(input->GetDataAtIndex(r, v), ZData::DataError::NoError);
            ASSERT_EQ((v.GetState() & 0x100u) == 0, r % 10 == 0) << "row " << r;
            const bool kept = (r >= 4400 && r < 4410) || r == 834 || (r >= 2201 && r <= 2801 && (r - 2201) % 100 == 0);
            ASSERT_EQ((v.GetState() & 0x20800u) != 0, kept && r % 10 != 0) << "row " << r;
        }
    }
}

TEST_F(AlignmentBlocksTest, AColumnThatCannotInterpolateSendsTheBlockRowByRow)
{
    // One value after the rows' first times: no neighbours to interpolate those rows.
    Series single;
    single.times = {2.05};
    single.values = {ZDataValue(5.0)};
    for (int lengthMode : {1, 2}) {
        SCOPED_TRACE(lengthMode);
        Compare({Steady(0.3, 3000), Steady(0.1, 5000, 0.01), single}, ZData::ZAlignmentMode::Time_Interpolated,
                lengthMode);
    }
}

TEST_F(AlignmentBlocksTest, InterleavedRowsHoldEveryValueOnceAsItIs)
{
    // Each value of an input once and in order, its state and number kept:
    // those with the interpolated bit as records of their own, the others as references.
    Series marked = Steady(0.1, 9000);
    for (size_t i = 0; i < marked.values.size(); i += 7)
        marked.values[i] = i % 3 ? ZDataValue(0x401u, double(i)) : ZDataValue(0x101u, -double(i) - 0.5);
    for (int lengthMode : {1, 2}) {
        SCOPED_TRACE(lengthMode);
        Build({Steady(0.1, 9000, 0.05), marked}, ZData::ZAlignmentMode::Time_Interleaved, lengthMode);
        AlignAtOnce();
        ZDataInput* input = B().GetInput(1);
        size_t next = 0;
        for (unsigned int r = 0; r < input->GetDataSize(); ++r) {
            ZDataValue v;
            ASSERT_EQ(input->GetDataAtIndex(r, v), ZData::DataError::NoError) << "row " << r;
            if (v.IsEmpty())
                continue;
            ASSERT_LT(next, marked.values.size()) << "row " << r;
            ASSERT_EQ(v.GetState(), marked.values[next].GetState()) << "row " << r;
            ASSERT_EQ(BitsOf(v.GetNumber()), BitsOf(marked.values[next].GetNumber())) << "row " << r;
            ++next;
        }
        EXPECT_EQ(next, marked.values.size());
    }
}

TEST_F(AlignmentBlocksTest, TheAligningInputsOwnRowsHoldItsValuesAndARepeatedTimeItsFirstValue)
{
    // Interpolated rows at the first input's own times, over blocks and passes:
    // a time given again (at block and pass ends too) finds the first value
    // at that time; marked values come back as they are. Without marks the
    // rows go sixteen at a time, and a repeated time falls inside such a group.
    Series own = Steady(0.1, 12500);
    for (const size_t i : {size_t(4000), size_t(7001), size_t(8000), size_t(10000), size_t(10001), size_t(11037)}) {
        own.times[i] = own.times[i - 1];
        for (size_t k = i + 1; k < own.times.size(); ++k)
            own.times[k] -= 0.1;
    }
    const Series other = Bursty(0.05, 4, 7000, 3.1, 0.0);
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "plain");
        for (size_t i = 0; i < own.values.size(); ++i) {
            own.values[i] = ZDataValue(double(i) + 0.25);
            if (marked && i % 13 == 4)
                own.values[i] = ZDataValue(0x401u, double(i));
            else if (marked && i % 29 == 6)
                own.values[i] = ZDataValue(0x101u, -double(i));
        }
        Compare({own, other}, ZData::ZAlignmentMode::Time_Interpolated, 2);
        ASSERT_EQ(B().GetAligningInputForInterpolation(), B().GetInput(0));
        ZDataInput* input = B().GetInput(0);
        ASSERT_GT(input->GetDataSize(), 10002u);
        for (unsigned int r = 0; r < input->GetDataSize(); ++r) {
            size_t first = r;
            while (first > 0 && own.times[first - 1] == own.times[r])
                --first;
            ZDataValue v;
            ASSERT_EQ(input->GetDataAtIndex(r, v), ZData::DataError::NoError) << "row " << r;
            ASSERT_EQ(v.GetState(), own.values[first].GetState()) << "row " << r;
            ASSERT_EQ(BitsOf(v.GetNumber()), BitsOf(own.values[first].GetNumber())) << "row " << r;
        }
    }
}

TEST_F(AlignmentBlocksTest, InterleavedWalkAtEqualTimesEmptyInputsLongRunsGapsAndPartialBlocks)
{
    // Long runs of one input's rows between two values of the other, some across the blocks' ends.
    const Series runs = Bursty(0.01, 4, 4500, 0.5, 0.0);
    Series gapped = Steady(0.1, 9001, 0.03);
    for (size_t i = 0; i < gapped.values.size(); i += 5)
        gapped.values[i] = ZDataValue();
    struct Case
    {
        const char* name;
        std::vector<Series> inputs;
    };
    const std::vector<Case> cases{
        {"equal times", {Steady(0.1, 4100), Steady(0.1, 4100)}},
        {"the second input empty", {Steady(0.1, 4100, 0.02), Series{}}},
        {"the first input empty", {Series{}, Steady(0.1, 4100, 0.02)}},
        {"runs across block ends", {runs, Steady(1.7, 40, 0.005)}},
        {"empty values", {gapped, Steady(0.1, 9001)}},
        {"a last partial block", {Steady(0.1, 4007), Steady(0.1, 4010, 0.05)}},
    };
    for (const Case& c : cases) {
        for (int lengthMode : {1, 2}) {
            SCOPED_TRACE(QString("%1, length mode %2").arg(c.name).arg(lengthMode).toStdString());
            Compare(c.inputs, ZData::ZAlignmentMode::Time_Interleaved, lengthMode);
        }
    }
}

TEST_F(AlignmentBlocksTest, InterleavedRowsAtEqualTimesHoldBothValues)
{
    // One row a time: each input's value at its own time in every row, over a block's end and a partial block.
    Build({Steady(0.1, 4100), Steady(0.1, 4100)}, ZData::ZAlignmentMode::Time_Interleaved, 2);
    AlignAtOnce();
    ASSERT_EQ(B().GetAlignedDataSize(), 4100u);
    for (unsigned int k = 0; k < 2; ++k) {
        ZDataInput* input = B().GetInput(k);
        ASSERT_EQ(input->GetDataSize(), 4100u);
        for (unsigned int r = 0; r < 4100; ++r) {
            ZDataValue v;
            ASSERT_EQ(input->GetDataAtIndex(r, v), ZData::DataError::NoError) << "row " << r;
            ASSERT_EQ(BitsOf(v.GetNumber()), BitsOf(2.0 * (0.1 * double(r)))) << "input " << k << " row " << r;
        }
    }
}
