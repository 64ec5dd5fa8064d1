// Axis bounds of the graph: setting, widening to data, the origin lock's
// shared scale, scale to fit and the pixel conversions.
#include "viewmodels/GraphViewModel.h"

#include "Bundles/IDataBundle2D.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Statistics/ZStatisticsInfo.h"

#include <cmath>

namespace {

// Keeps the visible ranges of the graph's single x axis and its y axes in step with data, user
// input and plot area size. Ranges change in three ways: set directly, widened when data falls
// outside them, or recomputed as a whole by ScaleToFit from bundle statistics, a selection or a
// prediction. Changed axes are collected in an AxisBoundsChanges map, which SetAxisBounds and
// ScaleToFit raise as one event and the widening methods hand back to their caller. While
// mOriginLocked is set, y axes share a scale instead of being fitted one by one. Only
// SetAxisBounds takes mLock itself.
double AsDouble(const ZDataValue& value)
{
    return value.GetValue();
}

// Folds statistic index of an input's statistics into a running extreme;
// only a strictly smaller (or greater) real value replaces it.
void FoldStatistic(const ZStatisticsInfo& info, int index, double& extreme, bool minimum)
{
    // A missing index, a value that is not real and a NaN all leave the extreme untouched.
    // ScaleToFit relies on this: a seed of DBL_MAX or -DBL_MAX that survives means no data was
    // folded.
    if (index >= info.mStatistics.size())
        return;
    const ZPhysicalQuantity& value = info.mStatistics.at(index);
    if (!value.IsReal())
        return;
    const double v = value.GetValue();
    if (std::isnan(v))
        return;
    if (minimum ? v < extreme : v > extreme)
        extreme = v;
}

// Gates new bounds before they are stored. A range built from leftover seeds overflows to infinity
// and is rejected here.
bool Finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

// Widens the range so that it holds zero.
void StretchToZero(double& minimum, double& maximum)
{
    // A range of 3 to 8 becomes 0 to 8, and -5 to -2 becomes -5 to 0; a range that already spans
    // zero stays as it is.
    if (minimum > 0.0)
        minimum = 0.0;
    if (maximum < 0.0)
        maximum = 0.0;
}

} // namespace

// Widens an axis to its recorded data extremes and never narrows it. Margins go only on a side
// that moved, so the other edge stays still on screen. With bounds 0 to 10, a data maximum of 12
// and a relative upper margin of 0.05, the upper bound becomes 12 + 0.05 * 12 = 12.6.
void GraphViewModel::CheckAxisInfoBounds(AxisInfo& axis, double lowerMargin, double upperMargin,
                                         AxisBoundsChanges& changes)
{
    if (mInitializing || axis.mLocked || axis.mHoldBounds || axis.mPlotAreaID.isNull())
        return;
    const auto area = mPlotAreas.constFind(axis.mPlotAreaID);
    if (area == mPlotAreas.constEnd())
        return;
    // An x axis passed through RescaleToFitDataPointIfNecessary holds DBL_MAX and -DBL_MAX here.
    // Neither comparison below succeeds with those, so the axis stays put until real extremes are
    // recorded.
    const double dataMin = AsDouble(axis.mDataMinimum);
    const double dataMax = AsDouble(axis.mDataMaximum);
    double minimum = axis.mMinimum;
    double maximum = axis.mMaximum;
    bool lowerMoved = false;
    bool upperMoved = false;
    if (minimum > dataMin) {
        minimum = dataMin;
        lowerMoved = true;
    }
    // With absolute padding, data that just touches the upper edge also counts as a move, so the
    // free space ahead of it is restored.
    if (dataMax > maximum || (dataMax == maximum && axis.mAbsolutePadding)) {
        maximum = dataMax;
        upperMoved = true;
    }
    if (!lowerMoved && !upperMoved)
        return;
    // Taken after both edges moved to the data but before any margin is applied, so the lower
    // margin does not inflate the upper one.
    const double range = maximum - minimum;
    if (lowerMoved)
        minimum -= axis.mAbsolutePadding ? lowerMargin : std::fabs(lowerMargin * range);
    if (upperMoved)
        maximum += axis.mAbsolutePadding ? upperMargin : std::fabs(range * upperMargin);
    // Bounds the event text cannot carry leave the axis as it is.
    if (!Finite(minimum, maximum))
        return;
    axis.mMinimum = minimum;
    axis.mMaximum = maximum;
    // The scale has to be recomputed together with the bounds, since it is pixels divided by
    // range: width for the x axis, height for a y axis.
    const int length = axis.mAxisID == mXAxisInfo.mAxisID ? area->mPixelWidth : area->mPixelHeight;
    axis.mPixelsPerUnit = length / (axis.mMaximum - axis.mMinimum);
    changes.insert(axis.mAxisID, {axis.mAxisID, axis.mMinimum, axis.mMaximum});
}

// Gives every unlocked y axis the bounds of the reference axis. The reference is passed by value,
// so it stays constant while _SetAxisBounds changes the axes in the map.
void GraphViewModel::SyncYAxesScales(AxisInfo reference, AxisBoundsChanges& changes)
{
    // A null reference falls back to the last axis in the map's order. With no y axes at all the
    // loop below has nothing to do.
    if (reference.mAxisID.isNull() && !mYAxisInfos.isEmpty())
        reference = mYAxisInfos.last();
    // Looping over a copy of the keys keeps the iteration independent of the map while axes are
    // being changed.
    const QList<ExperimentUID> ids = mYAxisInfos.keys();
    for (const ExperimentUID& id : ids) {
        if (id == reference.mAxisID)
            continue;
        const auto it = mYAxisInfos.constFind(id);
        if (it == mYAxisInfos.constEnd() || it->mLocked)
            continue;
        // The call stands first in the condition, so the bounds are applied even to an axis that
        // changes already lists; swapping the operands would skip it.
        if (_SetAxisBounds(id, reference.mMinimum, reference.mMaximum) && !changes.contains(id)) {
            const AxisInfo& axis = mYAxisInfos[id];
            changes.insert(id, {id, axis.mMinimum, axis.mMaximum});
        }
    }
}

// Sets one axis and, under the origin lock, brings the other y axes along. The event lists only
// those followers, because SyncYAxesScales skips its reference. The reply names the requested axis
// whether or not its bounds changed.
void GraphViewModel::SetAxisBounds(ExperimentUID axisID, double minimum, double maximum, JSONDocument& reply)
{
    ZWriteLocker lock(&mLock);
    _SetAxisBounds(axisID, minimum, maximum);
    if (mOriginLocked && mYAxisInfos.contains(axisID)) {
        AxisBoundsChanges changes;
        SyncYAxesScales(mYAxisInfos.value(axisID), changes);
        if (!changes.isEmpty())
            RaiseAxisBoundsChangedEvent(changes);
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    const QByteArray text = axisID.toString(QUuid::WithBraces).toUtf8();
    // The ID text is copied through the allocator because the byte array is local, while the key
    // is only referenced and must outlive the reply.
    result.AddMember(rapidjson::StringRef(JSONKey_AxisID),
                     rapidjson::Value(text.constData(), rapidjson::SizeType(text.size()), allocator), allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Grows the axes just enough to show a single point and returns whether either one grew. Axis
// locks are not looked up here; the caller passes them as xLocked and yLocked.
bool GraphViewModel::RescaleToFitDataPointIfNecessary(ExperimentUID axisID, double x, double y, bool xLocked,
                                                      bool yLocked, AxisBoundsChanges& changes)
{
    if (mInitializing)
        return false;
    bool grew = false;
    // One axis widened to include value with 5 % of its range as margin.
    const auto widen = [this, &changes](AxisInfo& axis, double value, bool isX) {
        const auto area = mPlotAreas.constFind(axis.mPlotAreaID);
        if (axis.mPlotAreaID.isNull() || area == mPlotAreas.constEnd())
            return false;
        if (isX) {
            axis.mDataMinimum = ZDataValue(DBL_MAX);
            axis.mDataMaximum = ZDataValue(-DBL_MAX);
        }
        // The margin comes from the range before growth: with bounds 0 to 100 and a value of 120,
        // the pad is 5 and the new maximum 125. A NaN value fails both comparisons and changes
        // nothing.
        const double pad = std::fabs((axis.mMaximum - axis.mMinimum) * 0.05);
        double minimum = axis.mMinimum;
        double maximum = axis.mMaximum;
        if (minimum > value)
            minimum = value - pad;
        if (maximum < value)
            maximum = value + pad;
        if (minimum == axis.mMinimum && maximum == axis.mMaximum)
            return false;
        if (!Finite(minimum, maximum))
            return false;
        axis.mMinimum = minimum;
        axis.mMaximum = maximum;
        if (isX) {
            if (area->mPixelBottom != 0)
                axis.mPixelsPerUnit = area->mPixelWidth / (axis.mMaximum - axis.mMinimum);
        } else {
            axis.mPixelsPerUnit = area->mPixelHeight / (axis.mMaximum - axis.mMinimum);
        }
        if (!changes.contains(axis.mAxisID))
            changes.insert(axis.mAxisID, {axis.mAxisID, axis.mMinimum, axis.mMaximum});
        return true;
    };
    // Here and for y, widen stands before the || so that it runs whatever grew already holds; the
    // other way round, a grown x axis would keep y from being widened.
    if (!xLocked && !mXAxisInfo.mAxisID.isNull())
        grew = widen(mXAxisInfo, x, true) || grew;
    if (!yLocked) {
        const auto it = mYAxisInfos.find(axisID);
        if (it != mYAxisInfos.end())
            grew = widen(it.value(), y, false) || grew;
    }
    return grew;
}

// Folds the points first to last, both included, into the four extremes. Values that are not empty
// on entry are kept as starting points, so several ranges can be accumulated over repeated calls.
void GraphViewModel::GetXAndYMinAndMaxValues(ZData::IDataBundle* bundle, unsigned int first, unsigned int last,
                                             ZDataValue& xMin, ZDataValue& xMax, ZDataValue& yMin, ZDataValue& yMax)
{
    if (xMin.IsEmpty())
        xMin = ZDataValue(DBL_MAX);
    if (xMax.IsEmpty())
        xMax = ZDataValue(0.0);
    if (yMin.IsEmpty())
        yMin = ZDataValue(DBL_MAX);
    if (yMax.IsEmpty())
        yMax = ZDataValue(0.0);
    auto* bundle2D = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    if (!bundle2D || last < first)
        return;
    // The unsigned sum wraps to 0 when first is 0 and last is the largest unsigned value, hence
    // the check that follows.
    unsigned int count = last - first + 1;
    if (count == 0)
        return;
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    if (bundle2D->GetDataPointRangeAtIndex(first, count, xs, ys) != ZData::DataError::NoError)
        return;
    // The bundle may deliver fewer points than requested or lists of unequal length, so the
    // shortest length limits the loop.
    const int n = int(std::min<qint64>({qint64(count), qint64(xs.size()), qint64(ys.size())}));
    for (int i = 0; i < n; ++i) {
        const ZDataValue& x = xs.at(i);
        const ZDataValue& y = ys.at(i);
        if (x < xMin)
            xMin = x;
        if (x > xMax)
            xMax = x;
        if (y < yMin)
            yMin = y;
        if (y > yMax)
            yMax = y;
    }
}

// Returns a default-constructed value when the bundle is not two-dimensional or its first point
// cannot be read.
ZDataValue GraphViewModel::GetFirstYDataValue(ZData::IDataBundle* bundle)
{
    auto* bundle2D = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    ZDataValue x;
    ZDataValue y;
    if (!bundle2D || bundle2D->GetDataPoint(0, x, y) != ZData::DataError::NoError)
        return ZDataValue();
    return y;
}

// Adds to count and fills firstID only if it is null. Neither is reset here, so a caller wanting a
// fresh result must pass 0 and a null ID.
bool GraphViewModel::GetAxisLockedInfo(ExperimentUID& firstID, int& count)
{
    bool any = false;
    for (const AxisInfo& axis : mYAxisInfos) {
        if (!axis.mLocked)
            continue;
        ++count;
        if (firstID.isNull())
            firstID = axis.mAxisID;
        any = true;
    }
    return any;
}

bool GraphViewModel::GetAxisLockedInfo()
{
    for (const AxisInfo& axis : mYAxisInfos)
        if (axis.mLocked)
            return true;
    return false;
}

// Works for y axes only. The result -1 stands for an unknown axis, an unknown plot area or an
// offset that does not fit.
int GraphViewModel::CalculatePixelFromValue(double value, double pixelsPerUnit, ExperimentUID axisID)
{
    const auto axis = mYAxisInfos.constFind(axisID);
    if (axis == mYAxisInfos.constEnd())
        return -1;
    const auto area = mPlotAreas.constFind(axis->mPlotAreaID);
    if (area == mPlotAreas.constEnd())
        return -1;
    // Pixels count downwards from the top, so the offset is subtracted from the bottom edge.
    // Adding 0.5 makes the cast round positive offsets to the nearest pixel: bottom 400, no pixel
    // offset, minimum 0, value 10 and 20 pixels per unit give 200.5, hence pixel 200.
    const double offset = area->mYPixelOffset + (value - axis->mMinimum) * pixelsPerUnit + 0.5;
    // Casting a double outside the int range is undefined behaviour, so NaN, infinity and
    // oversized offsets must be stopped first.
    if (!std::isfinite(offset) || std::fabs(offset) > 2147483647.0)
        return -1;
    return area->mPixelBottom - int(offset);
}

// Solves the formula of CalculatePixelFromValue for the value. The truncation there is not undone:
// pixel 200 from that example gives 199.5 / 20 = 9.975, not 10. A result of 0.0 can mean failure
// as well as a true zero.
double GraphViewModel::CalculateValueFromPixel(int pixel, double pixelsPerUnit, ExperimentUID axisID)
{
    const auto axis = mYAxisInfos.constFind(axisID);
    if (axis == mYAxisInfos.constEnd() || pixelsPerUnit == 0.0)
        return 0.0;
    const auto area = mPlotAreas.constFind(axis->mPlotAreaID);
    if (area == mPlotAreas.constEnd())
        return 0.0;
    return (double(area->mPixelBottom) - pixel - area->mYPixelOffset - 0.5) / pixelsPerUnit + axis->mMinimum;
}

void GraphViewModel::ScaleToFit(const QList<AxisStateInfo>& states, ExperimentUID activeRunID,
                                PredictionDataBounds* prediction, ExperimentUID lockedAxisID, double yMargin,
                                double xMargin, JSONDocument& reply)
{
    (void)lockedAxisID;
    AxisBoundsChanges changes;
    const bool anyLocked = GetAxisLockedInfo();
    bool xIsText = false;
    if (ZData::IRepository* repository = ZData::Repository())
        if (ZData::IDataMeasurement* measurement =
                    repository->GetDataMeasurement(mXAxisInfo.mDataToken.GetDataSourceID()))
            xIsText = ZData::DataSourceType::IsUserEnteredDataMeasurement(measurement->GetDataSourceType())
                      && int(measurement->GetDataType()) == 2;
    // Stays default-constructed unless the prediction names a known y axis; its plot area decides
    // below where the prediction's y range applies.
    AxisInfo predictionAxis;
    if (prediction && mYAxisInfos.contains(prediction->mAxisID))
        predictionAxis = mYAxisInfos.value(prediction->mAxisID);
    const bool xFree = !mXAxisInfo.mLocked && !mXAxisInfo.mHoldBounds;
    const auto xFold = [&](ZData::IDataBundle* bundle, double& xMin, double& xMax) {
        if (xIsText) {
            xMin = 0.0;
            xMax = double(bundle->GetDataSizeForInput(0));
            return;
        }
        const ZStatisticsInfo stats = bundle->GetStatistics(0);
        FoldStatistic(stats, ZData::StatisticType::Min, xMin, true);
        FoldStatistic(stats, ZData::StatisticType::Max, xMax, false);
    };
    const auto setBounds = [this, &changes](const ExperimentUID& id, double minimum, double maximum) {
        if (!Finite(minimum, maximum))
            return;
        // The bounds are read back from the axis, so the event reports what it holds after the
        // call rather than what was requested.
        if (_SetAxisBounds(id, minimum, maximum)) {
            const AxisInfo* axis = FindAxis(id);
            if (axis)
                changes.insert(id, {id, axis->mMinimum, axis->mMaximum});
        }
    };
    // Turns a relative margin into axis units. A flat range counts as 1, otherwise constant data
    // would give an axis of no height: data at 5 with a margin of 0.05 yields 4.95 to 5.05. With
    // exact set, only a range of precisely zero is flat; otherwise one within the measurement
    // epsilon is too.
    const auto padded = [](double low, double high, double margin, bool exact) {
        double range = high - low;
        if (exact ? range == 0.0 : ZDoubleHelper::Compare(range, 0.0, ZData::MaxMeasurementEpsilon) == 0)
            range = 1.0;
        return std::fabs(range * margin);
    };
    // Declared outside the plot area loops because all areas share the one x axis; each bundle
    // widens the same pair.
    double xMin = DBL_MAX;
    double xMax = -DBL_MAX;

    // The x axis stays as it is here too: changes remains empty, no event is raised, and only the
    // reply goes out.
    if (mOriginLocked && anyLocked) {
        // The locked axis keeps every y axis where it is.
    } else if (!mOriginLocked) {
        // Without the origin lock, each y axis is fitted to its own bundles.
        const QList<ExperimentUID> areas = mPlotAreas.keys();
        for (const ExperimentUID& areaID : areas) {
            for (const AxisStateInfo& state : states) {
                const auto axisIt = mYAxisInfos.constFind(state.mAxisID);
                // An axis of another plot area is not padded again here.
                if (axisIt == mYAxisInfos.constEnd() || axisIt->mPlotAreaID != areaID)
                    continue;
                const AxisInfo axis = axisIt.value();
                double yMin = DBL_MAX;
                double yMax = -DBL_MAX;
                bool found = false;
                bool selectionUsed = false;
                const bool yFree = !axis.mLocked && !axis.mHoldBounds;
                {
                    for (const ExperimentUID& id : state.mDataInterfaceIDs) {
                        ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
                        if (!bundle)
                            continue;
                        GraphSelection* selection = mSelections.value(id, nullptr);
                        // A selection on the active run wins over statistics: its ranges overwrite
                        // whatever earlier bundles contributed, and the remaining bundles of this
                        // axis are skipped.
                        if (id == activeRunID && selection && yFree) {
                            ZDataValue low;
                            ZDataValue high;
                            selection->mYSelection.GetOrderedDataRange(low, high);
                            yMin = low.GetValue();
                            yMax = high.GetValue();
                            selection->mXSelection.GetOrderedDataRange(low, high);
                            xMin = low.GetValue();
                            xMax = high.GetValue();
                            selectionUsed = true;
                            break;
                        }
                        if (xFree)
                            xFold(bundle, xMin, xMax);
                        if (yFree) {
                            const ZStatisticsInfo stats = bundle->GetStatistics(1);
                            FoldStatistic(stats, ZData::StatisticType::Min, yMin, true);
                            FoldStatistic(stats, ZData::StatisticType::Max, yMax, false);
                        }
                        found = true;
                    }
                }
                // A surviving seed means nothing was folded on that side, so the current bound
                // stands in and the steps below work with a usable range.
                if (yMin == DBL_MAX)
                    yMin = axis.mMinimum;
                if (yMax == -DBL_MAX)
                    yMax = axis.mMaximum;
                // The prediction widens only the axis it names, and not when a selection already
                // fixed the range.
                if (prediction && !selectionUsed && predictionAxis.mPlotAreaID == areaID && yFree
                    && axis.mAxisID == prediction->mAxisID) {
                    yMin = std::min(yMin, prediction->mYMin);
                    yMax = std::max(yMax, prediction->mYMax);
                }
                // Runs before the padding, so zero ends up inside the axis rather than on its
                // edge: 3 to 8 with a margin of 0.05 becomes 0 to 8, then -0.4 to 8.4.
                if (mScaleToFitIncludesZero)
                    StretchToZero(yMin, yMax);
                if (prediction || found || selectionUsed) {
                    const double pad = padded(yMin, yMax, yMargin, false);
                    if (yFree)
                        setBounds(axis.mAxisID, yMin - pad, yMax + pad);
                }
                // Leaves only the loop over this plot area's axes; the other areas are still
                // fitted.
                if (selectionUsed)
                    break;
            }
        }
        if (xMin == DBL_MAX)
            xMin = mXAxisInfo.mMinimum;
        if (xMax == -DBL_MAX)
            xMax = mXAxisInfo.mMaximum;
        if (prediction) {
            xMin = std::min(xMin, prediction->mXMin);
            xMax = std::max(xMax, prediction->mXMax);
        }
        if (mScaleToFitIncludesZero)
            StretchToZero(xMin, xMax);
        if (xFree && !mXAxisInfo.mAxisID.isNull()) {
            // Absolute padding adds xMargin in axis units on the right only: 0 to 60 with 10
            // becomes 0 to 70. A relative margin of 0.05 pads both sides, giving -3 to 63.
            if (mXAxisInfo.mAbsolutePadding) {
                setBounds(mXAxisInfo.mAxisID, xMin, xMax + xMargin);
            } else {
                const double pad = padded(xMin, xMax, xMargin, false);
                setBounds(mXAxisInfo.mAxisID, xMin - pad, xMax + pad);
            }
        }
    } else {
        // Under the origin lock, all listed axes of a plot area get one common range, folded from
        // all their bundles. If one axis holds data from 0 to 10 and another from 5 to 40, both
        // are set to 0 to 40 plus padding. Ranges are not shared between areas.
        const QList<ExperimentUID> areas = mPlotAreas.keys();
        for (const ExperimentUID& areaID : areas) {
            double yMin = DBL_MAX;
            double yMax = -DBL_MAX;
            QList<ExperimentUID> axesHere;
            for (const AxisStateInfo& state : states) {
                const auto axisIt = mYAxisInfos.constFind(state.mAxisID);
                if (axisIt == mYAxisInfos.constEnd() || axisIt->mPlotAreaID != areaID)
                    continue;
                // Collected before the bundles are looked at, so an axis without data still
                // follows the common range.
                axesHere.append(state.mAxisID);
                for (const ExperimentUID& id : state.mDataInterfaceIDs) {
                    ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
                    if (!bundle)
                        continue;
                    if (xFree)
                        xFold(bundle, xMin, xMax);
                    const ZStatisticsInfo stats = bundle->GetStatistics(1);
                    FoldStatistic(stats, ZData::StatisticType::Min, yMin, true);
                    FoldStatistic(stats, ZData::StatisticType::Max, yMax, false);
                }
            }
            if (prediction && predictionAxis.mPlotAreaID == areaID && !areaID.isNull()) {
                xMin = std::min(xMin, prediction->mXMin);
                xMax = std::max(xMax, prediction->mXMax);
                yMin = std::min(yMin, prediction->mYMin);
                yMax = std::max(yMax, prediction->mYMax);
            }
            // An area where nothing was folded keeps its bounds instead of being set from the
            // seeds.
            if (yMin != DBL_MAX && yMax != -DBL_MAX) {
                const double pad = padded(yMin, yMax, yMargin, true);
                for (const ExperimentUID& id : axesHere)
                    setBounds(id, yMin - pad, yMax + pad);
            }
        }
        if (xMin != DBL_MAX && xMax != -DBL_MAX && !mXAxisInfo.mAxisID.isNull()) {
            if (mXAxisInfo.mAbsolutePadding) {
                setBounds(mXAxisInfo.mAxisID, xMin, xMax + xMargin);
            } else {
                const double pad = padded(xMin, xMax, xMargin, true);
                setBounds(mXAxisInfo.mAxisID, xMin - pad, xMax + pad);
            }
        }
    }

    // Raised once after all axes are set, so listeners get the whole rescale as a single event.
    if (!changes.isEmpty())
        RaiseAxisBoundsChangedEvent(changes);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}
