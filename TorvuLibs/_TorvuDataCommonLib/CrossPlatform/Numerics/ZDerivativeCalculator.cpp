/*
 * Turns a stream of (x, y) samples into slopes over a sliding window of mSpan samples, with the
 * formula chosen by the algorithm setting. Samples collect in a mirrored ring buffer; a full
 * window goes to Compute, and the oldest sample then leaves so that the next one completes a
 * window again. The batch entry point feeds samples singly until the buffer is one short of a
 * window, then sweeps over the input arrays where the algorithm permits and refills the ring to
 * match. Changing the algorithm, order or span empties the buffer, so settings belong before the
 * data.
 */
#include "Numerics/ZDerivativeCalculator.h"

#include <QDebug>

#include <algorithm>

// Weights of the first derivative for samples one unit apart, oldest first; Compute divides by the
// real step. Each table is antisymmetric, so a constant y gives 0, and is scaled so that y = i
// gives 1: for five points (-2 + 8 + 8 - 2) / 12 = 1.
const double ZDerivativeCalculator::SavitskyGolay1st5[5] = {
    1.0 / 12.0, -8.0 / 12.0, 0.0, 8.0 / 12.0, -1.0 / 12.0};
const double ZDerivativeCalculator::SavitskyGolay1st7[7] = {
    22.0 / 252.0, -67.0 / 252.0, -58.0 / 252.0, 0.0, 58.0 / 252.0, 67.0 / 252.0, -22.0 / 252.0};
const double ZDerivativeCalculator::SavitskyGolay1st9[9] = {
    86.0 / 1188.0, -142.0 / 1188.0, -193.0 / 1188.0, -126.0 / 1188.0, 0.0,
    126.0 / 1188.0, 193.0 / 1188.0, 142.0 / 1188.0, -86.0 / 1188.0};
const double ZDerivativeCalculator::SavitskyGolay1st11[11] = {
    0.0582750583, -0.0571095571, -0.1033411033, -0.0977078477, -0.0574980575, 0.0,
    0.0574980575, 0.0977078477, 0.1033411033, 0.0571095571, -0.0582750583};
const double ZDerivativeCalculator::SavitskyGolay1st13[13] = {
    0.0471611722, -0.0274725275, -0.0656843157, -0.0747585748, -0.0619796870, -0.0346320346, 0.0,
    0.0346320346, 0.0619796870, 0.0747585748, 0.0656843157, 0.0274725275, -0.0471611722};

namespace {

// Span limits in samples, both inclusive; odd marks the algorithms for which ForceSpanRange moves
// an even span to an odd one.
struct SpanRange
{
    int minimum;
    int maximum;
    bool odd;
};

SpanRange RangeOf(ZDerivativeAlgorithm::Enum algorithm)
{
    switch (algorithm) {
    case ZDerivativeAlgorithm::TorvuLegacy: return {2, 128, true};
    case ZDerivativeAlgorithm::Averaging: return {2, 128, false};
    case ZDerivativeAlgorithm::SavitskyGolay: return {5, 13, true};
    case ZDerivativeAlgorithm::Vernier: return {3, 13, true};
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: return {3, 128, false};
    }
    // Reached only by a value outside the enumeration, which gets the limits of
    // TorvuCalculatorLegacy.
    return {3, 128, false};
}

// Returns null for a length without a table. Finalize can ask for such a length, so Compute checks
// the window length before it uses the weights.
const double* SavitskyGolayCoefficients(int points)
{
    switch (points) {
    case 5: return ZDerivativeCalculator::SavitskyGolay1st5;
    case 7: return ZDerivativeCalculator::SavitskyGolay1st7;
    case 9: return ZDerivativeCalculator::SavitskyGolay1st9;
    case 11: return ZDerivativeCalculator::SavitskyGolay1st11;
    case 13: return ZDerivativeCalculator::SavitskyGolay1st13;
    default: return nullptr;
    }
}

// The convolution of a window of W samples, in the order of the weights.
template <int W>
inline double WeightedSum(const double* c, const double* y)
{
    // Compute and the batch sweep both add their terms here, in the same order, so the two paths
    // follow the same arithmetic.
    double sum = 0.0;
    for (int i = 0; i < W; ++i)
        sum += c[i] * y[i];
    return sum;
}

} // namespace

// Clamps the span to the algorithm's limits, then adjusts an even one if the algorithm asks for
// odd spans. The result is logged only when it differs from the request.
int ForceSpanRange(ZDerivativeAlgorithm::Enum algorithm, int span)
{
    const SpanRange range = RangeOf(algorithm);
    int result = span < range.minimum ? range.minimum : (span > range.maximum ? range.maximum : span);
    // Setting the lowest bit goes up to the next odd number: 6 becomes 7 for SavitskyGolay. For
    // TorvuLegacy 128 becomes 129, which is above the maximum, and so ends as 127.
    if (range.odd && span % 2 == 0) {
        result |= 1;
        // Making an even maximum odd must not leave the range.
        if (result > range.maximum)
            result -= 2;
    }
    if (result != span) {
        qDebug().noquote() << QString("%1 Forcing span = %2")
                                  .arg(ZDerivativeCalculator::GetDerivativeString(algorithm))
                                  .arg(result);
    }
    return result;
}

// No ring is allocated here; with mCapacity at 0, the first sample makes CalculateGeneral reserve
// it.
ZDerivativeCalculator::ZDerivativeCalculator()
    : mPrefillEnabled(false)
    , mForceAlignment(false)
    , mAlgorithm(ZDerivativeAlgorithm::Averaging)
    , mOrder(ZDerivativeOrder::Default)
    , mSpan(3)
    , mAlignmentOffset(0)
    , mCoefficients(nullptr)
    , mCapacity(0)
    , mHead(0)
    , mCount(0)
    , mPartials{}
    , mPartialsReady(false)
{
}

QString ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::Enum algorithm)
{
    switch (algorithm) {
    case ZDerivativeAlgorithm::TorvuLegacy: return QStringLiteral("Torvu Legacy");
    case ZDerivativeAlgorithm::Averaging: return QStringLiteral("Averaging");
    case ZDerivativeAlgorithm::SavitskyGolay: return QStringLiteral("Savitsky-Golay");
    case ZDerivativeAlgorithm::Vernier: return QStringLiteral("Vernier");
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: return QStringLiteral("Torvu Calculator Legacy");
    }
    return QStringLiteral("unknown");
}

// Setting the current algorithm again returns early and keeps the buffered samples; a real change
// discards them, and Reset fits the span to the new algorithm.
void ZDerivativeCalculator::SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum algorithm)
{
    if (algorithm == mAlgorithm)
        return;
    mAlgorithm = algorithm;
    Reset();
}

void ZDerivativeCalculator::SetDerivativeOrder(ZDerivativeOrder::Enum order)
{
    if (order == mOrder)
        return;
    mOrder = order;
    Reset();
}

// A span of 1 or less is ignored, but Reset runs in every case, so even an unchanged span empties
// the buffer.
void ZDerivativeCalculator::SetDerivativeSpan(int span)
{
    if (span > 1 && span != mSpan) {
        mSpan = span;
        mAlignmentOffset = (mForceAlignment && span % 2 == 1) ? span / 2 : 0;
    }
    Reset();
}

// Takes effect from the next window and keeps the buffered samples, because only the reported x
// depends on it. For a span of 5 the offset is 2, the middle sample.
void ZDerivativeCalculator::SetForceAlignment(bool force)
{
    mForceAlignment = force;
    mAlignmentOffset = (mForceAlignment && mSpan % 2 == 1) ? mSpan / 2 : 0;
}

void ZDerivativeCalculator::SetEnablePrefill(bool enable)
{
    mPrefillEnabled = enable;
}

// Empties the window and derives the span, ring size and weights from the current settings. The
// span must be forced first, since the other two depend on it.
void ZDerivativeCalculator::Reset()
{
    mPartialsReady = false;
    mHead = 0;
    // Cleared before Reserve, so that a growing ring copies no old samples.
    mCount = 0;
    mSpan = ForceSpanRange(mAlgorithm, mSpan);
    Reserve(mSpan);
    mCoefficients = nullptr;
    if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay) {
        mCoefficients = SavitskyGolayCoefficients(mSpan);
        if (!mCoefficients)
            mCoefficients = SavitskyGolay1st5;
    }
}

// Grows the ring and never shrinks it, so the capacity can exceed the span. Each array has twice
// the capacity and holds every sample at k and k + capacity; a window starting at any head below
// the capacity can thus be read as one contiguous run.
void ZDerivativeCalculator::Reserve(int capacity)
{
    if (capacity <= mCapacity)
        return;
    std::vector<double> xs(size_t(2 * capacity)), ys(size_t(2 * capacity));
    for (int k = 0; k < mCount; ++k) {
        xs[size_t(k)] = xs[size_t(k + capacity)] = mRingX[size_t(mHead + k)];
        ys[size_t(k)] = ys[size_t(k + capacity)] = mRingY[size_t(mHead + k)];
    }
    mRingX.swap(xs);
    mRingY.swap(ys);
    mCapacity = capacity;
    mHead = 0;
}

// Adds one sample and returns true if a window produced a slope in out. Only a full window gives
// up its oldest sample afterwards; a shorter prefill window keeps all of its samples and goes on
// growing.
bool ZDerivativeCalculator::CalculateGeneral(const ZPointEx<double>& in, ZPointEx<double>& out)
{
    mPartialsReady = false;
    // The buffer never holds more than a window.
    const int limit = mSpan > 1 ? mSpan : 1;
    if (mCapacity < limit)
        Reserve(limit);
    // The ring's position is kept in locals and written back once, so that
    // consecutive calls do not wait on each other's stores.
    const int capacity = mCapacity;
    int head = mHead;
    int count = mCount;
    // A full ring has no free slot, so the oldest sample must go before the new one is written.
    if (count == capacity) {
        head = head + 1 == capacity ? 0 : head + 1;
        --count;
    }
    double* xs = mRingX.data();
    double* ys = mRingY.data();
    const int slot = head + count < capacity ? head + count : head + count - capacity;
    // Both copies must be written, or a window that runs past the capacity would read stale
    // values.
    xs[slot] = xs[slot + capacity] = in.x;
    ys[slot] = ys[slot + capacity] = in.y;
    ++count;
    while (count > limit) {
        head = head + 1 == capacity ? 0 : head + 1;
        --count;
    }

    const int n = count;
    int w = mSpan;
    bool produced = true;
    if (n < mSpan) {
        // Prefill windows share the parity of the span: a span of 7 tries 3 and 5 samples before
        // its first full window, a span of 6 tries 2 and 4. Compute can still refuse one, as
        // SavitskyGolay does with 3.
        const bool matches = mSpan % 2 == 0 ? (n >= 2 && n % 2 == 0) : (n >= 3 && n % 2 == 1);
        produced = mPrefillEnabled && matches;
        w = n;
    }
    produced = produced && Compute(xs + head, ys + head, w, out);
    // Leaves mSpan - 1 samples, the state that CalculateDerivatives looks for before it sweeps.
    if (produced && n >= mSpan) {
        head = head + 1 == capacity ? 0 : head + 1;
        --count;
    }
    mHead = head;
    mCount = count;
    return produced;
}

// Computes the slope of w contiguous samples, oldest first, and the x it is reported at. Returns
// false, with out untouched, when the algorithm has no formula for w. The slopes divide by
// differences of x, so the x values in a window have to differ.
bool ZDerivativeCalculator::Compute(const double* x, const double* y, int w, ZPointEx<double>& out) const
{
    if (w < 2)
        return false;
    double slope = 0.0;
    switch (mAlgorithm) {
    case ZDerivativeAlgorithm::Averaging: {
        // The difference of the means of the upper and lower halves, over the distance between
        // their centres, h steps. An odd window counts its middle sample in both halves: for w =
        // 5, h = 2 and m = 3, the halves are samples 2 to 4 and 0 to 2, centred on 3 and 1.
        const int h = w / 2;
        const int m = (w + 1) / 2;
        const int lowerEnd = w % 2 == 1 ? h : h - 1;
        const double meanStep = (x[w - 1] - x[0]) / (w - 1);
        double upper = 0.0;
        double lower = 0.0;
        for (int i = h; i < w; ++i)
            upper += y[i];
        for (int i = 0; i <= lowerEnd; ++i)
            lower += y[i];
        slope = (upper / m - lower / m) / (h * meanStep);
        break;
    }
    case ZDerivativeAlgorithm::SavitskyGolay: {
        if (w % 2 == 0 || w < 5 || w > 13)
            return false;
        // The stored weights fit only a window of the configured length; a shorter prefill window
        // looks up its own.
        const double* c = (w == mSpan && mCoefficients) ? mCoefficients : SavitskyGolayCoefficients(w);
        const double meanStep = (x[w - 1] - x[0]) / (w - 1);
        double sum = 0.0;
        switch (w) {
        case 5: sum = WeightedSum<5>(c, y); break;
        case 7: sum = WeightedSum<7>(c, y); break;
        case 9: sum = WeightedSum<9>(c, y); break;
        case 11: sum = WeightedSum<11>(c, y); break;
        default: sum = WeightedSum<13>(c, y); break;
        }
        slope = sum / meanStep;
        break;
    }
    case ZDerivativeAlgorithm::Vernier: {
        if (w % 2 == 0 || w < 3 || w > 13)
            return false;
        const int h = (w - 1) / 2;
        double sum = 0.0;
        // Averages the slopes of the pairs around the middle sample, with nearer pairs weighing
        // more. For w = 5 the weights are 2 and 1, and their sum h * (h + 1) / 2 = 3 is the
        // divisor. Each pair uses its own x distance, so the steps need not be equal.
        for (int k = 1; k <= h; ++k)
            sum += (h + 1 - k) * (y[h + k] - y[h - k]) / (x[h + k] - x[h - k]);
        slope = sum / (h * (h + 1) / 2.0);
        break;
    }
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: {
        // Weighs each y by its x distance from sample h. With x = 0, 1, 2 and y = 1, 3, 5, the
        // sums are -1 + 0 + 5 = 4 and 1 + 0 + 1 = 2, a slope of 2.
        const int h = w / 2;
        double numerator = 0.0;
        double denominator = 0.0;
        for (int i = 0; i < w; ++i) {
            const double d = x[i] - x[h];
            numerator += d * y[i];
            denominator += d * d;
        }
        slope = numerator / denominator;
        break;
    }
    case ZDerivativeAlgorithm::TorvuLegacy:
    default:
        // Only the two end samples count; the y values between them have no effect.
        slope = (y[w - 1] - y[0]) / (x[w - 1] - x[0]);
        break;
    }

    // A window too short for the aligned sample reports its mid-point.
    if (mAlignmentOffset > 0 && mAlignmentOffset < w)
        out.x = x[mAlignmentOffset];
    else
        out.x = (x[0] + x[w - 1]) / 2.0;
    out.y = slope;
    return true;
}

namespace {

// The Savitzky-Golay windows of W samples, each as Compute takes it.
// The weights are copied and the arrays kept apart, so that the windows of
// successive samples are computed side by side.
template <int W>
void SavitskyGolaySweep(const double* weights, int alignment, const double* __restrict x,
                        const double* __restrict y, size_t count, double* __restrict outX, double* __restrict outY)
{
    double c[W];
    for (int i = 0; i < W; ++i)
        c[i] = weights[i];
    for (size_t j = 0; j < count; ++j) {
        const double meanStep = (x[j + W - 1] - x[j]) / (W - 1);
        outY[j] = WeightedSum<W>(c, y + j) / meanStep;
    }
    // The same choice of x as at the end of Compute; the two must change together, or batch and
    // single results would report different positions.
    if (alignment > 0 && alignment < W) {
        for (size_t j = 0; j < count; ++j)
            outX[j] = x[j + size_t(alignment)];
    } else {
        for (size_t j = 0; j < count; ++j)
            outX[j] = (x[j] + x[j + W - 1]) / 2.0;
    }
}

} // namespace

// Computes count full windows, window j starting at x[j], so it reads count + mSpan - 1 samples
// from each input.
void ZDerivativeCalculator::SweepWindows(const double* x, const double* y, size_t count, double* outX,
                                         double* outY) const
{
    if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay && mCoefficients) {
        const double* c = mCoefficients;
        switch (mSpan) {
        case 5: SavitskyGolaySweep<5>(c, mAlignmentOffset, x, y, count, outX, outY); return;
        case 7: SavitskyGolaySweep<7>(c, mAlignmentOffset, x, y, count, outX, outY); return;
        case 9: SavitskyGolaySweep<9>(c, mAlignmentOffset, x, y, count, outX, outY); return;
        case 11: SavitskyGolaySweep<11>(c, mAlignmentOffset, x, y, count, outX, outY); return;
        case 13: SavitskyGolaySweep<13>(c, mAlignmentOffset, x, y, count, outX, outY); return;
        default: break;
        }
    }
    ZPointEx<double> out;
    for (size_t j = 0; j < count; ++j) {
        // The result can be ignored because CalculateDerivatives sweeps only with spans that
        // Compute accepts for the algorithm.
        Compute(x + j, y + j, mSpan, out);
        outX[j] = out.x;
        outY[j] = out.y;
    }
}

// Gives at most one result per sample and returns their number, so outX and outY need room for
// count entries. They must not overlap the inputs: the sweep assumes separate arrays, and the
// inputs are read again after results are written.
size_t ZDerivativeCalculator::CalculateDerivatives(const double* x, const double* y, size_t count, double* outX,
                                                   double* outY)
{
    size_t produced = 0;
    for (size_t k = 0; k < count;) {
        // A full window at every sample from here on: the steady state of a stream.
        const bool sweeps = (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay
                             ? mCoefficients && mSpan >= 5 && mSpan <= 13 && mSpan % 2 == 1
                             : mAlgorithm == ZDerivativeAlgorithm::Averaging && mSpan >= 2)
            && mCount + 1 == mSpan && mCapacity >= mSpan;
        if (!sweeps) {
            ZPointEx<double> out;
            if (CalculateDerivative(ZPointEx<double>(x[k], y[k]), out)) {
                outX[produced] = out.x;
                outY[produced] = out.y;
                ++produced;
            }
            ++k;
            continue;
        }
        const size_t w = size_t(mSpan);
        const size_t n = count - k;
        // The windows that begin among the buffered samples, from a copy of
        // those and the first new ones; the others straight from the input.
        const size_t head = std::min(n, w - 1);
        mSweepX.resize(w - 1 + head);
        mSweepY.resize(w - 1 + head);
        std::copy(mRingX.begin() + mHead, mRingX.begin() + mHead + long(w - 1), mSweepX.begin());
        std::copy(mRingY.begin() + mHead, mRingY.begin() + mHead + long(w - 1), mSweepY.begin());
        std::copy(x + k, x + k + head, mSweepX.begin() + long(w - 1));
        std::copy(y + k, y + k + head, mSweepY.begin() + long(w - 1));
        SweepWindows(mSweepX.data(), mSweepY.data(), head, outX + produced, outY + produced);
        if (n > head)
            SweepWindows(x + k, y + k, n - head, outX + produced + head, outY + produced + head);
        produced += n;
        // The buffer holds the last w - 1 samples, as after the last full window.
        const int capacity = mCapacity;
        // The last w - 1 of the w - 1 + n samples start at index n. With w = 5 and n = 2, two come
        // from the old buffer and two from the input. The old ones are read from the sweep copy,
        // because the ring is being overwritten.
        for (size_t j = 0; j + 1 < w; ++j) {
            const size_t from = n + j; // in the samples of the sweep: buffered first, then new
            const double sx = from < w - 1 ? mSweepX[from] : x[k + from - (w - 1)];
            const double sy = from < w - 1 ? mSweepY[from] : y[k + from - (w - 1)];
            mRingX[j] = mRingX[j + size_t(capacity)] = sx;
            mRingY[j] = mRingY[j + size_t(capacity)] = sy;
        }
        mHead = 0;
        mCount = int(w) - 1;
        mPartialsReady = false;
        break;
    }
    return produced;
}

// Gets a further slope from the samples left at the end of the stream by treating them as a full,
// shorter window. Returns false when too few remain or the algorithm refuses the length.
bool ZDerivativeCalculator::Finalize(ZPointEx<double>& out)
{
    const int needed = mOrder == ZDerivativeOrder::Second ? 5 : 3;
    if (mCount < needed)
        return false;
    DropOldest();
    const int configuredSpan = mSpan;
    const double* configuredCoefficients = mCoefficients;
    mSpan = mCount;
    // The shrunk window takes the weights of its own length.
    if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay)
        mCoefficients = SavitskyGolayCoefficients(mSpan);
    const ZPointEx<double> newest(mRingX[size_t(mHead + mCount - 1)], mRingY[size_t(mHead + mCount - 1)]);
    // The newest sample is taken off because CalculateGeneral adds it again. With 3 samples left,
    // mSpan is 3, the count falls to 2, and the re-added sample completes the window.
    --mCount;
    const bool result = CalculateGeneral(newest, out);
    // The configured span and weights are put back whether or not a slope came out, so the
    // shortened window does not affect later samples.
    mSpan = configuredSpan;
    mCoefficients = configuredCoefficients;
    return result;
}
