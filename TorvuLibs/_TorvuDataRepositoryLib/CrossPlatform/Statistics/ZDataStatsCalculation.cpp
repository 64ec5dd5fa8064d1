#include "Statistics/ZDataStatsCalculation.h"

#include "Bundles/IDataBundle.h"
#include "Bundles/ZDataBundle.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "DataSets/ZDataBlock.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Threads/ZThreadCompletionCallback.h"

#include <QDebug>
#include <QtGlobal>
#include <QElapsedTimer>
#include "Threads/ZReadWriteLock.h"
#include <QVector>

#include <cmath>
#include <limits>

// A scan starts on an instruction cache line of its own, so where its loop
// falls among the lines does not depend on the code linked before it.
#if defined(__GNUC__)
#define SCAN_LINE_ALIGNED __attribute__((aligned(64)))
#else
#define SCAN_LINE_ALIGNED
#endif

namespace {

using Stat = ZData::StatisticType;

constexpr unsigned int kPreview = 0x400u;
constexpr unsigned int kSelected = 0x10000u;
constexpr unsigned int kExcluded = 0x20000u;
constexpr unsigned int kUnusable = 0x0FFFFFFFu;
constexpr double kMax = std::numeric_limits<double>::max();

// A number that may take part: not empty, not imaginary, not NaN, no state bit from 0x10000000 up.
inline bool IsCountable(const ZDataValue& v)
{
    const unsigned int kind = v.GetKind();
    return kind != ZDataValue::KindEmpty && kind != ZDataValue::KindImaginary && v.GetState() <= kUnusable
        && !std::isnan(v.GetNumber());
}

// The running totals of one block, kept in registers while the block is scanned.
// sum and sumSq are of the values less shift, which the first counted value sets.
struct BlockTotals
{
    double minimum;
    double maximum;
    double shift;
    double sum;
    double sumSq;
    unsigned int count;
    bool minValid;
    bool maxValid;
};

#if OSTRANA_RECORDS_AVX2
// ScanPlainBlock's records four at a time: which lanes count, the values less
// the shift and their squares are found side by side and summed in four lanes,
// joined and added to the running sums at the end (a lane left out adds +0,
// which leaves a lane, +0 at first, as it is). The sums
// then differ from those of one at a time in their last bits only. The
// smallest and largest run in lanes, a lane left out holding NaN. Answers
// false, totals untouched, where the lanes' join cannot be trusted (it ends
// at zero and a -0 was counted).
// Plain: every word is known to be 0 or KindReal alone, so that only an empty
// word or a NaN leaves a lane out.
template <bool Plain>
__attribute__((target("avx2"))) bool ScanRecordsAvx2(const unsigned char* at, unsigned int n, double offset,
                                                     unsigned int refused, double shift, double& minimum,
                                                     double& maximum, double& sum, double& sumSq, unsigned int& count)
{
    const __m256d add = _mm256_set1_pd(offset);
    const __m128i refusedBits = _mm_set1_epi32(int(refused));
    const __m256d about = _mm256_set1_pd(shift);
    __m256d low = _mm256_set1_pd(minimum);
    __m256d high = _mm256_set1_pd(maximum);
    __m256d laneSum = _mm256_setzero_pd();
    __m256d laneSumSq = _mm256_setzero_pd();
    // Minus the lanes left out, each lane's mask being -1 there.
    __m256i dropped = _mm256_setzero_si256();
    const __m256i minusZero = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    __m256i negativeZeros = _mm256_setzero_si256();
    unsigned int i = 0;
    for (; i + 4 <= n; i += 4, at += 4 * ZStorageRecord::kSize) {
        if ((i & 15) == 0)
            ZStorageRecord::FetchAhead(at);
        __m256d v;
        const __m256d drop = Plain ? ZStorageRecord::DroppedOfFourPlain(at, add, v)
                                   : ZStorageRecord::DroppedOfFour(at, add, refusedBits, v);
        const __m256d kept = _mm256_or_pd(v, drop);
        // A lane left out adds +0, which leaves a lane's sum (+0 at first) as it is.
        const __m256d d = _mm256_andnot_pd(drop, _mm256_sub_pd(kept, about));
        laneSum = _mm256_add_pd(laneSum, d);
        laneSumSq = _mm256_add_pd(laneSumSq, _mm256_mul_pd(d, d));
        low = _mm256_min_pd(kept, low);
        high = _mm256_max_pd(kept, high);
        dropped = _mm256_sub_epi64(dropped, _mm256_castpd_si256(drop));
        negativeZeros = _mm256_or_si256(negativeZeros, _mm256_cmpeq_epi64(_mm256_castpd_si256(kept), minusZero));
    }
    double lows[4];
    double highs[4];
    long long left[4];
    double sums[4];
    double sumsSq[4];
    _mm256_storeu_pd(sums, laneSum);
    _mm256_storeu_pd(sumsSq, laneSumSq);
    _mm256_storeu_pd(lows, low);
    _mm256_storeu_pd(highs, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left), dropped);
    const bool negativeZero = !_mm256_testz_si256(negativeZeros, negativeZeros);
    _mm256_zeroupper();
    double m = minimum;
    double x = maximum;
    if (!ZStorageRecord::JoinLanes(lows, highs, negativeZero, m, x))
        return false;
    minimum = m;
    maximum = x;
    sum += (sums[0] + sums[1]) + (sums[2] + sums[3]);
    sumSq += (sumsSq[0] + sumsSq[1]) + (sumsSq[2] + sumsSq[3]);
    count += i - unsigned(left[0] + left[1] + left[2] + left[3]);
    return true;
}
#endif

// One block of a pass without a paired input: every counted value in order,
// the sums of the values less shift in the order the values come. The running
// values come and go through separate pointers and the function is not
// inlined: the compiler then keeps them in scalar registers instead of pairing
// them in vector ones.
Q_NEVER_INLINE SCAN_LINE_ALIGNED void ScanPlainBlock(const ZDataBlock& block, unsigned int rejected, double shift,
                                                     double* minimumOut, double* maximumOut, double* sumOut,
                                                     double* sumSqOut, unsigned int* countOut)
{
    // Rejected bits, or a state bit from 0x10000000 up.
    const unsigned int refused = rejected | ~kUnusable;
    double minimum = *minimumOut;
    double maximum = *maximumOut;
    double sum = *sumOut;
    double sumSq = *sumSqOut;
    unsigned int count = *countOut;
    auto take = [&](unsigned int ds, double v) {
        const unsigned int kind = ds & ZDataValue::kKindMask;
        if (ds & refused)
            return;
        if (kind == ZDataValue::KindEmpty || kind == ZDataValue::KindImaginary)
            return;
        if (v != v)
            return;
        ++count;
        minimum = v < minimum ? v : minimum;
        maximum = maximum < v ? v : maximum;
        const double d = v - shift;
        sum += d;
        sumSq += d * d;
    };
    if (block.HoldsRecords()) {
        const unsigned char* records = block.Records();
        unsigned int n = block.Size();
#if OSTRANA_RECORDS_AVX2
        const unsigned int whole = n & ~3u;
        const bool plainWords = !block.MayHaveStateBits(~unsigned(ZDataValue::KindReal));
        if (whole && ZCpuFeatures::HasAvx2()
            && (plainWords ? ScanRecordsAvx2<true>(records, whole, block.Offset(), refused, shift, minimum, maximum,
                                                   sum, sumSq, count)
                           : ScanRecordsAvx2<false>(records, whole, block.Offset(), refused, shift, minimum, maximum,
                                                    sum, sumSq, count))) {
            records += quint64(whole) * ZStorageRecord::kSize;
            n -= whole;
        }
#endif
        ZStorageRecord::ForEachRecord(records, n, block.Offset(), take);
    } else {
        block.ForEach([&](const ZDataValue& d) { take(d.GetState(), d.GetNumber()); });
    }
    *minimumOut = minimum;
    *maximumOut = maximum;
    *sumOut = sum;
    *sumSqOut = sumSq;
    *countOut = count;
}

// The block's totals; the valid flags follow from its result: a minimum only
// ever falls, so it fell in the block when it ends below where it began.
void AccumulatePlainBlock(const ZDataBlock& block, bool usePreview, BlockTotals& totals)
{
    const unsigned int rejected = kExcluded | (usePreview ? 0u : kPreview);
    if (totals.count == 0) {
        // Nothing counted yet: the block's first counted value becomes the shift
        // (an infinite one leaves it 0: the sums then stay infinite, not NaN).
        for (unsigned int i = 0; i < block.Size(); ++i) {
            const ZDataValue v = block.At(i);
            if (!(v.GetState() & rejected) && IsCountable(v)) {
                if (std::isfinite(v.GetNumber()))
                    totals.shift = v.GetNumber();
                break;
            }
        }
    }
    const double minimumBefore = totals.minimum;
    const double maximumBefore = totals.maximum;
    ScanPlainBlock(block, rejected, totals.shift, &totals.minimum, &totals.maximum, &totals.sum, &totals.sumSq,
                   &totals.count);
    totals.minValid = totals.minValid || totals.minimum < minimumBefore;
    totals.maxValid = totals.maxValid || totals.maximum > maximumBefore;
}

inline void SetEntry(QList<ZPhysicalQuantity>& list, int index, double value, bool valid)
{
    ZPhysicalQuantity q(value, ZData::UnitType::Unitless);
    q.SetValidFlag(valid);
    list[index] = q;
}

} // namespace

ZDataStatsCalculation::ZDataStatsCalculation(QString name) : mName(std::move(name))
{
    mResults = CreateIntermediateStats();
}

ZDataStatsCalculation::~ZDataStatsCalculation()
{
    mQuit = true;
    if (isRunning()) {
        Wake();
        const unsigned long bound = sDestroyWaitMilliseconds;
        if (!wait(bound)) {
            // The thread still reads the input the owner is about to free: deleting now would crash it.
            qDebug() << "Statistics worker" << mName << "still running after" << bound << "ms; waiting for it";
            Wake();
            wait();
        }
    }
    SetCompletionCallback(nullptr);
}

void ZDataStatsCalculation::SetCompletionCallback(ZThreadCompletionCallback<ZDataStatsCompleteArgs>* callback)
{
    ZMutexLocker locker(&mCallbackMutex);
    if (mCallback == callback)
        return;
    delete mCallback;
    mCallback = callback;
}

// ---- setters ----

void ZDataStatsCalculation::SetInputs(ZData::IDataRead* dependent, unsigned int inputIndex, ZData::IDataRead* paired)
{
    ZWriteLocker locker(&mLock);
    mDependent = dependent;
    mInputIndex = inputIndex;
    mPaired = paired;
}

// The same as SetInputs, under the calculation's name; the statistics set their inputs through SetInputs.
void ZDataStatsCalculation::SetCalculationInputs(ZData::IDataRead* dependent, unsigned int inputIndex,
                                                 ZData::IDataRead* paired)
{
    SetInputs(dependent, inputIndex, paired);
}

void ZDataStatsCalculation::SetCalculationBundle(ZData::IDataBundle* bundle)
{
    ZWriteLocker locker(&mLock);
    mBundle = bundle;
}

void ZDataStatsCalculation::SetSelectionID(const ExperimentUID& id)
{
    ZWriteLocker locker(&mLock);
    mSelectionID = id;
}

void ZDataStatsCalculation::BuildStats(const QList<ZPhysicalQuantity>& statistics)
{
    ZWriteLocker locker(&mLock);
    mResults = statistics;
    // A list of its own: one still shared with the owner's would be written
    // here while the owner reads it.
    mResults.detach();
}

void ZDataStatsCalculation::SetStopRecordingStats(bool stop)
{
    if (!stop) {
        mStopRecording = false;
        return;
    }
    ZMutexLocker ack(&mAckMutex);
    mStopRecording = true;
    if (mCalculating && isRunning()) {
        Wake();
        mAck.wait(&mAckMutex, 500);
    }
}

// One result by index, for the statistics' owners; nothing asks it today.
ZPhysicalQuantity ZDataStatsCalculation::GetStatValue(int index) const
{
    ZReadLocker locker(&mLock);
    if (index < 0 || index >= mResults.size())
        return ZPhysicalQuantity(0.0, ZData::UnitType::Unitless);
    return mResults[index];
}

void ZDataStatsCalculation::SetStatValue(int index, double& value)
{
    ZWriteLocker locker(&mLock);
    if (index < 0 || index >= mResults.size())
        return;
    SetEntry(mResults, index, value, true);
}

QList<ZPhysicalQuantity> ZDataStatsCalculation::GetStatistics() const
{
    // A list of its own, copied while the worker cannot write. One still
    // shared would be copied at the caller's first write, and the worker,
    // once the count says its list is its own again, writes it in place:
    // nothing orders the copy before that write.
    ZReadLocker locker(&mLock);
    QList<ZPhysicalQuantity> copy = mResults;
    copy.detach();
    return copy;
}

unsigned int ZDataStatsCalculation::GetScanPosition() const
{
    ZReadLocker locker(&mLock);
    return mPosition;
}

// ---- requests ----

void ZDataStatsCalculation::Wake()
{
    ZMutexLocker locker(&mWakeMutex);
    mWake.wakeAll();
}

void ZDataStatsCalculation::StartOrWake()
{
    if (isRunning())
        Wake();
    else
        start(QThread::InheritPriority);
}

void ZDataStatsCalculation::StatsThreadAction(int action)
{
    mAction = unsigned(action);
    RunStatFunction();
}

quint32 ZDataStatsCalculation::GetRequestCount() const
{
    ZReadLocker locker(&mLock);
    return mRequested.request;
}

void ZDataStatsCalculation::TakeRequestedFacts()
{
    // The owner's thread alone writes the wiring, so it reads it here without the lock.
    PassFacts facts;
    facts.dependent = mDependent;
    facts.paired = mPaired;
    facts.inputIndex = mInputIndex;
    facts.selectionID = mSelectionID;
    facts.haveBundle = mBundle != nullptr;
    if (mBundle) {
        facts.inputUsesSelections = IsUsingSelections(mInputIndex);
        facts.secondUsesSelections = IsUsingSelections(1);
        const unsigned int other = mInputIndex != 0 ? 0 : 1;
        facts.otherUsesSelections = IsUsingSelections(other) && !IsInputIndexOrTime(other);
        facts.token = mBundle->GetDataTokenForInput(mInputIndex);
        facts.scoped = mBundle->GetUseSelectionScope();
        facts.scopeID = mBundle->GetSelectionScopeID();
    }
    ZWriteLocker locker(&mLock);
    facts.request = mRequested.request + 1;
    mRequested = facts;
}

void ZDataStatsCalculation::RunStatFunction()
{
    const unsigned int action = mAction;
    if (action == 0 || action == 1) {
        if (mRestartRequested) {
            // The pass not yet started over takes these facts instead. The flag
            // is set again after them: a worker that took the older ones just
            // now starts over once more, else its results would answer no
            // request and the new one would never be answered.
            TakeRequestedFacts();
            mRestartRequested = true;
            StartOrWake();
            return;
        }
        if (mStopRecording)
            return;
        TakeRequestedFacts();
        // The flag goes first: a thread woken before it is set would sleep through the request.
        mRestartRequested = true;
        ZMutexLocker ack(&mAckMutex);
        StartOrWake();
        // Return once a running pass has noticed the restart.
        if (mCalculating)
            mAck.wait(&mAckMutex, 500);
    } else if (action == 3) {
        if (mStopRecording)
            return;
        {
            ZMutexLocker locker(&mWakeMutex);
            mAppendRequested = true;
            mIdle = false;
        }
        StartOrWake();
    }
}

void ZDataStatsCalculation::StopThread()
{
    mQuit = true;
    if (isRunning()) {
        Wake();
        wait(1000);
    }
}

// ---- loop ----

void ZDataStatsCalculation::run()
{
    while (!mQuit) {
        if (mFacts.dependent)
            CalculateStats();
        {
            ZMutexLocker ack(&mAckMutex);
            mAck.wakeAll();
        }
        if (mRestartRequested) {
            mRestartRequested = false;
            ResetStats();
            continue;
        }
        if (mIdle) {
            WaitWhileIdle();
            continue;
        }
        if (mAppendRequested) {
            mAppendRequested = false;
            continue;
        }
        if (ContinueCalculatingStats()) {
            Poll();
            continue;
        }
        // An append asked for while this pass ended is scanned before going
        // idle; taken apart from the check it was lost and the totals stayed old.
        {
            ZMutexLocker locker(&mWakeMutex);
            if (mAppendRequested.exchange(false))
                continue;
            mIdle = true;
        }
    }
}

void ZDataStatsCalculation::WaitWhileIdle()
{
    ZMutexLocker locker(&mWakeMutex);
    while (mIdle && !mQuit && !mRestartRequested && !mAppendRequested)
        mWake.wait(&mWakeMutex);
}

void ZDataStatsCalculation::Poll()
{
    // A quit or a restart ends the wait early; anything else keeps the 200 ms rhythm.
    QElapsedTimer timer;
    timer.start();
    ZMutexLocker locker(&mWakeMutex);
    while (!mQuit && !mRestartRequested) {
        const qint64 left = qint64(kPollMilliseconds) - timer.elapsed();
        if (left <= 0)
            break;
        mWake.wait(&mWakeMutex, (unsigned long)left);
    }
}

bool ZDataStatsCalculation::IsActive(ZData::IDataRead* reader) const
{
    ZData::IDataInfo* info = reader ? reader->GetDataInfo() : nullptr;
    return info && (info->IsCollectingData() || info->IsDataSetUpdating());
}

bool ZDataStatsCalculation::ContinueCalculatingStats()
{
    if (mStopRecording)
        return false;
    if (!mFinished)
        return true;
    return IsActive(mFacts.dependent);
}

QList<ZPhysicalQuantity> ZDataStatsCalculation::CreateIntermediateStats() { return ZStatisticsInfo().mStatistics; }

QList<ZPhysicalQuantity> ZDataStatsCalculation::CopyIntermediateStats() const
{
    ZReadLocker locker(&mLock);
    return mResults;
}

void ZDataStatsCalculation::ResetStats()
{
    {
        ZWriteLocker locker(&mLock);
        ResetRunningTotalsLocked();
        for (int i = Stat::Area + 1; i < mResults.size(); ++i)
            mResults[i].SetValidFlag(false);
        mTarget = 0;
        // The pass over from the start reads what the latest full request saw.
        mFacts = mRequested;
    }
    mAppendRequested = false;
    mFinished = false;
    mStopRecording = false;
    mIdle = false;
}

void ZDataStatsCalculation::ResetRunningTotals()
{
    ZWriteLocker locker(&mLock);
    ResetRunningTotalsLocked();
}

void ZDataStatsCalculation::ResetRunningTotalsLocked()
{
    const QList<ZPhysicalQuantity> fresh = CreateIntermediateStats();
    if (mResults.size() != fresh.size())
        mResults = fresh;
    for (int i = 0; i <= Stat::Area; ++i)
        mResults[i] = fresh[i];
    mShift = 0.0;
    mSum = 0.0;
    mSumSq = 0.0;
    mPosition = 0;
    mCount = 0;
    mPreviousDependent.SetEmpty();
    mPreviousPaired.SetEmpty();
    mPreviousIndex = kNone;
}

void ZDataStatsCalculation::SetAllStatistics(QList<ZPhysicalQuantity> statistics, unsigned int position,
                                             unsigned int count, double shift, double sum, double sumSq)
{
    // The list is made ready before it replaces the results: a list of its own
    // (the worker's block) changes in place, where the results, which share it,
    // would have copied every entry once more.
    for (ZPhysicalQuantity& q : statistics)
        q.SetValidFlag(q.IsValid());
    if (statistics.size() > Stat::Count)
        SetEntry(statistics, Stat::Count, double(count), true);
    ZWriteLocker locker(&mLock);
    mResults = std::move(statistics);
    mPosition = position;
    mShift = shift;
    mSum = sum;
    mSumSq = sumSq;
    mCount = count;
}

bool ZDataStatsCalculation::IsUsingSelections(unsigned int input) const
{
    return mBundle && mBundle->IsInputUsingSelections(input);
}

bool ZDataStatsCalculation::IsInputIndexOrTime(unsigned int input) const
{
    ZData::IDataSource* source = mBundle ? mBundle->GetDataSourceAccess(input) : nullptr;
    if (!source)
        return false;
    const auto type = source->GetDataSourceType();
    return type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement;
}

// The worker's segment test: the selection manager is asked as the bundle would ask it.
bool ZDataStatsCalculation::IsWithinOneSelectionSegment(unsigned int current, unsigned int previous) const
{
    return mFacts.haveBundle
        && ZDataBundle::IsDataWithinSameSelectionSegment(mFacts.scoped, mFacts.scopeID, mFacts.token,
                                                         mFacts.selectionID, current, previous);
}

bool ZDataStatsCalculation::HasCallback()
{
    ZMutexLocker locker(&mCallbackMutex);
    return mCallback != nullptr;
}

void ZDataStatsCalculation::Post(const QList<ZPhysicalQuantity>& statistics, bool complete, int percent)
{
    ZMutexLocker locker(&mCallbackMutex);
    if (!mCallback)
        return;
    // A list of its own for the owner's thread: one still shared with this
    // thread's results would be written here while the owner reads it.
    ZDataStatsCompleteArgs args(statistics, complete, percent, mFacts.request);
    args.mStatistics.detach();
    mCallback->Invoke(std::move(args));
}

void ZDataStatsCalculation::StatsComplete(bool complete, int percent)
{
    mFinished = complete;
    if (!mQuit)
        Post(GetStatistics(), complete, percent);
}

void ZDataStatsCalculation::CalculateArea(double& area, const ZDataValue& y1, const ZDataValue& y0,
                                          const ZDataValue& x1, const ZDataValue& x0)
{
    const double Y1 = y1.GetNumber();
    const double Y0 = y0.GetNumber();
    const double X1 = x1.GetNumber();
    const double X0 = x0.GetNumber();
    if ((Y1 < 0) == (Y0 < 0)) {
        area += (X1 - X0) * (Y1 + Y0) / 2.0;
        return;
    }
    if (X1 == X0)
        return;
    const double xc = X0 - Y0 * (X1 - X0) / (Y1 - Y0);
    const double a0 = std::fabs(Y0 * (xc - X0) / 2.0);
    const double a1 = std::fabs(Y1 * (xc - X1) / 2.0);
    area += Y0 >= 0 ? (a0 - a1) : (a1 - a0);
}

void ZDataStatsCalculation::CalculateStats()
{
    if (mCalculating)
        return;
    if (Interrupted()) {
        mFinished = true;
        return;
    }
    mCalculating = true;

    ZData::IDataRead* const dependent = mFacts.dependent;
    ZData::IDataRead* const paired = mFacts.paired;
    if (!dependent) {
        mCalculating = false;
        return;
    }

    bool selections = mFacts.inputUsesSelections;
    ZData::IDataInfo* info = dependent->GetDataInfo();
    const bool active = info && (info->IsCollectingData() || info->IsDataSetUpdating());
    const unsigned int t = dependent->GetDataSize();
    const bool usePreview = mUsePreviewData;

    bool isTime = false;
    bool isIndex = false;
    if (info) {
        if (ZData::IDataSource* source = info->GetContainingMeasurement()) {
            isTime = source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement;
            isIndex = source->GetDataSourceType() == ZData::DataSourceType::IndexMeasurement;
        }
    }

    unsigned int target = t;
    bool pairing = false;
    bool readPaired = false;
    bool modeB = false;
    if (paired && paired->GetDataInfo()) {
        readPaired = true;
        if (isTime) {
            pairing = mFacts.secondUsesSelections;
            selections = pairing;
            modeB = true;
        } else if (isIndex) {
            pairing = mFacts.secondUsesSelections;
            selections = selections || pairing;
            modeB = true;
        } else {
            target = std::min(t, paired->GetDataSize());
            pairing = true;
            selections = selections || mFacts.otherUsesSelections;
        }
    }
    {
        ZWriteLocker locker(&mLock);
        mTarget = target;
    }
    if (target == kNone) {
        mQuit = true;
        mCalculating = false;
        return;
    }
    {
        unsigned int position;
        {
            ZReadLocker locker(&mLock);
            position = mPosition;
        }
        if (position != 0 && position == target && !active) {
            mCalculating = false;
            mFinished = true;
            return;
        }
    }

    QVector<ZDataValue> dValues;
    QVector<ZDataValue> xValues;
    unsigned int position;
    unsigned int count;
    {
        ZReadLocker locker(&mLock);
        position = mPosition;
        count = mCount;
    }
    unsigned int remaining = target > position ? target - position : 0;

    while (remaining != 0) {
        unsigned int blockSize = std::min(remaining, kBlockSize);
        {
            ZReadLocker locker(&mLock);
            position = mPosition;
            count = mCount;
        }
        if (target <= position || Interrupted()) {
            mCalculating = false;
            mFinished = true;
            return;
        }
        const unsigned int start = position;
        // The request flags do not change what a block holds: they are looked at once per block.
        if (mAppendRequested && !active) {
            mCalculating = false;
            mFinished = false;
            return;
        }
        // Without a paired input the values are scanned where the storage keeps them.
        const bool plain = !readPaired && !selections;
        unsigned int length = 0;
        BlockTotals totals{};
        auto loadTotals = [&]() {
            QList<ZPhysicalQuantity> current = CopyIntermediateStats();
            ZReadLocker locker(&mLock);
            totals.minimum = current[Stat::Min].GetNumber();
            totals.maximum = current[Stat::Max].GetNumber();
            totals.minValid = current[Stat::Min].GetValidFlag();
            totals.maxValid = current[Stat::Max].GetValidFlag();
            totals.shift = mShift;
            totals.sum = mSum;
            totals.sumSq = mSumSq;
            totals.count = count;
            return current;
        };
        QList<ZPhysicalQuantity> stats;
        const unsigned int countBefore = count;
        if (plain) {
            stats = loadTotals();
            auto scan = MakeDataBlockSink([&totals, usePreview](const ZDataBlock& block) {
                AccumulatePlainBlock(block, usePreview, totals);
                return true;
            });
            length = blockSize;
            if (dependent->ReadDataBlocks(start, length, scan) != ZData::DataError::NoError) {
                // The next pass scans from 0 again: what was counted so far must not count twice.
                ResetRunningTotals();
                mCalculating = false;
                return;
            }
            if (length == 0) {
                mCalculating = false;
                return;
            }
            mFinished = false;
        } else {
            if (dependent->GetDataRangeAtIndex(start, blockSize, dValues) != ZData::DataError::NoError) {
                // The next pass scans from 0 again: what was counted so far must not count twice.
                ResetRunningTotals();
                mCalculating = false;
                return;
            }
            if (blockSize == 0 || dValues.isEmpty()) {
                mCalculating = false;
                return;
            }
            length = std::min(blockSize, unsigned(dValues.size()));
            if (readPaired) {
                unsigned int pairedSize = blockSize;
                if (paired->GetDataRangeAtIndex(start, pairedSize, xValues) != ZData::DataError::NoError) {
                    mCalculating = false;
                    return;
                }
                length = std::min({length, pairedSize, unsigned(xValues.size())});
            }

            mFinished = false;
            stats = loadTotals();
            double minimum = totals.minimum;
            double maximum = totals.maximum;
            bool minValid = totals.minValid;
            bool maxValid = totals.maxValid;
            double shift = totals.shift;
            double sum = totals.sum;
            double sumSq = totals.sumSq;
            double area = stats[Stat::Area].GetNumber();
            bool areaValid = stats[Stat::Area].GetValidFlag();

            const ZDataValue* d = dValues.constData();
            const ZDataValue* x = readPaired ? xValues.constData() : nullptr;
            const ZDataValue empty;
            for (unsigned int i = 0; i < length; ++i) {
                const ZDataValue& D = d[i];
                const ZDataValue& X = x ? x[i] : empty;
                const unsigned int ds = D.GetState();
                if (ds & kExcluded)
                    continue;
                if (modeB && (X.GetState() & kExcluded))
                    continue;
                if (!usePreview && (ds & kPreview))
                    continue;
                if (!IsCountable(D))
                    continue;

                bool areaStep = pairing;
                bool segmentTest = false;
                if (selections) {
                    if (!(ds & kSelected) && !(pairing && (X.GetState() & kSelected)))
                        continue;
                    if (pairing) {
                        areaStep = (mPreviousDependent.GetState() & kSelected) || (mPreviousPaired.GetState() & kSelected);
                        segmentTest = true;
                    }
                }

                const double v = D.GetNumber();
                if (count == 0 && std::isfinite(v))
                    shift = v;
                ++count;
                if (minimum > v) {
                    minimum = v;
                    minValid = true;
                }
                if (maximum < v) {
                    maximum = v;
                    maxValid = true;
                }
                const double dv = v - shift;
                sum += dv;
                sumSq += dv * dv;

                if (pairing) {
                    if (areaStep && mPreviousIndex != kNone && IsCountable(X) && IsCountable(mPreviousDependent)
                        && IsCountable(mPreviousPaired)) {
                        const bool grows = !segmentTest || IsWithinOneSelectionSegment(start + i, mPreviousIndex);
                        if (grows)
                            CalculateArea(area, D, mPreviousDependent, X, mPreviousPaired);
                        areaValid = true;
                    }
                    mPreviousDependent = D;
                    mPreviousPaired = X;
                    mPreviousIndex = start + i;
                }
            }
            totals = BlockTotals{minimum, maximum, shift, sum, sumSq, count, minValid, maxValid};
            SetEntry(stats, Stat::Area, area, areaValid);
        }
        const double minimum = totals.minimum;
        const double maximum = totals.maximum;
        const bool minValid = totals.minValid;
        const bool maxValid = totals.maxValid;
        const double shift = totals.shift;
        const double sum = totals.sum;
        const double sumSq = totals.sumSq;
        count = totals.count;

        SetEntry(stats, Stat::Min, minimum, minValid);
        SetEntry(stats, Stat::Max, maximum, maxValid);
        if (count != countBefore) {
            // Mean and deviation from the running sums, as after the last counted value.
            SetEntry(stats, Stat::Mean, shift + sum / count, true);
            if (count > 1) {
                // The sums about the shift lose no digits to the data's offset; what
                // rounding still leaves below 0 is a spread of 0. Infinite values leave NaN.
                const double q = sumSq - sum * sum / count;
                if (q >= 0)
                    SetEntry(stats, Stat::StdDev, std::sqrt(q / (count - 1)), true);
                else
                    SetEntry(stats, Stat::StdDev, 0.0, q < 0);
            } else {
                SetEntry(stats, Stat::StdDev, 0.0, false);
            }
        }
        position = start + length;
        SetAllStatistics(std::move(stats), position, count, shift, sum, sumSq);

        if (active && !mQuit && HasCallback()) {
            const int percent = target == 0 ? 0 : int((quint64(100) * position) / target);
            Post(GetStatistics(), false, percent);
        }
        remaining = remaining > blockSize ? remaining - blockSize : 0;
    }

    {
        unsigned int finalPosition;
        unsigned int finalCount;
        unsigned int storedTarget;
        {
            ZReadLocker locker(&mLock);
            finalPosition = mPosition;
            finalCount = mCount;
            storedTarget = mTarget;
        }
        if (finalPosition == target && !mFinished) {
            {
                ZWriteLocker locker(&mLock);
                if (selections && finalCount == 0) {
                    for (ZPhysicalQuantity& q : mResults)
                        q.SetValidFlag(false);
                }
                if (mResults.size() > Stat::ScannedCount)
                    SetEntry(mResults, Stat::ScannedCount, double(finalPosition), true);
            }
            StatsComplete(storedTarget == finalPosition, 100);
        }
    }
    mCalculating = false;
}
