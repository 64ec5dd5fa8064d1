// "open" and "getFirstPageImage" of an oldest-format file, and the journal
// and captured images that "open" publishes beside the pages.
#include "import/OTKImport.h"

#include "Pages/OTKRecords.h"
#include "RecordFile/Compartment.h"
#include "support/FileManager.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The member name is stored by reference and not copied, so it has to outlive the document; the
// callers here pass string literals. The document must already be an object, which both callers
// see to with SetObject.
void AddText(rapidjson::Document& document, const char* name, const std::string& text)
{
    auto& allocator = document.GetAllocator();
    document.AddMember(rapidjson::StringRef(name), OTKRecords::Text(text, allocator), allocator);
}

// A file that is no regular file (a folder, a pipe, a device) is never read:
// a pipe would keep the request's thread waiting for ever.
bool IsRegularFile(int fd, int& error)
{
    // error is written only when the answer is false. A folder gives EISDIR, any other kind that
    // is no regular file gives EINVAL, and a failed fstat gives its own errno.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return false;
    }
    if (S_ISREG(info.st_mode))
        return true;
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
}

// Reads the whole file, collecting the failure texts in message; false when
// a step failed. bytes holds what arrived.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& message)
{
    // Without O_NONBLOCK the open itself would wait on a pipe that has no writer, before
    // IsRegularFile could refuse it. Reads of a regular file are not changed by the flag.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Taken at once, before another call can change errno. It means something only when fd is
    // negative; IsRegularFile replaces it when it refuses the file.
    int error = errno;
    if (fd >= 0 && !IsRegularFile(fd, error)) {
        ::close(fd);
        // A refused file joins the path of a failed open, so both give the same message with their
        // own code.
        fd = -1;
    }
    if (fd < 0) {
        message += "OTKHandler::open: error opening file " + path + ", error code " + std::to_string(error);
        return false;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const bool rewound = size >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    // The size is checked before it is cast and allocated. A failed seek, a file above the limit
    // and a lack of memory all end in the one allocation message. A size of 0 passes: nothing is
    // read, and the empty buffer is left for Initialize to judge.
    bool allocated = rewound && size <= Compartment::kMaximumFileSize;
    if (allocated) {
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        ::close(fd);
        message += "OTKHandler::open: error allocating buffer for file " + path;
        return false;
    }
    size_t got = 0;
    int readError = 0;
    // read may deliver less than was asked for, so the loop goes on from got. An interrupted call
    // is repeated; a return of 0 means the file ended before its measured size and is reported
    // with error code 0.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            readError = n < 0 ? errno : 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got < bytes.size()) {
        // Cuts off the part that was never filled, so that no zero bytes pass for file content. If
        // 1000 bytes were measured and 600 arrived, bytes is left with 600.
        bytes.resize(got);
        message += "OTKHandler::open: error reading file into buffer for file " + path + ", error code " +
                   std::to_string(readError);
        return false;
    }
    return true;
}

} // namespace

// Empties the working folder, reads the file into memory and publishes experiment, pages, journals
// and captured images in that order. The result is an object with the pages, or one whose only
// member is "error".
void OTKImport::open(const std::string& filePath, const std::string&, rapidjson::Document& result)
{
    FileManager* files = FileManager::getInstance();
    // What an earlier "open" left is gone, also when this one fails.
    if (files->exists(mWorkingFolderPath))
        files->remove(mWorkingFolderPath);
    files->createDirectory(mWorkingFolderPath);
    if (!files->exists(mWorkingFolderPath + "/EPUB"))
        files->createDirectory(mWorkingFolderPath + "/EPUB");

    result.SetObject();
    mCompartment = std::make_unique<Compartment>();
    std::string message;
    std::vector<unsigned char> bytes;
    const bool read = ReadWholeFile(filePath, bytes, message);
    // Read where they are: a copy in a temporary file would only be read back.
    const int error = mCompartment->Initialize(std::move(bytes));
    // Initialize has run even after a failed read, on whatever bytes arrived. A missing file
    // therefore gives both texts in one message: the open error first, then the compartment error.
    if (!read || error != 0) {
        // The texts follow each other as they are.
        message += "OTKHandler::open: error initilizing compartment for file " + filePath + ", compartment error " +
                   std::to_string(error);
    } else {
        OSTRAExperimentCompartment root(mCompartment.get());
        // mCompartment stays the owner and is reset below. The root only borrows the pointer, so
        // its ownership is switched off to keep the compartment from being deleted twice.
        root.SetCompartmentOwnership(false);
        // The experiment comes first because the page walk looks up the measurement indexes that
        // belong to it. A false here, or a child record that is not found, adds no message by
        // itself; the steps nested below are just left out.
        if (publishExperimentJson(root)) {
            OSTRAWorkspaceCompartment workspace(nullptr);
            if (OTKRecords::Child(root, 4, workspace)) {
                extractWorkbookPages(workspace, result);
                OSTRAWorkbookCompartment workbook(nullptr);
                if (OTKRecords::Child(workspace, 1, workbook)) {
                    extractJournals(workbook);
                    extractCapturedImages(workbook);
                }
            }
        }
        // A file that could not be written would leave the conversion short
        // of it: the page learns of it instead of the pages.
        if (!mPublishFailedPath.empty()) {
            // Drops the pages already added, so the error never stands beside them. Files written
            // or moved until then stay in the working folder until the next "open" removes it.
            result.SetObject();
            message = "OTKHandler::open: error writing file " + mPublishFailedPath;
        }
    }
    mCompartment.reset();
    if (!message.empty())
        AddText(result, "error", message);
}

// Follows the first page down to its first image display and moves that image into EPUB/images.
// Unlike "open" it does not empty the working folder. When no image is found the result is an
// empty object without an error.
void OTKImport::getFirstPageImage(const std::string& filePath, rapidjson::Document& result)
{
    result.SetObject();
    mCompartment = std::make_unique<Compartment>();
    struct stat info;
    // A failed stat counts as readable on purpose of the error code: Initialize then meets the bad
    // path itself and reports its own error. Only a path that exists and is no regular file is
    // refused here, with kFileError.
    const bool readable = ::stat(filePath.c_str(), &info) != 0 || S_ISREG(info.st_mode);
    const int error = readable ? mCompartment->Initialize(QString::fromStdString(filePath), false)
                               : static_cast<int>(Compartment::kFileError);
    if (error != 0) {
        AddText(result, "error",
                "OTKHandler::getFirstPageImage: error opening file " + filePath + ", compartment error " +
                    std::to_string(error));
        mCompartment.reset();
        return;
    }

    OSTRAExperimentCompartment root(mCompartment.get());
    root.SetCompartmentOwnership(false);
    OSTRAWorkspaceCompartment workspace(nullptr);
    OSTRAWorkbookCompartment workbook(nullptr);
    OSTRAWorkbookPageCompartment page(nullptr);
    // Record indexes start at 1, so the last argument asks for the first page. A page count that
    // is missing is treated as 0 and ends the search here.
    if (OTKRecords::Child(root, 4, workspace) && OTKRecords::Child(workspace, 1, workbook) &&
        OTKRecords::UShort(workbook, 0).value_or(0) != 0 && OTKRecords::Child(workbook, 1, page, 1)) {
        const int items = OTKRecords::Bounded(page, 2, OTKRecords::UShort(page, 1).value_or(0));
        for (int i = 1; i <= items; ++i) {
            OSTRAWorkbookItemCompartment item(nullptr);
            OSTRADisplayCompartment display(nullptr);
            OSTRAImageDisplayCompartment image(nullptr);
            // An item that lacks a display, or whose display is no image display, is passed over
            // and the next one is tried.
            if (!OTKRecords::Child(page, 2, item, i) || !OTKRecords::Child(item, 3, display) ||
                !OTKRecords::Child(display, 5, image))
                continue;
            // The first image display ends the walk, whether its image reads or not.
            const std::string file = OTKRecords::Image(image, 0);
            FileManager* files = FileManager::getInstance();
            // With no image file, PlaceFile is not called, which would otherwise create the images
            // folder for nothing. An image that could not be moved also gives an empty target, and
            // "imagePath" is then left out.
            const std::string target = file.empty() ? std::string()
                                                    : PlaceFile(file, mWorkingFolderPath + "/EPUB/images",
                                                                files->getLastPathComponent(file));
            if (!target.empty())
                AddText(result, "imagePath", files->getUrlPathFormat(target));
            break;
        }
    }
    mCompartment.reset();
}

// Writes each readable entry to its own numbered folder and then journal.json, which lists them.
// journal.json is written even when the workbook has no journal; nextJournalId is then 0.
void OTKImport::extractJournals(OSTRAWorkbookCompartment& workbook)
{
    FileManager* files = FileManager::getInstance();
    const std::string journalFolder = mWorkingFolderPath + "/EPUB/journal/";
    if (!files->exists(journalFolder))
        files->createDirectory(journalFolder);

    OSTRAJournalCompartment journal(nullptr);
    const bool hasJournal = OTKRecords::Child(workbook, 3, journal);
    const unsigned int count = hasJournal ? OTKRecords::UShort(journal, 0).value_or(0) : 0;
    // Two numbers are kept apart: count is published as nextJournalId as the file states it, while
    // stored limits how many entries are tried.
    const int stored = OTKRecords::Bounded(journal, 1, count);

    rapidjson::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    rapidjson::Value contents(rapidjson::kArrayType);
    for (int n = 0; n < stored; ++n) {
        OSTRAJournalEntryCompartment entry(nullptr);
        // Records count from 1 but folders from 0. A skipped entry leaves a gap and the others
        // keep their numbers: with three entries tried and the second unreadable, tableOfContents
        // is [0, 2].
        if (!OTKRecords::Child(journal, 1, entry, n + 1))
            continue;
        rapidjson::Document entryDocument(rapidjson::kObjectType);
        auto& entryAllocator = entryDocument.GetAllocator();
        static const char* const kTexts[] = {"title", "date", "notes"};
        // Tags 1 to 3 match the names in kTexts in order, so the two must change together. A text
        // that is absent gets no member at all.
        for (short tag = 1; tag <= 3; ++tag)
            if (const auto text = OTKRecords::Text(entry, tag))
                entryDocument.AddMember(rapidjson::StringRef(kTexts[tag - 1]), OTKRecords::Text(*text, entryAllocator),
                                        entryAllocator);
        const std::string number = std::to_string(n);
        const std::string entryPath = journalFolder + number + "/" + number + ".json";
        const std::string entryFolder = files->getPathCompoenent(entryPath);
        if (!files->exists(entryFolder))
            files->createDirectory(entryFolder);
        // The returned value is not needed here: a failure is remembered in mPublishFailedPath,
        // which "open" checks after all the extraction steps.
        WriteJsonFile(entryPath, entryDocument);
        std::printf("+++++++++ ENTRY FOLDER IS IS : %s\r\n", entryFolder.c_str());
        std::printf("+++++++++ ENTRY PATH IS IS : %s\r\n", entryPath.c_str());
        std::fflush(stdout);

        const std::string image = OTKRecords::Image(entry, 0);
        if (!image.empty()) {
            // The image takes the entry's number as its name and keeps its extension, so entry 2
            // with a png asks for 2.png beside 2.json. Without an extension no dot is added.
            const std::string extension = files->getFileExtension(image);
            PlaceFile(image, entryFolder, number + (extension.empty() ? std::string() : "." + extension));
        }
        contents.PushBack(n, allocator);
    }
    document.AddMember("nextJournalId", count, allocator);
    document.AddMember("tableOfContents", contents, allocator);
    WriteJsonFile(journalFolder + "journal.json", document);
}

// Moves the captured images into their folder and lists them in toc.json. Without a manager record
// or its count nothing is written, but a count of 0 still leads to a toc.json.
void OTKImport::extractCapturedImages(OSTRAWorkbookCompartment& workbook)
{
    FileManager* files = FileManager::getInstance();
    const std::string folder = mWorkingFolderPath + "/EPUB/capturedImages";
    OSTRACapturedImageManagerCompartment manager(nullptr);
    if (!OTKRecords::Child(workbook, 4, manager))
        return;
    const auto count = OTKRecords::UInt(manager, 0);
    if (!count)
        return;

    rapidjson::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    // One above the largest guid read.
    long long currentGuid = 0;
    const int stored = OTKRecords::Bounded(manager, 1, *count);
    for (int i = 1; i <= stored; ++i) {
        OSTRACapturedImageCompartment captured(nullptr);
        if (!OTKRecords::Child(manager, 1, captured, i))
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        if (const auto guid = OTKRecords::Int(captured, 2)) {
            entry.AddMember("guid", *guid, allocator);
            // Guids 4, 9 and 2 take the value through 5 and 10 and leave it at 10; negative guids
            // do not change it. The widening comes before the addition, so the largest guid cannot
            // overflow.
            if (*guid >= currentGuid)
                currentGuid = static_cast<long long>(*guid) + 1;
        }
        if (const auto name = OTKRecords::Text(captured, 1))
            entry.AddMember("descriptiveName", OTKRecords::Text(*name, allocator), allocator);
        const std::string image = OTKRecords::Image(captured, 0);
        if (!image.empty()) {
            // The path is built from the target and not from the wanted name, since PlaceFile may
            // settle on another free name. An entry whose image is missing or could not be moved
            // is still listed, without "imagePath".
            const std::string target = PlaceFile(image, folder, files->getLastPathComponent(image));
            if (!target.empty())
                entry.AddMember("imagePath", OTKRecords::Text(files->getUrlPathFormat(target), allocator), allocator);
        }
        list.PushBack(entry, allocator);
    }
    // PlaceFile creates the folder only when there is an image to place, so it may still be
    // missing when toc.json is to be written.
    if (!files->exists(folder))
        files->createDirectory(folder);
    document.AddMember("currentGUID", static_cast<int64_t>(currentGuid), allocator);
    document.AddMember("toc", list, allocator);
    WriteJsonFile(folder + "/toc.json", document);
}
