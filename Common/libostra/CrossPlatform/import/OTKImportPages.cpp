// The workbook pages of an oldest-format file in the zipped format's page
// form: the shared page walk with the measurement indexes of the published
// experiment, its lookup lines on standard output, and the images moved into
// the working folder.
#include "import/OTKImport.h"

#include "import/OTKPublishing.h"

#include "Pages/OTKAnnotations.h"
#include "Pages/OTKDisplayItems.h"
#include "Pages/OTKPageExtraction.h"
#include "Pages/OTKPageTwin.h"
#include "Pages/OTKRecords.h"
#include "support/FileManager.h"

#include <cstdio>
#include <iterator>

// Gives the shared page, display and annotation code its access to one import: measurement lookups
// go to mMeasurementTable and images go through PlaceFile. It keeps no state of its own beyond the
// reference, so the methods below can each build one on the stack for a single call. It must not
// outlive the import.
class OTKImport::PageTwin : public OTKPageTwin
{
public:
    explicit PageTwin(OTKImport& owner) : mImport(owner) {}

    Form PageForm() const override { return Form::Zipped; }

    // Goes through the table entries stored under the scope and returns the index of the first one
    // whose name matches, or unmatched when there is none. Each entry passed on the way is
    // printed. With (A, 0), (B, 1) and (C, 2) under scope 3, looking for B prints "[3, 0]" and
    // returns 1.
    int LookUpMeasurement(int scope, const std::string& name, int unmatched, const char* kind) override
    {
        const auto range = mImport.mMeasurementTable.equal_range(scope);
        // A null kind leaves out only the heading; the lines for the entries passed over are
        // printed all the same.
        if (kind != nullptr) {
            std::printf("Number of elements with key in %s: %d\n", kind,
                        static_cast<int>(std::distance(range.first, range.second)));
            std::printf("\n");
            std::printf("Range of \"b\" elements:\n");
        }
        int index = unmatched;
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.first == name) {
                index = it->second.second;
                break;
            }
            std::printf("  [%d, %d]\n", scope, it->second.second);
        }
        std::fflush(stdout);
        // The time and index measurements whatever the table holds.
        if (scope == 7)
            return 0;
        // These fixed answers come after the walk, so its lines are printed for scopes 7 and 8
        // too, and they override both a match and the unmatched value.
        if (scope == 8)
            return 1;
        return index;
    }

    void AddMeasurementFields(rapidjson::Value& entry, int index, rapidjson::Document& document) override
    {
        entry.AddMember("measurementIndex", index, document.GetAllocator());
    }

    // Moves the image into EPUB/images and returns its path in URL form, or an empty string when
    // it could not be placed. For the first page a copy also goes to EPUB/covers; the returned
    // path is still the one in images.
    std::string PlacePageImage(const std::string& imageFile, bool firstPage) override
    {
        FileManager* files = FileManager::getInstance();
        const std::string name = files->getLastPathComponent(imageFile);
        const std::string target = mImport.PlaceFile(imageFile, mImport.mWorkingFolderPath + "/EPUB/images", name);
        if (target.empty())
            return std::string();
        if (firstPage) {
            const std::string covers = mImport.mWorkingFolderPath + "/EPUB/covers";
            if (!files->exists(covers))
                files->createDirectory(covers);
            // Copies from the target because the source file has been moved away by now. The cover
            // takes the target's final name, which may differ from the one asked for.
            files->copy(target, covers + "/" + files->getLastPathComponent(target));
        }
        return files->getUrlPathFormat(target);
    }

    // Works as PlacePageImage does, with a folder of its own and no cover copy.
    std::string PlaceOverlayImage(const std::string& imageFile) override
    {
        FileManager* files = FileManager::getInstance();
        const std::string target = mImport.PlaceFile(imageFile, mImport.mWorkingFolderPath + "/EPUB/overlayImages",
                                                     files->getLastPathComponent(imageFile));
        return target.empty() ? std::string() : files->getUrlPathFormat(target);
    }

private:
    OTKImport& mImport;
};

// Moves a file into a folder, creating the folder when needed, and returns the full new path. The
// answer is empty when no free name was found or the move failed, so callers must test it before
// they publish a path. The source is moved, not copied: it can be placed only once.
std::string OTKImport::PlaceFile(const std::string& file, const std::string& folder, const std::string& name)
{
    FileManager* files = FileManager::getInstance();
    if (!files->exists(folder))
        files->createDirectory(folder);
    // The check for existing files is handed to FreeFileName, so the name is chosen against what
    // lies in the folder at that moment. Two images with the same name can thus both be kept.
    const std::string free =
        OTKRecords::FreeFileName(folder, name, [files](const std::string& path) { return files->exists(path); });
    if (free.empty())
        return std::string();
    const std::string target = folder + "/" + free;
    return files->move(file, target) ? target : std::string();
}

bool OTKImport::WriteJsonFile(const std::string& path, const rapidjson::Value& value)
{
    const bool written = OTKPublishing::WriteCopy(path, OTKRecords::PrettyText(value));
    // Only the first failure is kept. If an entry's file and later journal.json both fail, "open"
    // names the entry's file in its message.
    if (!written && mPublishFailedPath.empty())
        mPublishFailedPath = path;
    return written;
}

// The same document is passed as both last arguments, so the pages land directly in the result
// that "open" hands back. "open" can therefore drop them all with one SetObject.
void OTKImport::extractWorkbookPages(OSTRAWorkspaceCompartment& workspace, rapidjson::Document& document)
{
    PageTwin twin(*this);
    OTKPageExtraction::ExtractWorkbookPages(twin, workspace, document, document);
}

// This method and the similar ones below hand one display record to the shared code together with
// a twin for this import. page must belong to document, because new members take their memory from
// that document's allocator and must not outlive it.
void OTKImport::addDigitsProperty(OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
                                  rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddDigits(twin, digits, bundle, document, page);
}

void OTKImport::addMeterProperty(OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
                                 rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddMeter(twin, meter, bundle, document, page);
}

void OTKImport::addTableProperty(OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
                                 rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddTable(twin, table, bundle, document, page);
}

// No twin is passed, so a text display can neither look up a measurement nor move an image.
void OTKImport::addTextProperty(OSTRATextDisplayCompartment& text, rapidjson::Document& document,
                                rapidjson::Value& page)
{
    OTKDisplayItems::AddText(text, document, page);
}

// entry is only read; what the video display adds goes to page.
void OTKImport::addVideoDisplayProperty(OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
                                        rapidjson::Value& page, const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddVideo(twin, video, document, page, entry);
}

// Takes no record at all: the blank form is built from the document and page alone.
void OTKImport::addBlankVideoDisplayProperty(rapidjson::Document& document, rapidjson::Value& page)
{
    OTKDisplayItems::AddBlankVideo(document, page);
}

void OTKImport::addBarProperty(OSTRABarGraphCompartment& bar, KERNELDataBundleCompartment& bundle,
                               rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddBar(twin, bar, bundle, document, page);
}

// Unlike the bar graph, this also needs the page's entry, which it receives as read-only input
// next to the data bundle.
void OTKImport::addGraphProperty(OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
                                 rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddGraph(twin, graph, bundle, document, page, entry);
}

void OTKImport::addMultiYGraphProperty(OSTRALineGraphMultiYCompartment& graph, KERNELDataBundleCompartment& bundle,
                                       rapidjson::Document& document, rapidjson::Value& page,
                                       const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddMultiYGraph(twin, graph, bundle, document, page, entry);
}

// The annotation methods from here on need no twin, except the one for image annotations. They
// write only into the array or object given, with memory from document.
void OTKImport::publishDataAnnotationCompartment(OSTRADataAnnotationCompartment& annotation, rapidjson::Value& array,
                                                 rapidjson::Document& document)
{
    OTKAnnotations::PublishDataAnnotation(annotation, array, document);
}

void OTKImport::publishAnchorPointCompartment(ZAnchorPointCompartment& anchor, rapidjson::Value& object,
                                              rapidjson::Document& document)
{
    OTKAnnotations::PublishAnchorPoint(anchor, object, document);
}

void OTKImport::publishConnectingLineCompartment(ZConnectingLineCompartment& line, rapidjson::Value& object,
                                                 rapidjson::Document& document)
{
    OTKAnnotations::PublishConnectingLine(line, object, document);
}

void OTKImport::publishTextItemCompartment(ZStaticTextElementCompartment& text, rapidjson::Value& object,
                                           rapidjson::Document& document)
{
    OTKAnnotations::PublishTextItem(text, object, document);
}

void OTKImport::publishZRect(const ZRect& rect, rapidjson::Value& object, rapidjson::Document& document)
{
    OTKAnnotations::PublishRect(rect, object, document);
}

void OTKImport::publishZColor(const ZColor& color, rapidjson::Value& object, rapidjson::Document& document)
{
    OTKAnnotations::PublishColor(color, object, document);
}

// The four parent values are packed in the order x, y, width, height. All are doubles, so a
// swapped pair would still compile and only show as misplaced annotations.
void OTKImport::formatDataAnnotation(const rapidjson::Value& annotation, rapidjson::Value& out, double parentX,
                                     double parentY, double parentWidth, double parentHeight,
                                     rapidjson::Document& document)
{
    OTKAnnotations::FormatDataAnnotation(annotation, out, {parentX, parentY, parentWidth, parentHeight}, document);
}

// The twin is needed here because image annotations may bring image files, which it moves into
// EPUB/overlayImages through PlaceOverlayImage.
void OTKImport::publishImageAnnotationsCompartment(OSTRAImageAnnotationsCompartment& annotations,
                                                   rapidjson::Value& array, rapidjson::Document& document)
{
    PageTwin twin(*this);
    OTKAnnotations::PublishImageAnnotations(twin, annotations, array, document);
}

// Results are appended to an array the caller owns, whereas the value and curve fit methods below
// fill a single object.
void OTKImport::publishZDataSelectionCompartment(ZDataSelectionCompartment& selection, rapidjson::Value& array,
                                                 rapidjson::Document& document)
{
    OTKAnnotations::PublishSelection(selection, array, document);
}

void OTKImport::publishZDataValue(const ZDataValueImport& value, rapidjson::Value& object,
                                  rapidjson::Document& document)
{
    OTKAnnotations::PublishDataValue(value, object, document);
}

void OTKImport::publishCurveFitCompartment(OSTRACurveFitCompartment& fit, rapidjson::Value& object,
                                           rapidjson::Document& document)
{
    OTKAnnotations::PublishCurveFit(fit, object, document);
}
