/*
 * Turns the values of one source bundle into histogram bars, with the left edge of a bin in input
 * 0 and its count in input 1. Source data changes, a new connection and Open run BinData, which
 * scans the raw values, places the bins, fills both inputs and ends in
 * CalculateHistogramStatistics. The read methods then build positions and heights from the stored
 * bins, applying stack offsets, normalization and compare shifts as the mode asks. mHistogramLock
 * covers bins, settings and totals: helpers such as Height, ReadBins and the scans take no lock
 * and rely on their caller holding it, while events go out after it is released. Questions about
 * connections, units, formatters and selections are passed on to the source bundle.
 */
#include "Bundles/ZDataBundleHistogram.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/ZNearestDataPointHistogram.h"
#include "Events/ZDelegate.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelection.h"
#include "Sources/IDataSource.h"
#include "Sources/ZDataSource.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QtGlobal>
#include <QDomElement>
#include "Threads/ZMutex.h"

#include <algorithm>
#include <cmath>

using ZData::DataError;

// A scan starts on an instruction cache line of its own, so where its loop
// falls among the lines does not depend on the code linked before it.
#if defined(__GNUC__)
#define SCAN_LINE_ALIGNED __attribute__((aligned(64)))
#else
#define SCAN_LINE_ALIGNED
#endif

namespace {

using Histogram = ZDataBundleHistogram;
// Subscribe and Unsubscribe are each handed a freshly built delegate, so the same object and the
// same method must be given both times for a subscription to be found again.
template <typename Args>
using SourceDelegate = ZTwoArgDelegate<Histogram, Histogram, ZData::IDataBundle&, Args&>;

// Save and Open share these names. Changing one makes elements saved earlier read as if the entry
// were missing, which Open treats as "keep the current value" for the width and the mode, and as
// false for normalization.
const QString kPropertiesTag = QStringLiteral("BundleHistogramProperties");
const QString kBinWidthKey = QStringLiteral("BundleHistogramBinWidth");
const QString kMinimumKey = QStringLiteral("BundleHistogramMinimumBinValue");
const QString kMaximumKey = QStringLiteral("BundleHistogramMaximumBinValue");
const QString kModeKey = QStringLiteral("BundleHistogramBinMode");
const QString kNormalizationKey = QStringLiteral("BundleHistogramNormalization");
const QString kDoNotBinKey = QStringLiteral("BundleHistogramDoNOTBinData");

// Compared with the whole state word, so a value with any bit from bit 28 upwards set is refused,
// whatever its lower bits say.
constexpr unsigned int kLastUsableWord = 0x10000000u;
// The answer of the one-argument GetCurrentUnitForInput for an input other than 0, or when there
// is no source bundle. It is Seconds, not Unitless.
constexpr auto kNoUnit = ZData::UnitType::Seconds;

// Used when the statistics read the bins back from the inputs. It is a different test from
// CountedNumber, which decides about raw source values by the kind and the excluded bit.
bool IsUsable(const ZDataValue& value)
{
    return !value.IsEmpty() && !value.IsImaginary() && !std::isnan(value.GetNumber())
        && value.GetState() < kLastUsableWord;
}

// A default ZStatisticsInfo supplies a list that already has its entries. SetStat writes by index
// and does not append, so a list has to come from here, or from another ZStatisticsInfo, before it
// is passed there.
QList<ZPhysicalQuantity> DefaultStatistics() { return ZStatisticsInfo().mStatistics; }

// The index must lie within the list. With valid false a number is still stored, but the flag
// tells readers that the statistic has no value.
void SetStat(QList<ZPhysicalQuantity>& list, ZData::StatisticType::Enum at, double value, bool valid)
{
    ZPhysicalQuantity quantity(value, ZData::UnitType::Unitless);
    quantity.SetValidFlag(valid);
    list[at] = quantity;
}

ZDataValue Real(double value) { return ZDataValue(value); }

// An imaginary value has no place on a real axis and becomes NaN, which then carries through the
// arithmetic of the caller.
double NumberOf(const ZDataValue& value) { return value.IsImaginary() ? std::nan("") : value.GetValue(); }

} // namespace

ZDataBundleHistogram::ZDataBundleHistogram(ZData::IDataBundleOwner* owner) : ZDataBundleKind(owner)
{
    // Alignment and statistics of the base class are switched off because the inputs are filled by
    // BinData and the statistics come from CalculateHistogramStatistics.
    ZDataBundle::PauseAlignment();
    ZDataBundle::DisableBundleStatistics();
    if (ZData::IRepository* repository = ZData::Repository())
        mSourceBundle = repository->CreateDataBundle1D(this);
    // Without a repository there is no source bundle. The object still works: the forwarding
    // methods fall back to fixed answers or to the base class, and BinData sees zero rows and
    // makes no bins.
    if (mSourceBundle) {
        SubscribeToSource();
        mSourceBundle->DisableBundleStatistics();
        mSourceBundle->SetUsePreviewData(false);
    }
    mCountStatistics = DefaultStatistics();
    // The order of these two calls fixes the meaning of the inputs: index 0 holds the left bin
    // edges and index 1 the counts. The rest of the class relies on it, for example ReadBins and
    // GetStatistics.
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    mBinInput = ZDataBundle::GetInput(0);
    mCountInput = ZDataBundle::GetInput(1);
    for (ZDataInput* input : {mBinInput, mCountInput}) {
        if (!input)
            continue;
        input->CreateOrClearBufferedStorage(false);
        input->ClearBufferedData();
    }
}

ZDataBundleHistogram::~ZDataBundleHistogram()
{
    BeginDestruction();
    // The subscription goes first, then the search is stopped, then the object is deleted, so that
    // a result arriving during the stop no longer calls into a bundle that is being destroyed.
    if (mNearestDataPoint) {
        mNearestDataPoint->NearestDataPointFound.Unsubscribe(
            SourceDelegate<ZData::ZFindNearestPointEventArgs>(this, &Histogram::OnFindNearestPointComplete));
        mNearestDataPoint->StopFindNearestDatapoint();
        delete mNearestDataPoint;
        mNearestDataPoint = nullptr;
    }
    // The two pointers refer to inputs held by the base class, so they are cleared once the inputs
    // are removed and are not deleted here.
    _RemoveAllDataInputs();
    mBinInput = nullptr;
    mCountInput = nullptr;
    // Null if the source bundle was deleted first, since OnSourceBundleDeleted clears the pointer.
    // Releasing it again would then touch a dead object.
    if (mSourceBundle) {
        if (ZData::IRepository* repository = ZData::Repository())
            repository->ReleaseBundleInterface(mSourceBundle);
        mSourceBundle = nullptr;
    }
}

// ---- settings ----

double ZDataBundleHistogram::GetBinSize() const
{
    ZMutexLocker lock(&mHistogramLock);
    return mBinSize;
}

void ZDataBundleHistogram::SetBinSize(double width)
{
    // A width that is not positive and finite cannot make bins.
    if (!(width > 0.0) || !std::isfinite(width))
        return;
    ZMutexLocker lock(&mHistogramLock);
    // Edges placed for the old width do not fit the new one, so the range is forgotten and the
    // next BinData places it from the data. A minimum given through SetMinimumBinValue is
    // forgotten as well, so set the width first and the minimum after it. An unchanged width keeps
    // the range. Binning is not started from here.
    if (width != mBinSize) {
        mHasComputedMinimumBinValue = false;
        mHasMaximumBinValue = false;
        mHasMinimumBinValue = false;
    }
    mBinSize = width;
}

ZDataBundleHistogram::Mode ZDataBundleHistogram::GetHistogramMode() const { return Mode(mHistogramMode.load()); }

void ZDataBundleHistogram::SetHistogramMode(Mode mode)
{
    mHistogramMode = int(mode);
    // Stack offsets belong to the mode they were set for, so a caller entering stacked mode has to
    // set the mode first and call SetOffset afterwards; the other order loses the offsets.
    ClearOffset();
}

void ZDataBundleHistogram::SetOffset(QVector<ZDataValue> offsets)
{
    ZMutexLocker lock(&mHistogramLock);
    mOffsets = offsets;
}

void ZDataBundleHistogram::ClearOffset()
{
    ZMutexLocker lock(&mHistogramLock);
    mOffsets.clear();
}

// Says how many histograms share a bin side by side and which place this one takes. A count of
// zero is allowed: the reads test for it before dividing the bin width.
void ZDataBundleHistogram::SetCompareModeCountAndIndex(unsigned int count, unsigned int index)
{
    ZMutexLocker lock(&mHistogramLock);
    mCompareCount = count;
    mCompareIndex = index;
}

void ZDataBundleHistogram::SetMinimumBinValue(double value)
{
    ZMutexLocker lock(&mHistogramLock);
    // BinData keeps this value as long as it is not above the edge computed from the data;
    // otherwise the lower computed edge replaces it, so that the smallest value still has a bin.
    mMinimumBinValue = value;
    mHasMinimumBinValue = true;
}

void ZDataBundleHistogram::SetMaximumBinValue(double value)
{
    ZMutexLocker lock(&mHistogramLock);
    mMaximumBinValue = value;
}

void ZDataBundleHistogram::SetNormalizationTotal(double total)
{
    ZMutexLocker lock(&mHistogramLock);
    mNormalizationTotal = total;
}

double ZDataBundleHistogram::GetNormalizationTotal() const
{
    ZMutexLocker lock(&mHistogramLock);
    return mNormalizationTotal;
}

void ZDataBundleHistogram::RequestBinData()
{
    if (!mBinning)
        BinData();
}

void ZDataBundleHistogram::SetNormalization(bool normalize)
{
    {
        // The inner scope releases the lock before the event is raised, so handlers that read bins
        // are not called while this method holds it. The bins need no recount, as normalization is
        // applied when heights are read.
        ZMutexLocker lock(&mHistogramLock);
        mNormalization = normalize;
    }
    const unsigned int n = mBinCount;
    ZData::ZBundleDataChangedEventArgs args(0, n - 1, GetLastAlignedIndex(), ZData::DataValueChangeAction::Appended,
                                            ZData::BundleDataChangeAction::UserRequested,
                                            ZData::DataValueChangeAction::Modified, false);
    RaiseBundleDataChangedEvent(args);
}

// ---- binning ----

double ZDataBundleHistogram::DetermineMinimumBinValue(double x) const
{
    const double w = mBinSize;
    const double h = 0.5 * w;
    if (x > -h && x < h)
        return -h;
    if (x > 0.0)
        return std::floor((x + h) / w) * w - h;
    return std::floor((x - h) / w) * w + h;
}

// The edge a value would start its bin at; the binning places its edges itself and never asks.
double ZDataBundleHistogram::ComputeBestBinBoundary(double x) const
{
    return std::trunc(x / mBinSize) * mBinSize - 0.5 * mBinSize;
}

template <typename Fn>
bool ZDataBundleHistogram::ReadSourceValues(unsigned int rows, Fn fn) const
{
    if (!mSourceBundle || rows == 0)
        return false;
    auto sink = MakeDataBlockSink([&fn](const ZDataBlock& block) {
        block.ForEach(fn);
        return true;
    });
    unsigned int count = rows;
    return mSourceBundle->ReadDataPointBlocks(0, count, sink) == DataError::NoError;
}

namespace {

// A counted value's number, or false: not excluded, neither empty nor imaginary, not NaN.
inline bool CountedNumber(const ZDataValue& value, double& v)
{
    // The tests are joined with & rather than &&, so all of them are evaluated without branching,
    // which is harmless as none has a side effect. v is written even when the answer is false and
    // must not be used then. v == v fails for NaN alone, so infinities do count.
    const unsigned int state = value.GetState();
    const unsigned int kind = state & ZDataValue::kKindMask;
    v = value.GetNumber();
    return ((state & ZSelection::kExcludedBit) == 0) & (kind != ZDataValue::KindEmpty)
        & (kind != ZDataValue::KindImaginary) & (v == v);
}

// Counts values into bins of width w from m; there is at least one bin.
struct BinCounter
{
    double m = 0.0;
    double w = 1.0;
    double bins = 0.0;
    int* counts = nullptr;
    // 1 / w where that is a power of two: x / w and x * (1 / w) then round the
    // same exact quotient, so the product is the quotient bit for bit.
    double reciprocal = 0.0;

    void Prepare()
    {
        int exponent = 0;
        // frexp splits w into a fraction from 0.5 up to 1 and a power of two, so a fraction of
        // exactly 0.5 marks a power of two. For w = 0.25 the exponent is -1 and the reciprocal is
        // 2 to the power 2, which is 4. The limits on the exponent keep the reciprocal finite and
        // at full precision. Zero tells the caller to divide instead.
        const double fraction = std::frexp(w, &exponent);
        reciprocal = (fraction == 0.5 && exponent > -1000 && exponent < 1000) ? std::ldexp(1.0, 1 - exponent) : 0.0;
    }

    // The bin of the quotient q = (v - m) / w is trunc(q) while 0 <= trunc(q) < bins:
    // for q above -1 (trunc(q) is then -0 or more) and below bins, a whole number;
    // NaN passes neither test. The cast truncates as trunc does.
    void CountQuotient(double q)
    {
        // With m = -0.5 and w = 1, the value 2.7 has q = 3.2 and lands in bin 3. A value just
        // below m, such as -0.6 with q = -0.1, still lands in bin 0, so rounding at the first edge
        // loses nothing. The test must come before the cast, since casting NaN or a huge number to
        // int is undefined.
        if (q > -1.0 && q < bins)
            ++counts[int(q)];
    }
    void Count(double v) { CountQuotient((v - m) / w); }
};

// The largest height a bin reached while it was counted: a count only grows,
// and so does its height, so it is the height of the final count.
int LargestHeight(const QVector<int>& counts, const QVector<ZDataValue>& offsets, bool byStacks)
{
    // With byStacks the caller must have checked that offsets has at least as many entries as
    // counts. Empty bins are skipped, so an offset alone does not raise the result. A count of 3
    // on an offset of 2.5 gives 5.5, cut to 5. No bins give 0.
    int largest = 0;
    for (int bin = 0; bin < counts.size(); ++bin) {
        const int count = counts[bin];
        if (count == 0)
            continue;
        const int height = byStacks ? int(std::trunc(double(count) + offsets[bin].GetValue())) : count;
        largest = std::max(largest, height);
    }
    return largest;
}

#if OSTRANA_RECORDS_AVX2
// ScanBlock's records four at a time: which lanes count, the values less the
// shift, the squares and the bins' quotients are found side by side; the sums
// are taken in four lanes, joined and added to the running sums at the end (a
// lane left out adds +0, which leaves a lane, +0 at first, as it is), so they
// differ from those of one at a time in their last bits only. Each counted
// value adds one to its bin: with few bins, each lane counts into a
// sub-histogram of its own with one count more, where the lanes left out go,
// joined at the end; else into the bins themselves, a lane left out adding 0
// to bin 0. The smallest and largest run in lanes, a lane left out holding
// NaN; answers false where their join cannot be trusted (it ends at zero and
// a -0 was counted): the caller then finds those two again one at a time.
// Plain: every word is known to be 0 or KindReal alone, so that only an empty
// word or a NaN leaves a lane out.
constexpr int kLaneBins = 1024;

template <bool Binning, bool ByReciprocal, bool Plain>
__attribute__((target("avx2"))) bool
ScanRecordsAvx2(const unsigned char* at, unsigned int n, double offset, double shift, double& low, double& high,
                unsigned int& counted, double& sum, double& spread, double& squares, const BinCounter& bins)
{
    // Preconditions: n is a multiple of four, at points to the first of n records and low and high
    // already hold the range so far. They are spread over all four lanes, so the join at the end
    // covers earlier blocks as well.
    const __m256d add = _mm256_set1_pd(offset);
    const __m128i refused = _mm_set1_epi32(int(ZSelection::kExcludedBit));
    const __m256d about = _mm256_set1_pd(shift);
    const __m256d edge = _mm256_set1_pd(bins.m);
    const __m256d scale = _mm256_set1_pd(ByReciprocal ? bins.reciprocal : bins.w);
    const __m256d belowFirst = _mm256_set1_pd(-1.0);
    const __m256d binCount = _mm256_set1_pd(bins.bins);
    const int binCountInt = Binning ? int(bins.bins) : 0;
    // Clearing and joining the four sub-histograms costs about four steps per bin, so they are
    // used only when the block has at least that many values. The limit on the bins is also what
    // keeps the indexes inside laneCounts.
    const bool byLanes = Binning && binCountInt > 0 && binCountInt <= kLaneBins && n >= 4u * unsigned(binCountInt);
    // One slot more than there are bins: index binCountInt collects the lanes left out, and the
    // join below stops before it. With 10 bins the sub-histograms start at 0, 11, 22 and 33.
    const int stride = binCountInt + 1;
    alignas(64) int laneCounts[4 * (kLaneBins + 1)];
    if (byLanes)
        std::fill(laneCounts, laneCounts + 4 * stride, 0);
    __m256d lowest = _mm256_set1_pd(low);
    __m256d highest = _mm256_set1_pd(high);
    __m256d laneSum = _mm256_setzero_pd();
    __m256d laneSpread = _mm256_setzero_pd();
    __m256d laneSquares = _mm256_setzero_pd();
    __m256i dropped = _mm256_setzero_si256();
    const __m256i minusZero = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    __m256i negativeZeros = _mm256_setzero_si256();
    unsigned int i = 0;
    for (; i + 4 <= n; i += 4, at += 4 * ZStorageRecord::kSize) {
        // i grows by four, so this runs on every fourth pass, once for 16 records.
        if ((i & 15) == 0)
            ZStorageRecord::FetchAhead(at);
        __m256d v;
        const __m256d drop = Plain ? ZStorageRecord::DroppedOfFourPlain(at, add, v)
                                   : ZStorageRecord::DroppedOfFour(at, add, refused, v);
        // drop has all bits set in a lane that is left out, and OR with all ones gives a NaN. That
        // NaN falls out of the minimum, the maximum and the bin test without a branch.
        const __m256d kept = _mm256_or_pd(v, drop);
        // andnot clears the lanes left out to +0 after the subtraction. Without it their NaN would
        // spoil the lane's sum for the rest of the block.
        const __m256d d = _mm256_andnot_pd(drop, _mm256_sub_pd(kept, about));
        const __m256d z = _mm256_andnot_pd(drop, kept);
        laneSum = _mm256_add_pd(laneSum, d);
        laneSpread = _mm256_add_pd(laneSpread, _mm256_mul_pd(d, d));
        laneSquares = _mm256_add_pd(laneSquares, _mm256_mul_pd(z, z));
        // The order of the operands matters: when either is NaN the instruction returns the second
        // one, so the running value stays when kept is NaN. Swapped, one dropped lane would
        // replace the running minimum with NaN. The maximum below depends on the same rule.
        lowest = _mm256_min_pd(kept, lowest);
        highest = _mm256_max_pd(kept, highest);
        // A mask of all ones is -1 as an integer, so subtracting it adds one to the number of
        // values left out in that lane.
        dropped = _mm256_sub_epi64(dropped, _mm256_castpd_si256(drop));
        // Compared as bits, because a floating-point comparison treats -0 and +0 as equal. The
        // minimum and maximum instructions do not tell the two zeros apart either, which is why
        // their sign may need a second look.
        negativeZeros = _mm256_or_si256(negativeZeros, _mm256_cmpeq_epi64(_mm256_castpd_si256(kept), minusZero));
        if (Binning) {
            const __m256d from = _mm256_sub_pd(kept, edge);
            const __m256d quotient = ByReciprocal ? _mm256_mul_pd(from, scale) : _mm256_div_pd(from, scale);
            // -1 < q < bins, NaN neither.
            const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(quotient, belowFirst, _CMP_GT_OQ),
                                                 _mm256_cmp_pd(quotient, binCount, _CMP_LT_OQ));
            alignas(16) int bin[4];
            if (byLanes) {
                // The others to the count past the bins.
                _mm_store_si128(reinterpret_cast<__m128i*>(bin),
                                _mm256_cvttpd_epi32(_mm256_blendv_pd(binCount, quotient, inside)));
                // Each lane has its own sub-histogram, so four values of the same bin add to four
                // different addresses and no addition has to wait for the one before it.
                ++laneCounts[bin[0]];
                ++laneCounts[stride + bin[1]];
                ++laneCounts[2 * stride + bin[2]];
                ++laneCounts[3 * stride + bin[3]];
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm256_cvttpd_epi32(_mm256_and_pd(quotient, inside)));
                // One bit per lane, set where the quotient lies within the bins. The lanes outside
                // had their quotient cleared to 0, so they index bin 0 and add 0 there.
                const int in = _mm256_movemask_pd(inside);
                int* const counts = bins.counts;
                counts[bin[0]] += in & 1;
                counts[bin[1]] += (in >> 1) & 1;
                counts[bin[2]] += (in >> 2) & 1;
                counts[bin[3]] += (in >> 3) & 1;
            }
        }
    }
    if (byLanes) {
        // The slot at binCountInt, which holds the lanes left out, is not joined. The result is
        // added to the counts, since earlier blocks have already counted into the same bins.
        for (int b = 0; b < binCountInt; ++b)
            bins.counts[b] += (laneCounts[b] + laneCounts[stride + b])
                              + (laneCounts[2 * stride + b] + laneCounts[3 * stride + b]);
    }
    double lows[4];
    double highs[4];
    long long left[4];
    double sums[4];
    double spreads[4];
    double squaresOfLanes[4];
    _mm256_storeu_pd(sums, laneSum);
    _mm256_storeu_pd(spreads, laneSpread);
    _mm256_storeu_pd(squaresOfLanes, laneSquares);
    _mm256_storeu_pd(lows, lowest);
    _mm256_storeu_pd(highs, highest);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left), dropped);
    const bool negativeZero = !_mm256_testz_si256(negativeZeros, negativeZeros);
    // The lanes are all in memory by now. Clearing the upper register halves avoids the slowdown
    // that mixing AVX with older SSE code can cause in what runs next.
    _mm256_zeroupper();
    sum += (sums[0] + sums[1]) + (sums[2] + sums[3]);
    spread += (spreads[0] + spreads[1]) + (spreads[2] + spreads[3]);
    squares += (squaresOfLanes[0] + squaresOfLanes[1]) + (squaresOfLanes[2] + squaresOfLanes[3]);
    // i is the number of records read, so taking off those left out gives the counted ones: 8
    // records with 3 left out add 5.
    counted += i - unsigned(left[0] + left[1] + left[2] + left[3]);
    return ZStorageRecord::JoinLanes(lows, highs, negativeZero, low, high);
}
#endif

// One block of the scan: the running values come and go through separate
// pointers and the function is not inlined, so that the compiler keeps them in
// scalar registers rather than pairing them in vector ones. The count of values
// is kept as an integer: added to the running count once, it gives the same
// double as adding 1.0 for each value.
template <bool Binning, bool ByReciprocal>
Q_NEVER_INLINE SCAN_LINE_ALIGNED void ScanBlock(const ZDataBlock& block, double shift, double* lowOut, double* highOut,
                                                double* nOut, double* sumOut, double* spreadOut, double* squaresOut,
                                                BinCounter* counter)
{
    double low = *lowOut;
    double high = *highOut;
    unsigned int n = 0;
    double sum = *sumOut;
    double spread = *spreadOut;
    double squares = *squaresOut;
    // The counter's settings in locals: the counts it writes cannot change them.
    BinCounter bins = Binning ? *counter : BinCounter();
    auto take = [&](const ZDataValue& value) {
        double v;
        if (!CountedNumber(value, v))
            return;
        low = std::min(low, v);
        high = std::max(high, v);
        ++n;
        // The sums are taken about shift so that a large common offset does not use up the digits
        // of a double. For 1000001, 1000002 and 1000003 with shift 1000001 the differences are 0,
        // 1 and 2, so sum is 3 and spread is 5. squares stays about zero, as the root mean square
        // needs it that way.
        const double d = v - shift;
        sum += d;
        spread += d * d;
        squares += v * v;
        if (Binning)
            bins.CountQuotient(ByReciprocal ? (v - bins.m) * bins.reciprocal : (v - bins.m) / bins.w);
    };
    ZDataBlock rest = block;
#if OSTRANA_RECORDS_AVX2
    // Rounds down to a multiple of four: of 10 values, 8 go through the vector scan and 2 are left
    // for take below.
    const unsigned int whole = block.Size() & ~3u;
    if (block.HoldsRecords() && whole && ZCpuFeatures::HasAvx2()) {
        const double lowBefore = low;
        const double highBefore = high;
        // When no state bits other than KindReal can occur in the block, no record in it can be
        // excluded or imaginary, so the shorter test of the Plain scan is enough.
        const bool plain = !block.MayHaveStateBits(~unsigned(ZDataValue::KindReal));
        const bool joined = plain ? ScanRecordsAvx2<Binning, ByReciprocal, true>(block.Records(), whole, block.Offset(),
                                                                                 shift, low, high, n, sum, spread,
                                                                                 squares, bins)
                                  : ScanRecordsAvx2<Binning, ByReciprocal, false>(block.Records(), whole,
                                                                                  block.Offset(), shift, low, high, n,
                                                                                  sum, spread, squares, bins);
        if (!joined) {
            // The smallest and largest one at a time, as below.
            low = lowBefore;
            high = highBefore;
            // Only low and high are found again, from their values before the block. The sums, the
            // number of values and the bins are already right and must not be added twice.
            block.Part(0, whole).ForEach([&](const ZDataValue& value) {
                double v;
                if (CountedNumber(value, v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            });
        }
        // What the vector scan has taken is cut off here. When that scan does not run, rest is
        // still the whole block and take handles all of it.
        rest = block.Part(whole, block.Size() - whole);
    }
#endif
    rest.ForEach(take);
    *lowOut = low;
    *highOut = high;
    *nOut += double(n);
    *sumOut = sum;
    *spreadOut = spread;
    *squaresOut = squares;
}

// The first counted value of the block, when it is finite: the shift of the sums.
bool FirstCountedNumber(const ZDataBlock& block, double& shift)
{
    for (unsigned int i = 0; i < block.Size(); ++i) {
        double v;
        if (CountedNumber(block.At(i), v)) {
            // An infinite shift would turn later differences into NaN, as infinity minus infinity
            // is NaN. In that case shift is left as it was, and the search does not go on to a
            // later value.
            if (!std::isfinite(v))
                return false;
            shift = v;
            return true;
        }
    }
    return false;
}

} // namespace

unsigned int ZDataBundleHistogram::BinCountFor(double minimum, double maximum) const
{
    // From -0.5 to 9.2 with w = 1 the quotient is 9.7, which makes 10 bins. If all values are
    // equal and the range is empty, the answer is still one bin. A range or a quotient that is not
    // finite gives 0, which BinData takes as no histogram.
    const double bins = std::ceil((maximum - minimum) / mBinSize);
    // Too many bins to hold: none rather than an allocation without bound.
    if (!std::isfinite(bins) || bins > double(kMaxBins))
        return 0;
    return bins < 1.0 ? 1u : unsigned(bins);
}

// One pass over the source collects the range, the sums and, if counts is not empty, the bins that
// start at minimum. The caller holds the lock and sizes counts; its size is the number of bins. On
// failure mRawTotals is reset, so nothing later works with half a scan.
bool ZDataBundleHistogram::ScanSourceValues(unsigned int rows, double minimum, QVector<int>& counts, int& largest)
{
    RawTotals t;
    double low = ZDoubleHelper::Max;
    double high = -ZDoubleHelper::Max;
    BinCounter counter;
    counter.m = minimum;
    counter.w = mBinSize;
    counter.bins = double(counts.size());
    // The scan writes through this raw pointer, so counts must not be resized before the read has
    // ended.
    counter.counts = counts.data();
    counter.Prepare();
    const bool binning = !counts.isEmpty();
    bool read = false;
    if (mSourceBundle && rows > 0) {
        auto sink = MakeDataBlockSink([&](const ZDataBlock& block) {
            // While nothing has been counted the shift may still be chosen, so a first block of
            // empty or excluded values does not settle it. Once a value has been counted the shift
            // must stay, because sum and spread already refer to it.
            if (t.n == 0.0)
                FirstCountedNumber(block, t.shift);
            // Choosing the template instance here, once per block, keeps the tests for binning and
            // for the reciprocal out of the loop over the values.
            if (!binning)
                ScanBlock<false, false>(block, t.shift, &low, &high, &t.n, &t.sum, &t.spread, &t.squares, nullptr);
            else if (counter.reciprocal != 0.0)
                ScanBlock<true, true>(block, t.shift, &low, &high, &t.n, &t.sum, &t.spread, &t.squares, &counter);
            else
                ScanBlock<true, false>(block, t.shift, &low, &high, &t.n, &t.sum, &t.spread, &t.squares, &counter);
            return true;
        });
        unsigned int count = rows;
        read = mSourceBundle->ReadDataPointBlocks(0, count, sink) == DataError::NoError;
    }
    t.found = t.n > 0.0;
    largest = LargestHeight(counts, mOffsets, GetHistogramMode() == StackedMode && mOffsets.size() >= counts.size());
    if (!read) {
        // Fresh totals have found unset, and that is how BinData learns of the failure.
        mRawTotals = RawTotals();
        return false;
    }
    t.rows = rows;
    t.minimum = low;
    t.maximum = high;
    mRawTotals = t;
    return true;
}

bool ZDataBundleHistogram::FindMinAndMaxValues(double& minimum, double& maximum) const
{
    // Both arguments stay untouched when no value was counted.
    if (!mRawTotals.found)
        return false;
    minimum = mRawTotals.minimum;
    maximum = mRawTotals.maximum;
    return true;
}

// Rebuilds the bins from the source: scan, place the range, reuse the counts or count again, fill
// the inputs, raise the events, then update the statistics. A call made while another is running
// returns at once and is not repeated later.
void ZDataBundleHistogram::BinData()
{
    if (mDoNotBinData || mBinning)
        return;
    bool minimumChanged = false;
    bool maximumChanged = false;
    {
        ZMutexLocker lock(&mHistogramLock);
        // Nothing returns between here and the reset at the end of this scope. A new early exit in
        // between must clear the flag too, or later calls would all stop at the test above.
        mBinning = true;
        const unsigned int rows = mSourceBundle ? mSourceBundle->GetDataSize() : 0u;
        // The bins of the last binning: while the values stay within them, the scan
        // that finds the smallest and largest value counts them as well.
        const bool known = mHasMinimumBinValue && mHasMaximumBinValue;
        const double knownMinimum = mMinimumBinValue;
        const unsigned int knownBins = known ? BinCountFor(knownMinimum, mMaximumBinValue) : 0u;
        QVector<int> counted(int(knownBins), 0);
        int countedLargest = 0;
        // The answer is not needed: after a failed read FindMinAndMaxValues below is false, n
        // stays 0 and the histogram ends up without bins.
        ScanSourceValues(rows, knownMinimum, counted, countedLargest);
        const double w = mBinSize;
        double smallest = 0.0;
        double largest = 0.0;
        unsigned int n = 0;
        int largestCount = 0;
        if (FindMinAndMaxValues(smallest, largest)) {
            mMinimumDataPointValue = smallest;
            mMaximumDataPointValue = largest;
            const double c = DetermineMinimumBinValue(smallest);
            mComputedMinimumBinValue = c;
            mHasComputedMinimumBinValue = true;
            // Between changes of the width the range only grows here: the minimum moves down and
            // the maximum moves up, so bars keep their place while data comes in. For values from
            // 0.2 to 3.4 with w = 1 the minimum becomes -0.5 and the maximum 3.4, which gives
            // ceil(3.9) = 4 bins with edges -0.5, 0.5, 1.5 and 2.5.
            if (!mHasMinimumBinValue || mMinimumBinValue > c) {
                mMinimumBinValue = c;
                mHasMinimumBinValue = true;
                minimumChanged = true;
            }
            if (!mHasMaximumBinValue || largest > mMaximumBinValue) {
                mMaximumBinValue = largest;
                mHasMaximumBinValue = true;
                maximumChanged = true;
            }
            // The stored data minimum is capped at zero. The bins do not depend on this, since c
            // was computed from the uncapped value.
            if (mMinimumDataPointValue > 0.0)
                mMinimumDataPointValue = 0.0;
            n = BinCountFor(mMinimumBinValue, mMaximumBinValue);
            if (n > 0 && maximumChanged)
                mMaximumBinBoundary = w * double(n) + mMinimumBinValue;
        }
        // Cleared before it is known whether there are new bins, so a source without counted
        // values leaves both inputs empty instead of showing old bars.
        mBinInput->ClearBufferedData();
        mCountInput->ClearBufferedData();
        // The counts of the scan hold only if its bins are exactly the current ones. The same
        // number of bins with a moved minimum would put values into the wrong bars, so both are
        // compared; the width cannot differ under the lock.
        if (n > 0 && known && n == knownBins && mMinimumBinValue == knownMinimum) {
            mCounts = counted;
            largestCount = countedLargest;
        } else {
            mCounts = QVector<int>(int(n), 0);
            if (n > 0) {
                // The bins moved: the values are counted again into the new ones.
                BinCounter counter;
                counter.m = mMinimumBinValue;
                counter.w = w;
                counter.bins = double(n);
                counter.counts = mCounts.data();
                // Reads as many rows as the scan did, not the current size of the source, so that
                // the bins and the totals of the scan describe the same range of rows.
                ReadSourceValues(mRawTotals.rows, [&counter](const ZDataValue& value) {
                    double v;
                    if (CountedNumber(value, v))
                        counter.Count(v);
                });
                largestCount = LargestHeight(mCounts, mOffsets,
                                             GetHistogramMode() == StackedMode && mOffsets.size() >= mCounts.size());
            }
        }
        if (n > 0) {
            const double m = mMinimumBinValue;
            // Each edge is computed from its index rather than by adding w to the one before, so
            // rounding errors do not build up along the bins. The raw count is stored; offsets and
            // normalization come in when it is read.
            for (unsigned int i = 0; i < n; ++i) {
                mCountInput->AddBufferedData(Real(double(mCounts[int(i)])));
                mBinInput->AddBufferedData(Real(double(i) * w + m));
            }
            mBinInput->FlushCache();
            mCountInput->FlushCache();
        }
        mBinCount = n;
        SetStat(mCountStatistics, ZData::StatisticType::Min, 0.0, true);
        SetStat(mCountStatistics, ZData::StatisticType::Max, double(largestCount), true);
    mBinning = false;
    }
    // The events go out after the bins are whole, without the lock.
    if (minimumChanged && MinimumBinValueChangedEvent.HasDelegates()) {
        double value = mMinimumBinValue;
        MinimumBinValueChangedEvent.Raise(*this, value);
    }
    if (maximumChanged && mBinCount > 0 && MaximumBinValueChangedEvent.HasDelegates()) {
        double value = mMaximumBinValue;
        MaximumBinValueChangedEvent.Raise(*this, value);
    }
    // Must come after the lock scope, since it takes the lock itself, and after the inputs are
    // filled, since it reads the bins back from them.
    CalculateHistogramStatistics();
}

// ---- statistics ----

void ZDataBundleHistogram::CalculateHistogramStatistics()
{
    double total = 0.0;
    QVector<double> modes;
    double running = 0.0;
    {
        ZMutexLocker lock(&mHistogramLock);
        const double w = mBinSize;
        const unsigned int rows = std::min(mBinInput->GetDataSize(), mCountInput->GetDataSize());
        QVector<ZDataValue> edges, counts;
        for (unsigned int first = 0; first < rows;) {
            unsigned int edgeCount = std::min(rows - first, kStatisticsBlock);
            unsigned int countCount = edgeCount;
            if (mBinInput->GetDataRangeAtIndex(first, edgeCount, edges) != DataError::NoError
                || mCountInput->GetDataRangeAtIndex(first, countCount, counts) != DataError::NoError)
                break;
            // Uses what both reads really delivered, in their counts and their lists, so edge j
            // and count j belong to the same bin. A read of zero rows ends the loop, which would
            // otherwise not advance.
            const unsigned int read = std::min({edgeCount, countCount, unsigned(edges.size()), unsigned(counts.size())});
            if (read == 0)
                break;
            for (unsigned int j = 0; j < read; ++j) {
                const ZDataValue& edge = edges[int(j)];
                const ZDataValue& count = counts[int(j)];
                if (!IsUsable(edge) || !IsUsable(count))
                    continue;
                const double c = count.GetNumber();
                total += c;
                // A higher count starts a new list of modes and an equal one joins it. Counts 2,
                // 5, 5, 1 over edges from -0.5 with w = 1 give the centres 1 and 2.
                if (c > running) {
                    modes.clear();
                    modes.append(edge.GetNumber() + 0.5 * w);
                    running = c;
                } else if (c == running) {
                    modes.append(edge.GetNumber() + 0.5 * w);
                }
            }
            first += read;
        }
        const double n = mRawTotals.n;
        const double sum = mRawTotals.sum;
        const double squares = mRawTotals.squares;
        const double spreadSquares = mRawTotals.spread;
        QList<ZPhysicalQuantity>& list = mStatistics.mStatistics;
        SetStat(list, ZData::StatisticType::Count, total, true);
        // The statistic holds how many modes there are; their positions are in mVector.
        SetStat(list, ZData::StatisticType::Mode, double(modes.size()), !modes.isEmpty());
        if (n == 0.0) {
            SetStat(list, ZData::StatisticType::Mean, 0.0, false);
            // Holds the root mean square of the raw values, the square root of squares / n, when
            // there are values.
            SetStat(list, ZData::StatisticType::Spare, 0.0, false);
            SetStat(list, ZData::StatisticType::StdDev, 0.0, false);
        } else {
            // The shift taken off in the scan is put back. For 1000001, 1000002 and 1000003 the
            // sum is 3, so the mean is 1000001 + 3 / 3 = 1000002.
            SetStat(list, ZData::StatisticType::Mean, mRawTotals.shift + sum / n, true);
            SetStat(list, ZData::StatisticType::Spare, std::sqrt(squares / n), true);
            // About the shift: the data's offset costs no digits.
            const double spread = spreadSquares - sum * sum / n;
            // One value has no standard deviation, and with equal values the spread is zero; both
            // are marked invalid. The test also keeps a spread that rounding has pushed below zero
            // away from the square root.
            if (n >= 2.0 && spread > 0.0)
                SetStat(list, ZData::StatisticType::StdDev, std::sqrt(spread / (n - 1.0)), true);
            else
                SetStat(list, ZData::StatisticType::StdDev, 0.0, false);
        }
        mStatistics.mVector = modes;
        mStatistics.mComplete = true;
        mStatistics.mChanging = false;
        mStatistics.mCollecting = false;
    }
    // Raised after the lock scope has closed, so that handlers run without this method holding it.
    ZData::ZDataStatsEventArgs args(mStatistics);
    RaiseStatisticsChanged(args);
}

// Read by the tests; the core never asks.
ZStatisticsInfo ZDataBundleHistogram::GetStatistics(Index input) const
{
    ZMutexLocker lock(&mHistogramLock);
    ZStatisticsInfo info;
    // Input 0 answers for the binned values and input 1 for the heights of the bars. Any other
    // input gets the default statistics, though still marked complete.
    if (input == 0) {
        info.mVector = mStatistics.mVector;
        for (auto at : {ZData::StatisticType::Count, ZData::StatisticType::Mode, ZData::StatisticType::Mean,
                        ZData::StatisticType::Spare, ZData::StatisticType::StdDev})
            info.mStatistics[at] = mStatistics.mStatistics[at];
    } else if (input == 1) {
        info.mStatistics = mCountStatistics;
        if (mNormalization) {
            // The stored maximum is a count or a stack height, so it is scaled here like the bars:
            // 20 out of a total of 80 is reported as 0.25. In stacked mode the divisor is the
            // total shared by the stack, set from outside.
            const double largest = mCountStatistics[ZData::StatisticType::Max].GetValue();
            const double divisor = GetHistogramMode() == StackedMode ? mNormalizationTotal : TotalCount();
            SetStat(info.mStatistics, ZData::StatisticType::Max, largest / divisor, true);
        }
    }
    info.mComplete = true;
    info.mChanging = false;
    return info;
}

double ZDataBundleHistogram::TotalCount() const
{
    // The sum of the bin counts as of the last CalculateHistogramStatistics, so normalized heights
    // match new bins once that has run. Takes no lock; the caller holds it.
    return mStatistics.mStatistics[ZData::StatisticType::Count].GetValue();
}

// ---- heights and reads ----

double ZDataBundleHistogram::Height(unsigned int bin, unsigned int position) const
{
    const double count = double(mCounts.value(int(bin), 0));
    const bool hasOffset = int(position) < mOffsets.size();
    const double offset = hasOffset ? mOffsets[int(position)].GetValue() : 0.0;
    const bool stacked = GetHistogramMode() == StackedMode;
    if (!mNormalization)
        return stacked ? count + offset : count;
    if (stacked)
        return (count + offset) / mNormalizationTotal;
    return count / TotalCount();
}

DataError::Enum ZDataBundleHistogram::GetDataPoint(unsigned int bin, ZDataValue& x, ZDataValue& y) const
{
    ZMutexLocker lock(&mHistogramLock);
    x.SetEmpty();
    y.SetEmpty();
    if (bin >= mBinCount)
        return DataError::InvalidIndex;
    // This is the centre of the bin, whereas the range reads start from the left edge. Bin 2 with
    // a minimum of -0.5 and w = 1 gives 2.
    x = Real(double(bin) * mBinSize + mMinimumBinValue + 0.5 * mBinSize);
    y = Real(Height(bin, bin));
    return DataError::NoError;
}

DataError::Enum ZDataBundleHistogram::GetDataPoint(unsigned int bin, ZStringValue& x, ZStringValue& y) const
{
    if (bin >= GetAlignedDataSize())
        return DataError::InvalidIndex;
    // The texts come from the stored inputs, so they show the left edge and the raw count, without
    // the centring, stacking or normalization of the numeric overload.
    ZDataBundle::GetDataFromInput(0, bin, x);
    return ZDataBundle::GetDataFromInput(1, bin, y);
}

DataError::Enum ZDataBundleHistogram::GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const
{
    // Without bins the subtraction wraps to the largest unsigned number, which GetDataPoint
    // refuses as an invalid index.
    return GetDataPoint(mBinCount - 1, x, y);
}

DataError::Enum ZDataBundleHistogram::GetNonAdjustedDataPoint(unsigned int bin, ZDataValue& x, ZDataValue& y) const
{
    ZMutexLocker lock(&mHistogramLock);
    x.SetEmpty();
    y.SetEmpty();
    if (bin >= mBinCount || int(bin) >= mCounts.size())
        return DataError::InvalidIndex;
    x = Real(double(bin) * mBinSize + mMinimumBinValue + 1.0);
    y = Real(double(mCounts[int(bin)]));
    return DataError::NoError;
}

// Reads matching edges and counts for the range methods, which hold the lock. count goes in as the
// number wanted and comes out as the number delivered, cut to the shorter of the two reads so that
// both lists have the same length.
DataError::Enum ZDataBundleHistogram::ReadBins(unsigned int first, unsigned int& count, QVector<ZDataValue>& edges,
                                               QVector<ZDataValue>& counts) const
{
    edges.clear();
    counts.clear();
    if (first >= mBinCount)
        return DataError::InvalidIndex;
    unsigned int edgeCount = count;
    const DataError::Enum result = ZDataBundle::GetDataRangeAtIndexFromInput(0, first, edgeCount, edges);
    if (result != DataError::NoError)
        return result;
    const DataError::Enum second = ZDataBundle::GetDataRangeAtIndexFromInput(1, first, count, counts);
    count = std::min({count, edgeCount, unsigned(edges.size()), unsigned(counts.size())});
    edges.resize(int(count));
    counts.resize(int(count));
    return second;
}

DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndex(unsigned int first, unsigned int& count,
                                                               QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) const
{
    ZMutexLocker lock(&mHistogramLock);
    const DataError::Enum result = ReadBins(first, count, xs, ys);
    if (result != DataError::NoError)
        return result;
    const Mode mode = GetHistogramMode();
    // In compare mode a bin is divided among the histograms shown side by side. With w = 1.2,
    // three histograms and index 1 the bars move right by 0.4.
    const double shift = mode == CompareMode && mCompareCount != 0
        ? double(mCompareIndex) * (mBinSize / double(mCompareCount))
        : 0.0;
    for (int j = 0; j < xs.size(); ++j) {
        xs[j] = xs[j] + shift;
        // In the other cases ys already holds the raw counts that ReadBins fetched, and those are
        // the heights.
        if (mode == StackedMode || mNormalization)
            ys[j] = Real(Height(first + unsigned(j), unsigned(j)));
    }
    return result;
}

DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndexForHistogramStackedMode(unsigned int first,
                                                                                      unsigned int& count,
                                                                                      QVector<ZDataValue>& xs,
                                                                                      QVector<ZDataValue>& ys) const
{
    ZMutexLocker lock(&mHistogramLock);
    const DataError::Enum result = ReadBins(first, count, xs, ys);
    if (result != DataError::NoError)
        return result;
    // Adds the offsets whatever the current mode is and does not normalize. Bins beyond the end of
    // the offsets keep their plain count.
    for (int j = 0; j < ys.size() && j < mOffsets.size(); ++j)
        ys[j] = Real(ys[j].GetValue() + mOffsets[j].GetValue());
    return result;
}

// Gives the points against which a position is matched: the middle of each bar in x and, for
// stacks, either the top or the middle of this histogram's part in y.
DataError::Enum ZDataBundleHistogram::GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned int first,
                                                                                       unsigned int& count,
                                                                                       QVector<ZDataValue>& xs,
                                                                                       QVector<ZDataValue>& ys,
                                                                                       bool& stackTops) const
{
    ZMutexLocker lock(&mHistogramLock);
    const DataError::Enum result = ReadBins(first, count, xs, ys);
    if (result != DataError::NoError)
        return result;
    const Mode mode = GetHistogramMode();
    const double w = mBinSize;
    double centre = 0.5 * w;
    if (mode == CompareMode) {
        // The bar is only a slice of the bin, so its middle is half a slice plus the slices before
        // it. With w = 1.2, three histograms and index 1, f is 0.4 and the centre lies 0.6 from
        // the left edge.
        const double f = mCompareCount != 0 ? w / double(mCompareCount) : 0.0;
        centre = 0.5 * f + double(mCompareIndex) * f;
    }
    const bool plain = !mNormalization && mode != StackedMode;
    for (int j = 0; j < xs.size(); ++j) {
        const double offset = j < mOffsets.size() ? mOffsets[j].GetValue() : 0.0;
        // Inside the loop count means the height of this bar and hides the parameter of the same
        // name, which ReadBins has already set.
        const double count = ys[j].GetValue();
        if (plain) {
            xs[j] = xs[j] + centre;
            continue;
        }
        xs[j] = Real(NumberOf(xs[j]) + centre);
        double y;
        if (mode == StackedMode) {
            // With count 6 on an offset of 4 the top lies at 10 and the middle of this part at 7.
            // stackTops has no effect outside stacked mode.
            y = stackTops ? count + offset : 0.5 * count + offset;
            if (mNormalization)
                y /= mNormalizationTotal;
        } else {
            y = (count + offset) / TotalCount();
        }
        ys[j] = Real(y);
    }
    return result;
}

// ---- snapshot ----

DataError::Enum ZDataBundleHistogram::SnapshotData(ExperimentUID& id, unsigned int number, const QString& name)
{
    // The source is needed for its base unit, so without a connection nothing is saved.
    // mSourceBundle can be used further down without a test because source is null whenever it is.
    ZDataSource* source =
        mSourceBundle ? ZDataRepository::GetActualDataSource(mSourceBundle->GetDataSourceAccess(0)) : nullptr;
    if (!source || !mBinInput || !mCountInput)
        return DataError::NoDataConnection;
    ZUnitConverter converter;
    converter.SetInUnit(source->GetBaseUnit());
    converter.SetOutUnit(mSourceBundle->GetCurrentUnitForInput(0));
    // mBinInput stores left edges, and half the bin width, passed along here, is the distance from
    // an edge to the centre of its bin.
    return SaveSnapshotData(id, ZData::MeasurementSnapshotType::Histogram, number, name, *source, 0.5 * GetBinSize(),
                            *mCountInput, *mBinInput, nullptr, &converter);
}

// ---- nearest bar ----

ZNearestDataPointHistogram* ZDataBundleHistogram::GetNearestDataPointObject()
{
    // Created at the first use and kept for later searches, so the subscription is made once. The
    // bundle owns the object and deletes it in its destructor.
    if (!mNearestDataPoint) {
        mNearestDataPoint = new ZNearestDataPointHistogram;
        mNearestDataPoint->NearestDataPointFound.Subscribe(
            SourceDelegate<ZData::ZFindNearestPointEventArgs>(this, &Histogram::OnFindNearestPointComplete));
    }
    return mNearestDataPoint;
}

void ZDataBundleHistogram::StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    ZNearestDataPointHistogram* nearest = GetNearestDataPointObject();
    // The search is given its bundle before it starts, as it works on the bars of that bundle.
    nearest->SetDataBundle(this);
    nearest->StartFindNearestDataPoint(x, y, scaleX, scaleY, hold);
}

void ZDataBundleHistogram::StopFindNearestDataPoint()
{
    // Does not go through GetNearestDataPointObject, which would create a search object just to
    // stop it.
    if (mNearestDataPoint)
        mNearestDataPoint->StopFindNearestDatapoint();
}

void ZDataBundleHistogram::OnFindNearestPointComplete(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args)
{
    // Passes the result on as an event of this bundle, so listeners need not know the search
    // object.
    Raise(NearestDataPointFoundEvent, args);
}

// ---- persistence ----

// Used by the tests; nothing in the core calls it.
void ZDataBundleHistogram::Save(QDomElement& element)
{
    ZDataBundle::Save(element);
    QDomElement properties = element.ownerDocument().createElement(kPropertiesTag);
    properties.setAttribute(kBinWidthKey, mBinSize);
    properties.setAttribute(kMinimumKey, mMinimumBinValue);
    properties.setAttribute(kMaximumKey, mMaximumBinValue);
    properties.setAttribute(kModeKey, int(GetHistogramMode()));
    DomUtils::WriteBool(properties, kNormalizationKey, mNormalization);
    DomUtils::WriteBool(properties, kDoNotBinKey, mDoNotBinData);
    // The source bundle writes itself inside the properties element, the same place from which
    // Open reads it back.
    if (mSourceBundle)
        mSourceBundle->Save(properties);
    element.appendChild(properties);
}

// Used by the tests; nothing in the core calls it.
void ZDataBundleHistogram::Open(QDomElement& element)
{
    // Settings and the source bundle are restored before the closing BinData, which depends on
    // both the width and mDoNotBinData. A missing or unreadable width or mode leaves the current
    // one in place, and SetBinSize refuses a width that cannot make bins.
    ZDataBundle::Open(element);
    QDomElement properties = element.firstChildElement(kPropertiesTag);
    if (!properties.isNull()) {
        const QString width = properties.attribute(kBinWidthKey);
        if (!width.isEmpty()) {
            bool ok = false;
            const double value = width.toDouble(&ok);
            if (ok)
                SetBinSize(value);
        }
        const QString mode = properties.attribute(kModeKey);
        if (!mode.isEmpty()) {
            bool ok = false;
            const int value = mode.toInt(&ok, 10);
            if (ok)
                mHistogramMode = value;
        }
        bool normalization = false;
        const bool present = DomUtils::ReadBool(properties, kNormalizationKey, normalization);
        ZMutexLocker lock(&mHistogramLock);
        mNormalization = present && normalization;
        // Released before the source bundle is opened: an event it raises may lead back to
        // BinData, which takes the same lock.
        lock.unlock();
        DomUtils::ReadBool(properties, kDoNotBinKey, mDoNotBinData);
        if (mSourceBundle)
            mSourceBundle->Open(properties);
    }
    BinData();
}

// ---- connection ----

DataError::Enum ZDataBundleHistogram::ConnectInputToData(Index, const ZDataToken& token)
{
    if (!mSourceBundle)
        return DataError::NoDataConnection;
    // The index given by the caller is not used, because both inputs here are derived from input 0
    // of the source. The bins are rebuilt before the result is returned, whether or not the
    // connection succeeded.
    const DataError::Enum result = mSourceBundle->ConnectInputToData(0, token);
    SubscribeAfterConnecting();
    BinData();
    return result;
}

// These subscriptions are made in the constructor, before any data is connected;
// SubscribeAfterConnecting adds those for data sets and units.
void ZDataBundleHistogram::SubscribeToSource()
{
    ZData::IDataBundle& s = *mSourceBundle;
    s.DataBundleDeletedEvent.Subscribe(
        SourceDelegate<ZData::ZDataBundleDeletedEventArgs>(this, &Histogram::OnSourceBundleDeleted));
    s.BundleDataChangedEvent.Subscribe(
        SourceDelegate<ZData::ZBundleDataChangedEventArgs>(this, &Histogram::OnSourceBundleDataChanged));
    s.InputDataSourceDeletedEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSourceDeletedEventArgs>(this, &Histogram::OnSourceDataSourceDeleted));
    s.InputDataSourceRecoveredEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSourceChangedEventArgs>(this, &Histogram::OnSourceDataSourceRecovered));
    s.InputTrackedNewDataSetEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSetChangedEventArgs>(this, &Histogram::OnSourceTrackedNewDataSet));
    s.InputDataSourceChangedEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSourceChangedEventArgs>(this, &Histogram::OnSourceDataSourceChanged));
    s.InputDataSetChangedEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSetChangedEventArgs>(this, &Histogram::OnSourceDataSetChanged));
    s.InputNumberFormatterChangedEvent.Subscribe(SourceDelegate<ZData::ZInputNumberFormatterChangedEventArgs>(
        this, &Histogram::OnSourceNumberFormatterChanged));
    s.InputDataSourceReplacedEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSourceReplacedEventArgs>(this, &Histogram::OnSourceDataSourceReplaced));
}

void ZDataBundleHistogram::SubscribeAfterConnecting()
{
    // From now on the deletion of the data source is reported for input 1 as well.
    mConnected = true;
    ZData::IDataBundle& s = *mSourceBundle;
    s.InputDataSetDeletedEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSetDeletedEventArgs>(this, &Histogram::OnSourceDataSetDeleted));
    s.InputDataSetRecoveredEvent.Subscribe(
        SourceDelegate<ZData::ZInputDataSetChangedEventArgs>(this, &Histogram::OnSourceDataSetRecovered));
    s.BaseUnitChangedEvent.Subscribe(
        SourceDelegate<ZData::ZInputUnitChangedEventArgs>(this, &Histogram::OnSourceBaseUnitChanged));
    s.DefaultUnitChangedEvent.Subscribe(
        SourceDelegate<ZData::ZInputUnitChangedEventArgs>(this, &Histogram::OnSourceDefaultUnitChanged));
}

// Once the pointer is cleared, the destructor releases nothing and the forwarding methods answer
// as if no source had ever been there.
void ZDataBundleHistogram::OnSourceBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // The repository deletes its bundles in any order when it goes.
    mSourceBundle = nullptr;
}

// ---- the source bundle's events ----

void ZDataBundleHistogram::OnSourceBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    // Binning comes first, so listeners to the forwarded event find the new bins. The event passes
    // on the arguments of the source unchanged.
    BinData();
    RaiseBundleDataChangedEvent(args);
}

void ZDataBundleHistogram::OnSourceDataSourceDeleted(ZData::IDataBundle&,
                                                     ZData::ZInputDataSourceDeletedEventArgs& args)
{
    RaiseInputDataSourceDeletedEvent(args);
    if (mConnected) {
        // One source feeds both inputs, so its loss is announced twice, the second time for input
        // 1. The copy leaves the arguments of the source's own event unchanged.
        ZData::ZInputDataSourceDeletedEventArgs second = args;
        second.mInputIndex = 1;
        RaiseInputDataSourceDeletedEvent(second);
    }
}

void ZDataBundleHistogram::OnSourceDataSourceRecovered(ZData::IDataBundle&,
                                                       ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseInputDataSourceRecoveredEvent(args);
}

void ZDataBundleHistogram::OnSourceTrackedNewDataSet(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseInputTrackedNewDataSetEvent(args);
}

void ZDataBundleHistogram::OnSourceDataSourceChanged(ZData::IDataBundle&,
                                                     ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseInputDataSourceChangedEvent(args);
}

void ZDataBundleHistogram::OnSourceDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    // Reported for input 1, the counts, whichever index the source gave. The handlers for a
    // deleted and a recovered data set do the same.
    ZData::ZInputDataSetChangedEventArgs copy = args;
    copy.mInputIndex = 1;
    RaiseInputDataSetChangedEvent(copy);
}

void ZDataBundleHistogram::OnSourceNumberFormatterChanged(ZData::IDataBundle&,
                                                          ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    RaiseInputNumberFormatterChangedEvent(args);
}

void ZDataBundleHistogram::OnSourceDataSourceReplaced(ZData::IDataBundle&,
                                                      ZData::ZInputDataSourceReplacedEventArgs& args)
{
    RaiseInputDataSourceReplacedEvent(args);
}

void ZDataBundleHistogram::OnSourceDataSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs& args)
{
    ZData::ZInputDataSetDeletedEventArgs copy = args;
    copy.mInputIndex = 1;
    RaiseInputDataSetDeletedEvent(copy);
}

void ZDataBundleHistogram::OnSourceDataSetRecovered(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    ZData::ZInputDataSetChangedEventArgs copy = args;
    copy.mInputIndex = 1;
    RaiseInputDataSetRecoveredEvent(copy);
}

void ZDataBundleHistogram::OnSourceBaseUnitChanged(ZData::IDataBundle&, ZData::ZInputUnitChangedEventArgs& args)
{
    // The edges have to be rebuilt before listeners hear of the new base unit. The event names the
    // bin input, since the counts carry no unit of the source. A change of the default unit,
    // handled below, raises its event without binning again.
    BinData();
    RaiseBaseUnitChangedEvent(*mBinInput, args);
}

void ZDataBundleHistogram::OnSourceDefaultUnitChanged(ZData::IDataBundle&, ZData::ZInputUnitChangedEventArgs& args)
{
    RaiseDefaultUnitChangedEvent(*mBinInput, args);
}

// ---- forwarded to the source bundle ----

void ZDataBundleHistogram::SetLockAllInputs(bool lock)
{
    if (mSourceBundle)
        mSourceBundle->SetLockAllInputs(lock);
    else
        ZDataBundleKind::SetLockAllInputs(lock);
}

bool ZDataBundleHistogram::IsTrackingLatestDataSet() const
{
    // With a source bundle the answer is the source's, as that is where the tracking happens; the
    // state of the base class matters only without one.
    return mSourceBundle ? mSourceBundle->IsTrackingLatestDataSet() : ZDataBundleKind::IsTrackingLatestDataSet();
}

void ZDataBundleHistogram::DisconnectInputFromData(Index input)
{
    if (mSourceBundle)
        mSourceBundle->DisconnectInputFromData(input);
}

bool ZDataBundleHistogram::ProcessAdapterToken(Index input, const ZAdapterToken& token)
{
    return mSourceBundle && mSourceBundle->ProcessAdapterToken(input, token);
}

void ZDataBundleHistogram::ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID)
{
    if (mSourceBundle)
        mSourceBundle->ChangeInputDataConnection(input, dataSetID);
}

bool ZDataBundleHistogram::IsInputTrackingDataSets(Index input) const
{
    return mSourceBundle && mSourceBundle->IsInputTrackingDataSets(input);
}

void ZDataBundleHistogram::SetLatestDataSetTrackingModeForInput(Index input,
                                                                ZData::InputLatestDataSetTrackingMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetLatestDataSetTrackingModeForInput(input, mode);
}

ZData::InputLatestDataSetTrackingMode::Enum ZDataBundleHistogram::GetLatestDataSetTrackingModeForInput(Index input) const
{
    // Locked is the answer without a source, since nothing can be tracked then.
    return mSourceBundle ? mSourceBundle->GetLatestDataSetTrackingModeForInput(input)
                         : ZData::InputLatestDataSetTrackingMode::Locked;
}

void ZDataBundleHistogram::SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetAllInputsTrackingModeForLatestDataSet(mode);
}

ZData::InputLatestDataSetTrackingMode::Enum ZDataBundleHistogram::GetAllInputsTrackingModeForLatestDataSet() const
{
    return mSourceBundle ? mSourceBundle->GetAllInputsTrackingModeForLatestDataSet()
                         : ZData::InputLatestDataSetTrackingMode::Locked;
}

bool ZDataBundleHistogram::AnyInputHasSelections() const
{
    return mSourceBundle && mSourceBundle->AnyInputHasSelections();
}

void ZDataBundleHistogram::SetSelectionScopeID(const ExperimentUID& scopeID)
{
    if (mSourceBundle)
        mSourceBundle->SetSelectionScopeID(scopeID);
}

ExperimentUID ZDataBundleHistogram::GetSelectionScopeID() const
{
    return mSourceBundle ? mSourceBundle->GetSelectionScopeID() : ZData::NullDataSourceID;
}

ZSelection ZDataBundleHistogram::AddSelection(Index input, unsigned int first, unsigned int last)
{
    // The selection is made on the values of the source bundle, not on bars, so the arguments go
    // through unchanged. Without a source the empty selection is returned.
    return mSourceBundle ? mSourceBundle->AddSelection(input, first, last) : ZSelection::EMPTY_SELECTION;
}

ZSelection ZDataBundleHistogram::AddSelection(Index input, ZDataValue& from, ZDataValue& to)
{
    return mSourceBundle ? mSourceBundle->AddSelection(input, from, to) : ZSelection::EMPTY_SELECTION;
}

ZSelection ZDataBundleHistogram::AddSelection(Index input)
{
    return mSourceBundle ? mSourceBundle->AddSelection(input) : ZSelection::EMPTY_SELECTION;
}

void ZDataBundleHistogram::SetFrameMode(ZData::FrameMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetFrameMode(mode);
}

ZData::FrameMode::Enum ZDataBundleHistogram::GetBurstMode() const
{
    return mSourceBundle ? mSourceBundle->GetBurstMode() : ZData::FrameMode::Off;
}

ZData::UnitType::Enum ZDataBundleHistogram::GetCurrentUnitForInput(Index input, QString& unitName) const
{
    return mSourceBundle ? mSourceBundle->GetCurrentUnitForInput(input, unitName) : ZData::UnitType::Unitless;
}

void ZDataBundleHistogram::LockInputDataSetTracking(Index)
{
    // The index is ignored: edges and counts come from the same data set, so they can only be
    // locked together, through input 0 of the source.
    if (mSourceBundle)
        mSourceBundle->LockInputDataSetTracking(0);
}

void ZDataBundleHistogram::UnlockInputDataSetTracking(Index)
{
    if (mSourceBundle)
        mSourceBundle->UnlockInputDataSetTracking(0);
}

bool ZDataBundleHistogram::IsInputConnectedToDataSource(Index input) const
{
    // Both inputs here map to input 0 of the source, so 0 and 1 get the same answer and higher
    // indexes are refused. The token, measurement and data source queries below follow the same
    // rule.
    return input <= 1 && mSourceBundle && mSourceBundle->IsInputConnectedToDataSource(0);
}

// Read by the tests; the core never asks.
bool ZDataBundleHistogram::IsInputConnectedToData(Index input) const
{
    return input <= 1 && mSourceBundle && mSourceBundle->IsInputConnectedToData(0);
}

ZDataToken ZDataBundleHistogram::GetDataTokenForInput(Index input) const
{
    return input <= 1 && mSourceBundle ? mSourceBundle->GetDataTokenForInput(0) : ZDataToken::EMPTY_TOKEN;
}

ZDataToken ZDataBundleHistogram::GetDataTokenForInput(Index input, bool flag) const
{
    return input <= 1 && mSourceBundle ? mSourceBundle->GetDataTokenForInput(0, flag) : ZDataToken::EMPTY_TOKEN;
}

ZDataToken ZDataBundleHistogram::GetPersistableDataTokenForInput(Index input) const
{
    return input <= 1 && mSourceBundle ? mSourceBundle->GetPersistableDataTokenForInput(0) : ZDataToken::EMPTY_TOKEN;
}

ZData::IDataMeasurement* ZDataBundleHistogram::GetDataMeasurementAccess(Index input) const
{
    return input <= 1 && mSourceBundle ? mSourceBundle->GetDataMeasurementAccess(0) : nullptr;
}

ZData::IDataSource* ZDataBundleHistogram::GetDataSourceAccess(Index input) const
{
    return input <= 1 && mSourceBundle ? mSourceBundle->GetDataSourceAccess(0) : nullptr;
}

bool ZDataBundleHistogram::IsInputUsingDefaultFormatter(Index input) const
{
    // Applies to both inputs while there is a source; anything else is left to the base class.
    if (input <= 1 && mSourceBundle)
        return mSourceBundle->IsInputUsingDefaultFormatter(0);
    return ZDataBundleKind::IsInputUsingDefaultFormatter(input);
}

ZDataToken ZDataBundleHistogram::GetGeneralDataTokenForInput(Index input) const
{
    // From here on several methods forward input 0 alone, because the bin edges are on the scale
    // of the source's values while the counts are not.
    return input == 0 && mSourceBundle ? mSourceBundle->GetGeneralDataTokenForInput(0) : ZDataToken::EMPTY_TOKEN;
}

void ZDataBundleHistogram::SetUnitForInput(Index input, ZData::UnitType::Enum unit)
{
    if (input == 0 && mSourceBundle)
        mSourceBundle->SetUnitForInput(0, unit);
}

ZData::UnitType::Enum ZDataBundleHistogram::GetCurrentUnitForInput(Index input) const
{
    return input == 0 && mSourceBundle ? mSourceBundle->GetCurrentUnitForInput(0) : kNoUnit;
}

void ZDataBundleHistogram::SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter)
{
    // Setting a formatter for the counts has no effect here, as there is nothing in the source
    // that it could belong to.
    if (input == 0 && mSourceBundle)
        mSourceBundle->SetNumberFormatterForInput(0, formatter);
}

ZNumberFormatter ZDataBundleHistogram::GetCurrentNumberFormatterForInput(Index input) const
{
    // The edges use the formatter of the source, and the counts use the one the base class keeps
    // for them. The default formatter below is chosen in the same way.
    if (input == 0 && mSourceBundle)
        return mSourceBundle->GetCurrentNumberFormatterForInput(0);
    return ZDataBundleKind::GetCurrentNumberFormatterForInput(input);
}

ZNumberFormatter ZDataBundleHistogram::GetDefaultNumberFormatterForInput(Index input) const
{
    if (input == 0 && mSourceBundle)
        return mSourceBundle->GetDefaultNumberFormatterForInput(0);
    return ZDataBundleKind::GetDefaultNumberFormatterForInput(input);
}

void ZDataBundleHistogram::SetDefaultNumberFormatterForInput(Index input)
{
    if (input == 0 && mSourceBundle)
        mSourceBundle->SetDefaultNumberFormatterForInput(0);
    else
        ZDataBundleKind::SetDefaultNumberFormatterForInput(input);
}

ZData::IDataMeasurement* ZDataBundleHistogram::GetSensorMeasurementAccess(Index input) const
{
    return input == 0 && mSourceBundle ? mSourceBundle->GetSensorMeasurementAccess(0) : nullptr;
}

ZData::IDataInfo* ZDataBundleHistogram::GetInputDataInfo(Index input) const
{
    return input == 1 && mSourceBundle ? mSourceBundle->GetInputDataInfo(0) : nullptr;
}

ZData::DataSourceType::Enum ZDataBundleHistogram::GetSourceTypeOfInput(Index input) const
{
    if (mSourceBundle && input == 0)
        return mSourceBundle->GetSourceTypeOfInput(0);
    // The counts have no source type of their own, so a fixed one is reported. Without a source
    // bundle, or for a higher index, the base class decides.
    if (mSourceBundle && input == 1)
        return ZData::DataSourceType::ClockTimerMeasurement;
    return ZDataBundleKind::GetSourceTypeOfInput(input);
}
