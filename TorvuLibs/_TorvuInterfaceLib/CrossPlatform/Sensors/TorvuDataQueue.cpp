/*
 * Buffers measured points and hands them in blocks to a measurement. Without a buffer each point
 * goes straight through; in fast mode the array fills from the start and is delivered when full;
 * otherwise it is a ring that can hold history while a trigger is awaited. AddData detects a
 * software trigger and records its time, and OnTrigger then trims the ring to the window around
 * it. After mTriggerHandled is set elsewhere, AddData stores times relative to the trigger.
 */
#include "Sensors/TorvuDataQueue.h"

#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Trigger/TorvuTriggerState.h"

#include <algorithm>

TorvuDataQueue::~TorvuDataQueue()
{
    delete[] mBufferStart;
}

// Discards queued points without delivering them. Memory is reallocated only to grow: after 100, a
// size of 40 keeps the allocation and uses its first 40 slots. Zero or less frees the buffer and
// makes AddData deliver directly.
void TorvuDataQueue::SetSize(int n)
{
    if (n > mAllocated) {
        delete[] mBufferStart;
        mBufferStart = new ZPointEx<double>[size_t(n)]();
        mAllocated = n;
    } else if (n <= 0) {
        delete[] mBufferStart;
        mBufferStart = nullptr;
        mAllocated = 0;
        n = 0;
    }
    mCapacity = n;
    mBufferEnd = mBufferStart ? mBufferStart + n : nullptr;
    mWrite = mBufferStart;
    mCount = 0;
}

// Offered with TorvuDataQueue's interface; nothing here asks for it yet.
void TorvuDataQueue::ClearQueue()
{
    mWrite = mBufferStart;
    mCount = 0;
}

void TorvuDataQueue::Deliver(ZPointEx<double>* points, int count)
{
    if (mMeasurement && count > 0)
        mMeasurement->OnReceiveData(points, count);
}

void TorvuDataQueue::MarkTriggerDataComplete()
{
    if (mMeasurement && mMeasurement->mSensor)
        mMeasurement->mSensor->mTriggerDataComplete = true;
}

// Steps back mCount slots from the write position and wraps once: with capacity 10, write slot 3
// and 7 points, 3 - 7 + 10 gives slot 6.
ZPointEx<double>* TorvuDataQueue::Oldest() const
{
    ZPointEx<double>* oldest = mWrite - mCount;
    if (oldest < mBufferStart)
        oldest += mCapacity;
    return oldest;
}

void TorvuDataQueue::AddData(ZPointEx<double>& point)
{
    if (!mBufferStart) {
        Deliver(&point, 1);
        return;
    }
    if (mFastQueueMode) {
        *mWrite++ = point;
        ++mCount;
        if (mWrite == mBufferEnd) {
            Deliver(mBufferStart, mCount);
            mWrite = mBufferStart;
            mCount = 0;
        }
        return;
    }

    TorvuTriggerState* trigger = mTriggerState;
    ZPointEx<double>* stored = mWrite;
    *stored = point;
    if (trigger && trigger->mTriggerHandled) {
        // Only the stored copy is shifted. A point beyond the post-trigger window returns before
        // mWrite advances, so it is not counted or delivered.
        stored->x = point.x - trigger->mTriggerTime;
        if (stored->x > trigger->mPostTriggerSize) {
            MarkTriggerDataComplete();
            CheckQueue(true);
            return;
        }
    }
    if (++mWrite == mBufferEnd)
        mWrite = mBufferStart;
    // Once the ring is full, the count stays at capacity and each new point overwrites the oldest.
    if (mCount < mCapacity)
        ++mCount;

    // Only the source measurement's queue tests for the trigger, once enough time has passed to
    // fill the pre-trigger span and a previous point exists for the edge comparison.
    if (trigger && !trigger->mUsingHardwareTrigger && trigger->mSource == mMeasurement && mMeasurement
        && !trigger->mTriggerFired && point.x >= trigger->mPreTriggerSize && mCount >= 2) {
        ZPointEx<double>* previous = stored - 1;
        if (previous < mBufferStart)
            previous += mCapacity;
        const double level = trigger->mLevel;
        bool fire;
        // An edge needs a strict crossing: with level 5 rising, 4 to 5 does not fire, but 5 to 5.1
        // does. Other modes fire at the first eligible point.
        if (trigger->mMode == TorvuTriggerState::kNegativeEdge)
            fire = previous->y >= level && level > point.y;
        else if (trigger->mMode == TorvuTriggerState::kPositiveEdge)
            fire = previous->y <= level && point.y > level;
        else
            fire = true;
        if (fire) {
            trigger->mTriggerFired = true;
            trigger->mTriggerTime = point.x;
        }
    }
    CheckQueue(false);
}

void TorvuDataQueue::AddDataBlock(ZPointEx<double>* points, int count)
{
    // The ring needs the time shift and trigger test for each point, so only fast mode copies in
    // bulk.
    if (!mBufferStart || !mFastQueueMode) {
        for (int i = 0; i < count; ++i)
            AddData(points[i]);
        return;
    }
    // Whole runs into the array, delivered whenever it is full, as point by point.
    while (count > 0) {
        // With capacity 10 and 4 points held, a block of 15 copies 6, delivers 10, then keeps the
        // remaining 9.
        const int n = std::min(count, int(mBufferEnd - mWrite));
        std::copy(points, points + n, mWrite);
        mWrite += n;
        mCount += n;
        points += n;
        count -= n;
        if (mWrite == mBufferEnd) {
            Deliver(mBufferStart, mCount);
            mWrite = mBufferStart;
            mCount = 0;
        }
    }
}

// Fast mode delivers even a partly filled array. The ring waits until full unless forced, and
// force does not override the wait for a trigger.
void TorvuDataQueue::CheckQueue(bool force)
{
    if (!mBufferStart || mCount == 0)
        return;
    if (mFastQueueMode) {
        Deliver(mBufferStart, mCount);
        mWrite = mBufferStart;
        mCount = 0;
        return;
    }
    if (mCount < mCapacity && !force)
        return;
    // Before the trigger is handled the ring is the pre-trigger history.
    if (mTriggerState && mTriggerState->mSource && !mTriggerState->mTriggerHandled)
        return;

    // Position and count must be captured before the reset, as Oldest depends on both.
    ZPointEx<double>* oldest = Oldest();
    const int count = mCount;
    const int toEnd = int(mBufferEnd - oldest);
    // Reset first: a receiver may add points again.
    mWrite = mBufferStart;
    mCount = 0;
    if (count <= toEnd) {
        Deliver(oldest, count);
    } else {
        // Wrapped data goes out in two calls, oldest first: 7 points from slot 6 of 10 become 4
        // and then 3.
        Deliver(oldest, toEnd);
        Deliver(mBufferStart, count - toEnd);
    }
}

// Shifts the stored times in place, so it must run before AddData adds points that are already
// relative. Delivery at the end needs mTriggerHandled set beforehand if the trigger has a source.
void TorvuDataQueue::OnTrigger()
{
    if (mCount > 0 && mTriggerState) {
        const double triggerTime = mTriggerState->mTriggerTime;
        const double pre = mTriggerState->mPreTriggerSize;
        const double post = mTriggerState->mPostTriggerSize;
        ZPointEx<double>* p = Oldest();
        const int count = mCount;
        int dropped = 0;
        int kept = 0;
        ZPointEx<double>* newest = nullptr;
        for (int i = 0; i < count; ++i) {
            p->x -= triggerTime;
            // Only leading points are dropped. With trigger time 5 and pre-trigger size 1, a point
            // at 3.5 becomes -1.5 and goes, while 4.5 becomes -0.5 and stays.
            if (kept == 0 && p->x < -pre) {
                ++dropped;
            } else {
                ++kept;
                newest = p;
                if (p->x > post) {
                    MarkTriggerDataComplete();
                    break;
                }
            }
            if (++p == mBufferEnd)
                p = mBufferStart;
        }
        mCount = kept;
        if (newest) {
            // Moving the write position just past the newest kept point lets Oldest find the first
            // kept one.
            mWrite = newest + 1;
            if (mWrite == mBufferEnd)
                mWrite = mBufferStart;
        }
    }
    CheckQueue(true);
}
