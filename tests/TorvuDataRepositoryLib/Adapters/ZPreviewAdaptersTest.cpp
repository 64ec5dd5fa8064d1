/*
 * Tests four adapters that change which preview values a chain shows: two that append a fixed
 * number or text after the kept values, one that shows a sliding window of the latest previews,
 * and one that serves a fixed number of leading values with a shift. Most tests build a small
 * chain in which reads travel up from the adapter to an array source and changes travel down to a
 * logging bottom adapter. Expected values are easy to trace because the source's numbers equal
 * their indexes. The tests check sizes and index mapping first, then which changes are passed on
 * and with what range.
 */
#include "ArraySourceAdapter.h"

#include "Adapters/ZPreviewAdapters.h"
#include "Enumerations/ZDataNotifications.h"

#include <gtest/gtest.h>

#include <memory>

using ZData::DataError;
using ZData::DataValueChangeAction;

namespace {

// The bit in a value's state that marks it as a preview; the other state bits are independent of
// it.
constexpr unsigned int kPreview = 0x400u;

// Source -> preview adapter -> listening bottom adapter. The source holds
// `kept` kept values and then preview values, y = index.
template <typename Adapter>
class PreviewChain
{
public:
    // The source is filled before anything is linked. The bit is joined with OR so that the state
    // already set by the ramp survives. The log is a member with its own initialiser, so it
    // already listens when the links are made here.
    PreviewChain(std::unique_ptr<Adapter> adapter, unsigned int kept, unsigned int previews)
        : mAdapter(std::move(adapter))
    {
        mSource.Ramp(kept + previews);
        mSource.mKept = kept;
        for (unsigned int i = kept; i < kept + previews; ++i)
            mSource.mY[int(i)].SetState(mSource.mY[int(i)].GetState() | kPreview);
        mAdapter->InsertAdapter(&mSource);
        mBottom.InsertAdapter(mAdapter.get());
    }
    // Unlinks from the bottom up while both ends of each link still exist. Member destruction
    // alone would take the bottom adapter and the tested adapter apart while they were still
    // linked.
    ~PreviewChain()
    {
        mBottom.DisconnectFromUpstreamAdapter();
        mAdapter->DisconnectFromUpstreamAdapter();
    }
    // A preview value arrives at the source's end.
    void AddPreview()
    {
        // Taken before the append, so it is the new value's index, its x and its y at once, and
        // also both ends of the change that is told.
        const unsigned int i = unsigned(mSource.mY.size());
        mSource.mX.append(ZDataValue(double(i)));
        mSource.mY.append(ZDataValue(kPreview, double(i)));
        mSource.Change(i, i, DataValueChangeAction::Appended);
    }

    // Declaration order matters: the log is built from the bottom adapter, so that must come
    // first, and destruction runs in reverse, log first and source last.
    ArraySourceAdapter mSource;
    std::unique_ptr<Adapter> mAdapter;
    ProbeAdapter mBottom{ZData::DataAdapterType::Enum(1012), 100};
    ReaderEventLog mLog{mBottom};
};

// Builds the line the log is expected to hold. Action 3 is what a modified change shows up as in
// these tests, and an appended one passed on unchanged shows as 1.
QString Changed(unsigned int first, unsigned int last, unsigned int action = 3)
{
    return QString("changed %1..%2 action %3").arg(first).arg(last).arg(action);
}

// Empty values become -1.0 so that a whole range can be compared at once. In the fixed-length
// test, where numbers are shifted below zero, -1.0 is a real value.
std::vector<double> Numbers(const QVector<ZDataValue>& values)
{
    std::vector<double> numbers;
    for (const ZDataValue& v : values)
        numbers.push_back(v.IsEmpty() ? -1.0 : v.GetValue());
    return numbers;
}

} // namespace

// Five kept values plus one fixed value make a size of 6: indexes 0 to 4 come from the source,
// index 5 is the fixed 2.5, and index 6 is out of range.
TEST(ZPreviewFixedValueTest, KeptValuesThenTheFixedValue)
{
    PreviewChain<ZPreviewDataFixedValueAdapter> chain(
        std::make_unique<ZPreviewDataFixedValueAdapter>(5, 1, ZDataValue(2.5)), 5, 0);
    ZPreviewDataFixedValueAdapter& a = *chain.mAdapter;
    EXPECT_EQ(a.GetRank(), 1u);
    EXPECT_EQ(a.GetDataSize(), 6u);
    ZDataValue v;
    EXPECT_EQ(a.GetDataAtIndex(4, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 4.0);
    EXPECT_EQ(a.GetDataAtIndex(5, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.5);
    // The fixed value was given without the preview bit; the adapter has to add it, for numbers
    // and for text.
    EXPECT_NE(v.GetState() & kPreview, 0u);
    EXPECT_EQ(a.GetDataAtIndex(6, v), DataError::InvalidIndex);
    ZStringValue text;
    EXPECT_EQ(a.GetDataAtIndex(5, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), ZStringValue(ZDataValue(2.5)).GetText());
    EXPECT_NE(text.GetState() & kPreview, 0u);
    EXPECT_EQ(a.GetCurrentPreviewDataValue(v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.5);

    unsigned int count = 100;
    QVector<ZDataValue> values;
    // Of the 100 wanted, 6 - 3 = 3 are left, and the range runs across the seam between kept and
    // fixed values.
    EXPECT_EQ(a.GetDataRangeAtIndex(3, count, values), DataError::NoError);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Numbers(values), (std::vector<double>{3.0, 4.0, 2.5}));
    EXPECT_EQ(a.GetDataRangeAtIndex(6, count, values), DataError::InvalidIndex);
    // The largest unsigned start would wrap to a small number if something were added to it before
    // the comparison, and so pass as valid.
    EXPECT_EQ(a.GetDataRangeAtIndex(0xFFFFFFFFu, count, values), DataError::InvalidIndex);

    // A fixed value has no independent value, so reads by or of x are refused even at index 0,
    // where the source has one.
    EXPECT_EQ(a.GetIndependentValueAtIndex(0, v), DataError::InvalidOperation);
    unsigned int index = 0;
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::InvalidOperation);
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewFixedValue\nValue=2.5,size=6");
}

TEST(ZPreviewFixedValueTest, KeptPositionsThatAreUpstreamPreviewsOrMissingComeOutEmpty)
{
    // Kept count 6 over 4 kept and 1 preview value upstream.
    PreviewChain<ZPreviewDataFixedValueAdapter> chain(
        std::make_unique<ZPreviewDataFixedValueAdapter>(6, 2, ZDataValue(9.0)), 4, 1);
    // The size is 6 + 2 = 8, so from index 2 six values come back: 2 and 3 are kept, index 4 is a
    // preview upstream and index 5 does not exist there, so both are empty, and indexes 6 and 7
    // hold the fixed 9.0.
    unsigned int count = 8;
    QVector<ZDataValue> values;
    EXPECT_EQ(chain.mAdapter->GetDataRangeAtIndex(2, count, values), DataError::NoError);
    EXPECT_EQ(Numbers(values), (std::vector<double>{2.0, 3.0, -1.0, -1.0, 9.0, 9.0}));
}

TEST(ZPreviewFixedValueTest, ChangesOfTheFixedValueAndTheKeptCount)
{
    // 5 kept and 3 preview values upstream.
    PreviewChain<ZPreviewDataFixedValueAdapter> chain(
        std::make_unique<ZPreviewDataFixedValueAdapter>(5, 1, ZDataValue(2.5)), 5, 3);
    ZPreviewDataFixedValueAdapter& a = *chain.mAdapter;
    // Setting an equal value is not a change and must stay silent.
    a.SetFixedDataValue(ZDataValue(2.5));
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    // An empty fixed value removes the preview part, so the size falls from 6 to 5. The change is
    // still told for index 5, the place that has just gone.
    a.SetFixedDataValue(ZDataValue());
    EXPECT_EQ(a.GetDataSize(), 5u);
    EXPECT_EQ(chain.mLog.lines, QStringList{Changed(5, 5)});
    a.SetFixedDataValue(ZDataValue(3.0));
    EXPECT_EQ(a.GetDataSize(), 6u);
    EXPECT_EQ(chain.mLog.lines.last(), Changed(5, 5));

    chain.mLog.lines.clear();
    // The second argument silences the change; the count itself is still taken over, as the next
    // call shows by starting from 7.
    a.SetNumberOfKeptValues(7, true);
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    // Told from the old count, 7, to the new last index, 8 + 1 - 1 = 8.
    a.SetNumberOfKeptValues(8, false);
    EXPECT_EQ(chain.mLog.lines, QStringList{Changed(7, 8)});
    // Fewer kept values: from the new count to the old end, not inverted.
    a.SetNumberOfKeptValues(5, false);
    EXPECT_EQ(chain.mLog.lines.last(), Changed(5, 8));
    chain.mLog.lines.clear();
    a.SetNumberOfKeptValues(5, false);
    EXPECT_TRUE(chain.mLog.lines.isEmpty());

    // A change among the hidden upstream previews is not told; one among the kept values is.
    chain.mSource.Change(6, 7, DataValueChangeAction::Modified);
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    chain.mSource.Change(2, 3, DataValueChangeAction::Modified);
    EXPECT_EQ(chain.mLog.lines, QStringList{Changed(2, 3)});
    // A switching owner's change always goes on, to the end of the data.
    ZData::ZDataChangedEventArgs switching(6, 7, DataValueChangeAction::Appended, false, true);
    chain.mSource.DataValuesChanged.Raise(chain.mSource, switching);
    // The start stays at 6 while the end is cut to the last index, 5, so here the range is
    // inverted. The action is passed on as appended.
    EXPECT_EQ(chain.mLog.lines.last(), Changed(6, 5, 1));
}

// The three parameters are the kept count, the number of fixed previews and the fixed value, in
// that order, and the token gives them back the same way. The size becomes 4 + 3 = 7.
TEST(ZPreviewFixedValueTest, SettingsTokensAndCopies)
{
    ZPreviewDataFixedValueAdapter a(3, 2, ZDataValue(1.5));
    a.SetAdapterParameter1(QVariant(4u));
    a.SetAdapterParameter2(QVariant(3u));
    a.SetAdapterParameter3(QVariant(0.5));
    EXPECT_EQ(a.GetDataSize(), 7u);
    const ZAdapterToken token = a.GetAdapterToken();
    EXPECT_EQ(token.mAdapterType, int(ZData::DataAdapterType::PreviewFixedValue));
    EXPECT_EQ(token.mParameter1.toUInt(), 4u);
    EXPECT_EQ(token.mParameter2.toUInt(), 3u);
    EXPECT_DOUBLE_EQ(token.mParameter3.toDouble(), 0.5);
    // The caller owns the copy, which is why it goes straight into a unique_ptr.
    std::unique_ptr<ZDataAdapter> copy(a.CopyAdapter());
    auto* fixed = dynamic_cast<ZPreviewDataFixedValueAdapter*>(copy.get());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetDataSize(), 7u);
    EXPECT_DOUBLE_EQ(fixed->GetFixedDataValue().GetValue(), 0.5);
    // Keeping "all" values for a moment does not wrap the size round.
    a.SetNumberOfKeptValues(0xFFFFFFFEu, true);
    // 0xFFFFFFFE + 3 would wrap to 1 in 32 bits; the size must stop at the largest value instead.
    EXPECT_EQ(a.GetDataSize(), 0xFFFFFFFFu);
}

TEST(ZPreviewFixedStringValueTest, TheTextTwinServesTextOnly)
{
    PreviewChain<ZPreviewDataFixedStringValueAdapter> chain(
        std::make_unique<ZPreviewDataFixedStringValueAdapter>(3, 2, ZStringValue(QStringLiteral("red"))), 3, 0);
    ZPreviewDataFixedStringValueAdapter& a = *chain.mAdapter;
    EXPECT_EQ(a.GetRank(), 4u);
    EXPECT_EQ(a.GetDataSize(), 5u);
    ZStringValue text;
    EXPECT_EQ(a.GetDataAtIndex(4, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), "red");
    EXPECT_NE(text.GetState() & kPreview, 0u);
    unsigned int count = 10;
    QVector<ZStringValue> texts;
    EXPECT_EQ(a.GetDataRangeAtIndex(2, count, texts), DataError::NoError);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(texts[2].GetText(), "red");
    // Numbers are the chain's.
    ZDataValue v;
    // Numeric reads bypass the fixed text and go to the source, which has three values, so index 4
    // is invalid there.
    EXPECT_EQ(a.GetDataAtIndex(4, v), DataError::InvalidIndex);
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewFixedStringValue\nValue=red,size=5");
    a.SetFixedDataValue(ZStringValue(QStringLiteral("red")));
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    // The text contains a place marker on purpose: filling the description must not replace the %2
    // inside it with the size.
    a.SetFixedDataValue(ZStringValue(QStringLiteral("%2 blue")));
    EXPECT_EQ(chain.mLog.lines.size(), 1);
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewFixedStringValue\nValue=%2 blue,size=5");
}

// The source holds 10 kept values and the previews 10 to 16. A window of 3 hides the first 7 - 3 =
// 4 previews, so index 10 shows source index 14 and the size is 13.
TEST(ZPreviewSlidingWindowTest, KeptValuesThenTheMostRecentPreviews)
{
    // Set up unlinked, as a bundle does from a token, then linked.
    PreviewChain<ZPreviewDataSlidingWindowAdapter> chain(std::make_unique<ZPreviewDataSlidingWindowAdapter>(10, 3),
                                                         10, 7);
    ZPreviewDataSlidingWindowAdapter& a = *chain.mAdapter;
    EXPECT_EQ(a.GetRank(), 3u);
    EXPECT_EQ(a.GetDataSize(), 13u);
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewSlidingWindow\nOffset=4,size=13");
    ZDataValue v;
    const double shown[] = {9.0, 14.0, 15.0, 16.0};
    for (unsigned int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.GetDataAtIndex(9 + k, v), DataError::NoError);
        EXPECT_DOUBLE_EQ(v.GetValue(), shown[k]);
    }
    // Independent values are moved by the same hidden count, so x and y stay paired.
    EXPECT_EQ(a.GetIndependentValueAtIndex(10, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 14.0);
    unsigned int count = 100;
    QVector<ZDataValue> values;
    EXPECT_EQ(a.GetDataRangeAtIndex(8, count, values), DataError::NoError);
    EXPECT_EQ(Numbers(values), (std::vector<double>{8.0, 9.0, 14.0, 15.0, 16.0}));
    EXPECT_EQ(a.GetDataRangeAtIndex(13, count, values), DataError::InvalidIndex);

    // A new preview value moves the window on, and the whole window is told.
    chain.AddPreview();
    // With eight previews five are hidden, and index 12 now reads source index 17. The size is
    // still 13, so the appended value is told as a modified window, 10 to 12.
    EXPECT_EQ(a.GetHiddenCount(), 5u);
    EXPECT_EQ(chain.mLog.lines, QStringList{Changed(10, 12)});
    EXPECT_EQ(a.GetDataAtIndex(12, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 17.0);
}

TEST(ZPreviewSlidingWindowTest, FindingByIndependentValueSkipsTheHiddenPreviews)
{
    PreviewChain<ZPreviewDataSlidingWindowAdapter> chain(std::make_unique<ZPreviewDataSlidingWindowAdapter>(10, 3),
                                                         10, 7);
    // The source index found is mapped back by the hidden count: 15 - 4 = 11. An x of 12 exists
    // upstream but lies among the hidden indexes 10 to 13, so it counts as not found, just like
    // 40, which does not exist.
    const struct {
        double x;
        DataError::Enum result;
        unsigned int index;
    } cases[] = {
        {15.0, DataError::NoError, 11},
        {12.0, DataError::ValueNotFound, 0xFFFFFFFFu},
        {3.0, DataError::NoError, 3}, // a kept value keeps its index
        {40.0, DataError::ValueNotFound, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        // Starts at a valid index so that a failed search must write the "no index" value itself.
        unsigned int index = 0;
        ZDataValue v;
        EXPECT_EQ(chain.mAdapter->GetDataByIndependentVar(ZDataValue(c.x), index, v), c.result) << c.x;
        EXPECT_EQ(index, c.index) << c.x;
        if (c.index == 0xFFFFFFFFu)
            EXPECT_TRUE(v.IsEmpty()) << c.x;
        else
            EXPECT_DOUBLE_EQ(v.GetValue(), c.x);
    }
}

// With nothing kept the window starts at index 0. Five previews and a window of 3 hide two, so
// index 0 shows 2.0, x = 1.0 is hidden, and x = 4.0 comes out at 4 - 2 = 2.
TEST(ZPreviewSlidingWindowTest, OnlyPreviewsBeforeAnyIsKept)
{
    PreviewChain<ZPreviewDataSlidingWindowAdapter> chain(std::make_unique<ZPreviewDataSlidingWindowAdapter>(0, 3), 0,
                                                         5);
    ZPreviewDataSlidingWindowAdapter& a = *chain.mAdapter;
    EXPECT_EQ(a.GetDataSize(), 3u);
    ZDataValue v;
    EXPECT_EQ(a.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.0);
    unsigned int index = 0;
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(4.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 2u);
    // A window longer than the data hides nothing and the size is the five values there are. The
    // description gives the kept count plus the window length, 0 + 10, not the data size.
    a.SetAdapterParameter2(QVariant(10u));
    EXPECT_EQ(a.GetDataSize(), 5u);
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewSlidingWindow\nOffset=0,size=10");
    ZPreviewDataSlidingWindowAdapter lonely(0, 3);
    EXPECT_EQ(lonely.GetDataSize(), 0u);
}

// Serves the first 11 of 21 values with -10 added to y, so the numbers run from -10 to 0. Indexes
// from 11 on are out of range although the source has them.
TEST(ZPreviewFixedLengthTest, TheFirstValuesShifted)
{
    PreviewChain<ZPreviewFixedLengthAdapter> chain(std::make_unique<ZPreviewFixedLengthAdapter>(11, -10.0), 21, 0);
    ZPreviewFixedLengthAdapter& a = *chain.mAdapter;
    EXPECT_EQ(a.GetRank(), 2u);
    EXPECT_EQ(a.GetDataSize(), 11u);
    ZDataValue v;
    EXPECT_EQ(a.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), -10.0);
    EXPECT_EQ(a.GetDataAtIndex(11, v), DataError::InvalidIndex);
    ZStringValue text;
    EXPECT_EQ(a.GetDataAtIndex(3, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), ZStringValue(ZDataValue(-7.0)).GetText());
    unsigned int count = 100;
    QVector<ZDataValue> values;
    EXPECT_EQ(a.GetDataRangeAtIndex(8, count, values), DataError::NoError);
    EXPECT_EQ(Numbers(values), (std::vector<double>{-2.0, -1.0, 0.0}));
    count = 100;
    // The shift applies to dependent values alone; the independent ones come back as 9 and 10.
    EXPECT_EQ(a.GetIndependentDataRangeAtIndex(9, count, values), DataError::NoError);
    EXPECT_EQ(Numbers(values), (std::vector<double>{9.0, 10.0}));
    // The current value is the last one served, source index 10, so 10 - 10 = 0, not the source's
    // own last value of 20.
    EXPECT_EQ(a.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 0.0);
    unsigned int index = 0;
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(4.0), index, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), -6.0);
    // The source finds 15.0 at index 15, but that is beyond the fixed length, so the result is an
    // invalid index and the value is emptied.
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(15.0), index, v), DataError::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(a.GetDiagramDescription(), "PreviewFixedLength\nOffset=-10,size=11");

    // Changes wholly behind the fixed length are dropped; one that reaches across it, such as 5 to
    // 15, is cut to the last served index, 10.
    chain.mSource.Change(11, 12, DataValueChangeAction::Appended);
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    chain.mSource.Change(5, 15, DataValueChangeAction::Modified);
    EXPECT_EQ(chain.mLog.lines, QStringList{Changed(5, 10)});

    // Without an upstream the current value read succeeds and leaves the caller's value untouched,
    // without the shift of 1.0.
    ZPreviewFixedLengthAdapter lonely(11, 1.0);
    v = ZDataValue(42.0);
    EXPECT_EQ(lonely.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 42.0);
}
