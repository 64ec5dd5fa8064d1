/*
 * Keeps recent points in a list, oldest first, and hands them back by age. New points go in at the
 * back, and old ones leave from the front by count or by distance in x. The two limits are
 * separate: adding by count ignores the time span, and adding in time ignores the history span.
 */
#include "Evaluation/ZCalcDataHistory.h"

ZCalcDataHistory::ZCalcDataHistory(uint64_t span) : mHistorySpan(span) {}

ZCalcDataHistory::ZCalcDataHistory(const ZCalcDataHistory& other)
    : mHistorySpan(other.mHistorySpan), mTimeSpan(other.mTimeSpan)
{
    // The list owns its points through unique_ptr, so each is cloned and the two histories share
    // none.
    for (const auto& p : other.mPoints)
        mPoints.push_back(std::make_unique<HistoryPoint>(*p));
}

ZCalcDataHistory& ZCalcDataHistory::operator=(const ZCalcDataHistory& other)
{
    // Without this test, self-assignment would clear the points before copying them.
    if (this != &other) {
        mHistorySpan = other.mHistorySpan;
        mTimeSpan = other.mTimeSpan;
        mPoints.clear();
        for (const auto& p : other.mPoints)
            mPoints.push_back(std::make_unique<HistoryPoint>(*p));
    }
    return *this;
}

// Part of the history's operations; a history is made with its span and keeps it.
void ZCalcDataHistory::SetHistorySpan(uint64_t span)
{
    mPoints.clear();
    mHistorySpan = span;
}

void ZCalcDataHistory::SetHistoryTimeSpan(const ZDataValue& time)
{
    mPoints.clear();
    mTimeSpan = time;
}

bool ZCalcDataHistory::AddHistoryPoint(const HistoryPoint& point)
{
    mPoints.push_back(std::make_unique<HistoryPoint>(point));
    // With a span of 3, the fourth point pushes out the first and the result is true, meaning
    // full. A span of 0 drops the new point at once and also returns true.
    if (mPoints.size() > mHistorySpan)
        mPoints.pop_front();
    return mPoints.size() == mHistorySpan;
}

bool ZCalcDataHistory::AddHistoryPoint(const ZDataPoint2D& point)
{
    return AddHistoryPoint(HistoryPoint(point.x, point.y, point.x));
}

bool ZCalcDataHistory::AddHistoryPoint(const ZDataPoint2D& point, const ZDataValue& z)
{
    return AddHistoryPoint(HistoryPoint(point.x, point.y, z));
}

bool ZCalcDataHistory::AddHistoryPointInTime(const HistoryPoint& point)
{
    const bool wasEmpty = mPoints.empty();
    mPoints.push_back(std::make_unique<HistoryPoint>(point));
    if (!wasEmpty) {
        // With a time span of 10 and points at x 0 and 5, adding 12 drops 0 (12 away) and keeps 5
        // (7 away). A point exactly 10 away stays, and so does the newest.
        while (mPoints.size() > 1 && point.x - mPoints.front()->x > mTimeSpan)
            mPoints.pop_front();
    }
    return true;
}

bool ZCalcDataHistory::AddHistoryPointInTime(const ZDataPoint2D& point)
{
    return AddHistoryPointInTime(HistoryPoint(point.x, point.y, point.x));
}

bool ZCalcDataHistory::AddHistoryPointUnconditionally(const HistoryPoint& point)
{
    mPoints.push_back(std::make_unique<HistoryPoint>(point));
    // The span grows with the list, so GetPreviousPoint can still reach the oldest point.
    if (mPoints.size() > mHistorySpan)
        mHistorySpan = mPoints.size();
    return true;
}

bool ZCalcDataHistory::AddHistoryPointUnconditionally(const ZDataPoint2D& point)
{
    return AddHistoryPointUnconditionally(HistoryPoint(point.x, point.y, point.x));
}

bool ZCalcDataHistory::GetPreviousPoint(uint64_t k, HistoryPoint& point) const
{
    // k counts back from the newest point, which is 0; on failure the caller's point is left
    // untouched.
    if (k >= mHistorySpan || k >= mPoints.size())
        return false;
    auto it = mPoints.rbegin();
    std::advance(it, long(k));
    point = **it;
    return true;
}

bool ZCalcDataHistory::GetOldestPoint(HistoryPoint& point) const
{
    if (mPoints.empty())
        return false;
    point = *mPoints.front();
    return true;
}

unsigned int ZCalcDataHistory::CompositeHistoryAttributes() const
{
    // Only the y values contribute, and an empty history gives 0.
    unsigned int bits = 0;
    for (const auto& p : mPoints)
        bits |= p->y.GetAttributes();
    return bits;
}
