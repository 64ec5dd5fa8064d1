// Bundle and recording events of the graph: axes grow as data arrive, the
// page hears of new data, deleted runs and the start of a recording.
#include "viewmodels/GraphViewModel.h"

#include "Bundles/IDataBundle2D.h"
#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZBundleEventArgs.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Sources/IDataMeasurement.h"
#include "System/ZSystemUtility.h"

namespace {

// Values recorded before the recording proper carry this state bit.
constexpr unsigned int kPreRecordingBit = 0x400;

// Lower and upper margin of the x axis, handed side by side to CheckAxisInfoBounds. They are kept
// apart because independent data wants nothing below and more above.
struct Margins
{
    double lower;
    double upper;
};

// Independent data gets a lower margin of 0.0 in both padding modes, so the axis gains no margin
// before its start. Its upper margin is 1.0 with absolute padding and 0.25 without.
Margins XMargins(const GraphViewModel::AxisInfo& axis)
{
    if (axis.mIndependentData)
        return axis.mAbsolutePadding ? Margins{0.0, 1.0} : Margins{0.0, 0.25};
    return axis.mAbsolutePadding ? Margins{1.0, 0.05} : Margins{0.05, 0.05};
}

// One number serves both sides of a y axis, so the caller passes it twice.
double YMargin(const GraphViewModel::AxisInfo& axis)
{
    return axis.mAbsolutePadding ? 1.0 : 0.05;
}

// A bundle may have no measurement at an input; null then counts as not user entered, and the type
// test is not reached.
bool IsUserEntered(ZData::IDataMeasurement* measurement)
{
    return measurement && ZData::DataSourceType::IsUserEnteredDataMeasurement(measurement->GetDataSourceType());
}

} // namespace

// Works in two independent halves: first the bounds of the bundle's y axis and the shared x axis,
// then the event for the page. A bundle that belongs to no y axis skips the first half but still
// reaches RaiseBundleDataChangedEvent.
void GraphViewModel::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args)
{
    const ExperimentUID axisID = GetAxisIDByBundleID(bundle.GetBundleID());
    const auto axisIt = axisID.isNull() ? mYAxisInfos.end() : mYAxisInfos.find(axisID);
    if (axisIt != mYAxisInfos.end()) {
        AxisInfo& axis = axisIt.value();
        AxisBoundsChanges changes;
        // An axis that has had its first data, or a graph with the initial fit disabled, takes the
        // regular check; otherwise the first value alone places the axis.
        if (!axis.mAwaitingFirstData || mDisableInitialScaleToFit) {
            const qint64 now = ZSystemUtility::GetTickCountMilliseconds();
            // Limits how often the data are scanned. A change that arrives too soon is not lost
            // for the axis, because mLastCheckedIndex stays put and the next check starts from
            // there.
            if (now - axis.mLastCheckTime > kMinElapsedTimeForAxisBoundsEvent) {
                axis.mLastCheckTime = now;
                // -1 means nothing was checked yet, so the scan starts at row 0. With 120 checked
                // last, a change from row 130 scans from 120 and picks up rows passed over in
                // between, while an edit at row 40 pulls the start back to 40.
                unsigned int first = axis.mLastCheckedIndex == -1 ? 0u : unsigned(axis.mLastCheckedIndex);
                if (args.mFirstIndex < first)
                    first = args.mFirstIndex;
                GetXAndYMinAndMaxValues(&bundle, first, args.mLastIndex, mXAxisInfo.mDataMinimum,
                                        mXAxisInfo.mDataMaximum, axis.mDataMinimum, axis.mDataMaximum);
                axis.mLastCheckedIndex = int(args.mLastIndex);
                // Both axes are checked against the same set of changes, so one event can carry
                // the new bounds of x and y together.
                const Margins x = XMargins(mXAxisInfo);
                CheckAxisInfoBounds(mXAxisInfo, x.lower, x.upper, changes);
                const double m = YMargin(axis);
                CheckAxisInfoBounds(axis, m, m, changes);
            }
        } else if (!axis.mLocked && !axis.mHoldBounds && !mOriginLocked) {
            // Centres the axis on the first y value with one unit on either side: a value of 5
            // gives 4 to 6. Locked or held axes, and all axes under a locked origin, are left
            // alone.
            const ZDataValue first = GetFirstYDataValue(&bundle);
            if (!first.IsEmpty()) {
                const double d = first.GetValue();
                // A NaN or infinite value must not become a bound, and a change is noted only when
                // _SetAxisBounds reports one.
                if (std::isfinite(d) && _SetAxisBounds(&axis, d - 1.0, d + 1.0))
                    changes.insert(axis.mAxisID, {axis.mAxisID, axis.mMinimum, axis.mMaximum});
            }
        }
        // Cleared whichever branch ran, even when the time limit skipped the check or no first
        // value was there.
        axis.mAwaitingFirstData = false;
        // Under a locked origin the axis that just moved is the reference for the other y axes.
        // This runs before the event is raised so that their changes travel in it too.
        if (mOriginLocked && changes.contains(axisID))
            SyncYAxesScales(mYAxisInfos.value(axisID), changes);
        if (!changes.isEmpty())
            RaiseAxisBoundsChangedEvent(changes);
    }

    // The y state of the first changed row decides for the whole change. A bundle that is neither
    // 2D nor nD leaves this false.
    bool preRecording = false;
    if (auto* bundle2D = dynamic_cast<ZData::IDataBundle2D*>(&bundle)) {
        ZDataValue x;
        ZDataValue y;
        bundle2D->GetDataPoint(args.mFirstIndex, x, y);
        preRecording = (y.GetState() & kPreRecordingBit) != 0;
    } else if (auto* bundleND = dynamic_cast<ZData::IDataBundlenD*>(&bundle)) {
        ZDataValue x;
        ZDataValue y;
        bundleND->GetDataFromInput(0, args.mFirstIndex, x);
        bundleND->GetDataFromInput(1, args.mFirstIndex, y);
        preRecording = (y.GetState() & kPreRecordingBit) != 0;
    }
    // An edit reaches the rows as the data set's change; the row action may say otherwise.
    const bool modified = args.mValueAction == ZData::DataValueChangeAction::Modified
                          || args.mSourceAction == ZData::DataValueChangeAction::Modified;
    RaiseBundleDataChangedEvent(bundle, modified, preRecording, int(args.mAlignedIndex));
}

// Decides whether the page hears of a change at all, then writes it as text.
void GraphViewModel::RaiseBundleDataChangedEvent(ZData::IDataBundle& bundle, bool modified, bool preRecording,
                                                 int count)
{
    const bool userEntered =
            IsUserEntered(bundle.GetDataMeasurementAccess(0)) || IsUserEntered(bundle.GetDataMeasurementAccess(1));
    // While an experiment runs, plainly appended measured rows are not announced. The same rows
    // are announced once they are modified or pre-recording, and user-entered data on either input
    // always passes.
    if (!userEntered && mIsExperimentRunning && !modified && !preRecording)
        return;
    // All eight arguments go into one arg call, which replaces the markers in a single pass, so a
    // percent sign inside an argument is not taken for a marker.
    const QString text = QStringLiteral("%1:\"%2\",%3:%4,%5:%6,%7:%8")
                                 .arg(QLatin1String(JSONKey_DataInterfaceID),
                                      bundle.GetBundleID().toString(QUuid::WithBraces),
                                      QLatin1String(JSONKey_ModifiedData), QString::number(modified ? 1 : 0),
                                      QLatin1String(JSONKey_PreRecording), QString::number(preRecording ? 1 : 0),
                                      QLatin1String(JSONKey_Count), QString::number(count));
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceDataChanged), text);
}

void GraphViewModel::OnBundleDataSetDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSetDeletedEventArgs& args)
{
    // Only input 1, the y values, makes a run disappear from the graph; deletions on other inputs
    // are ignored.
    if (args.mInputIndex != 1)
        return;
    const ExperimentUID id = bundle.GetBundleID();
    AxisStateInfo state;
    // A copy of the keys, so that the map can lose an entry inside the loop without upsetting the
    // walk.
    const QList<ExperimentUID> axes = mAxisDataInterfaces.keys();
    for (const ExperimentUID& axisID : axes) {
        QList<ExperimentUID>& list = mAxisDataInterfaces[axisID];
        if (!list.contains(id))
            continue;
        state.mAxisID = axisID;
        state.mDataInterfaceIDs.append(id);
        RemoveBundle(id);
        // Looked up by key again instead of through the list reference, which need not survive
        // RemoveBundle. Should the entry be gone, the lookup makes an empty list and the next test
        // removes it.
        mAxisDataInterfaces[axisID].removeAll(id);
        if (mAxisDataInterfaces[axisID].isEmpty())
            mAxisDataInterfaces.remove(axisID);
        // The first axis that holds the bundle ends the search.
        break;
    }
    RaiseBundlesDeletedEvent(state);
}

void GraphViewModel::OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                             ExperimentControls::ZExperimentControlEventArgs& args)
{
    ViewModelBase::OnRecordingStateChanged(control, args);
    const int state = int(args.mNewState);
    const int previous = int(args.mOldState);
    // The page is told of the step from 1 to 2 only; other transitions raise no event here.
    if (state == 2 && previous == 1) {
        RaiseEvent(QLatin1String(JSEvent_RecordingStateChanged),
                   QStringLiteral("%1:%2,%3:%4")
                           .arg(QLatin1String(JSONKey_RecordingState), QString::number(state),
                                QLatin1String(JSONKey_PreviousRecordingState), QString::number(previous)));
    }
    // An inverted range, so that the first real value is both below the minimum and above the
    // maximum and replaces both. Index -1 makes the next check in OnBundleDataChanged start at row
    // 0. The bounds on display are not touched.
    if (state == 0) {
        mXAxisInfo.mDataMinimum = ZDataValue(DBL_MAX);
        mXAxisInfo.mDataMaximum = ZDataValue(-DBL_MAX);
        for (AxisInfo& axis : mYAxisInfos) {
            axis.mDataMinimum = ZDataValue(DBL_MAX);
            axis.mDataMaximum = ZDataValue(-DBL_MAX);
            axis.mLastCheckedIndex = -1;
        }
    }
}
