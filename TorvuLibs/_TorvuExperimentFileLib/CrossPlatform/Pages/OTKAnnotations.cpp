/*
 * Turns annotation, image, selection, and curve-fit records into rapidjson values, and reshapes a
 * data annotation into the form a page uses. The small Add helpers read one tagged record and add
 * a member only if the record is there; the Publish functions combine them into nested objects.
 * FirstFormattedAnnotation publishes an annotation and hands the result to FormatDataAnnotation,
 * which finds values by the member names written before, so both sides must change together.
 * Memory comes from the document's allocator, so the document must outlive the values.
 */
#include "Pages/OTKAnnotations.h"

#include "Colors/ZColor.h"
#include "JSON/JSONHelper.h"
#include "Pages/OTKPageTwin.h"
#include "Pages/OTKRecords.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZRect.h"

#include <cstdint>

using JSONHelper::GetNumber;

namespace OTKAnnotations {

namespace {

using OTKRecords::Allocator;

// A missing record leaves the member out, so a reader can tell absent from false. StringRef keeps
// only the pointer to the name, which therefore has to be a literal or outlive the document; the
// same holds for the helpers below.
void AddBool(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    if (const auto value = OTKRecords::Bool(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

void AddInt(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    if (const auto value = OTKRecords::Int(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

// An unsigned record written as the signed 32-bit value it holds.
void AddIndex(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    // A stored 4294967295 comes out as -1, so an index of that value stays recognizable as
    // negative.
    if (const auto value = OTKRecords::UInt(c, tag))
        object.AddMember(rapidjson::StringRef(name), static_cast<std::int32_t>(*value), allocator);
}

// Keeps the full unsigned range, unlike AddIndex: a stored 4294967295 is written as 4294967295.
void AddUnsigned(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name,
                 Allocator& allocator)
{
    if (const auto value = OTKRecords::UInt(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

void AddDouble(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    if (const auto value = OTKRecords::Double(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

void AddText(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    // The two Text overloads do different work: the first reads the record, the second makes a
    // JSON string from it with the document's allocator.
    if (const auto value = OTKRecords::Text(c, tag))
        object.AddMember(rapidjson::StringRef(name), OTKRecords::Text(*value, allocator), allocator);
}

void AddRect(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name,
             rapidjson::Document& document)
{
    // A nested object is built first and then moved into the parent by AddMember, which leaves the
    // local value null. It must therefore be complete before it is added.
    if (const auto rect = OTKRecords::Rect(c, tag)) {
        rapidjson::Value value(rapidjson::kObjectType);
        PublishRect(*rect, value, document);
        object.AddMember(rapidjson::StringRef(name), value, document.GetAllocator());
    }
}

void AddColor(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name,
              rapidjson::Document& document)
{
    if (const auto color = OTKRecords::Color(c, tag)) {
        rapidjson::Value value(rapidjson::kObjectType);
        PublishColor(*color, value, document);
        object.AddMember(rapidjson::StringRef(name), value, document.GetAllocator());
    }
}

// Reads back a corner written by PublishRect. Both coordinates must be integers, as IsInt rejects
// a number stored as a double; on failure x and y keep their earlier values.
bool Point(const rapidjson::Value& rect, const char* name, std::int64_t& x, std::int64_t& y)
{
    const rapidjson::Value* point = JSONHelper::FindPresent(rect, name);
    if (point == nullptr)
        return false;
    const rapidjson::Value* px = JSONHelper::FindPresent(*point, "x");
    const rapidjson::Value* py = JSONHelper::FindPresent(*point, "y");
    if (px == nullptr || py == nullptr || !px->IsInt() || !py->IsInt())
        return false;
    // Widened to 64 bits so that the differences taken in FormatDataAnnotation cannot overflow,
    // even between the smallest and largest int.
    x = px->GetInt();
    y = py->GetInt();
    return true;
}

rapidjson::Value XY(double x, double y, Allocator& allocator)
{
    rapidjson::Value point(rapidjson::kObjectType);
    point.AddMember("x", x, allocator);
    point.AddMember("y", y, allocator);
    return point;
}

// The image-annotation entries at tag, for the count of the record before it.
rapidjson::Value ImageAnnotationList(OSTRAImageAnnotationsCompartment& annotations, short countTag, short tag,
                                     rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    // The number of entries is kept in a record of its own; if that is missing, the count is 0 and
    // the list stays empty.
    const auto count = OTKRecords::UInt(annotations, countTag);
    const int last = OTKRecords::Bounded(annotations, tag, count ? *count : 0);
    // Record indexes start at 1, so the last one is included.
    for (int i = 1; i <= last; ++i) {
        OSTRAImageAnnotationCompartment mark(nullptr);
        // An entry that cannot be read is skipped, so the array can be shorter than the count and
        // its positions need not match the record indexes.
        if (!OTKRecords::Child(annotations, tag, mark, i))
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        AddText(mark, 0, entry, "text", allocator);
        AddColor(mark, 1, entry, "color", document);
        AddInt(mark, 2, entry, "startX", allocator);
        AddInt(mark, 3, entry, "startY", allocator);
        AddInt(mark, 4, entry, "endX", allocator);
        AddInt(mark, 5, entry, "endY", allocator);
        list.PushBack(entry, allocator);
    }
    return list;
}

// A vector holds its count at tag 0 and its values at tag 1, indexed from 1. The result is an
// array even when there are no values.
rapidjson::Value DataVector(ZDataVectorCompartment& vector, rapidjson::Document& document)
{
    rapidjson::Value values(rapidjson::kArrayType);
    const auto count = OTKRecords::UInt(vector, 0);
    const int last = OTKRecords::Bounded(vector, 1, count ? *count : 0);
    for (int i = 1; i <= last; ++i) {
        ZDataValueImport value;
        // GetRecord returns 0 on success; a value that fails to read is left out rather than
        // replaced by an empty one.
        if (vector.GetCompartment()->GetRecord(1, value, i) != 0)
            continue;
        // May start as a null value because PublishDataValue makes it an object itself.
        rapidjson::Value object;
        PublishDataValue(value, object, document);
        values.PushBack(object, document.GetAllocator());
    }
    return values;
}

} // namespace

// Adds to an object the caller has already made, since AddMember needs one. FormatDataAnnotation
// looks up these corner names and their x and y through Point.
void PublishRect(const ZRect& rect, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value topLeft(rapidjson::kObjectType);
    topLeft.AddMember("x", rect.mLeft, allocator);
    topLeft.AddMember("y", rect.mTop, allocator);
    rapidjson::Value bottomRight(rapidjson::kObjectType);
    bottomRight.AddMember("x", rect.mRight, allocator);
    bottomRight.AddMember("y", rect.mBottom, allocator);
    object.AddMember("topLeftPoint", topLeft, allocator);
    object.AddMember("bottomRightPoint", bottomRight, allocator);
}

// The components are cast to double so that they are stored as JSON floating-point numbers
// whatever type the getters return. As with PublishRect, the target must already be an object.
void PublishColor(const ZColor& color, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    object.AddMember("red", static_cast<double>(color.GetRed()), allocator);
    object.AddMember("green", static_cast<double>(color.GetGreen()), allocator);
    object.AddMember("blue", static_cast<double>(color.GetBlue()), allocator);
    object.AddMember("alpha", static_cast<double>(color.GetAlpha()), allocator);
}

// The members are added straight to the caller's object, with the hotspot as two flat numbers
// instead of a nested point. Records that are absent simply give a smaller object.
void PublishAnchorPoint(ZAnchorPointCompartment& anchor, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    AddInt(anchor, 1, object, "anchorPointSize", allocator);
    AddInt(anchor, 2, object, "anchorPointAppearance", allocator);
    AddColor(anchor, 3, object, "activeColor", document);
    AddInt(anchor, 4, object, "targetPenWidth", allocator);
    AddBool(anchor, 5, object, "drawReferenceLines", allocator);
    AddBool(anchor, 6, object, "allowAnchorPointSizing", allocator);
    AddRect(anchor, 7, object, "anchorPointBounds", document);
    AddDouble(anchor, 8, object, "hotspotRelativeLocation_X", allocator);
    AddDouble(anchor, 9, object, "hotspotRelativeLocation_Y", allocator);
}

// Tags are not contiguous here, so each one has to be kept with its member name. The thickness is
// read as unsigned, the point names, caps, and locations as signed integers.
void PublishConnectingLine(ZConnectingLineCompartment& line, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    AddUnsigned(line, 0, object, "connectedLineThickness", allocator);
    AddInt(line, 1, object, "connectingLineOriginationPointName", allocator);
    AddInt(line, 2, object, "connectingLineTerminationPointName", allocator);
    AddInt(line, 3, object, "originationPointLineCap", allocator);
    AddInt(line, 4, object, "terminationPointLineCap", allocator);
    AddInt(line, 6, object, "terminationPointLocation_X", allocator);
    AddInt(line, 7, object, "terminationPointLocation_Y", allocator);
    AddInt(line, 8, object, "originationPointLocation_X", allocator);
    AddInt(line, 9, object, "originationPointLocation_Y", allocator);
    AddBool(line, 14, object, "allowTerminationPointMovement", allocator);
    AddBool(line, 15, object, "allowOriginationPointMovement", allocator);
    AddBool(line, 16, object, "allowSegmentMovementOnly", allocator);
}

// The textContents member is the one FormatDataAnnotation later takes as the page's text.
void PublishTextItem(ZStaticTextElementCompartment& text, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    AddBool(text, 0, object, "showBorder", allocator);
    AddRect(text, 2, object, "textBounds", document);
    AddText(text, 6, object, "textContents", allocator);
}

// Exactly one object is appended, even if no record is present, and FirstFormattedAnnotation
// relies on that. The array argument must already be an array.
void PublishDataAnnotation(OSTRADataAnnotationCompartment& annotation, rapidjson::Value& array,
                           rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    AddRect(annotation, 711, object, "textItemBounds", document);
    AddColor(annotation, 712, object, "activeColor", document);
    AddColor(annotation, 713, object, "inactiveColor", document);

    ZAnchorPointCompartment anchor(nullptr);
    // The compartment starts without content and is filled by Child. If the annotation has no such
    // child, the member is left out instead of being written as an empty object; the line and text
    // below work the same way.
    if (OTKRecords::Child(annotation, 714, anchor)) {
        rapidjson::Value value(rapidjson::kObjectType);
        PublishAnchorPoint(anchor, value, document);
        object.AddMember("anchorPointObject", value, allocator);
    }
    ZConnectingLineCompartment line(nullptr);
    if (OTKRecords::Child(annotation, 715, line)) {
        rapidjson::Value value(rapidjson::kObjectType);
        PublishConnectingLine(line, value, document);
        object.AddMember("connectingLineObject", value, allocator);
    }
    ZStaticTextElementCompartment text(nullptr);
    if (OTKRecords::Child(annotation, 1, text)) {
        rapidjson::Value value(rapidjson::kObjectType);
        PublishTextItem(text, value, document);
        object.AddMember("textElement", value, allocator);
    }

    AddBool(annotation, 801, object, "annotatingSelectedRegion", allocator);
    AddDouble(annotation, 802, object, "unitTopLeft_x", allocator);
    AddDouble(annotation, 803, object, "unitTopLeft_y", allocator);
    AddDouble(annotation, 804, object, "unitBottomRight_x", allocator);
    AddDouble(annotation, 805, object, "unitBottomRight_y", allocator);
    AddDouble(annotation, 806, object, "unitLocation_x", allocator);
    AddDouble(annotation, 807, object, "unitLocation_y", allocator);
    AddBool(annotation, 808, object, "allowAutoUpdateTextContents", allocator);
    AddBool(annotation, 809, object, "appendDataSetNameToContents", allocator);
    AddBool(annotation, 810, object, "appendUnitOfMeasureToContents", allocator);
    AddBool(annotation, 811, object, "isLockedOnToData", allocator);
    // Written through AddIndex so that a stored -1 survives; FormatDataAnnotation passes this
    // value on as runIndex.
    AddIndex(annotation, 812, object, "lockedOnBundleIndex", allocator);
    AddIndex(annotation, 813, object, "lockedOnDataPointIndex", allocator);
    AddIndex(annotation, 814, object, "firstSelectedDataPointIndex", allocator);
    AddIndex(annotation, 815, object, "lastSelectedDataPointIndex", allocator);
    array.PushBack(object, allocator);
}

// Works on the JSON from PublishDataAnnotation, not on the records. Anything out held before is
// discarded by SetObject.
void FormatDataAnnotation(const rapidjson::Value& annotation, rapidjson::Value& out, const Frame& frame,
                          rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    out.SetObject();
    // A value the form needs and the annotation lacks leaves its member out.
    if (const rapidjson::Value* element = JSONHelper::FindPresent(annotation, "textElement")) {
        const rapidjson::Value* contents = JSONHelper::FindPresent(*element, "textContents");
        // The annotation is const, so its string is copied into out rather than moved. A value of
        // another type is ignored.
        if (contents != nullptr && contents->IsString())
            out.AddMember("text", rapidjson::Value(*contents, allocator), allocator);
    }

    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    // The range needs all four numbers. The location is nested in this check: without a complete
    // range it is dropped too, while a missing location still leaves the range.
    if (GetNumber(annotation, "unitTopLeft_x", left) && GetNumber(annotation, "unitTopLeft_y", top) &&
        GetNumber(annotation, "unitBottomRight_x", right) && GetNumber(annotation, "unitBottomRight_y", bottom)) {
        double x = 0.0, y = 0.0;
        if (GetNumber(annotation, "unitLocation_x", x) && GetNumber(annotation, "unitLocation_y", y)) {
            out.AddMember("unitLocationX", x, allocator);
            out.AddMember("unitLocationY", y, allocator);
        }
        rapidjson::Value range(rapidjson::kObjectType);
        range.AddMember("start", XY(left, top, allocator), allocator);
        range.AddMember("end", XY(right, bottom, allocator), allocator);
        out.AddMember("anchorDataPointRange", range, allocator);
    }

    if (const rapidjson::Value* bounds = JSONHelper::FindPresent(annotation, "textItemBounds")) {
        std::int64_t l = 0, t = 0, r = 0, b = 0;
        // Besides both corners, a frame with nonzero width and height is required, since the
        // center is divided by them below.
        if (Point(*bounds, "topLeftPoint", l, t) && Point(*bounds, "bottomRightPoint", r, b) && frame.width != 0.0 &&
            frame.height != 0.0) {
            // Each half truncated toward zero, as the integers of the frame.
            const std::int64_t cx = l + (r - l) / 2;
            // The same halving as for cx: edges 10 and 15 give 10 + 5 / 2 = 12, and swapped edges
            // give 15 - 2 = 13.
            const std::int64_t cy = t + (b - t) / 2;
            // Despite the name, the point is a fraction of the frame, not a percentage: a center
            // at 12 in a frame starting at 2 with width 20 gives (12 - 2) / 20 = 0.5. A box
            // outside the frame gives values below 0 or above 1, which are not clamped.
            out.AddMember("textBoxCenterPercentagePoint",
                          XY((static_cast<double>(cx) - frame.x) / frame.width,
                             (static_cast<double>(cy) - frame.y) / frame.height, allocator),
                          allocator);
        }
    }

    // Copied whatever its value, so an index of -1 reaches the page as -1.
    if (const rapidjson::Value* run = JSONHelper::FindPresent(annotation, "lockedOnBundleIndex"))
        out.AddMember("runIndex", rapidjson::Value(*run, allocator), allocator);
}

// Returns false and leaves out untouched when the holder has no annotation at the tag, so the
// caller can omit the member.
bool FirstFormattedAnnotation(const ZCompartment& holder, short tag, const Frame& frame, rapidjson::Value& out,
                              rapidjson::Document& document)
{
    // Only the first annotation of a tool reaches the page.
    OSTRADataAnnotationCompartment annotation(nullptr);
    if (!OTKRecords::Child(holder, tag, annotation, 1))
        return false;
    // A temporary array, needed only because PublishDataAnnotation appends to one; its single
    // object is then formatted into out.
    rapidjson::Value published(rapidjson::kArrayType);
    PublishDataAnnotation(annotation, published, document);
    FormatDataAnnotation(published[0], out, frame, document);
    return true;
}

// Appends one object per call. The overlay image is handed to the page twin to be placed, and only
// the path it returns is written, not the stored one.
void PublishImageAnnotations(OTKPageTwin& twin, OSTRAImageAnnotationsCompartment& annotations,
                             rapidjson::Value& array, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    const std::string image = OTKRecords::Image(annotations, 1);
    if (!image.empty()) {
        // A file that could not be placed is not named.
        const std::string placed = twin.PlaceOverlayImage(image);
        if (!placed.empty())
            object.AddMember("overlayImagePath", OTKRecords::Text(placed, allocator), allocator);
    }
    AddInt(annotations, 0, object, "imageGUID", allocator);
    AddDouble(annotations, 2, object, "measurementConvFactor", allocator);
    // Tag 3 holds the count for the entries at tag 4, and tag 5 that for tag 6. Both lists are
    // built here and added further down, which fixes their place at the end of the object.
    rapidjson::Value measurements = ImageAnnotationList(annotations, 3, 4, document);
    rapidjson::Value texts = ImageAnnotationList(annotations, 5, 6, document);
    AddText(annotations, 7, object, "measurementUnitName", allocator);
    AddUnsigned(annotations, 8, object, "measurementDisplayPrecision", allocator);
    // The lists are added even when empty, unlike the optional members above, so readers find an
    // array in both places.
    object.AddMember("measurementAnnotationList", measurements, allocator);
    object.AddMember("textAnnotationList", texts, allocator);
    array.PushBack(object, allocator);
}

// Makes object a fresh JSON object, so any value can be passed in and its former content is lost.
// All three members are written every time.
void PublishDataValue(const ZDataValueImport& value, rapidjson::Value& object, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    object.SetObject();
    // A value without text gives an empty string here, so stringValue is present for purely
    // numeric values too.
    const QString text = value.mText != nullptr ? value.mText->mString : QString();
    object.AddMember("stringValue", OTKRecords::Text(text, allocator), allocator);
    object.AddMember("numericValue", value.mValue, allocator);
    object.AddMember("attribute", static_cast<double>(value.mAttributes), allocator);
}

// The start and end members are arrays of data values, each left out if its vector is missing. The
// object itself is appended in any case, so the array grows by one per call.
void PublishSelection(ZDataSelectionCompartment& selection, rapidjson::Value& array, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    AddIndex(selection, 3, object, "firstIndex", allocator);
    AddIndex(selection, 4, object, "lastIndex", allocator);
    ZDataVectorCompartment start(nullptr);
    if (OTKRecords::Child(selection, 5, start))
        object.AddMember("start", DataVector(start, document), allocator);
    ZDataVectorCompartment end(nullptr);
    if (OTKRecords::Child(selection, 6, end))
        object.AddMember("end", DataVector(end, document), allocator);
    array.PushBack(object, allocator);
}

void PublishCurveFit(OSTRACurveFitCompartment& fit, rapidjson::Value& object, rapidjson::Document& document)
{
    // Without a compartment there is nothing to read, and the caller's object stays as it was.
    if (fit.GetCompartment() == nullptr)
        return;
    auto& allocator = document.GetAllocator();
    AddInt(fit, 1, object, "fitMode", allocator);
    AddInt(fit, 2, object, "fitType", allocator);
    AddBool(fit, 3, object, "applyXOffset", allocator);
    AddBool(fit, 4, object, "displayStandardDeviations", allocator);
    AddInt(fit, 5, object, "fitTermCount", allocator);
    AddInt(fit, 10, object, "fitVariableCount", allocator);
    AddBool(fit, 12, object, "userEnteredGuess", allocator);
    AddBool(fit, 13, object, "displayVariable", allocator);
    AddInt(fit, 14, object, "curveFitAngleMode", allocator);
    // Goes through AddIndex, unlike the counts and modes above, because the record is unsigned but
    // can hold a negative index.
    AddIndex(fit, 0, object, "indexOfDataToBeFit", allocator);
}

} // namespace OTKAnnotations
