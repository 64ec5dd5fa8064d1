#pragma once

#include "Evaluation/ZCalcEvaluationData.h"

#include <cstdint>
#include <list>
#include <memory>

// A point of a history; z is the independent value of the row it was computed at.
struct HistoryPoint
{
    HistoryPoint() : x(0.0), y(0.0), z(0.0) {}
    HistoryPoint(const ZDataValue& px, const ZDataValue& py, const ZDataValue& pz) : x(px), y(py), z(pz) {}
    ZDataValue x;
    ZDataValue y;
    ZDataValue z;
};

// A bounded list of the most recent points, oldest first.
class ZCalcDataHistory
{
public:
    using PointList = std::list<std::unique_ptr<HistoryPoint>>;
    using iterator = PointList::iterator;

    explicit ZCalcDataHistory(uint64_t span = 0);
    ZCalcDataHistory(const ZCalcDataHistory& other);
    ZCalcDataHistory& operator=(const ZCalcDataHistory& other);

    void SetHistorySpan(uint64_t span);
    // Read by the tests; the core never asks.
    uint64_t GetHistorySpan() const { return mHistorySpan; }
    // Part of the operations this class offers; only the tests call it today.
    void SetHistoryTimeSpan(const ZDataValue& time);
    void ClearHistory() { mPoints.clear(); }
    size_t GetCount() const { return mPoints.size(); }

    bool AddHistoryPoint(const HistoryPoint& point);
    bool AddHistoryPoint(const ZDataPoint2D& point);
    bool AddHistoryPoint(const ZDataPoint2D& point, const ZDataValue& z);
    bool AddHistoryPointInTime(const HistoryPoint& point);
    bool AddHistoryPointInTime(const ZDataPoint2D& point);
    bool AddHistoryPointUnconditionally(const HistoryPoint& point);
    bool AddHistoryPointUnconditionally(const ZDataPoint2D& point);

    bool GetPreviousPoint(uint64_t k, HistoryPoint& point) const;
    bool GetOldestPoint(HistoryPoint& point) const;
    unsigned int CompositeHistoryAttributes() const;

    iterator Get1stHistoryPointIterator() { return mPoints.begin(); }
    iterator GetEndHistoryPointIterator() { return mPoints.end(); }
    void EraseIteratedPoints(iterator it) { mPoints.erase(mPoints.begin(), it); }

private:
    uint64_t mHistorySpan = 0;
    ZDataValue mTimeSpan{0.0};
    PointList mPoints;
};
