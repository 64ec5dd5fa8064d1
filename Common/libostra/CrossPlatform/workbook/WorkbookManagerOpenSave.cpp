/*
 * Opens, saves, copies and closes the workbook held as an unpacked folder in the session's
 * temporary path. Opening unpacks the file beside the working folder, swaps the two, converts an
 * older format if needed, resets the data engine and then reads the experiment. Saving goes the
 * other way: the version file and experiment are written into the folder first, which is then
 * zipped, either directly or as a copy without the answers. Event subscriptions made while opening
 * are taken back by workbookClosed.
 */
#include "workbook/WorkbookManager.h"

#include "Events/ZDelegate.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Zelka/IZelka.h"
#include "Zelka/MeasurementEventArgs.h"
#include "support/FileManager.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"
#include "Strings/Utf8Text.h"
#include "JSON/JSONHelper.h"

using Utf8Text::FromUtf8;

namespace {

using DeletedDelegate =
        ZTwoArgDelegate<WorkbookManager, WorkbookManager, ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs&>;
using AddedDelegate =
        ZTwoArgDelegate<WorkbookManager, WorkbookManager, Zelka::IZelka&, Zelka::MeasurementAddedEventArgs&>;
using AvailableDelegate =
        ZTwoArgDelegate<WorkbookManager, WorkbookManager, Zelka::IZelka&, Zelka::MeasurementEventArgs&>;

using JSONHelper::FindMember;

// Removes the member and adds it again with the value, at the end.
void ReplaceMember(rapidjson::Value& object, const char* name, rapidjson::Value value,
                   rapidjson::Document::AllocatorType& allocator)
{
    // RapidJSON may move the last member into the gap, so pointers to members of this object must
    // not be used after this call. The name is copied into the allocator, so the caller's string
    // need not outlive the document.
    object.RemoveMember(name);
    object.AddMember(rapidjson::Value(name, allocator), value, allocator);
}

// The entries of a folder listing as {"filename", "filePath", "type"}.
rapidjson::Document Listing(const std::string& folder)
{
    rapidjson::Document listing;
    FileManager::getInstance()->getFolderContents(folder, listing);
    return listing;
}

} // namespace

bool WorkbookManager::clearWorkingFolder()
{
    FileManager* files = FileManager::getInstance();
    if (files->exists(mWorkbookPath))
        files->remove(mWorkbookPath);
    files->createDirectory(mWorkbookPath + "/EPUB/images/");
    files->createDirectory(mWorkbookPath);
    files->createDirectory(StagingConfigFolder());
    TorvuLibShim::CreateStagingDirectories(FromUtf8(StagingConfigFolder()));
    return true;
}

// Swaps the unpacked folder in by two moves, with the current folder parked as "outgoing" until
// the second one has succeeded. If either move fails the result is false and unpacked is left to
// the caller to remove.
bool WorkbookManager::ReplaceWorkingFolder(const std::string& unpacked)
{
    FileManager* files = FileManager::getInstance();
    const std::string outgoing = mSessionTempPath + "/torvu/outgoing";
    // A folder left from an earlier swap must not be mixed up with the one parked now, which is
    // what a rollback brings back.
    files->remove(outgoing);
    const bool hadFolder = files->exists(mWorkbookPath);
    if (hadFolder && !files->move(mWorkbookPath, outgoing))
        return false;
    if (!files->move(unpacked, mWorkbookPath)) {
        // Puts the parked folder back, so that a failed swap leaves the open workbook where it
        // was.
        if (hadFolder)
            files->move(outgoing, mWorkbookPath);
        return false;
    }
    // The engine's files in it stay readable while they are mapped; the
    // reset of the open lets go of them.
    files->remove(outgoing);
    return true;
}

// Replaces the working folder with the contents of the file, or returns false. The reason is
// filled in by the unzip step alone; an empty path or a missing file returns false without setting
// it.
bool WorkbookManager::UnpackWorkbook(const std::string& filePath, std::string* reason)
{
    FileManager* files = FileManager::getInstance();
    const std::string incoming = IncomingFolder();
    files->remove(incoming);
    // Unpacked apart first: a missing, refused or damaged file leaves the
    // open experiment, its folder and the engine as they were.
    bool unpacked = !filePath.empty() && files->exists(filePath)
                    && files->unzipFileAtPath(mSessionId, filePath, incoming + "/", reason);
    // An archive can unpack successfully without creating the folder; an empty one is made so that
    // the swap has something to move.
    if (unpacked && !files->exists(incoming))
        unpacked = files->createDirectory(incoming);
    if (!unpacked || !ReplaceWorkingFolder(incoming)) {
        files->remove(incoming);
        return false;
    }
    // What clearing the folder makes, where the workbook brought none.
    files->createDirectory(mWorkbookPath + "/EPUB/images/");
    files->createDirectory(StagingConfigFolder());
    TorvuLibShim::CreateStagingDirectories(FromUtf8(StagingConfigFolder()));
    return true;
}

bool WorkbookManager::openWorkbook(const std::string& filePath, const std::string& appVersion, std::string* reason)
{
    if (!UnpackWorkbook(filePath, reason))
        return false;
    // Subscribed only once the new folder is in place, so a failed open adds no handler.
    // workbookClosed removes it again.
    if (ZData::IRepository* repository = ZData::Repository())
        repository->DataSourceDeleted.Subscribe(DeletedDelegate(this, &WorkbookManager::OnDataSourceDeleted));
    return openUnzippedWorkbook(filePath, appVersion);
}

void WorkbookManager::ConvertOlderWorkbook(const std::string& filePath, const std::string& appVersion)
{
    TorvuLibShim::CreateStagingDirectories(FromUtf8(StagingConfigFolder()));
    // A failed conversion leaves the folder without "main.xml"; the read
    // that follows decides the open's result.
    ConvertOTK2Experiment(filePath, appVersion);
    updateVersionInfoJSON(appVersion);
}

// Reads the workbook already lying in the working folder; filePath is passed on only for the
// conversion. The order matters: conversion comes before the read, because the read needs the
// files it produces, and the engine is reset before new data arrives.
bool WorkbookManager::openUnzippedWorkbook(const std::string& filePath, const std::string& appVersion)
{
    rapidjson::Document version;
    // Conversion is the default: a missing or unreadable version file, or a "fileVersion" that is
    // no string, counts as an older workbook.
    bool needsConversion = true;
    if (getVersionInfoJson(version)) {
        const rapidjson::Value* fileVersion = JSONText::FindMember(version, "fileVersion");
        // The result 1 means that "2.0" is newer than the file. "1.9" is converted, since 2 > 1;
        // "2.0" gives 0 and "2.2" gives -1, and both are read as they are.
        if (fileVersion && fileVersion->IsString())
            needsConversion = CompareVersionStrings("2.0", std::string(fileVersion->GetString(),
                                                                       fileVersion->GetStringLength()))
                              == 1;
    }
    if (needsConversion)
        ConvertOlderWorkbook(filePath, appVersion);

    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->StashHardwareConfiguration(true);
    DataEngineController::SynchronousReset();
    Zelka::IZelka* hardware = Zelka::Hardware();
    // The open-file configuration applies to the read alone; it is cleared below whether or not
    // the read succeeded.
    if (hardware)
        hardware->SetOpenFileConfiguration(true, true);
    const bool result = ReadExperimentXML();
    // Subscribed after the read and regardless of its result, so workbookClosed has to follow a
    // failed read as well.
    SubscribeMeasurementEvents(true);
    if (hardware)
        hardware->ClearOpenSaveFileConfiguration();
    return result;
}

// Adds or removes the measurement handlers as one set, so both branches must name the same events.
// The delegates are built anew on each call from the same object and methods. Without hardware
// nothing is done.
void WorkbookManager::SubscribeMeasurementEvents(bool subscribe)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    const AddedDelegate added(this, &WorkbookManager::OnMeasurementAdded);
    const AvailableDelegate available(this, &WorkbookManager::OnMeasurementAvailable);
    if (subscribe) {
        hardware->MeasurementAdded.Subscribe(added);
        // Raised as unconnected custom-timer measurements are resolved.
        hardware->MeasurementAvailable.Subscribe(available);
        hardware->MeasurementValid.Subscribe(available);
    } else {
        hardware->MeasurementAdded.Unsubscribe(added);
        hardware->MeasurementAvailable.Unsubscribe(available);
        hardware->MeasurementValid.Unsubscribe(available);
    }
}

// Returns true only when the archive was written. The working folder keeps its answers even when
// they are to be cleared, because the clearing is done on a temporary copy.
bool WorkbookManager::saveWorkbook(const std::string& filePath, bool shouldClearAssessmentData,
                                   const std::string& appVersion)
{
    FileManager* files = FileManager::getInstance();
    std::string source = mWorkbookPath + "/EPUB";
    // Without its version file or its experiment (a full disk) the file would
    // hold the previous save's, or none: the old archive stays instead.
    if (!updateVersionInfoJSON(appVersion) || !UpdateExperimentXML())
        return false;

    const std::string tempRoot = mSessionTempPath + "/torvu/temp";
    if (shouldClearAssessmentData) {
        const std::string temp = mSessionTempPath + "/torvu/temp/EPUB";
        // Each step runs only if the one before it succeeded, so nothing is cleared in an
        // incomplete copy.
        bool cleaned = files->remove(temp) && files->createDirectory(temp) && files->copy(source, temp);
        cleaned = cleaned && clearAssessmentData(temp + "/config");
        cleaned = cleaned && clearJournalData(temp);
        const std::string covers = temp + "/covers";
        if (cleaned && files->exists(covers)) {
            rapidjson::Document listing = Listing(covers);
            if (listing.IsArray()) {
                for (const rapidjson::Value& entry : listing.GetArray()) {
                    const std::string path = JSONText::StringMember(entry, "filePath");
                    // Matches covers whose file name begins with "data:image"; other covers stay
                    // in the copy. The removal stands before "&& cleaned" so that one failure does
                    // not keep the remaining files from being tried.
                    if (path.find("/covers/data:image") != std::string::npos)
                        cleaned = files->remove(path) && cleaned;
                }
            }
        }
        // A copy that still holds the answers is no cleaned copy.
        if (!cleaned) {
            files->remove(tempRoot);
            return false;
        }
        source = temp;
    }

    const size_t slash = filePath.rfind('/');
    // The target's folder is made if needed: "/a/b/c" gives "/a/b/". A path without a slash names
    // no folder, and nothing is created for it.
    if (slash != std::string::npos) {
        const std::string folder = filePath.substr(0, slash + 1);
        if (!files->exists(folder))
            files->createDirectory(folder);
    }
    const bool result = files->zipFileAtPath(mSessionId, source, filePath);
    if (shouldClearAssessmentData)
        files->remove(tempRoot);
    return result;
}

// Empties the answers in the page files of a config folder, in place. Files that cannot be parsed
// or have no "items" array are passed over and do not count as failures; false means that a
// changed page could not be written.
bool WorkbookManager::clearAssessmentData(const std::string& configFolder)
{
    FileManager* files = FileManager::getInstance();
    rapidjson::Document listing = Listing(configFolder);
    if (!listing.IsArray())
        return true;
    bool written = true;
    for (const rapidjson::Value& entry : listing.GetArray()) {
        // "experiment.json" holds the experiment rather than a page, and folders have no text to
        // parse.
        if (JSONText::StringMember(entry, "filename") == "experiment.json"
            || JSONText::StringMember(entry, "type") == "folder")
            continue;
        const std::string path = JSONText::StringMember(entry, "filePath");
        rapidjson::Document page;
        if (path.empty() || !JSONText::Parse(page, files->readTextFile(path)))
            continue;
        rapidjson::Value* items = FindMember(page, "items");
        if (!items || !items->IsArray())
            continue;
        rapidjson::Document::AllocatorType& allocator = page.GetAllocator();
        bool changed = false;
        for (rapidjson::Value& item : items->GetArray()) {
            const rapidjson::Value* type = FindMember(item, "displayType");
            if (!type || !type->IsString())
                continue;
            // Copied out, because ReplaceMember reorders the item's members and type may then
            // point at another one.
            const std::string displayType(type->GetString(), type->GetStringLength());
            if (displayType == "FORMS") {
                // Members are emptied only where they exist, so a form without answers does not
                // gain new members.
                if (FindMember(item, "userSelectedAnswers")) {
                    ReplaceMember(item, "userSelectedAnswers", rapidjson::Value(rapidjson::kArrayType), allocator);
                    changed = true;
                }
                if (FindMember(item, "text")) {
                    ReplaceMember(item, "text", rapidjson::Value("", allocator), allocator);
                    changed = true;
                }
            } else if (displayType == "TEXT") {
                const rapidjson::Value* text = FindMember(item, "text");
                if (text && text->IsString()) {
                    ReplaceMember(item, "text", rapidjson::Value("", allocator), allocator);
                    changed = true;
                }
            }
        }
        // Untouched pages are not rewritten. The write comes first in the expression, so later
        // pages are still written after one has failed.
        if (changed)
            written = WriteJSONFile(path, page) && written;
    }
    return written;
}

// A workbook without a journal folder is already clear and gives true; otherwise the removal
// decides.
bool WorkbookManager::clearJournalData(const std::string& epubFolder)
{
    FileManager* files = FileManager::getInstance();
    const std::string journal = epubFolder + "/journal";
    return !files->exists(journal) || files->remove(journal);
}

// Puts a copy of the working folder in the place where the other session expects its own workbook.
bool WorkbookManager::copyWorkingFolderToSession(const std::string& otherSessionId, bool shouldClearAssessmentData)
{
    FileManager* files = FileManager::getInstance();
    const std::string target = files->getApplicationTempPath(otherSessionId) + "/torvu/workbook";
    // Replacing the target first would delete this very folder.
    if (target == mWorkbookPath || files->isSameFile(target, mWorkbookPath))
        return true;
    if (files->exists(target))
        files->remove(target);
    files->createDirectory(target);
    files->copy(mWorkbookPath, target);
    // Clears the copy in the other session; this session keeps its answers and journal.
    if (shouldClearAssessmentData) {
        clearAssessmentData(target + "/EPUB/config");
        clearJournalData(target + "/EPUB/");
    }
    return true;
}

void WorkbookManager::workbookInitialized()
{
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->NotifyWorkbookInitialized();
    if (ZData::IRepository* repository = ZData::Repository())
        repository->SetAutoReferenceSensorMeasurements(true);
}

// Undoes what opening and workbookInitialized set up. The hardware handlers are removed before the
// repository is looked up, so they go even when there is no repository.
void WorkbookManager::workbookClosed()
{
    mPendingMeasurements.clear();
    SubscribeMeasurementEvents(false);
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    repository->DataSourceDeleted.Unsubscribe(DeletedDelegate(this, &WorkbookManager::OnDataSourceDeleted));
    repository->SetAutoReferenceSensorMeasurements(false);
}

// Returns true if the workbook may be used in a shared session. An empty path means the open
// workbook, whose pages are searched directly; for a file, the flags written by
// updateVersionInfoJSON are read from its version file.
bool WorkbookManager::ValidateExperimentForSharedSession(const std::string& path)
{
    if (path.empty())
        return !DoesSignalGeneratorScopeFFTorBreezelDisplayExist();
    FileManager* files = FileManager::getInstance();
    const std::string probe = mSessionTempPath + "/torvu/versionTest/";
    // A workbook without a version file carries no flags to refuse it by, and is accepted.
    if (!files->unzipSpecificFileAtPath(mSessionId, path, "EPUB/config/versionInfo.json", probe))
        return true;
    const std::string versionPath = probe + "EPUB/config" + "/versionInfo.json";
    rapidjson::Document version;
    if (!ReadJSONFile(versionPath, version))
        return true;
    for (const char* flag : {"owns2.3Display", "ownsFFTDisplay", "ownsFanDisplay", "ownsRVDDisplay", "ownsQLRADisplay"}) {
        bool owns = false;
        // A flag that is absent counts as not owned, so version files written without it still
        // pass.
        if (readVersionInfoJSONField(version, flag, owns) && owns)
            return false;
    }
    return true;
}

std::string WorkbookManager::getFirstPageImage(const std::string& filePath)
{
    FileManager* files = FileManager::getInstance();
    const std::string images = mWorkbookPath + "/EPUB/images";
    if (!files->exists(images))
        files->createDirectory(images);
    // The image is unpacked into the open workbook's own image folder, which is why that folder
    // has to exist first.
    return files->unzipFirstPageImageForEpubAtPath(mSessionId, filePath, images);
}
