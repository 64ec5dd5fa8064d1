// Axis and origin locks, the runs of an axis, delta texts and stepping a
// tool to the nearest x of the plotted data.
#include "viewmodels/GraphViewModel.h"

#include "Bundles/IDataBundle2D.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/ZDoubleHelper.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include <QtDebug>

#include <cmath>

namespace {

using JSONText::Text;

// Answers with an empty object under the result key, used for plain success and for requests that
// have nothing to tell.
void EmptyResult(JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

// A real value that is not NaN and carries no attribute bit at or above 0x10000000.
bool IsUsable(const ZDataValue& value)
{
    return value.IsReal() && !std::isnan(value.GetValue()) && value.GetState() < 0x10000000u;
}

} // namespace

// Both parameters are read before any lock changes, so a request with one missing leaves the axes
// as they were. Locking or unlocking a y axis can move the others when the origin is locked, since
// the reference axis may then be a different one.
void GraphViewModel::SetLockAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID id;
    if (!ParamReader::IdOf(read.Optional(JSONKey_AxisID, ParamType::String), id)) {
        SetConnectError(reply, GraphViewModelFunction::SetLockAxis, ViewModelErrorCode::MissingAxisID);
        return;
    }
    bool lock = false;
    if (!ParamReader::Bool(read.Optional(JSONKey_AxisLocked, ParamType::Bool), lock)) {
        SetConnectError(reply, GraphViewModelFunction::SetLockAxis, ViewModelErrorCode::MissingAxisLocked);
        return;
    }
    // The x axis takes no part in aligning the y axes, so its lock needs no sync and the walk
    // below is skipped.
    if (id == mXAxisInfo.mAxisID) {
        mXAxisInfo.mLocked = lock;
        EmptyResult(reply);
        return;
    }
    // A copy of the axis the others are aligned to. It keeps its default state when no y axis ends
    // up locked.
    AxisInfo reference;
    bool found = false;
    for (auto it = mYAxisInfos.begin(); it != mYAxisInfos.end(); ++it) {
        if (it.key() == id) {
            it->mLocked = lock;
            found = true;
            // A newly locked axis becomes the reference at once. On unlocking, the walk goes on
            // and the last axis still locked wins: with A and C locked, unlocking A chooses C,
            // while locking B chooses B without looking at C.
            if (lock) {
                reference = it.value();
                break;
            }
        }
        if (it->mLocked)
            reference = it.value();
    }
    // All y axes are aligned before the event, so the page gets their new bounds together.
    if (mOriginLocked) {
        AxisBoundsChanges changes;
        SyncYAxesScales(reference, changes);
        if (!changes.isEmpty())
            RaiseAxisBoundsChangedEvent(changes);
    }
    if (found)
        EmptyResult(reply);
    else
        SetConnectError(reply, GraphViewModelFunction::SetLockAxis, ViewModelErrorCode::UnknownAxisID);
}

void GraphViewModel::SetLockOrigin(const rapidjson::Value& params, JSONDocument& reply)
{
    if (!ParamReader::Bool(ParamReader(params).Optional(JSONKey_OriginLocked, ParamType::Bool), mOriginLocked)) {
        SetConnectError(reply, GraphViewModelFunction::SetLockOrigin, ViewModelErrorCode::MissingOriginLocked);
        return;
    }
    // Turning the lock on aligns the y axes right away; turning it off changes no bounds.
    if (mOriginLocked) {
        AxisInfo reference;
        // If several axes are locked, the last one in the map's order is the reference. With none
        // locked, SyncYAxesScales gets a default AxisInfo.
        for (const AxisInfo& axis : mYAxisInfos)
            if (axis.mLocked)
                reference = axis;
        AxisBoundsChanges changes;
        SyncYAxesScales(reference, changes);
        if (!changes.isEmpty())
            RaiseAxisBoundsChangedEvent(changes);
    }
    EmptyResult(reply);
}

// The runs are found through the data source of the axis's token, not through the bundles plotted
// on it.
void GraphViewModel::GetRunList(ExperimentUID axisID, JSONDocument& reply)
{
    const auto axis = mYAxisInfos.constFind(axisID);
    if (axis == mYAxisInfos.constEnd()) {
        SetConnectError(reply, GraphViewModelFunction::GetRunList, ViewModelErrorCode::UnknownAxisID);
        return;
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value runs(rapidjson::kArrayType);
    // The array has to be filled before it is added to the result, because AddMember moves the
    // value and leaves the local one null.
    AddRunsForMeasurement(axis->mDataToken.GetDataSourceID(), runs, allocator);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_RunList), runs, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Formats the two differences with the bundle's own formatters, input 0 for x and input 1 for y,
// so they match how its values are shown. An unknown bundle gives an empty result, not an error.
void GraphViewModel::GetFormattedDeltaValue(ExperimentUID dataInterfaceID, double deltaX, double deltaY,
                                            JSONDocument& reply)
{
    ZData::IDataBundle* bundle = mBundles.value(dataInterfaceID, nullptr);
    if (!bundle) {
        EmptyResult(reply);
        return;
    }
    ZNumberFormatter xFormatter = bundle->GetCurrentNumberFormatterForInput(0);
    // Set for x only, whose values may be dates or times; the y formatter is used as it comes.
    xFormatter.SetPerformDateTimeDeltaFormatting(true);
    const QString xText = xFormatter.FormatString(deltaX);
    ZNumberFormatter yFormatter = bundle->GetCurrentNumberFormatterForInput(1);
    const QString yText = yFormatter.FormatString(deltaY);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_DeltaValueX), Text(xText, allocator), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_DeltaValueY), Text(yText, allocator), allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Asks each bundle for its closest x in the wanted direction and keeps the nearest of the answers.
// The output parameters are written only when a usable value was found.
ViewModelErrorCode::Enum GraphViewModel::StepClosestXValue(ZDataValue current, StepDirection::Enum direction,
                                                           const DataInterfaceList& ids, ZDataValue& newValue,
                                                           ZStringValue& newText, ZData::ZDataIndex& newIndex,
                                                           bool& hasNext)
{
    if (!IsUsable(current) || direction == 0 || ids.isEmpty())
        return ViewModelErrorCode::WrongParameterType;
    ViewModelErrorCode::Enum result = ViewModelErrorCode::WrongParameterType;
    ZDataValue best;
    ZStringValue bestText;
    ZData::ZDataIndex bestIndex = ZData::ZDataIndex(-1);
    bool further = false;
    const double x = current.GetValue();
    for (const ExperimentUID& id : ids) {
        ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
        // An unknown id ends the walk. A value found in an earlier bundle is still handed out
        // below, together with this code.
        if (!bundle) {
            result = ViewModelErrorCode::UnknownDataInterfaceID;
            break;
        }
        ZDataValue candidate;
        ZStringValue text;
        // Preset to the largest index, so that a lookup which sets none does not pass for row 0.
        unsigned int index = 0xFFFFFFFFu;
        bool more = false;
        // Direction 1 searches forward; any other nonzero value searches backward.
        bundle->FindClosestDataValueInInput(0, current, direction == 1, candidate, text, index, more);
        if (IsUsable(candidate)) {
            const double distance = std::fabs(candidate.GetValue() - x);
            // The first usable candidate is taken as it is, later ones only when nearer by more
            // than the epsilon. From x = 2.0, a candidate 2.5 gives way to 2.3 of the next bundle,
            // but another 2.5 changes nothing, so on a tie the earlier bundle stays.
            if (!IsUsable(best)
                || ZDoubleHelper::Compare(distance, std::fabs(best.GetValue() - x), ZData::MaxMeasurementEpsilon) < 0) {
                best = candidate;
                bestText = text;
                bestIndex = index;
            }
        }
        // One bundle with more values is enough, even if the chosen value came from another.
        if (more)
            further = true;
    }
    // Without a usable value the outputs keep what the caller put in them, and the log line below
    // prints just that.
    if (IsUsable(best)) {
        newValue = best;
        newText = bestText;
        newIndex = bestIndex;
        hasNext = further;
    }
    qDebug().noquote() << QStringLiteral("closestXValue = %1, xIndex = %2, hasNextValue = %3")
                                  .arg(QString::number(newValue.GetValue(), 'g', 6), QString::number(newIndex),
                                       hasNext ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    return result;
}
