/*
 * Answers the page's file requests by looking the method name up in a table and handing a
 * MethodCall to the matching member. Most members read their parameters, ask the FileManager
 * singleton and put the outcome in the reply through one shared helper, which adds nothing once a
 * parameter was refused. The chooser and the two content-URI copies take another path:
 * StartAsyncMethod takes the completion out of the call, StartAsync locks mMutex and stores
 * completion and request id, and a delegate callback later answers through Finish, which unlocks.
 * Each StartAsync therefore has to be matched by one Finish, or the next asynchronous request
 * waits forever.
 */
#include "workbook/FileHandler.h"

#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "support/JSONFileHelper.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <QCoreApplication>
#include "Threads/ZMutex.h"
#include <QVariant>
#include <QtDebug>

#include <limits>

// Set on the first getInstance call; code that reads it directly must expect null before that.
FileHandler* FileHandler::sInstance = nullptr;

namespace {

using JSONText::Text;

// Makes room for a copy or move: an existing item at the destination goes
// when its folder exists (unless it is the source itself, which would be
// lost), a missing folder is created.
void PrepareDestination(FileManager* files, const std::string& source, const std::string& destination)
{
    // The folder part decides which case applies: without a folder there can be no old item to
    // remove, so creating it is enough.
    const std::string folder = files->getPathCompoenent(destination);
    if (files->exists(folder)) {
        // The same-file test matters when source and destination name one item: removing the
        // destination would destroy the data before the copy or move reads it.
        if (files->exists(destination) && !files->isSameFile(source, destination))
            files->remove(destination);
    } else {
        files->createDirectory(folder);
    }
}

std::string ApplicationVersion()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the version is empty text, so the reply still carries a
    // "version" member.
    if (!app)
        return std::string();
    return app->property("ApplicationVersion").toString().toUtf8().toStdString();
}

} // namespace

FileHandler* FileHandler::getInstance()
{
    // Requests arrive on pooled threads, so two of them may ask for the first instance together.
    // The lock is held across test and creation, which keeps the second from making another
    // handler.
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileHandler;
    return sInstance;
}

namespace {

FileManager* Files()
{
    return FileManager::getInstance();
}

// "result", or the refusal when a parameter was bad (the handler answers that).
void Result(MethodCall& call, rapidjson::Value value)
{
    // A refused call is left without "result", so callers may pass a placeholder after a bad
    // parameter. AddMember moves the value into the reply, which is why it is taken by value.
    if (!call.params.Refused())
        call.reply.AddMember("result", value, call.Allocator());
}

// After a refusal the value is dropped by Result, so handlers need not care whether they pass true
// or false then.
void Boolean(MethodCall& call, bool value)
{
    Result(call, rapidjson::Value(value));
}

void String(MethodCall& call, const std::string& value)
{
    Result(call, Text(value, call.Allocator()));
}

// Absent or null reads as empty text; anything else must be a string.
std::string OptionalText(ParamReader& params, const char* name)
{
    return params.Present(name) ? params.RequiredString(name) : std::string();
}

// A language file that is missing reads as the English one of its folder.
void ReadText(MethodCall& call, bool languageFile)
{
    // The path is optional here, unlike in the other reads: a request without one is not refused
    // but answered with an empty "text".
    const std::string path = OptionalText(call.params, "filePath");
    std::string content;
    if (!call.params.Refused() && !path.empty()) {
        if (languageFile && !Files()->exists(path)) {
            // The separator is added unless the folder is the root. A folder "/lang" gives
            // "/lang/Ostra_enu.json", while "/" gives "/Ostra_enu.json" and not a doubled slash.
            std::string folder = Files()->getPathCompoenent(path);
            content = Files()->readTextFile((folder == "/" ? folder : folder + "/") + "Ostra_enu.json");
        } else {
            content = Files()->readTextFile(path);
        }
    }
    // The content goes out as an object with a "text" member, not as a plain string like the
    // Base64 reads.
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("text", Text(content, call.Allocator()), call.Allocator());
    Result(call, std::move(object));
}

// Shared body of Copy and Move. Both parameters are read before the refusal test, so nothing on
// disk is touched unless both are good.
void CopyOrMove(MethodCall& call, bool copy)
{
    const std::string source = call.params.RequiredString("sourceFilePath");
    const std::string destination = call.params.RequiredString("destinationFilePath");
    bool ok = false;
    if (!call.params.Refused()) {
        // The destination has to be ready first: an old item is cleared and a missing folder made
        // before the file manager is asked to copy or move. If that step then fails, the old item
        // is already gone.
        PrepareDestination(Files(), source, destination);
        ok = copy ? Files()->copy(source, destination) : Files()->move(source, destination);
    }
    Boolean(call, ok);
}

// Selects the file manager call in WriteContents; the parameters are the same for the three kinds.
enum class WriteKind { Write, Append, AppendBase64 };

// Shared body of Write, Append and AppendBase64. The contents are passed on as received, so for
// AppendBase64 the decoding is left to the file manager.
void WriteContents(MethodCall& call, WriteKind kind)
{
    const std::string path = call.params.RequiredString("destinationFilePath");
    const std::string contents = call.params.RequiredString("contents");
    bool ok = false;
    if (!call.params.Refused()) {
        if (kind == WriteKind::Write)
            ok = Files()->write(path, contents);
        else if (kind == WriteKind::Append)
            ok = Files()->append(path, contents);
        else
            ok = Files()->appendBase64(path, contents);
    }
    Boolean(call, ok);
}

// Selects the operation in OnPath for the methods that take nothing but "filePath".
enum class PathKind { Remove, Exists, CreateDirectory };

void OnPath(MethodCall& call, PathKind kind)
{
    const std::string path = call.params.RequiredString("filePath");
    bool ok = false;
    if (!call.params.Refused()) {
        if (kind == PathKind::Remove) {
            ok = Files()->remove(path);
        } else if (kind == PathKind::Exists) {
            ok = Files()->exists(path);
        } else {
            // Whatever stands at the path is asked to go before the directory is made, so this is
            // a replacement and not a "make sure it exists". The outcome of the removal is
            // ignored; the answer is that of the creation alone.
            Files()->remove(path);
            ok = Files()->createDirectory(path);
        }
    }
    Boolean(call, ok);
}

} // namespace

void FileHandler::GetApplicationDocumentsPathForUser(MethodCall& call)
{
    const std::string user = call.params.RequiredString("username");
    // The refusal test keeps the file manager from being asked for a path with a bad user name;
    // the empty text passed instead never reaches the reply.
    String(call, call.params.Refused() ? std::string() : Files()->getApplicationDocumentsPath(user));
}

// Sends its own answer, because the clean-up of old experiments has to happen between building the
// reply and sending it.
void FileHandler::GetApplicationPaths(MethodCall& call)
{
    rapidjson::Document paths;
    Files()->getApplicationPaths(call.request.SessionId(), paths);
    // A deep copy with the reply's allocator is needed, since the paths document is local and its
    // memory ends with this method. The file manager must have filled in "paths": rapidjson does
    // not allow indexing a member that is absent.
    rapidjson::Value value(paths["paths"], call.Allocator());
    Result(call, std::move(value));
    call.reply.AddMember("version", Text(ApplicationVersion(), call.Allocator()), call.Allocator());
    // The reply is turned into text here, so members added to it later would not be sent.
    const std::string answer = call.reply.GetString();
    // Runs after the reply is built and before it goes out.
    Files()->removeOldKVExperiments();
    // Taking the completion out of the call makes this method the one that answers.
    call.TakeCompletion().Send(answer);
}

void FileHandler::GetFolderContents(MethodCall& call)
{
    const std::string folder = call.params.RequiredString("folderPath");
    rapidjson::Document entries;
    // A refused request lists the empty path; whatever comes back is dropped by Result.
    Files()->getFolderContents(call.params.Refused() ? std::string() : folder, entries);
    // The entries live in a local document, so they are copied into the reply's memory before it
    // goes away.
    Result(call, rapidjson::Value(entries, call.Allocator()));
}

void FileHandler::ReadBase64(MethodCall& call)
{
    const std::string path = call.params.RequiredString("filePath");
    String(call, Files()->readBase64(path));
}

void FileHandler::WriteBase64(MethodCall& call)
{
    const std::string path = call.params.RequiredString("destinationFilePath");
    const std::string contents = call.params.RequiredString("contents");
    // The left side stops the write when a parameter was refused. The expression is then true, but
    // Result drops it, so the page sees the error and no "result". SaveScreenshotToDisk,
    // EmailAttachment and PrintDocument use the same form.
    Boolean(call, call.params.Refused() || Files()->writeBase64(path, contents));
}

void FileHandler::SaveScreenshotToDisk(MethodCall& call)
{
    const std::string image = call.params.RequiredString("image");
    const std::string path = call.params.RequiredString("filePath");
    Boolean(call, call.params.Refused() || Files()->saveScreenshotToDisk(image, path));
}

void FileHandler::ZipFile(MethodCall& call)
{
    const std::string contents = call.params.RequiredString("contents");
    const std::string destination = call.params.RequiredString("destinationFilePath");
    // The session id goes along with the job, and GetZipProgress asks with the same id, so the two
    // must stay in step. A refused request starts no archive.
    Boolean(call, !call.params.Refused() && Files()->zipFileAtPath(call.request.SessionId(), contents, destination));
}

void FileHandler::UnzipFile(MethodCall& call)
{
    const std::string source = call.params.RequiredString("sourceFilePath");
    const std::string destination = call.params.RequiredString("destinationFilePath");
    // The owner passed here is the fixed text "system" and not the request's session id as in
    // ZipFile.
    Boolean(call, !call.params.Refused() && Files()->unzipFileAtPath("system", source, destination));
}

void FileHandler::GetZipProgress(MethodCall& call)
{
    Result(call, rapidjson::Value(Files()->getZipProgress(call.request.SessionId())));
}

void FileHandler::GetAllJournals(MethodCall& call)
{
    Result(call, rapidjson::Value(rapidjson::kArrayType));
}

void FileHandler::EmailAttachment(MethodCall& call)
{
    const std::string path = call.params.RequiredString("filePath");
    const int type = call.params.RequiredInt("type");
    Boolean(call, call.params.Refused() || Files()->emailAttachment(path, type));
}

void FileHandler::PrintDocument(MethodCall& call)
{
    const std::string contents = call.params.RequiredString("contents");
    Boolean(call, call.params.Refused() || Files()->printDocument(contents));
}

void FileHandler::CheckExternalFilePath(MethodCall& call)
{
    String(call, Files()->checkExternalFilePath());
}

void FileHandler::ClearExternalFilePath(MethodCall& call)
{
    Boolean(call, Files()->clearExternalFilePath());
}

void FileHandler::ReadImageDataBase64(MethodCall& call)
{
    const std::string path = call.params.RequiredString("imagePath");
    String(call, call.params.Refused() ? std::string() : Files()->readImageDataBase64(path));
}

// "isGlobalScope" and "propertyName" used only when they are a bool and a string.
void FileHandler::GetPropertyInSettingsFile(MethodCall& call)
{
    // Optional gives null for a member that is absent or of another type, so such a request is
    // answered with "result" false and not with the invalid-params error.
    const rapidjson::Value* scope = call.params.Optional("isGlobalScope", ParamType::Bool);
    const rapidjson::Value* name = call.params.Optional("propertyName", ParamType::String);
    bool ok = false;
    // On success the static function has already put "propertyValue" in the reply; "result" then
    // tells the page whether to look for it.
    if (scope && name)
        ok = FileHandler::getPropertyInSettingsFile(scope->GetBool(), ParamReader::StdString(name), call.reply);
    call.reply.AddMember("result", ok, call.Allocator());
}

void FileHandler::SetPropertyInSettingsFile(MethodCall& call)
{
    const rapidjson::Value* scope = call.params.Optional("isGlobalScope", ParamType::Bool);
    const rapidjson::Value* name = call.params.Optional("propertyName", ParamType::String);
    // Any JSON type is let through here; setPropertyInSettingsFile decides which ones can be
    // stored and returns false for the rest.
    const rapidjson::Value* value = call.params.Optional("propertyValue", ParamType::Any);
    bool ok = false;
    if (scope && name && value)
        ok = FileHandler::setPropertyInSettingsFile(scope->GetBool(), ParamReader::StdString(name), *value);
    call.reply.AddMember("result", ok, call.Allocator());
}

// Only a string is opened; the answer is true whatever it was.
void FileHandler::OpenUrl(MethodCall& call)
{
    if (const rapidjson::Value* url = call.params.Optional("Url", ParamType::String))
        Files()->openUrl(ParamReader::StdString(url));
    call.reply.AddMember("result", true, call.Allocator());
}

// The page's method names beside the members that answer them. handle looks requests up here and
// MethodNames lists the same rows, so a new method needs one row to be both reachable and listed.
// The names are part of the page's protocol and must match it exactly.
const MethodRow<FileHandler> FileHandler::kMethods[] = {
    {"getApplicationDocumentsPathForUser", &FileHandler::GetApplicationDocumentsPathForUser},
    {"getApplicationPaths", &FileHandler::GetApplicationPaths},
    {"getFolderContents", &FileHandler::GetFolderContents},
    {"readTextFile", &FileHandler::ReadTextFile},
    {"readLanguageFile", &FileHandler::ReadLanguageFile},
    {"readBase64", &FileHandler::ReadBase64},
    {"writeBase64", &FileHandler::WriteBase64},
    {"copyContentURIToFilePath", &FileHandler::CopyContentURIToFilePath},
    {"copyFilePathToContentURI", &FileHandler::CopyFilePathToContentURI},
    {"openFileChooser", &FileHandler::OpenFileChooser},
    {"saveScreenshotToDisk", &FileHandler::SaveScreenshotToDisk},
    {"copy", &FileHandler::Copy},
    {"move", &FileHandler::Move},
    {"zipFile", &FileHandler::ZipFile},
    {"unzipFile", &FileHandler::UnzipFile},
    {"getZipProgress", &FileHandler::GetZipProgress},
    {"write", &FileHandler::Write},
    {"append", &FileHandler::Append},
    {"appendBase64", &FileHandler::AppendBase64},
    {"getAllJournals", &FileHandler::GetAllJournals},
    {"remove", &FileHandler::Remove},
    {"exists", &FileHandler::Exists},
    {"createDirectory", &FileHandler::CreateDirectory},
    {"emailAttachment", &FileHandler::EmailAttachment},
    {"printDocument", &FileHandler::PrintDocument},
    {"checkExternalFilePath", &FileHandler::CheckExternalFilePath},
    {"clearExternalFilePath", &FileHandler::ClearExternalFilePath},
    {"readImageDataBase64", &FileHandler::ReadImageDataBase64},
    {"getPropertyInSettingsFile", &FileHandler::GetPropertyInSettingsFile},
    {"setPropertyInSettingsFile", &FileHandler::SetPropertyInSettingsFile},
    {"openUrl", &FileHandler::OpenUrl},
};

std::vector<std::string> FileHandler::MethodNames()
{
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument, and hides the free function.
    return ::MethodNames(kMethods);
}

void FileHandler::ReadTextFile(MethodCall& call)
{
    ReadText(call, false);
}

void FileHandler::ReadLanguageFile(MethodCall& call)
{
    ReadText(call, true);
}

void FileHandler::Copy(MethodCall& call)
{
    CopyOrMove(call, true);
}

void FileHandler::Move(MethodCall& call)
{
    CopyOrMove(call, false);
}

void FileHandler::Write(MethodCall& call)
{
    WriteContents(call, WriteKind::Write);
}

void FileHandler::Append(MethodCall& call)
{
    WriteContents(call, WriteKind::Append);
}

void FileHandler::AppendBase64(MethodCall& call)
{
    WriteContents(call, WriteKind::AppendBase64);
}

void FileHandler::Remove(MethodCall& call)
{
    OnPath(call, PathKind::Remove);
}

void FileHandler::Exists(MethodCall& call)
{
    OnPath(call, PathKind::Exists);
}

void FileHandler::CreateDirectory(MethodCall& call)
{
    OnPath(call, PathKind::CreateDirectory);
}

void FileHandler::CopyContentURIToFilePath(MethodCall& call)
{
    StartAsyncMethod(call, AsyncKind::CopyContentURIToFilePath);
}

void FileHandler::CopyFilePathToContentURI(MethodCall& call)
{
    StartAsyncMethod(call, AsyncKind::CopyFilePathToContentURI);
}

void FileHandler::OpenFileChooser(MethodCall& call)
{
    StartAsyncMethod(call, AsyncKind::OpenFileChooser);
}

void FileHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    // Creates the handler on the first request.
    FileHandler* handler = getInstance();
    // The file manager is made before any method is looked up.
    Files();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    // The reply and the call are locals, valid until AnswerCall returns. The asynchronous methods
    // therefore keep copies of the completion and id in members.
    AnswerCall(*handler, FindMethod(kMethods, request->Method()), kReplies, call);
}

// Parameters are checked first, then the completion is taken and stored, and the file manager is
// started last, since its answer needs the stored state.
void FileHandler::StartAsyncMethod(MethodCall& call, AsyncKind kind)
{
    ParamReader& params = call.params;
    std::string first, second, type;
    double x = 0.0, y = 0.0;
    if (kind == AsyncKind::CopyContentURIToFilePath) {
        first = params.RequiredString("sourceURI");
        second = params.RequiredString("destinationPath");
    } else if (kind == AsyncKind::CopyFilePathToContentURI) {
        first = params.RequiredString("destinationURI");
        second = params.RequiredString("sourcePath");
    } else {
        type = params.RequiredString("type");
        // The coordinates sit inside "position", so the object is found first and x and y are read
        // from it as required numbers.
        const rapidjson::Value* position = params.Find("position", ParamType::Any);
        x = params.RequiredNumber(position, "x");
        y = params.RequiredNumber(position, "y");
    }
    // Must come before StartAsync. A refused request starts no file operation, so no delegate call
    // would come to unlock mMutex, and leaving the completion in the call lets AnswerCall report
    // the error.
    if (params.Refused())
        return;
    // From here on the answer is owed by Finish and no longer by AnswerCall.
    HandlerCallbackFunction completion = call.TakeCompletion().Callback();
    StartAsync(call.Id(), completion);
    if (kind == AsyncKind::CopyContentURIToFilePath)
        copyContentURIToFilePath(first, second);
    else if (kind == AsyncKind::CopyFilePathToContentURI)
        copyFilePathToContentURI(first, second);
    else
        openFileChooser(type, x, y);
}

void FileHandler::StartAsync(const std::string& id, HandlerCallbackFunction& completion)
{
    // Held until the delegate call answers: one asynchronous request at a time.
    mMutex.lock();
    // Written only after the lock is held; otherwise a waiting request would overwrite the
    // completion and id of the one still running.
    mCompletion = completion;
    mRequestId = id;
    FileManager::getInstance()->mDelegate = this;
}

void FileHandler::copyContentURIToFilePath(std::string sourceUri, std::string destinationPath)
{
    FileManager* files = FileManager::getInstance();
    files->mDelegate = this;
    files->copyContentURIToFilePath(sourceUri, destinationPath);
}

// Takes the destination first, as the page's parameters are read, while the file manager wants the
// source first. Both are strings, so the compiler would not notice a swap.
void FileHandler::copyFilePathToContentURI(std::string destinationUri, std::string sourcePath)
{
    FileManager* files = FileManager::getInstance();
    files->mDelegate = this;
    files->copyFilePathToContentURI(sourcePath, destinationUri);
}

void FileHandler::openFileChooser(std::string type, double x, double y)
{
    FileManager* files = FileManager::getInstance();
    files->mDelegate = this;
    files->openFileChooser(type, x, y);
}

// Common end of the delegate callbacks: builds the reply under the stored id, lets fill add the
// result, sends it and releases the lock. It must run with mMutex held by an earlier StartAsync.
void FileHandler::Finish(const std::function<void(JSONDocument&)>& fill)
{
    // Copied because the member is cleared below, while the reply and the HandlerArgs need the id.
    const std::string id = mRequestId;
    JSONDocument reply(id);
    fill(reply);
    const std::string answer = reply.GetString();
    // The completion runs with mMutex still held, so another asynchronous request cannot start
    // before it has returned.
    if (!mCompletion.IsEmpty())
        mCompletion.Invoke(HandlerArgs(answer, id));
    // Completion and id are emptied before the unlock, so the next request, which may start at
    // once, does not have its own values wiped.
    HandlerCallbackFunction empty;
    mCompletion = empty;
    mRequestId.clear();
    mMutex.unlock();
}

// The lambda captures by reference, which is fine because Finish calls fill before it returns. The
// same holds for the callbacks below.
void FileHandler::onMediaFileSelected(std::string filePath)
{
    Finish([&](JSONDocument& reply) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("filePath", Text(filePath, reply.GetAllocator()), reply.GetAllocator());
        reply.AddMember("result", result, reply.GetAllocator());
    });
}

void FileHandler::onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode)
{
    Finish([&](JSONDocument& reply) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("filePath", Text(filePath, reply.GetAllocator()), reply.GetAllocator());
        result.AddMember("isBundledExperiment", isBundledExperiment, reply.GetAllocator());
        result.AddMember("errorCode", errorCode, reply.GetAllocator());
        reply.AddMember("result", result, reply.GetAllocator());
    });
}

void FileHandler::onCopyFilePathToContentURI(int errorCode)
{
    Finish([&](JSONDocument& reply) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("errorCode", errorCode, reply.GetAllocator());
        reply.AddMember("result", result, reply.GetAllocator());
    });
}

// The path is sent whatever the error code is, so the page has to look at "errorCode" before using
// "filePath".
void FileHandler::onCopyContentURIToFilePath(std::string filePath, int errorCode)
{
    Finish([&](JSONDocument& reply) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("errorCode", errorCode, reply.GetAllocator());
        result.AddMember("filePath", Text(filePath, reply.GetAllocator()), reply.GetAllocator());
        reply.AddMember("result", result, reply.GetAllocator());
    });
}

void FileHandler::onGetFolderContents(std::vector<std::map<std::string, std::string>> entries)
{
    Finish([&](JSONDocument& reply) {
        rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
        // Looks a key up without inserting it, which a const map requires. An entry lacking
        // "type", say, is still listed, with "type" as empty text.
        const auto valueOf = [](const std::map<std::string, std::string>& entry, const char* key) {
            const auto it = entry.find(key);
            return it == entry.end() ? std::string() : it->second;
        };
        // Starts as an array, so an empty listing is answered with [] and not with a missing
        // "result".
        rapidjson::Value result(rapidjson::kArrayType);
        for (const auto& entry : entries) {
            rapidjson::Value item(rapidjson::kObjectType);
            item.AddMember("filename", Text(valueOf(entry, "filename"), allocator), allocator);
            item.AddMember("filePath", Text(valueOf(entry, "filePath"), allocator), allocator);
            item.AddMember("type", Text(valueOf(entry, "type"), allocator), allocator);
            result.PushBack(item, allocator);
        }
        reply.AddMember("result", result, allocator);
    });
}

bool FileHandler::getPropertyInSettingsFile(bool isGlobalScope, std::string propertyName, rapidjson::Document& reply)
{
    // The settings are read afresh through a new helper on each call, so a value saved by an
    // earlier request is seen.
    JSONFileHelper helper(FileManager::getInstance()->getPagePropertiesFilePath());
    if (!helper.contains(propertyName))
        return false;
    const rapidjson::Value& value = helper.GetJSONDocument()[propertyName.c_str()];
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    // The stored value belongs to the helper's document, which ends with this function, so it is
    // rebuilt here; a string is copied with the reply's allocator. The integer test takes values
    // that fit 32 bits: 5 is copied as an integer and 5.5 as a double, while 3000000000, null,
    // arrays and objects return false and leave the reply unchanged.
    rapidjson::Value copy;
    if (value.IsBool())
        copy.SetBool(value.GetBool());
    else if (value.IsString())
        copy.SetString(value.GetString(), value.GetStringLength(), allocator);
    else if (value.IsInt())
        copy.SetInt(value.GetInt());
    else if (value.IsDouble())
        copy.SetDouble(value.GetDouble());
    else
        return false;
    reply.AddMember("propertyValue", copy, allocator);
    return true;
}

bool FileHandler::setPropertyInSettingsFile(bool isGlobalScope, std::string propertyName,
                                            const rapidjson::Value& propertyValue)
{
    // The support folder is the user's own here: no world-writable file.
    JSONFileHelper helper(FileManager::getInstance()->getPagePropertiesFilePath());
    // The type is taken from the JSON value as the page sent it: 5 is written as an integer, 5.5
    // as a double. An unsupported type returns before SaveDocument, so the file is not rewritten.
    if (propertyValue.IsBool())
        helper.WriteBool(propertyName, propertyValue.GetBool());
    else if (propertyValue.IsString())
        helper.WriteString(propertyName,
                           std::string(propertyValue.GetString(), propertyValue.GetStringLength()));
    else if (propertyValue.IsInt())
        helper.WriteInt(propertyName, propertyValue.GetInt());
    else if (propertyValue.IsDouble())
        helper.WriteDouble(propertyName, propertyValue.GetDouble());
    else
        return false;
    // The writes above change the helper's document; the file itself is written here, and a
    // failure becomes the method's false.
    return helper.SaveDocument();
}
