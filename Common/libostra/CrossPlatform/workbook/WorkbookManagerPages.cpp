/*
 * Keeps the workbook's pages, table of contents and version file as JSON in the config folder,
 * with the pages' HTML beside it. "toc.json" sets the page order, and ForEachPage follows it to
 * search the pages for display types. Adding, deleting or locking pages rebuilds the table and
 * writes it after the page files. Those display searches also feed the flags in
 * "versionInfo.json", which a shared session checks. File names taken from a workbook pass
 * IsPlainFileName before they are joined to a folder.
 */
#include "workbook/WorkbookManager.h"

#include "support/FileManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

// Written into each saved version file and compared with a file's own version in
// CompareFileVersions. It must not fall below the "2.0" that openUnzippedWorkbook tests for, or
// newly saved workbooks would be converted on opening.
const char* const kFileVersionString = "2.2";

namespace {

// The displays a shared session cannot show, in the order the version file's
// flags are taken from them.
const char* const kVersionDisplayTypes[8] = {"SIGGEN", "SCOPE", "FFT", "BREEZEL",
                                             "SCOPE3", "FFT3", "ROVERLYVECTORDISPLAY", "LOBREX"};

using JSONHelper::FindMember;

using JSONText::Text;

// Sets a boolean member in place, or adds it at the end.
void SetBool(rapidjson::Document& document, const char* name, bool value)
{
    // SetBool replaces a value of another type too, so the member ends up boolean in either case.
    if (rapidjson::Value* member = FindMember(document, name))
        member->SetBool(value);
    else
        document.AddMember(rapidjson::Value(name, document.GetAllocator()), rapidjson::Value(value),
                           document.GetAllocator());
}

// The page's lock state for position i among the first "numLockedPages".
void AddLockState(rapidjson::Value& entry, int position, int locked, rapidjson::Document::AllocatorType& allocator)
{
    // The last locked page gets 1 and those before it 3; later pages get no member. With 3 locked
    // pages, positions 0 and 1 get 3, position 2 gets 1, and position 3 gets none.
    if (position < locked)
        entry.AddMember("pageLockState", position == locked - 1 ? 1 : 3, allocator);
}

} // namespace

// Accepts a name that stays inside the folder it is appended to. A slash or ".." could lead out of
// it, and a zero byte would cut the name short in file calls that take C strings.
bool WorkbookManager::IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// On false the document holds nothing to rely on: the file is missing or is not valid JSON.
bool WorkbookManager::ReadJSONFile(const std::string& path, rapidjson::Document& document)
{
    FileManager* files = FileManager::getInstance();
    if (!files->exists(path))
        return false;
    return JSONText::Parse(document, files->readTextFile(path));
}

bool WorkbookManager::WriteJSONFile(const std::string& path, const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    // The length is passed explicitly, so the text is not cut at a zero byte.
    return FileManager::getInstance()->write(path, std::string(buffer.GetString(), buffer.GetSize()));
}

// Calls the function for the pages in table order until it returns false. Entries without a plain
// file name, unreadable pages and pages without an "items" array are skipped, so the function may
// use page["items"] as an array unchecked. The result is false only when there is no table or it
// is empty, not when the function stops early. Changes to page are not written back here.
bool WorkbookManager::ForEachPage(
        const std::function<bool(const std::string& jsonFile, rapidjson::Document& page)>& function)
{
    rapidjson::Document toc;
    if (!ReadTableOfContents(toc))
        return false;
    const rapidjson::Value* entries = FindMember(toc, "tableOfContents");
    if (!entries || !entries->IsArray() || entries->Empty())
        return false;
    for (const rapidjson::Value& entry : entries->GetArray()) {
        std::string jsonFile;
        if (!JSONHelper::GetString(entry, "jsonFile", jsonFile) || !IsPlainFileName(jsonFile))
            continue;
        rapidjson::Document page;
        if (!ReadPageJSON(jsonFile, page))
            continue;
        const rapidjson::Value* items = FindMember(page, "items");
        if (!items || !items->IsArray())
            continue;
        if (!function(jsonFile, page))
            break;
    }
    return true;
}

bool WorkbookManager::buildPage(const rapidjson::Value& params)
{
    // The request's members; of another type, they read as none.
    const ParamReader read(params);
    // Stays 0 when the request has no usable "pageIndex", which makes the file "page_0.html".
    int index = 0;
    ParamReader::Int(read.Optional("pageIndex", ParamType::Int), index);
    const std::string html = read.OptionalString("html");
    FileManager* files = FileManager::getInstance();
    const std::string folder = mSessionTempPath + "/torvu/workbook/EPUB/html";
    if (!files->exists(folder))
        files->createDirectory(folder);
    files->write(folder + "/page_" + std::to_string(index) + ".html", html);
    return true;
}

bool WorkbookManager::buildPageJson(const rapidjson::Value&)
{
    return true;
}

// Writes the two files of a new page and enters it in the table at position. The table is read
// before the files are written, and written after them, so a failed page write leaves the stored
// table unchanged.
bool WorkbookManager::addWorkbookPage(int position, const std::string& fileName, const std::string& json,
                                      const std::string& html, bool ownsDashboard, bool needsConversion,
                                      const std::string& appVersion)
{
    // The page's file name becomes part of two file names, which stay in their folders.
    if (!IsPlainFileName("page" + fileName + ".json"))
        return false;
    FileManager* files = FileManager::getInstance();
    if (!files->exists(HtmlFolder()))
        files->createDirectory(HtmlFolder());
    if (!files->exists(ConfigFolder()))
        files->createDirectory(ConfigFolder());

    const std::string tocPath = ConfigFolder() + "toc.json";
    rapidjson::Document toc;
    if (files->exists(tocPath)) {
        // A table that exists but cannot be read stops the call; starting a new one would lose the
        // entries of the pages already there.
        if (!JSONText::Parse(toc, files->readTextFile(tocPath)) || !toc.IsObject())
            return false;
        SetBool(toc, "ownsDashboard", ownsDashboard);
    } else {
        // First page of a new workbook: the table starts empty, and refreshTableOfContents below
        // adds the entry.
        toc.SetObject();
        toc.AddMember("nextPageId", 0, toc.GetAllocator());
        toc.AddMember("ownsDashboard", ownsDashboard, toc.GetAllocator());
        toc.AddMember("tableOfContents", rapidjson::Value(rapidjson::kArrayType), toc.GetAllocator());
    }

    if (!files->write(ConfigFolder() + "page" + fileName + ".json", json))
        return false;
    if (!files->write(HtmlFolder() + "page" + fileName + ".html", html))
        return false;

    refreshTableOfContents(toc, position, fileName, json);
    WriteJSONFile(tocPath, toc);

    if (position == 0 && !needsConversion)
        updateVersionInfoJSON(appVersion);
    return true;
}

// Rebuilds the table in memory, adding a page at position if it lies between 0 and the current
// count; the caller writes the file. Any other position, such as -1, adds none and just renews the
// entries. Existing entries are rebuilt from the members named here, so a new kind of entry member
// has to be added here as well or it is lost.
void WorkbookManager::refreshTableOfContents(rapidjson::Document& document, int position,
                                             const std::string& fileName, const std::string& pageJson)
{
    if (!document.IsObject())
        document.SetObject();
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    // -1 stands for a table without a unit format, so the new page gets none either. Existing
    // pages keep their own.
    const int unitFormat = JSONHelper::ReadInt(document, "selectedUnitFormat", -1);
    const int locked = JSONHelper::ReadInt(document, "numLockedPages", 0);

    rapidjson::Value fresh(rapidjson::kArrayType);
    const rapidjson::Value* old = FindMember(document, "tableOfContents");
    const int count = old && old->IsArray() ? static_cast<int>(old->Size()) : 0;

    // Runs one past the last entry so that a page can be appended. With entries A and B, position
    // 1 gives A, then the new page and B in the same pass; position 2 gives A and B, and the new
    // page when i is 2.
    for (int i = 0; i <= count; ++i) {
        if (i == count && position != count)
            break;
        if (i == position) {
            rapidjson::Document page;
            std::string pageName;
            // A page text that cannot be parsed gives an entry with an empty name.
            if (JSONText::Parse(page, pageJson))
                JSONHelper::GetString(page, "pageName", pageName);
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("pageName", Text(pageName, allocator), allocator);
            entry.AddMember("htmlFile", Text("page" + fileName + ".html", allocator), allocator);
            entry.AddMember("jsonFile", Text("page" + fileName + ".json", allocator), allocator);
            AddLockState(entry, position, locked, allocator);
            if (unitFormat >= 0)
                entry.AddMember("selectedUnitFormat", unitFormat, allocator);
            fresh.PushBack(entry, allocator);
            // An appended page has no old entry at this index, so the loop must end before
            // previous is read.
            if (position == count)
                break;
        }
        const rapidjson::Value& previous = (*old)[static_cast<rapidjson::SizeType>(i)];
        rapidjson::Value entry(rapidjson::kObjectType);
        std::string text;
        for (const char* name : {"pageName", "htmlFile", "jsonFile"}) {
            text.clear();
            JSONHelper::GetString(previous, name, text);
            // StringRef does not copy the name, which is fine for string literals. The text is
            // copied, because it is cleared for the next member.
            entry.AddMember(rapidjson::StringRef(name), Text(text, allocator), allocator);
        }
        AddLockState(entry, i, locked, allocator);
        const rapidjson::Value* format = FindMember(previous, "selectedUnitFormat");
        if (format && format->IsInt())
            entry.AddMember("selectedUnitFormat", format->GetInt(), allocator);
        fresh.PushBack(entry, allocator);
    }

    // The old table goes only now: old points into it, and the loop above reads from it.
    document.RemoveMember("tableOfContents");
    document.AddMember("tableOfContents", fresh, allocator);
}

// Removes a page's files, its image and then its table entry. Without a readable table there is
// nothing to delete, which counts as success; a position outside the table gives false.
bool WorkbookManager::deleteWorkbookPage(int position)
{
    rapidjson::Document toc;
    if (!ReadTableOfContents(toc) || !toc.IsObject())
        return true;
    const rapidjson::Value* entries = FindMember(toc, "tableOfContents");
    if (!entries || !entries->IsArray() || position < 0 || position >= static_cast<int>(entries->Size()))
        return false;
    const rapidjson::Value& entry = (*entries)[static_cast<rapidjson::SizeType>(position)];
    std::string jsonFile;
    std::string htmlFile;
    // Names from the workbook stay inside their folders.
    if (!JSONHelper::GetString(entry, "jsonFile", jsonFile) || !IsPlainFileName(jsonFile)
        || !JSONHelper::GetString(entry, "htmlFile", htmlFile) || !IsPlainFileName(htmlFile))
        return false;

    FileManager* files = FileManager::getInstance();
    // Both names have been checked by now, so a bad entry is refused before a file is touched.
    if (!files->remove(ConfigFolder() + jsonFile))
        return false;
    const std::string htmlPath = HtmlFolder() + htmlFile;
    // The image's name is found only in the page's HTML, so it must be read before that file is
    // removed. An empty name fails the check below, and no image is deleted.
    const std::string image = files->parsePageHtmlForImageName(htmlPath);
    if (IsPlainFileName(image))
        files->remove(mWorkbookPath + "/EPUB/images/" + image);
    if (!files->remove(htmlPath))
        return false;

    rapidjson::Value rest(rapidjson::kArrayType);
    for (rapidjson::SizeType i = 0; i < entries->Size(); ++i) {
        if (static_cast<int>(i) == position)
            continue;
        // Copied rather than moved, because entries is still being read. After the table is
        // removed below, entries and entry no longer point at valid data.
        rest.PushBack(rapidjson::Value((*entries)[i], toc.GetAllocator()), toc.GetAllocator());
    }
    toc.RemoveMember("tableOfContents");
    toc.AddMember("tableOfContents", rest, toc.GetAllocator());
    WriteJSONFile(ConfigFolder() + "toc.json", toc);
    return true;
}

bool WorkbookManager::notifyHotSpotsAddedToPage(int, int hotSpots, bool ownsDashboard)
{
    FileManager* files = FileManager::getInstance();
    if (!files->exists(HtmlFolder()))
        files->createDirectory(HtmlFolder());
    if (!files->exists(ConfigFolder()))
        files->createDirectory(ConfigFolder());
    rapidjson::Document toc;
    if (!ReadTableOfContents(toc) || !toc.IsObject())
        return false;
    SetBool(toc, "ownsDashboard", ownsDashboard);
    // The page count is one more than the hot spots: 2 hot spots lock 3 pages, whose states become
    // 3, 3 and 1.
    const int count = hotSpots + 1;
    const rapidjson::Value* locked = FindMember(toc, "numLockedPages");
    if (locked && locked->IsInt() && locked->GetInt() == count)
        return true;
    toc.RemoveMember("numLockedPages");
    toc.AddMember("numLockedPages", count, toc.GetAllocator());
    // Position -1 adds no page; the call only gives the entries lock states for the new count, so
    // that count must already be in the table.
    refreshTableOfContents(toc, -1, std::string(), std::string());
    WriteJSONFile(ConfigFolder() + "toc.json", toc);
    return true;
}

bool WorkbookManager::getVersionInfoJson(rapidjson::Document& document)
{
    return ReadJSONFile(mWorkbookPath + "/EPUB/config" + "/versionInfo.json", document);
}

// Brings the version file up to date and writes it only if something changed. A missing or
// unreadable file is started again as an empty object. The flags come from the pages on disk, so
// page changes must be written before this is called.
bool WorkbookManager::updateVersionInfoJSON(const std::string& appVersion)
{
    rapidjson::Document document;
    if (!getVersionInfoJson(document) || !document.IsObject())
        document.SetObject();
    bool changed = false;

    std::string saved;
    if (!FindMember(document, "appVersionSave")) {
        WriteStringValueToJSON("appVersionSave", appVersion, document, document, true);
        changed = true;
    } else if (!JSONHelper::GetString(document, "appVersionSave", saved) || saved != appVersion) {
        WriteStringValueToJSON("appVersionSave", appVersion, document, document, false);
        changed = true;
    }

    // Versions are kept in order, each closed by a semicolon: "5.1;" becomes "5.1;5.2;" on the
    // first save with 5.2, and a second save with 5.2 leaves it alone.
    const std::string entry = appVersion + ";";
    std::string history;
    if (!FindMember(document, "appVersionHistory")) {
        WriteStringValueToJSON("appVersionHistory", entry, document, document, true);
        changed = true;
    } else {
        JSONHelper::GetString(document, "appVersionHistory", history);
        if (history.find(entry) == std::string::npos) {
            WriteStringValueToJSON("appVersionHistory", history + entry, document, document, false);
            changed = true;
        }
    }

    // One flag per display family a shared session cannot show, so that
    // ValidateExperimentForSharedSession can refuse a workbook file from its
    // version file alone, without unpacking the pages. found[k] is
    // kVersionDisplayTypes[k]: the signal generator and both scopes (0, 1, 4)
    // share one flag, both FFT forms (2, 5) another; the fan, the cart's vector
    // display and the ballistic cart have one each.
    bool found[8] = {false, false, false, false, false, false, false, false};
    DoSpecifiedDisplaysExist(8, kVersionDisplayTypes, found);
    // The |= makes each call run even when changed is already true; with a short-circuiting || the
    // later flags would not be updated.
    changed |= updateVersionInfoJSONField(document, "owns2.3Display", found[0] || found[1] || found[4]);
    changed |= updateVersionInfoJSONField(document, "ownsFFTDisplay", found[5] || found[2]);
    changed |= updateVersionInfoJSONField(document, "ownsFanDisplay", found[3]);
    changed |= updateVersionInfoJSONField(document, "ownsRVDDisplay", found[6]);
    changed |= updateVersionInfoJSONField(document, "ownsQLRADisplay", found[7]);

    std::string version;
    // False only when the file could not be written: a save must not go on
    // without it, or the saved workbook would open as an older one.
    if (!FindMember(document, "fileVersion")) {
        WriteStringValueToJSON("fileVersion", kFileVersionString, document, document, true);
        return writeVersionInfoJSON(document);
    }
    // A workbook that has just been converted, or was saved with another format version, is marked
    // with the current one.
    if (!JSONHelper::GetString(document, "fileVersion", version) || version != kFileVersionString) {
        WriteStringValueToJSON("fileVersion", kFileVersionString, document, document, false);
        changed = true;
    }
    return !changed || writeVersionInfoJSON(document);
}

bool WorkbookManager::writeVersionInfoJSON(rapidjson::Document& document)
{
    FileManager* files = FileManager::getInstance();
    const std::string folder = mWorkbookPath + "/EPUB/config";
    if (!files->exists(folder))
        files->createDirectory(folder);
    return WriteJSONFile(folder + "/versionInfo.json", document);
}

// Returns whether the field is there, not what it holds. If it is missing or null, value is left
// as it was; a value that is not boolean reads as false.
bool WorkbookManager::readVersionInfoJSONField(rapidjson::Document& document, const char* name, bool& value)
{
    const rapidjson::Value* member = FindMember(document, name);
    if (!member || member->IsNull())
        return false;
    value = member->IsBool() && member->GetBool();
    return true;
}

// Returns true if the document was changed, which updateVersionInfoJSON collects to decide on
// writing. A member that is not boolean is replaced and counts as a change.
bool WorkbookManager::updateVersionInfoJSONField(rapidjson::Document& document, const char* name, bool value)
{
    if (!document.IsObject())
        document.SetObject();
    if (rapidjson::Value* member = FindMember(document, name)) {
        if (member->IsBool() && member->GetBool() == value)
            return false;
        member->SetBool(value);
        return true;
    }
    document.AddMember(rapidjson::Value(name, document.GetAllocator()), rapidjson::Value(value),
                       document.GetAllocator());
    return true;
}

// Sets found[k] when an item of type types[k] occurs on a page, and returns whether there was a
// match. Both arrays need count elements, and found must come in as false, because entries already
// true are not counted.
bool WorkbookManager::DoSpecifiedDisplaysExist(int count, const char* const* types, bool* found)
{
    int seen = 0;
    bool complete = false;
    ForEachPage([&](const std::string&, rapidjson::Document& page) {
        for (const rapidjson::Value& item : page["items"].GetArray()) {
            std::string type;
            if (!JSONHelper::GetString(item, "displayType", type))
                continue;
            for (int k = 0; k < count; ++k) {
                if (!found[k] && type == types[k]) {
                    found[k] = true;
                    // With each type found there is nothing left to look for; returning false ends
                    // ForEachPage as well.
                    if (++seen == count) {
                        complete = true;
                        return false;
                    }
                }
            }
        }
        return true;
    });
    return complete || seen > 0;
}

// Looks for the eight types of kVersionDisplayTypes, more than its name lists, and stops at the
// first match. These are the types behind the version file's flags, so the open workbook and a
// workbook file are judged by the same displays.
bool WorkbookManager::DoesSignalGeneratorScopeFFTorBreezelDisplayExist()
{
    bool exists = false;
    ForEachPage([&](const std::string&, rapidjson::Document& page) {
        for (const rapidjson::Value& item : page["items"].GetArray()) {
            std::string type;
            if (!JSONHelper::GetString(item, "displayType", type))
                continue;
            for (const char* kind : kVersionDisplayTypes) {
                if (type == kind) {
                    exists = true;
                    return false;
                }
            }
        }
        return true;
    });
    return exists;
}

// Returns 1 if a is newer, -1 if it is older, and 0 only for identical text. Parts are compared as
// numbers, so "2.2" against "2.10" gives -1, where comparing text would say otherwise.
int WorkbookManager::CompareVersionStrings(const std::string& a, const std::string& b)
{
    if (a == b)
        return 0;
    const QList<QByteArray> first = QByteArray::fromStdString(a).split('.');
    const QList<QByteArray> second = QByteArray::fromStdString(b).split('.');
    const int common = qMin(first.size(), second.size());
    for (int i = 0; i < common; ++i) {
        // A part that is no number counts as 0.
        const long long x = first[i].toLongLong();
        const long long y = second[i].toLongLong();
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    // When the shared parts agree, the version with more parts counts as newer: "2.0" against "2"
    // gives 1.
    return first.size() > second.size() ? 1 : -1;
}

// Compares this program's file format with the file's, without opening the workbook: 1 means the
// file is older, 0 the same, -1 newer. A file at "2.1" gives 1 and one at "2.3" gives -1. An empty
// path or an unreadable version file also gives 1, with fileVersion left empty, so such a file is
// treated as an older one.
int WorkbookManager::CompareFileVersions(const std::string& filePath, std::string& currentVersion,
                                         std::string& fileVersion)
{
    currentVersion = kFileVersionString;
    fileVersion.clear();
    if (filePath.empty())
        return 1;
    FileManager* files = FileManager::getInstance();
    const std::string folder = mSessionTempPath + "/torvu/versionTest/";
    if (!files->unzipSpecificFileAtPath(mSessionId, filePath, "EPUB/config/versionInfo.json", folder))
        return 1;
    rapidjson::Document document;
    if (!ReadJSONFile(folder + "/EPUB/config" + "/versionInfo.json", document))
        return 1;
    if (!JSONHelper::GetString(document, "fileVersion", fileVersion))
        return 1;
    return CompareVersionStrings(kFileVersionString, fileVersion);
}

bool WorkbookManager::ReadTableOfContents(rapidjson::Document& document)
{
    const std::string text = FileManager::getInstance()->readTextFile(ConfigFolder() + "toc.json");
    return JSONText::Parse(document, text);
}

// Checks the name itself, so callers may pass one straight from the table of contents.
bool WorkbookManager::ReadPageJSON(const std::string& name, rapidjson::Document& document)
{
    if (!IsPlainFileName(name))
        return false;
    const std::string text = FileManager::getInstance()->readTextFile(ConfigFolder() + name);
    return JSONText::Parse(document, text);
}

// Counterpart of ReadPageJSON, with the same check; false means a refused name or a failed write.
bool WorkbookManager::WritePageJSON(const std::string& name, rapidjson::Document& document)
{
    if (!IsPlainFileName(name))
        return false;
    return WriteJSONFile(ConfigFolder() + name, document);
}
