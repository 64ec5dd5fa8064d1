/*
 * Turns the records of one display (digits, meter, table, text, video, bar or line graph) into a
 * JSON item and appends it to the page's "items" array. Measurements come from the property
 * bundle: its children are read one by one from 1, looked up through the page twin, and written as
 * item, column or axis members. The twin's Zipped() state decides which members are written, such
 * as units and tool annotations. A multi-Y graph is built by running the line graph conversion
 * into a temporary page and merging the results. Values move into their parents, so a value must
 * be complete before it is added.
 */
#include "Pages/OTKDisplayItems.h"

#include "JSON/JSONHelper.h"
#include "Pages/OTKAnnotations.h"
#include "Pages/OTKPageTwin.h"
#include "Pages/OTKRecords.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace OTKDisplayItems {

namespace {

using OTKRecords::Allocator;
using Frame = OTKAnnotations::Frame;

// Stands in for the count when a bundle has no count record. It is only an upper limit for the
// walks, which also stop at the number of properties stored: with no count and 3 stored
// properties, 3 are visited.
constexpr int kAbsentPropertyCount = 255;

// The item is moved, not copied: after the call the caller's value is null, so logging or changing
// it has to come before.
void Append(rapidjson::Value& page, rapidjson::Value& item, Allocator& allocator)
{
    // A page that is not yet an object, such as a fresh null value, becomes an empty one here,
    // because FindMember and AddMember require an object.
    if (!page.IsObject())
        page.SetObject();
    auto it = page.FindMember("items");
    if (it == page.MemberEnd()) {
        page.AddMember("items", rapidjson::Value(rapidjson::kArrayType), allocator);
        // Adding a member can reallocate the member storage and invalidate the old iterator, so
        // the new member is searched for again.
        it = page.FindMember("items");
    }
    if (!it->value.IsArray())
        it->value.SetArray();
    it->value.PushBack(item, allocator);
}

// An integer of the item's frame; 0 when it has none.
std::int64_t EntryInt(const rapidjson::Value& entry, const char* name)
{
    // A member that is missing or holds a fraction, such as 12.5, reads as 0, the same as a real
    // 0. AddVideo relies on this when it tests width and height before dividing.
    const rapidjson::Value* member = JSONHelper::FindMember(entry, name);
    return member != nullptr && member->IsInt64() ? member->GetInt64() : 0;
}

// The name is stored by reference through StringRef, here and in the two helpers below, so it must
// outlive the document; pass string literals only.
void AddBool(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    // The test is for the record's presence, not its value, so a stored false is still written.
    // The same holds for a stored 0 in AddInt and AddDouble.
    if (const auto value = OTKRecords::Bool(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

void AddInt(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    if (const auto value = OTKRecords::Int(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

void AddDouble(const ZCompartment& c, short tag, rapidjson::Value& object, const char* name, Allocator& allocator)
{
    if (const auto value = OTKRecords::Double(c, tag))
        object.AddMember(rapidjson::StringRef(name), *value, allocator);
}

// An unsigned record as the signed 32-bit value it holds, or the default.
int SignedOr(const ZCompartment& c, short tag, int otherwise)
{
    // Records of this kind can carry negative numbers in unsigned form: 4294967295 comes back as
    // -1, while 3 stays 3. The default is used only when the record is absent.
    const auto value = OTKRecords::UInt(c, tag);
    return value ? static_cast<std::int32_t>(*value) : otherwise;
}

// The properties a walk over the bundle visits: as many as it counts, of
// those it holds.
int WalkedPropertyCount(KERNELDataBundleCompartment& bundle)
{
    // Both limits matter: a count of 2 with 5 stored properties gives 2, and a count of 5 with 2
    // stored gives 2 as well, so ReadProperty is not asked for children past the stored ones.
    return std::min(PropertyCount(bundle), StoredPropertyCount(bundle));
}

// The standard-measurement and unit members of a digits or meter item's
// first property.
void AddDigitsMeasurement(OTKPageTwin& twin, const DataProperty& p, bool dataModel, rapidjson::Value& item,
                          Allocator& allocator)
{
    // Unlike the meter's version, a data model variable gets -2 only in place of an id record that
    // exists; with no record the member is left out altogether.
    if (p.standardMeasurementId)
        item.AddMember("standardMeasurementId", dataModel ? -2 : *p.standardMeasurementId, allocator);
    if (twin.Zipped() && p.unitId)
        item.AddMember("unitId", dataModel ? -2 : *p.unitId, allocator);
}

void AddMeterMeasurement(OTKPageTwin& twin, const DataProperty& p, bool dataModel, rapidjson::Value& item,
                         Allocator& allocator)
{
    // For a data model variable the -2 markers are written whether or not the property has id
    // records, and any stored ids are ignored. The unit still depends on the zipped state.
    if (dataModel) {
        item.AddMember("standardMeasurementId", -2, allocator);
        if (twin.Zipped())
            item.AddMember("unitId", -2, allocator);
        return;
    }
    if (p.standardMeasurementId)
        item.AddMember("standardMeasurementId", *p.standardMeasurementId, allocator);
    if (twin.Zipped() && p.unitId)
        item.AddMember("unitId", *p.unitId, allocator);
}

// Digits and meters: every property is looked up, the first one's members written.
void AddFirstPropertyMembers(OTKPageTwin& twin, KERNELDataBundleCompartment& bundle, bool meter,
                             rapidjson::Value& item, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    const int count = WalkedPropertyCount(bundle);
    for (int n = 1; n <= count; ++n) {
        const DataProperty p = ReadProperty(bundle, n);
        const bool dataModel = p.IsDataModelVariable();
        if (meter && !p.name)
            twin.Log("---- ERROR READING VARIABLE NAME");
        if (p.scope) {
            if (meter)
                twin.Log("---- Meter page scope is: %i\n", *p.scope);
            // The lookup runs for later properties too, although their index is not used, so it
            // must stay outside the n == 1 test to keep the same sequence of calls on the twin. A
            // property without a name is looked up with an empty string.
            const int index = twin.LookUpMeasurement(*p.scope, p.Utf8Name(), -1, meter ? "meter" : nullptr);
            if (n == 1)
                twin.AddMeasurementFields(item, index, document);
        }
        if (n != 1)
            continue;
        // The run member depends on the record being there: a stored run of 0 is written as -1,
        // but a missing run leaves "activeRunIndex" out. Tables differ, as they write it for each
        // column.
        if (p.run)
            item.AddMember("activeRunIndex", p.RunIndex(), allocator);
        if (meter)
            AddMeterMeasurement(twin, p, dataModel, item, allocator);
        else
            AddDigitsMeasurement(twin, p, dataModel, item, allocator);
    }
}

// The selection's range as the page draws it; false when the selection
// lacks a value the range needs.
bool SelectedRange(const rapidjson::Value& selection, rapidjson::Value& range, Allocator& allocator)
{
    int first = 0, last = 0;
    // Both indexes must be present even though negative ones are not written below. Without either
    // of them there is no range at all, whatever the points hold.
    if (!JSONHelper::GetInt(selection, "firstIndex", first) || !JSONHelper::GetInt(selection, "lastIndex", last))
        return false;
    const rapidjson::Value* start = JSONHelper::FindMember(selection, "start");
    const rapidjson::Value* end = JSONHelper::FindMember(selection, "end");
    if (start == nullptr || !start->IsArray() || start->Empty())
        return false;
    // Positions 0 and 1 of both arrays are read as x and y below, so two values are needed in
    // each; indexing past the end of a rapidjson array is not allowed.
    if (start->Size() < 2 || end == nullptr || !end->IsArray() || end->Size() < 2)
        return false;
    auto value = [](const rapidjson::Value& values, rapidjson::SizeType i) {
        const rapidjson::Value* number = JSONHelper::FindMember(values[i], "numericValue");
        // A point value without a number counts as 0.0 and does not reject the range.
        return number != nullptr && number->IsNumber() ? number->GetDouble() : 0.0;
    };
    range.SetObject();
    // The indexes are written as a pair or not at all: first -1 with last 4 gives a range with
    // only "start" and "end".
    if (first >= 0 && last >= 0) {
        range.AddMember("firstIndex", first, allocator);
        range.AddMember("lastIndex", last, allocator);
    }
    rapidjson::Value from(rapidjson::kObjectType);
    from.AddMember("x", value(*start, 0), allocator);
    from.AddMember("y", value(*start, 1), allocator);
    rapidjson::Value to(rapidjson::kObjectType);
    to.AddMember("x", value(*end, 0), allocator);
    to.AddMember("y", value(*end, 1), allocator);
    range.AddMember("start", from, allocator);
    range.AddMember("end", to, allocator);
    return true;
}

// The graph's tools, in the order the page reads them.
void AddGraphTools(OTKPageTwin& twin, OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
                   rapidjson::Value& item, const Frame& frame, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    const bool zipped = twin.Zipped();

    ZDataSelectionCompartment selection(nullptr);
    // The selection is kept in the data bundle, unlike the tools below, which are children of the
    // graph. Record 13 has to be present as well, or the selection in 14 is ignored.
    if (zipped && OTKRecords::Has(bundle, 13) && OTKRecords::Child(bundle, 14, selection)) {
        rapidjson::Value published(rapidjson::kArrayType);
        OTKAnnotations::PublishSelection(selection, published, document);
        rapidjson::Value range;
        // PublishSelection appends to an array, so the array starts empty and the selection is its
        // element 0. SelectedRange then reduces it to the few members the page needs.
        if (SelectedRange(published[0], range, allocator))
            item.AddMember("selectedDataPointRange", range, allocator);
    }

    OSTRAStatisticsToolCompartment statistics(nullptr);
    if (OTKRecords::Child(graph, 15, statistics)) {
        const bool showArea = OTKRecords::Bool(statistics, 13).value_or(false);
        const int selected = SignedOr(statistics, 12, 0);
        // The two settings are written in both formats, and once more inside the annotation when
        // the zipped format has one. With no statistics child, neither appears on the item.
        item.AddMember("showArea", showArea, allocator);
        item.AddMember("selectedStats", selected, allocator);
        rapidjson::Value annotation;
        if (zipped && OTKAnnotations::FirstFormattedAnnotation(statistics, 11, frame, annotation, document)) {
            annotation.AddMember("showArea", showArea, allocator);
            annotation.AddMember("selectedStats", selected, allocator);
            item.AddMember("statisticsAnnotation", annotation, allocator);
        }
    }

    OSTRACoordinatesToolCompartment coordinates(nullptr);
    rapidjson::Value coordinate;
    if (zipped && OTKRecords::Child(graph, 14, coordinates) &&
        OTKAnnotations::FirstFormattedAnnotation(coordinates, 0, frame, coordinate, document))
        item.AddMember("coordinateAnnotation", coordinate, allocator);

    OSTRAPredictionCompartment prediction(nullptr);
    if (OTKRecords::Child(graph, 13, prediction)) {
        const unsigned int points = OTKRecords::UInt(prediction, 1).value_or(0);
        // The stated number of points is only a limit, and the longer of the two stored lists sets
        // the length. With 10 stated, 4 x values and 6 y values, the series has 6 points and the
        // last two have no "x".
        const int stored = std::max(OTKRecords::Bounded(prediction, 2, points), OTKRecords::Bounded(prediction, 3, points));
        rapidjson::Value series(rapidjson::kArrayType);
        for (int i = 1; i <= stored; ++i) {
            rapidjson::Value point(rapidjson::kObjectType);
            if (const auto y = OTKRecords::Double(prediction, 3, i))
                point.AddMember("y", *y, allocator);
            if (const auto x = OTKRecords::Double(prediction, 2, i))
                point.AddMember("x", *x, allocator);
            series.PushBack(point, allocator);
        }
        // A prediction without points still gives an empty array, so the member's presence shows
        // that the graph has a prediction.
        item.AddMember("customSeriesData", series, allocator);
    }

    OSTRASlopeToolCompartment slope(nullptr);
    rapidjson::Value slopeAnnotation;
    if (zipped && OTKRecords::Child(graph, 16, slope) &&
        OTKAnnotations::FirstFormattedAnnotation(slope, 0, frame, slopeAnnotation, document)) {
        slopeAnnotation.AddMember("dataIndex", SignedOr(slope, 2, 0), allocator);
        // Appended also after the formatted "runIndex": readers take the first.
        slopeAnnotation.AddMember("runIndex", SignedOr(slope, 1, -1), allocator);
        item.AddMember("slopeAnnotation", slopeAnnotation, allocator);
    }

    OSTRACurveFitCompartment fit(nullptr);
    const bool hasFit = OTKRecords::Child(graph, 10, fit);
    OSTRACurveFitRendererCompartment renderer(nullptr);
    const bool hasRenderer = OTKRecords::Child(graph, 11, renderer);
    // This return ends the function for the format that is not zipped, so a tool that applies to
    // both formats must be added above this point.
    if (!zipped) {
        if (hasRenderer)
            twin.Log("curve fit annotation list size is %i\n", 0);
        return;
    }
    if (!hasFit || !hasRenderer)
        return;
    rapidjson::Value curve(rapidjson::kObjectType);
    // The published fit is a temporary object: only its "fitType" is carried over, onto the
    // annotation that comes from the renderer. The rest is dropped when the function returns.
    OTKAnnotations::PublishCurveFit(fit, curve, document);
    int fitType = 0;
    rapidjson::Value annotation;
    // A curve fit without its type has nothing to draw.
    if (!JSONHelper::GetInt(curve, "fitType", fitType) ||
        !OTKAnnotations::FirstFormattedAnnotation(renderer, 0, frame, annotation, document))
        return;
    annotation.AddMember("fitType", fitType, allocator);
    // The run of the annotation's own data, else the graph's active run.
    if (JSONHelper::FindMember(annotation, "runIndex") == nullptr)
        annotation.AddMember("runIndex", SignedOr(graph, 5, -1), allocator);
    item.AddMember("curveFit", annotation, allocator);
}

} // namespace

// A property without a name is never a data model variable. Callers answer true by writing -2
// instead of the stored measurement and unit ids.
bool DataProperty::IsDataModelVariable() const
{
    return name && name->startsWith(QLatin1String("DMVAR"));
}

// Stored runs count from 1 and the page's from 0: a stored 3 gives 2. A missing, zero or negative
// run gives -1, meaning no run.
int DataProperty::RunIndex() const
{
    return run && *run > 0 ? *run - 1 : -1;
}

std::string DataProperty::Utf8Name() const
{
    return name ? OTKRecords::Utf8(*name) : std::string();
}

int PropertyCount(KERNELDataBundleCompartment& bundle)
{
    const auto count = OTKRecords::UShort(bundle, 11);
    return count ? *count : kAbsentPropertyCount;
}

// The limit of 65791 lies above 65535, the largest count a 16-bit record can state, so it is the
// stored children or the stated count that ends a walk, not this limit.
int StoredPropertyCount(KERNELDataBundleCompartment& bundle)
{
    return OTKRecords::Bounded(bundle, 12, kAbsentPropertyCount + 0x10000LL);
}

// Children are numbered from 1. When child n cannot be read, the result has all its fields empty,
// and callers treat it like a property without records: a table still gets a column for it, filled
// with defaults.
DataProperty ReadProperty(KERNELDataBundleCompartment& bundle, int n)
{
    DataProperty p;
    ZDataPropertiesCompartment property(nullptr);
    if (!OTKRecords::Child(bundle, 12, property, n))
        return p;
    p.scope = OTKRecords::Int(property, 1);
    p.name = OTKRecords::Text(property, 2);
    p.run = OTKRecords::Int(property, 3);
    p.standardMeasurementId = OTKRecords::Int(property, 4);
    p.unitId = OTKRecords::Int(property, 5);
    return p;
}

void AddDigits(OTKPageTwin& twin, OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
               rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    // Measurement members come from the first property only, so a bundle without properties gives
    // an item with just its type and whichever of the two statistics records exist.
    item.AddMember("displayType", "DIGITS", allocator);
    AddBool(digits, 0, item, "showStatistics", allocator);
    AddInt(digits, 1, item, "selectedStats", allocator);
    AddFirstPropertyMembers(twin, bundle, false, item, document);
    Append(page, item, allocator);
}

void AddMeter(OTKPageTwin& twin, OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "METER", allocator);
    // Range, style and statistics members are left out when their records are missing; no defaults
    // are put in their place, in contrast to tables and graphs.
    AddDouble(meter, 5, item, "displayRangeMax", allocator);
    AddDouble(meter, 4, item, "displayRangeMin", allocator);
    if (const auto style = OTKRecords::Int(meter, 2)) {
        item.AddMember("meterStyle", *style, allocator);
        twin.Log("meter Style is %i\n", *style);
    }
    AddInt(meter, 1, item, "selectedStats", allocator);
    AddBool(meter, 0, item, "showStatistics", allocator);
    AddBool(meter, 3, item, "specifyRange", allocator);
    AddFirstPropertyMembers(twin, bundle, true, item, document);
    Append(page, item, allocator);
}

void AddTable(OTKPageTwin& twin, OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    const bool zipped = twin.Zipped();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "TABLE", allocator);
    item.AddMember("selectedStats", OTKRecords::Int(table, 1).value_or(0), allocator);
    item.AddMember("showStatistics", OTKRecords::Bool(table, 0).value_or(false), allocator);

    // The raw count is kept apart from the walked one because the log reports what the bundle
    // states: 255 when the count record is missing, even if only 2 columns follow.
    const int count = PropertyCount(bundle);
    twin.Log("Table channel count is %i\n", count);
    const int walked = std::min(count, StoredPropertyCount(bundle));
    rapidjson::Value columns(rapidjson::kArrayType);
    for (int n = 1; n <= walked; ++n) {
        const DataProperty p = ReadProperty(bundle, n);
        const bool dataModel = p.IsDataModelVariable();
        rapidjson::Value column(rapidjson::kObjectType);
        if (zipped) {
            if (p.name)
                column.AddMember("measurementId", OTKRecords::NumberWithoutHash(p.Utf8Name()), allocator);
            // The lookup is given 0 here, where the other calls in this code pass -1. Its result
            // is written as it is; the -1 further down is only for a property without a scope.
            if (p.scope)
                column.AddMember("measurementIndex", twin.LookUpMeasurement(*p.scope, p.Utf8Name(), 0, "table"),
                                 allocator);
            if (p.standardMeasurementId && !dataModel)
                column.AddMember("standardMeasurementId", *p.standardMeasurementId, allocator);
            if (p.unitId && !dataModel)
                column.AddMember("unitId", *p.unitId, allocator);
            column.AddMember("activeRunIndex", p.RunIndex(), allocator);
            // AddMember does not replace an existing member but adds a second one of the same
            // name, so each default is preceded by a search. For the standard measurement, a
            // stored 7 is written as 7, a missing one as -1, and a data model variable gets -2
            // whatever is stored.
            if (JSONHelper::FindMember(column, "measurementIndex") == nullptr)
                column.AddMember("measurementIndex", -1, allocator);
            if (JSONHelper::FindMember(column, "standardMeasurementId") == nullptr)
                column.AddMember("standardMeasurementId", dataModel ? -2 : -1, allocator);
            if (JSONHelper::FindMember(column, "unitId") == nullptr)
                column.AddMember("unitId", dataModel ? -2 : -1, allocator);
        } else {
            int index = -1;
            if (p.scope) {
                // A scope takes precedence over the name. Without one, the name itself is read as
                // a decimal number after its first hash is removed: "#12" gives 12, while a name
                // that is not a number gives -1.
                index = twin.LookUpMeasurement(*p.scope, p.Utf8Name(), -1, nullptr);
            } else if (p.name) {
                bool ok = false;
                const int number = OTKRecords::WithoutFirstHash(*p.name).toInt(&ok, 10);
                index = ok ? number : -1;
            }
            // With a negative index the column gets no measurement fields, but it is still added
            // below, so the columns keep the order and number of the walked properties.
            if (index >= 0)
                twin.AddMeasurementFields(column, index, document);
            if (p.standardMeasurementId && !dataModel)
                column.AddMember("standardMeasurementId", *p.standardMeasurementId, allocator);
            column.AddMember("activeRunIndex", p.RunIndex(), allocator);
            if (JSONHelper::FindMember(column, "standardMeasurementId") == nullptr)
                column.AddMember("standardMeasurementId", dataModel ? -2 : -1, allocator);
        }
        columns.PushBack(column, allocator);
    }
    twin.Log("Added Column List");
    item.AddMember("columns", columns, allocator);
    Append(page, item, allocator);
}

void AddText(OSTRATextDisplayCompartment& text, rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "TEXT", allocator);
    ZStaticTextElementCompartment element(nullptr);
    // A text display without its element or contents still becomes an item, only without the
    // "text" member.
    if (OTKRecords::Child(text, 1, element)) {
        if (const auto contents = OTKRecords::Text(element, 6))
            item.AddMember("text", OTKRecords::Text(*contents, allocator), allocator);
    }
    Append(page, item, allocator);
}

void AddVideo(OTKPageTwin& twin, OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
              rapidjson::Value& page, const rapidjson::Value& entry)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "CAMERA", allocator);
    const std::int64_t width = EntryInt(entry, "width");
    const std::int64_t height = EntryInt(entry, "height");
    // The frame values are 64-bit, but %i reads an int from the variable arguments, so they are
    // narrowed for the log alone.
    twin.Log("Parent X is %i\n", static_cast<int>(EntryInt(entry, "x")));
    twin.Log("Parent Y is %i\n", static_cast<int>(EntryInt(entry, "y")));
    twin.Log("Parent Width is %i\n", static_cast<int>(width));
    twin.Log("Parent Height is %i\n", static_cast<int>(height));

    if (video.GetCompartment() != nullptr) {
        AddInt(video, 0, item, "videoCameraRef", allocator);
        AddInt(video, 1, item, "imageGUID", allocator);
        if (const auto zoom = OTKRecords::Double(video, 2)) {
            item.AddMember("zoom", *zoom, allocator);
            twin.Log("The zoom is %f\n", OTKRecords::Truncated(*zoom));
        }
        // A frame without width or height gives no fraction.
        if (const auto pan = OTKRecords::Int(video, 3)) {
            twin.Log("The PanX is %i\n", *pan);
            if (width != 0) {
                // The stored pan is in the frame's units and the page holds it as a fraction: a
                // pan of 160 in a width of 640 gives 0.25. The cast to double matters, as integer
                // division would give 0 here.
                const double fraction = *pan / static_cast<double>(width);
                item.AddMember("panX", fraction, allocator);
                twin.Log("The panXPercentage is %f\n", OTKRecords::Truncated(fraction));
            }
        }
        if (const auto pan = OTKRecords::Int(video, 4)) {
            twin.Log("The PanY is %i\n", *pan);
            if (height != 0) {
                const double fraction = *pan / static_cast<double>(height);
                item.AddMember("panY", fraction, allocator);
                twin.Log("The panYPercentage is %f\n", OTKRecords::Truncated(fraction));
            }
        }
    }

    rapidjson::Value annotations(rapidjson::kArrayType);
    if (twin.Zipped()) {
        const auto count = OTKRecords::UInt(video, 5);
        // A missing count means a limit of 0, so stored overlays are then not read. This is the
        // opposite of the property count, where a missing record means as many as are stored.
        const int last = OTKRecords::Bounded(video, 6, count ? *count : 0);
        for (int i = 1; i <= last; ++i) {
            OSTRAImageAnnotationsCompartment overlay(nullptr);
            if (OTKRecords::Child(video, 6, overlay, i))
                OTKAnnotations::PublishImageAnnotations(twin, overlay, annotations, document);
        }
    }
    // The list is added in both formats; outside the zipped one it is empty.
    item.AddMember("annotationList", annotations, allocator);
    Append(page, item, allocator);
}

// Builds a camera item without any records: no camera or image is referenced, zoom is 1 and there
// is no pan. It also writes "isCameraRunning", which AddVideo does not.
void AddBlankVideo(rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "CAMERA", allocator);
    item.AddMember("videoCameraRef", 0, allocator);
    item.AddMember("imageGUID", -1, allocator);
    item.AddMember("zoom", 1, allocator);
    item.AddMember("panX", 0, allocator);
    item.AddMember("panY", 0, allocator);
    item.AddMember("annotationList", rapidjson::Value(rapidjson::kArrayType), allocator);
    item.AddMember("isCameraRunning", false, allocator);
    Append(page, item, allocator);
}

void AddBar(OTKPageTwin& twin, OSTRABarGraphCompartment& bar, KERNELDataBundleCompartment& bundle,
            rapidjson::Document& document, rapidjson::Value& page)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "BARGRAPH", allocator);
    item.AddMember("showStatistics", OTKRecords::Bool(bar, 0).value_or(false), allocator);
    item.AddMember("selectedStats", SignedOr(bar, 13, 0), allocator);
    item.AddMember("showBarValuesActive", OTKRecords::Bool(bar, 14).value_or(false), allocator);
    item.AddMember("statisticsToolActive", OTKRecords::Bool(bar, 12).value_or(false), allocator);
    item.AddMember("activeRunIndex", SignedOr(bar, 5, -1), allocator);
    if (const auto preferred = OTKRecords::UInt(bar, 17))
        item.AddMember("preferredNumberOfActiveDataSets", static_cast<std::int32_t>(*preferred), allocator);

    rapidjson::Value x(rapidjson::kObjectType);
    AddDouble(bar, 1, x, "displayRangeMin", allocator);
    AddDouble(bar, 2, x, "displayRangeMax", allocator);
    rapidjson::Value y(rapidjson::kObjectType);
    AddDouble(bar, 3, y, "displayRangeMin", allocator);
    AddDouble(bar, 4, y, "displayRangeMax", allocator);
    rapidjson::Value xRuns(rapidjson::kArrayType);
    rapidjson::Value yRuns(rapidjson::kArrayType);

    const int count = WalkedPropertyCount(bundle);
    for (int n = 1; n <= count; ++n) {
        const DataProperty p = ReadProperty(bundle, n);
        // The first property fills the x axis and the second the y axis. Later ones have no axis
        // of their own and can only add runs to y.
        rapidjson::Value& axis = n == 1 ? x : y;
        bool dataModel = false;
        if (p.scope) {
            // A variable counts as data model only when it has a scope. A DMVAR name without one
            // keeps its stored ids, unlike in digits, meters and tables.
            dataModel = p.IsDataModelVariable();
            const int index = twin.LookUpMeasurement(*p.scope, p.Utf8Name(), -1, nullptr);
            if (n <= 2)
                twin.AddMeasurementFields(axis, index, document);
        }
        // After the first property, the even ones supply the y runs and the odd ones are skipped.
        // Four properties with runs 1, 1, 2, 2 give x runs [0] and y runs [0, 1]. Unset runs are
        // left out, so no -1 enters the lists.
        if (p.run && *p.run > 0) {
            if (n == 1)
                xRuns.PushBack(*p.run - 1, allocator);
            else if (n % 2 == 0)
                yRuns.PushBack(*p.run - 1, allocator);
        }
        if (n > 2)
            continue;
        if (dataModel) {
            axis.AddMember("standardMeasurementId", -2, allocator);
            axis.AddMember("unitId", -2, allocator);
        } else {
            if (p.standardMeasurementId)
                axis.AddMember("standardMeasurementId", *p.standardMeasurementId, allocator);
            // A stored unit of -1 is written as -3. Bar graphs write units whatever the twin's
            // Zipped() state, while line graphs do so only for zipped.
            if (p.unitId)
                axis.AddMember("unitId", *p.unitId == -1 ? -3 : *p.unitId, allocator);
        }
    }
    // The run lists are moved into the axes, so this has to wait until the loop has collected runs
    // from all properties; the axes are in turn moved into their lists only after that.
    x.AddMember("visibleRunList", xRuns, allocator);
    y.AddMember("visibleRunList", yRuns, allocator);
    rapidjson::Value xList(rapidjson::kArrayType);
    xList.PushBack(x, allocator);
    rapidjson::Value yList(rapidjson::kArrayType);
    yList.PushBack(y, allocator);
    item.AddMember("xAxisList", xList, allocator);
    item.AddMember("yAxisList", yList, allocator);

    rapidjson::Value annotations(rapidjson::kArrayType);
    for (int i = 1;; ++i) {
        OSTRADataAnnotationCompartment annotation(nullptr);
        // No count is consulted: reading stops at the first number without a child. The
        // annotations go in as published, whereas AddGraph also formats its own against the frame.
        if (!OTKRecords::Child(bar, 15, annotation, i))
            break;
        OTKAnnotations::PublishDataAnnotation(annotation, annotations, document);
    }
    item.AddMember("annotationList", annotations, allocator);
    Append(page, item, allocator);
}

void AddGraph(OTKPageTwin& twin, OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
              rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry)
{
    auto& allocator = document.GetAllocator();
    const bool zipped = twin.Zipped();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "GRAPH", allocator);
    const std::int64_t frameValues[] = {EntryInt(entry, "x"), EntryInt(entry, "y"), EntryInt(entry, "width"),
                                        EntryInt(entry, "height")};
    item.AddMember("parentX", frameValues[0], allocator);
    item.AddMember("parentY", frameValues[1], allocator);
    item.AddMember("parentWidth", frameValues[2], allocator);
    item.AddMember("parentHeight", frameValues[3], allocator);
    // The tools and text annotations need the frame as doubles for their text-box centres, while
    // the item keeps the whole numbers.
    const Frame frame{static_cast<double>(frameValues[0]), static_cast<double>(frameValues[1]),
                      static_cast<double>(frameValues[2]), static_cast<double>(frameValues[3])};
    item.AddMember("showStatistics", OTKRecords::Bool(graph, 0).value_or(false), allocator);

    AddGraphTools(twin, graph, bundle, item, frame, document);

    const int count = PropertyCount(bundle);
    twin.Log("++ Channel Count is %i\n", count);
    const int walked = std::min(count, StoredPropertyCount(bundle));
    rapidjson::Value xList(rapidjson::kArrayType);
    rapidjson::Value yList(rapidjson::kArrayType);

    // The graph's text annotations, published once, for every y axis.
    rapidjson::Value texts(rapidjson::kArrayType);
    // Text annotations are attached to y axes, and without a walked property there is no axis to
    // carry them, so the reading is skipped.
    if (zipped && walked > 0) {
        for (int i = 1;; ++i) {
            OSTRADataAnnotationCompartment annotation(nullptr);
            if (!OTKRecords::Child(graph, 12, annotation, i))
                break;
            // A fresh array for each annotation keeps the newly published one at position 0, where
            // the formatting step reads it.
            rapidjson::Value published(rapidjson::kArrayType);
            OTKAnnotations::PublishDataAnnotation(annotation, published, document);
            rapidjson::Value formatted;
            OTKAnnotations::FormatDataAnnotation(published[0], formatted, frame, document);
            texts.PushBack(formatted, allocator);
        }
    }

    // Measurement key to position in the y axis list.
    std::map<int, rapidjson::SizeType> positions;
    for (int p = 1; p <= walked; ++p) {
        twin.Log("---- CHANNEL ITERATOR is: %i\n", p);
        rapidjson::Value x(rapidjson::kObjectType);
        rapidjson::Value y(rapidjson::kObjectType);
        rapidjson::Value xRuns(rapidjson::kArrayType);
        rapidjson::Value yRuns(rapidjson::kArrayType);
        // The range records belong to the graph, not to a property, so each y axis of this graph
        // starts with the same range. AddMultiYGraph depends on this to give each axis the range
        // of its own stacked graph.
        AddDouble(graph, 1, x, "displayRangeMin", allocator);
        AddDouble(graph, 2, x, "displayRangeMax", allocator);
        AddDouble(graph, 3, y, "displayRangeMin", allocator);
        AddDouble(graph, 4, y, "displayRangeMax", allocator);
        // These members are written with the first property, so a graph whose bundle has none
        // lacks them. AddMultiYGraph allows for that when it reads "activeRunIndex".
        if (p == 1) {
            item.AddMember("activeRunIndex", SignedOr(graph, 5, -1), allocator);
            AddInt(graph, 6, item, "backgroundMode", allocator);
            item.AddMember("activeYAxisIndex", 0, allocator);
        }

        const DataProperty property = ReadProperty(bundle, p);
        // Only the first property describes x. For later ones the x object is filled with the
        // range and then dropped.
        rapidjson::Value& receiving = p == 1 ? x : y;
        int key = -1;
        bool dataModel = false;
        if (property.scope) {
            twin.Log("++---- page scope is: %i\n", *property.scope);
            dataModel = property.IsDataModelVariable();
            key = twin.LookUpMeasurement(*property.scope, property.Utf8Name(), -1, nullptr);
            twin.AddMeasurementFields(receiving, key, document);
        }
        if (property.run && *property.run > 0) {
            if (p == 1)
                xRuns.PushBack(*property.run - 1, allocator);
            else if (p % 2 == 0)
                yRuns.PushBack(*property.run - 1, allocator);
        }
        if (dataModel) {
            receiving.AddMember("standardMeasurementId", -2, allocator);
            if (zipped)
                receiving.AddMember("unitId", -2, allocator);
        } else {
            if (property.standardMeasurementId) {
                receiving.AddMember("standardMeasurementId", *property.standardMeasurementId, allocator);
                if (p != 1)
                    twin.Log("++StandardMeasurementId is %i\n", *property.standardMeasurementId);
                twin.Log("++ Added Standard Measurement Id : %i \n", *property.standardMeasurementId);
            }
            if (zipped && property.unitId)
                receiving.AddMember("unitId", *property.unitId == -1 ? -3 : *property.unitId, allocator);
        }
        x.AddMember("visibleRunList", xRuns, allocator);
        y.AddMember("visibleRunList", yRuns, allocator);
        // Each axis gets a deep copy of the list. Passing texts itself would move it into the
        // first axis and leave a null for the next.
        y.AddMember("textAnnotationList", rapidjson::Value(texts, allocator), allocator);
        if (p == 2) {
            int standard = -1;
            JSONHelper::GetInt(y, "standardMeasurementId", standard);
            twin.Log("++ Current MeasurementIndex Id : %i \n", key);
            twin.Log("++ Current Standard Measurement Id : %i \n", standard);
        }

        if (p == 1) {
            xList.PushBack(x, allocator);
        } else if (p == 2) {
            // The second property always opens the y axis list, so its key maps to position 0.
            // Properties without a scope share the key -1 and therefore end up on one axis.
            positions[key] = 0;
            yList.PushBack(y, allocator);
        } else if (p % 2 == 0) {
            // A measurement seen before adds its runs to the existing axis instead of opening
            // another. Properties 2, 4 and 6 with keys 7, 7 and 9 and runs 1, 2 and 1 give two
            // axes: the first with runs [0, 1], the second with [0]. Odd properties after the
            // first reach no list.
            const auto known = positions.find(key);
            if (known != positions.end()) {
                rapidjson::Value* runs = JSONHelper::FindMember(yList[known->second], "visibleRunList");
                for (auto& run : y["visibleRunList"].GetArray())
                    runs->PushBack(run.GetInt(), allocator);
            } else {
                positions[key] = yList.Size();
                yList.PushBack(y, allocator);
            }
        }
    }
    twin.Log("++ yAxisList size is %i\n", static_cast<int>(yList.Size()));
    item.AddMember("xAxisList", xList, allocator);
    item.AddMember("yAxisList", yList, allocator);
    Append(page, item, allocator);
}

void AddMultiYGraph(OTKPageTwin& twin, OSTRALineGraphMultiYCompartment& graph, KERNELDataBundleCompartment& bundle,
                    rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value item(rapidjson::kObjectType);
    item.AddMember("displayType", "GRAPH", allocator);
    const auto active = OTKRecords::UInt(graph, 1);
    // The stored axis counts from 0 and the written one from 1, so 1 becomes 2, and a stored
    // 4294967295 is read as -1 and becomes 0. The 64-bit type keeps the addition from overflowing
    // at the largest int.
    const std::int64_t activeAxis = active ? static_cast<std::int32_t>(*active) : 0;
    item.AddMember("activeYAxisIndex", activeAxis + 1, allocator);

    rapidjson::Value stacked(rapidjson::kObjectType);
    stacked.AddMember("items", rapidjson::Value(rapidjson::kArrayType), allocator);
    const auto count = OTKRecords::UShort(graph, 0);
    const int last = OTKRecords::Bounded(graph, 2, count ? *count : 0);
    for (int i = 1; i <= last; ++i) {
        OSTRALineGraphCompartment line(nullptr);
        // The temporary object plays the part of the page, so each stacked graph lands in its
        // "items" as a full graph item. All of them share the same bundle and frame and differ in
        // their own records.
        if (OTKRecords::Child(graph, 2, line, i))
            AddGraph(twin, line, bundle, document, stacked, entry);
    }
    rapidjson::Value& items = stacked["items"];
    twin.Log("temp item array size is %i\n", static_cast<int>(items.Size()));

    int activeRun = -1;
    bool showStatistics = false;
    bool showArea = false;
    int selectedStats = 0;
    // Only the tool members named here pass from a stacked graph to the merged item. The array
    // sizes and both loops use 5, so a new name means changing all of them.
    static const char* const kKept[] = {"selectedDataPointRange", "statisticsAnnotation", "customSeriesData",
                                        "coordinateAnnotation", "slopeAnnotation"};
    rapidjson::Value kept[5];
    rapidjson::Value xList(rapidjson::kArrayType);
    rapidjson::Value yList(rapidjson::kArrayType);
    for (rapidjson::SizeType j = 0; j < items.Size(); ++j) {
        rapidjson::Value& one = items[j];
        int run = -1;
        // An active axis naming no stacked graph leaves the active run unset.
        if (static_cast<std::int64_t>(j) == activeAxis && JSONHelper::GetInt(one, "activeRunIndex", run) && run >= 0)
            activeRun = run;
        showStatistics = showStatistics || JSONHelper::ReadBool(one, "showStatistics", false);
        showArea = showArea || JSONHelper::ReadBool(one, "showArea", false);
        int selected = 0;
        // The last stacked graph with a selection of at least 1 decides; a later 0 does not clear
        // it. The two flags above are instead true when any graph sets them.
        if (JSONHelper::GetInt(one, "selectedStats", selected) && selected >= 1)
            selectedStats = selected;
        for (int k = 0; k < 5; ++k) {
            rapidjson::Value* value = JSONHelper::FindMember(one, kKept[k]);
            // Assignment moves the value out of the stacked item. When several graphs have the
            // same member, the last one replaces the earlier.
            if (value != nullptr && !value->IsNull())
                kept[k] = *value;
        }
        rapidjson::Value* xAxes = JSONHelper::FindMember(one, "xAxisList");
        if (xAxes != nullptr && xAxes->IsArray() && !xAxes->Empty())
            xList.PushBack((*xAxes)[0], allocator);
        rapidjson::Value* yAxes = JSONHelper::FindMember(one, "yAxisList");
        if (yAxes != nullptr && yAxes->IsArray()) {
            twin.Log("++ current YAxisListSize is %i\n", static_cast<int>(yAxes->Size()));
            // Each stacked graph lists the axes of the whole bundle, but only the axis at its own
            // position carries its range. With two graphs over axes A and B, the first supplies A
            // and the second B. A graph whose position lies beyond its list adds no y axis, though
            // its x axis is still taken.
            if (yAxes->Size() > j)
                yList.PushBack((*yAxes)[j], allocator);
        }
    }
    for (int k = 0; k < 5; ++k)
        if (!kept[k].IsNull())
            item.AddMember(rapidjson::StringRef(kKept[k]), kept[k], allocator);
    item.AddMember("xAxisList", xList, allocator);
    item.AddMember("yAxisList", yList, allocator);
    item.AddMember("showStatistics", showStatistics, allocator);
    item.AddMember("selectedStats", selectedStats, allocator);
    item.AddMember("showArea", showArea, allocator);
    item.AddMember("activeRunIndex", activeRun, allocator);
    // The text has to be made before Append, which leaves the item null.
    if (!twin.Zipped())
        twin.Log("++MultiY Item : %s", OTKRecords::PrettyText(item).c_str());
    Append(page, item, allocator);
}

} // namespace OTKDisplayItems
