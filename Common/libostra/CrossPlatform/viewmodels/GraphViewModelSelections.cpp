// The graph's interactive tools on one line: the selection rectangle, the
// nearest point to where the user points, and interpolation at an x.
#include "viewmodels/GraphViewModel.h"

#include "request/EventManager.h"

#include "Bundles/IDataBundle2D.h"
#include "Bundles/ZFindNearestPointEventArgs.h"
#include "Bundles/ZInterpolationTypes.h"
#include "Events/ZDelegate.h"
#include "Formatting/ZNumberFormatter.h"
#include "Selections/ZSelectionEventArgs.h"

namespace {

using Graph = GraphViewModel;
using SelectionDelegate =
        ZTwoArgDelegate<Graph, Graph, ZData::IDataBundle&, ZData::ZSelectionUpdatedEventArgs&>;
using NearestDelegate = ZTwoArgDelegate<Graph, Graph, ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs&>;
using InterpolatedDelegate =
        ZTwoArgDelegate<Graph, Graph, ZData::IDataBundle&, ZData::ZInterpolatedValuesResultArgs&>;

// Adds an empty object under the result key. AddMember moves the value into the document, and
// StringRef keeps just a pointer to the key, so the key text must outlive the reply. The tools
// below answer with this at once, and their real values reach the page later through RaiseEvent.
void EmptyResult(JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

QString Number(double value)
{
    return EventManager::FormatJavascriptNumber(value, 'g', 6);
}

QString Literal(const QString& text)
{
    return EventManager::EscapeJavascriptString(text);
}

QString Bool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Joins key and value with no quotes, so Pair("a", "1") gives a:1. The value must already be a
// complete JavaScript literal.
QString Pair(const char* key, const QString& value)
{
    return QLatin1String(key) + QLatin1Char(':') + value;
}

// Puts double quotes around the value but does not escape it. Text that may contain quotes or
// backslashes has to go through Literal first.
QString Quoted(const char* key, const QString& value)
{
    return QLatin1String(key) + QStringLiteral(":\"") + value + QLatin1Char('"');
}

} // namespace

// Creates the selection rectangle of a line or moves the one it has. An unknown axis or bundle
// changes nothing, and the reply is the same empty result in either case. The selected points come
// back through OnSelectionUpdated.
void GraphViewModel::SetSelectionRect(ExperimentUID axisID, ExperimentUID dataInterfaceID, double startX,
                                      double startY, double endX, double endY, JSONDocument& reply)
{
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    if (mYAxisInfos.contains(axisID) && bundle) {
        GraphSelection* selection = mSelections.value(dataInterfaceID, nullptr);
        // A selection of type 2 is dropped and built anew instead of being moved.
        // ClearSelectionInBundle deletes the object, so the local pointer must be reset or the
        // code below would use freed memory.
        if (selection && !selection->mYSelection.IsEmpty() && selection->mYSelection.GetSelectionType() == 2) {
            ClearSelectionInBundle(bundle);
            selection = nullptr;
        }
        // The map holds the owning pointer until ClearSelectionInBundle takes it out and deletes
        // it. It is inserted before the bundle is called because OnSelectionUpdated looks the
        // selection up in this map.
        if (!selection) {
            selection = new GraphSelection;
            mSelections.insert(dataInterfaceID, selection);
        }
        // A selection that already has a range is moved in place, while a new one is still empty
        // and takes the other branch to be registered with the bundle. Input 0 is x and input 1 is
        // y in both calls.
        if (!selection->mYSelection.IsEmpty()) {
            selection->mXSelection.SetDataRange(ZDataValue(startX), ZDataValue(endX));
            selection->mYSelection.SetDataRange(ZDataValue(startY), ZDataValue(endY));
            selection->mXSelection.SetActive(true);
            selection->mYSelection.SetActive(true);
            bundle->UpdateSelections(0, selection->mXSelection, 1, selection->mYSelection, true);
        } else {
            ZDataValue xBegin(startX);
            ZDataValue xEnd(endX);
            ZDataValue yBegin(startY);
            ZDataValue yEnd(endY);
            // Subscribed first: the bundle may report the new selection at once; once only.
            bundle->SelectionUpdatedEvent.Subscribe(SelectionDelegate(this, &Graph::OnSelectionUpdated));
            bundle->AddSelections(0, xBegin, xEnd, selection->mXSelection, 1, yBegin, yEnd, selection->mYSelection);
        }
    }
    EmptyResult(reply);
}

void GraphViewModel::ClearSelection(ExperimentUID axisID, ExperimentUID dataInterfaceID, JSONDocument& reply)
{
    ZData::IDataBundle* bundle = mBundles.value(dataInterfaceID, nullptr);
    if (mYAxisInfos.contains(axisID) && bundle)
        ClearSelectionInBundle(bundle);
    EmptyResult(reply);
}

// Undoes what SetSelectionRect set up. A null bundle or a line without a selection is a no-op, so
// calling it twice is harmless.
void GraphViewModel::ClearSelectionInBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    // take() removes the entry before the bundle is touched. If deleting a selection raises an
    // update, OnSelectionUpdated finds no entry and returns instead of reporting a rectangle that
    // is going away.
    GraphSelection* selection = mSelections.take(bundle->GetBundleID());
    if (!selection)
        return;
    // The IDs are read from the selection object, so it can be deleted only after both calls. The
    // inputs match those used when the pair was added.
    bundle->DeleteSelection(0, selection->mXSelection.GetID());
    bundle->DeleteSelection(1, selection->mYSelection.GetID());
    // The delegates are built afresh here, so unsubscribing depends on them matching the
    // subscribed ones by object and method. The nearest-point subscription goes too, until
    // FindNearestPoint subscribes again.
    bundle->SelectionUpdatedEvent.Unsubscribe(SelectionDelegate(this, &Graph::OnSelectionUpdated));
    bundle->NearestDataPointFoundEvent.Unsubscribe(NearestDelegate(this, &Graph::OnNearestPointFound));
    delete selection;
}

// Turns the bundle's report into a SelectionUpdated page event. A rectangle consists of an x and a
// y selection, and a report is passed on just when its ID is that of the stored y selection.
void GraphViewModel::OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs& args)
{
    const ExperimentUID id = bundle.GetBundleID();
    GraphSelection* selection = mSelections.value(id, nullptr);
    if (!selection || args.mNewSelection.GetID() != selection->mYSelection.GetID())
        return;
    const ZSelectionResult& result = args.mResult;
    // Joined piece by piece: a later arg() would also fill placeholders inside earlier values.
    const QString text = Pair(JSONKey_HasSelectedPoints, Bool(result.mSelectedCount != 0)) + QLatin1Char(',')
                         + Pair(JSONKey_StartPointX, Number(result.mStartX.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_StartPointY, Number(result.mStartY.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_EndPointX, Number(result.mEndX.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_EndPointY, Number(result.mEndY.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_AnchorPointX, Number(result.mAnchorX.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_AnchorPointY, Number(result.mAnchorY.GetValue())) + QLatin1Char(',')
                         + Pair(JSONKey_DataIndex, QString::number(result.mAnchorIndex)) + QLatin1Char(',')
                         + Pair(JSONKey_DataInterfaceID,
                                QStringLiteral("'") + id.toString(QUuid::WithBraces) + QStringLiteral("'"));
    // Stored before the event is raised, so that code reacting to the event already finds the new
    // anchor.
    selection->mAnchorIndex = double(result.mAnchorIndex);
    RaiseEvent(QStringLiteral("SelectionUpdated"), text);
}

void GraphViewModel::FindNearestPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, double x, double y,
                                      bool getSlope, JSONDocument& reply)
{
    (void)getSlope;
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    // The axis entry itself is needed for its scale below, not just the knowledge that it exists.
    const auto axis = mYAxisInfos.constFind(axisID);
    if (axis != mYAxisInfos.constEnd() && bundle) {
        bundle->NearestDataPointFoundEvent.Subscribe(NearestDelegate(this, &Graph::OnNearestPointFound));
        // Weighs y distances against x distances as they are drawn. With 50 pixels per y unit and
        // 100 per x unit the factor is 0.5, so one y unit counts as half an x unit; x itself keeps
        // the factor 1.0.
        const double yScale = axis->mPixelsPerUnit / mXAxisInfo.mPixelsPerUnit;
        bundle->StartFindNearestDataPoint(x, y, 1.0, yScale, false);
    }
    EmptyResult(reply);
}

void GraphViewModel::OnNearestPointFound(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args)
{
    // The event hands over the base interface, but reading a point needs the two-dimensional one.
    // If the cast fails, the event is still raised with empty texts and a slope of 0.
    auto* bundle2D = dynamic_cast<ZData::IDataBundle2D*>(&bundle);
    ZStringValue xText;
    ZStringValue yText;
    double slope = 0.0;
    // A negative index means there is no point to read. It must be tested before the conversion to
    // unsigned, where -1 would become 4294967295.
    if (bundle2D && args.mIndex >= 0) {
        bundle2D->GetDataPoint(unsigned(args.mIndex), xText, yText);
        slope = CalculateSlope(bundle2D, unsigned(args.mIndex), args.mX, args.mY);
    }
    // The slope text uses the number format of input 1, the y values.
    ZNumberFormatter formatter = bundle.GetCurrentNumberFormatterForInput(1);
    const QString slopeText = formatter.FormatString(slope);
    // The coordinates use 'f' with 15 decimals instead of the six significant digits of Number,
    // which the slope uses, so the page gets the point's position in finer detail. Texts are
    // escaped by Literal before Quoted wraps them.
    const QString text = Pair(JSONKey_NextDataPointIndex, QString::number(args.mIndex)) + QLatin1Char(',')
                         + Pair(JSONKey_PointX, EventManager::FormatJavascriptNumber(args.mX, 'f', 15))
                         + QLatin1Char(',')
                         + Pair(JSONKey_PointY, EventManager::FormatJavascriptNumber(args.mY, 'f', 15))
                         + QLatin1Char(',') + Quoted(JSONKey_PointXStr, Literal(xText.GetText())) + QLatin1Char(',')
                         + Quoted(JSONKey_PointYStr, Literal(yText.GetText())) + QLatin1Char(',')
                         + Pair(JSONKey_SlopeValue, Number(slope)) + QLatin1Char(',')
                         + Quoted(JSONKey_SlopeStr, Literal(slopeText)) + QLatin1Char(',')
                         + Quoted(JSONKey_DataInterfaceID, bundle.GetBundleID().toString(QUuid::WithBraces))
                         + QLatin1Char(',')
                         + Pair(JSONKey_HasSmallerIndependentValue, Bool(args.mHasSmallerIndependentValue))
                         + QLatin1Char(',')
                         + Pair(JSONKey_HasLargerIndependentValue, Bool(args.mHasLargerIndependentValue));
    RaiseEvent(QStringLiteral("NearestPointFound"), text);
}

// Needs no axis, unlike the other tools. The subscription comes before the request so that a
// result delivered at once is not missed.
void GraphViewModel::GetInterpolatedValues(ExperimentUID dataInterfaceID, double x, JSONDocument& reply)
{
    if (ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID)) {
        bundle->InterpolationCompletedEvent.Subscribe(InterpolatedDelegate(this, &Graph::OnInterpolatedResultsReady));
        bundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, ZDataValue(x), 1);
    }
    EmptyResult(reply);
}

void GraphViewModel::OnInterpolatedResultsReady(ZData::IDataBundle& bundle, ZData::ZInterpolatedValuesResultArgs& args)
{
    ZNumberFormatter xFormatter = bundle.GetCurrentNumberFormatterForInput(0);
    ZNumberFormatter yFormatter = bundle.GetCurrentNumberFormatterForInput(1);
    const double x = args.mRequestedValue.GetValue();
    // Both values go into one arg() call, which replaces the placeholders in a single pass. A
    // percent sign inside a value is therefore not taken for a placeholder.
    QString text = QStringLiteral("%1:'%2',").arg(QLatin1String(JSONKey_DataInterfaceID),
                                                  bundle.GetBundleID().toString(QUuid::WithBraces));
    text += QStringLiteral("%1:'%2',").arg(QLatin1String(JSONKey_PointXStr), Literal(xFormatter.FormatString(x)));
    text += QStringLiteral("%1:%2,").arg(QLatin1String(JSONKey_PointX), Number(x));
    text += QLatin1String(JSONKey_InterpolatedParams) + QStringLiteral(":[");
    // The comma is written before each entry except the first, so no values give an empty list and
    // two give {..},{..}. Each entry has the plain number and its text in the y format; the text
    // stands in single quotes and so must be escaped.
    for (int i = 0; i < args.mValues.size(); ++i) {
        const double v = args.mValues.at(i).GetValue();
        if (i > 0)
            text += QLatin1Char(',');
        text += QStringLiteral("{currentValue: %1, stringValue: '%2'}")
                        .arg(Number(v), Literal(yFormatter.FormatString(v)));
    }
    text += QLatin1Char(']');
    text += QStringLiteral(",%1:%2").arg(QLatin1String(JSONKey_HasSmallerIndependentValue),
                                         Bool(args.mHasSmallerIndependentValue));
    text += QStringLiteral(",%1:%2").arg(QLatin1String(JSONKey_HasLargerIndependentValue),
                                         Bool(args.mHasLargerIndependentValue));
    RaiseEvent(QStringLiteral("InterpolatedResultsComplete"), text);
}
