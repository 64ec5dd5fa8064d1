/*
 * Walks a workbook page by page and item by item and fills two parallel arrays. For each placed
 * item ExtractWorkbookPages reads the class name, frame and lock flag into a Placed, starts a
 * contents entry and passes both to AddDisplay, which finds the display kind by trying child
 * records in a fixed order and returns the type name. The builders append to the "items" of the
 * page document, while the contents entry can gain fields on the way, such as an image's file
 * path. The values built here take their memory from the document's allocator, so the document
 * must outlive them.
 */
#include "Pages/OTKPageExtraction.h"

#include "Pages/OTKDisplayItems.h"
#include "Pages/OTKPageTwin.h"
#include "Pages/OTKRecords.h"
#include "RecordFile/ZRect.h"

#include <cstdint>
#include <string>

namespace OTKPageExtraction {

namespace {

using OTKRecords::Allocator;

const char* const kLargeVideo = "OstraLargeVideoDisplayClassFactory";
const char* const kSmallVideo = "OstraSmallVideoDisplayClassFactory";

// With both edges counted in, left 10 and right 19 give a width of 10, and a rect whose edges
// coincide is 1 wide, not 0.
void AddGeometry(const ZRect& rect, rapidjson::Value& object, Allocator& allocator)
{
    object.AddMember("x", rect.mLeft, allocator);
    object.AddMember("y", rect.mTop, allocator);
    // Inclusive edges; a wide record would overflow 32 bits.
    object.AddMember("width", static_cast<std::int64_t>(rect.mRight) - rect.mLeft + 1, allocator);
    object.AddMember("height", static_cast<std::int64_t>(rect.mBottom) - rect.mTop + 1, allocator);
}

// The match is exact: an image one unit short of the page on one side does not count as covering
// it.
bool SameRect(const ZRect& a, const ZRect& b)
{
    return a.mLeft == b.mLeft && a.mTop == b.mTop && a.mRight == b.mRight && a.mBottom == b.mBottom;
}

// The image display's item: the image placed, and the page item unless the
// image is the locked background of the whole page.
void AddImage(OTKPageTwin& twin, OSTRAImageDisplayCompartment& image, bool firstPage, bool locked,
              bool coversPage, rapidjson::Value& entry, rapidjson::Value& pageDocument, Allocator& allocator)
{
    const std::string file = OTKRecords::Image(image, 0);
    // Placing comes before the background test below, because a background image needs its file in
    // place too.
    const std::string placed = file.empty() ? std::string() : twin.PlacePageImage(file, firstPage);
    if (!placed.empty())
        entry.AddMember("filePath", OTKRecords::Text(placed, allocator), allocator);
    // A locked image over the whole page is recorded by its contents entry alone, which already
    // has the path; an unlocked or smaller one also becomes a page item.
    if (locked && coversPage)
        return;
    rapidjson::Value item(rapidjson::kObjectType);
    if (!placed.empty())
        item.AddMember("filePath", OTKRecords::Text(placed, allocator), allocator);
    item.AddMember("lockStatus", locked, allocator);
    item.AddMember("displayType", "IMAGEVIDEO", allocator);
    pageDocument["items"].PushBack(item, allocator);
}

// The records of a placed item that the walk reads.
struct Placed
{
    QString className;
    ZRect rect;
    bool locked = false;
};

// Builds the display item the placed item needs; its display type.
const char* AddDisplay(OTKPageTwin& twin, OSTRAWorkbookItemCompartment& placed, const Placed& records,
                       const ZRect& pageRect, bool firstPage, rapidjson::Value& entry,
                       rapidjson::Value& pageDocument, rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    const QString& className = records.className;
    const ZRect& rect = records.rect;
    const bool locked = records.locked;
    OSTRADisplayCompartment display(nullptr);
    // The result is not tested: a holder without a compartment reads as absent in every later
    // Child call, so such an item falls through to the class-name test or to "NA".
    OTKRecords::Child(placed, 3, display);
    KERNELDataBundleCompartment bundle(nullptr);
    // Displays of measured data need this bundle and are passed over without it; image, text and
    // video displays are built either way.
    const bool hasBundle = OTKRecords::Child(placed, 2, bundle);

    OSTRAImageDisplayCompartment image(nullptr);
    // The first child record that reads decides the kind, so the order of these tests matters when
    // a display holds more than one.
    if (OTKRecords::Child(display, 5, image)) {
        AddImage(twin, image, firstPage, locked, SameRect(rect, pageRect), entry, pageDocument, allocator);
        return "IMAGE";
    }
    OSTRADigitsCompartment digits(nullptr);
    if (hasBundle && OTKRecords::Child(display, 2, digits)) {
        OTKDisplayItems::AddDigits(twin, digits, bundle, document, pageDocument);
        return "DIGITS";
    }
    OSTRALineGraphCompartment graph(nullptr);
    if (hasBundle && OTKRecords::Child(display, 1, graph)) {
        OTKDisplayItems::AddGraph(twin, graph, bundle, document, pageDocument, entry);
        return "GRAPH";
    }
    OSTRAMeterCompartment meter(nullptr);
    if (hasBundle && OTKRecords::Child(display, 3, meter)) {
        OTKDisplayItems::AddMeter(twin, meter, bundle, document, pageDocument);
        return "METER";
    }
    OSTRATableCompartment table(nullptr);
    if (hasBundle && OTKRecords::Child(display, 0, table)) {
        OTKDisplayItems::AddTable(twin, table, bundle, document, pageDocument);
        return "TABLE";
    }
    OSTRATextDisplayCompartment text(nullptr);
    if (OTKRecords::Child(display, 4, text)) {
        OTKDisplayItems::AddText(text, document, pageDocument);
        return "TEXT";
    }
    OSTRAVideoDisplayCompartment video(nullptr);
    if (OTKRecords::Child(display, 6, video)) {
        OTKDisplayItems::AddVideo(twin, video, document, pageDocument, entry);
        return "CAMERA";
    }
    // Reached when no video record was read: a video item known by its class name alone still gets
    // a blank video item.
    if (className == QLatin1String(kLargeVideo) || className == QLatin1String(kSmallVideo)) {
        OTKDisplayItems::AddBlankVideo(document, pageDocument);
        return "CAMERA";
    }
    OSTRABarGraphCompartment bar(nullptr);
    if (hasBundle && OTKRecords::Child(display, 8, bar)) {
        // The current form has no bar-graph item: the entry alone keeps its place.
        if (twin.Zipped())
            OTKDisplayItems::AddBar(twin, bar, bundle, document, pageDocument);
        return "BARGRAPH";
    }
    OSTRALineGraphMultiYCompartment multiY(nullptr);
    // Reported under the same type name as the single-axis graph, so the contents entry does not
    // tell the two apart.
    if (hasBundle && OTKRecords::Child(display, 7, multiY)) {
        OTKDisplayItems::AddMultiYGraph(twin, multiY, bundle, document, pageDocument, entry);
        return "GRAPH";
    }
    // The caller compares against this text to withhold a property index. Each return value is a
    // string literal, which lets the caller refer to it without a copy.
    return "NA";
}

} // namespace

void ExtractWorkbookPages(OTKPageTwin& twin, OSTRAWorkspaceCompartment& workspace, rapidjson::Value& object,
                          rapidjson::Document& document)
{
    auto& allocator = document.GetAllocator();
    rapidjson::Value pages(rapidjson::kArrayType);
    rapidjson::Value jsonPages(rapidjson::kArrayType);

    OSTRAWorkbookCompartment workbook(nullptr);
    if (OTKRecords::Child(workspace, 1, workbook)) {
        // A missing count record reads as 0 and gives no pages, and a count above the stored pages
        // is cut to them.
        const int pageCount = OTKRecords::Bounded(workbook, 1, OTKRecords::UShort(workbook, 0).value_or(0));
        for (int p = 1; p <= pageCount; ++p) {
            OSTRAWorkbookPageCompartment page(nullptr);
            // A page that does not read still yields an entry and a page document, with an empty
            // name and no items, so both arrays keep the same length and order.
            OTKRecords::Child(workbook, 1, page, p);
            const QString name = OTKRecords::Text(page, 0).value_or(QString());
            const int itemCount = OTKRecords::Bounded(page, 2, OTKRecords::UShort(page, 1).value_or(0));
            const ZRect pageRect = OTKRecords::Rect(page, 4).value_or(ZRect());

            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("pageName", OTKRecords::Text(name, allocator), allocator);
            AddGeometry(pageRect, entry, allocator);
            // Occurrences count from 1 but file names from 0: the first page is "page_0.json".
            const std::string jsonFile = "page_" + std::to_string(p - 1) + ".json";
            entry.AddMember("jsonFile", OTKRecords::Text(jsonFile, allocator), allocator);

            rapidjson::Value pageDocument(rapidjson::kObjectType);
            pageDocument.AddMember("pageName", OTKRecords::Text(name, allocator), allocator);
            // The array must exist before the item loop, since AddImage looks "items" up by name
            // and pushes into it.
            pageDocument.AddMember("items", rapidjson::Value(rapidjson::kArrayType), allocator);

            rapidjson::Value entries(rapidjson::kArrayType);
            // Restarts at 0 on each page and counts entries with a known type, not page items: a
            // locked background image uses up a number although it adds no item. Types DIGITS, NA,
            // TEXT get 0, none, 1.
            int propertyIndex = 0;
            for (int i = 1; i <= itemCount; ++i) {
                OSTRAWorkbookItemCompartment placed(nullptr);
                OTKRecords::Child(page, 2, placed, i);
                Placed records;
                records.className = OTKRecords::Text(placed, 0).value_or(QString());
                records.rect = OTKRecords::Rect(placed, 1).value_or(ZRect());
                records.locked = OTKRecords::Bool(placed, 4).value_or(false);
                rapidjson::Value itemEntry(rapidjson::kObjectType);
                itemEntry.AddMember("displayGuid", OTKRecords::Text(records.className, allocator), allocator);
                // The frame has to be on the entry before AddDisplay runs, because the graph and
                // video builders receive the entry with it.
                AddGeometry(records.rect, itemEntry, allocator);
                itemEntry.AddMember("lockStatus", records.locked, allocator);
                const char* type =
                    AddDisplay(twin, placed, records, pageRect, p == 1, itemEntry, pageDocument, document);
                if (std::string(type) != "NA")
                    itemEntry.AddMember("propertyIndex", propertyIndex++, allocator);
                itemEntry.AddMember("displayType", rapidjson::StringRef(type), allocator);
                entries.PushBack(itemEntry, allocator);
            }
            // RapidJSON moves values on insertion and leaves the source null, so each value is
            // inserted after it is complete.
            entry.AddMember("items", entries, allocator);
            pages.PushBack(entry, allocator);
            jsonPages.PushBack(pageDocument, allocator);
        }
    }
    // Done before the arrays are moved into the object, as the local names would be null
    // afterwards.
    OTKRecords::NullNonFiniteNumbers(pages);
    OTKRecords::NullNonFiniteNumbers(jsonPages);
    // A value of another type is replaced by an empty object. AddMember does not look for an
    // existing name, so a second call on the same object would give duplicate members.
    if (!object.IsObject())
        object.SetObject();
    object.AddMember("workbookPages", pages, allocator);
    object.AddMember("workbookJsonPages", jsonPages, allocator);
}

} // namespace OTKPageExtraction
