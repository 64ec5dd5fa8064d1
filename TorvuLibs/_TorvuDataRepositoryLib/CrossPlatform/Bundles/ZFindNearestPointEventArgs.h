#pragma once

#include "Events/ZEventArgs.h"

namespace ZData {

// The data point nearest to a searched position, as a bundle reports it.
class ZFindNearestPointEventArgs : public ZEventArgs
{
public:
    ZFindNearestPointEventArgs() = default;
    ZFindNearestPointEventArgs(int index, double x, double y, bool found, bool hold, double pointX, double pointY,
                               double extra1, double extra2, bool hasSmaller, bool hasLarger)
        : mIndex(index), mX(x), mY(y), mFound(found), mHoldSearch(hold), mPointX(pointX), mPointY(pointY),
          mExtra1(extra1), mExtra2(extra2), mHasSmallerIndependentValue(hasSmaller),
          mHasLargerIndependentValue(hasLarger)
    {
    }

    // Row of the point (bin of a bar).
    int mIndex = 0;
    double mX = 0.0;
    double mY = 0.0;
    // False when this search found nothing; the point is then an earlier one.
    bool mFound = false;
    bool mHoldSearch = false;
    double mPointX = 0.0;
    double mPointY = 0.0;
    double mExtra1 = 0.0;
    double mExtra2 = 0.0;
    // Points with a smaller (larger) x exist, excluded ones included.
    bool mHasSmallerIndependentValue = false;
    bool mHasLargerIndependentValue = false;
};

} // namespace ZData
