#include "workbook/FileHandler.h"

#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "support/JSONFileHelper.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include <QCoreApplication>
#include "Threads/ZMutex.h"
#include <QVariant>
#include <QtDebug>

#include <limits>

FileHandler* FileHandler::sInstance = nullptr;

namespace {

using JSONText::Text;

void Reply(HandlerCallbackFunction& completion, const std::string& text, const std::string& id)
{
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(text, id));
}

// Makes room for a copy or move: an existing item at the destination goes
// when its folder exists (unless it is the source itself, which would be
// lost), a missing folder is created.
void PrepareDestination(FileManager* files, const std::string& source, const std::string& destination)
{
    const std::string folder = files->getPathCompoenent(destination);
    if (files->exists(folder)) {
        if (files->exists(destination) && !files->isSameFile(source, destination))
            files->remove(destination);
    } else {
        files->createDirectory(folder);
    }
}

std::string ApplicationVersion()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return std::string();
    return app->property("ApplicationVersion").toString().toUtf8().toStdString();
}

} // namespace

FileHandler* FileHandler::getInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileHandler;
    return sInstance;
}

// One request on its way through a method: its parameters (a required
// member that is missing or of another type refuses the request) and the
// reply being built.
struct FileHandler::Call
{
    const PageRequest& request;
    const std::string& id;
    const std::string& sessionId;
    ParamReader params;
    JSONDocument reply;
    FileHandler* handler;
    FileManager* files;
    HandlerCallbackFunction& completion;

    rapidjson::Document::AllocatorType& Allocator() { return reply.GetAllocator(); }
    // "result", or the refusal when a parameter was bad.
    void Result(rapidjson::Value value)
    {
        if (params.Refused()) {
            reply.SetErrorCode(kInvalidParams);
            return;
        }
        reply.AddMember("result", value, Allocator());
    }
    void Boolean(bool value) { Result(rapidjson::Value(value)); }
    void String(const std::string& value) { Result(Text(value, Allocator())); }
    std::string Required(const char* name) { return params.RequiredString(name); }
    // Absent or null reads as empty text.
    std::string Optional(const char* name)
    {
        return params.Present(name) ? params.RequiredString(name) : std::string();
    }
};

namespace {

using Call = FileHandler::Call;

bool GetApplicationDocumentsPathForUser(Call& call)
{
    const std::string user = call.Required("username");
    call.String(call.params.Refused() ? std::string() : call.files->getApplicationDocumentsPath(user));
    return false;
}

bool GetApplicationPaths(Call& call)
{
    rapidjson::Document paths;
    call.files->getApplicationPaths(call.sessionId, paths);
    rapidjson::Value value(paths["paths"], call.Allocator());
    call.Result(std::move(value));
    call.reply.AddMember("version", Text(ApplicationVersion(), call.Allocator()), call.Allocator());
    const std::string answer = call.reply.GetString();
    // Runs after the reply is built and before it goes out.
    call.files->removeOldKVExperiments();
    Reply(call.completion, answer, call.id);
    return true;
}

bool GetFolderContents(Call& call)
{
    const std::string folder = call.Required("folderPath");
    rapidjson::Document entries;
    call.files->getFolderContents(call.params.Refused() ? std::string() : folder, entries);
    call.Result(rapidjson::Value(entries, call.Allocator()));
    return false;
}

// A language file that is missing reads as the English one of its folder.
bool ReadText(Call& call, bool languageFile)
{
    const std::string path = call.Optional("filePath");
    std::string content;
    if (!call.params.Refused() && !path.empty()) {
        if (languageFile && !call.files->exists(path)) {
            std::string folder = call.files->getPathCompoenent(path);
            content = call.files->readTextFile((folder == "/" ? folder : folder + "/") + "Ostra_enu.json");
        } else {
            content = call.files->readTextFile(path);
        }
    }
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("text", Text(content, call.Allocator()), call.Allocator());
    call.Result(std::move(object));
    return false;
}

bool ReadBase64(Call& call)
{
    const std::string path = call.Required("filePath");
    call.String(call.files->readBase64(path));
    return false;
}

bool WriteBase64(Call& call)
{
    const std::string path = call.Required("destinationFilePath");
    const std::string contents = call.Required("contents");
    call.Boolean(call.params.Refused() || call.files->writeBase64(path, contents));
    return false;
}

bool SaveScreenshotToDisk(Call& call)
{
    const std::string image = call.Required("image");
    const std::string path = call.Required("filePath");
    call.Boolean(call.params.Refused() || call.files->saveScreenshotToDisk(image, path));
    return false;
}

bool CopyOrMove(Call& call, bool copy)
{
    const std::string source = call.Required("sourceFilePath");
    const std::string destination = call.Required("destinationFilePath");
    bool ok = false;
    if (!call.params.Refused()) {
        PrepareDestination(call.files, source, destination);
        ok = copy ? call.files->copy(source, destination) : call.files->move(source, destination);
    }
    call.Boolean(ok);
    return false;
}

bool ZipFile(Call& call)
{
    const std::string contents = call.Required("contents");
    const std::string destination = call.Required("destinationFilePath");
    call.Boolean(!call.params.Refused() && call.files->zipFileAtPath(call.sessionId, contents, destination));
    return false;
}

bool UnzipFile(Call& call)
{
    const std::string source = call.Required("sourceFilePath");
    const std::string destination = call.Required("destinationFilePath");
    call.Boolean(!call.params.Refused() && call.files->unzipFileAtPath("system", source, destination));
    return false;
}

bool GetZipProgress(Call& call)
{
    call.Result(rapidjson::Value(call.files->getZipProgress(call.sessionId)));
    return false;
}

enum class WriteKind { Write, Append, AppendBase64 };

bool WriteContents(Call& call, WriteKind kind)
{
    const std::string path = call.Required("destinationFilePath");
    const std::string contents = call.Required("contents");
    bool ok = false;
    if (!call.params.Refused()) {
        if (kind == WriteKind::Write)
            ok = call.files->write(path, contents);
        else if (kind == WriteKind::Append)
            ok = call.files->append(path, contents);
        else
            ok = call.files->appendBase64(path, contents);
    }
    call.Boolean(ok);
    return false;
}

bool GetAllJournals(Call& call)
{
    call.Result(rapidjson::Value(rapidjson::kArrayType));
    return false;
}

enum class PathKind { Remove, Exists, CreateDirectory };

bool OnPath(Call& call, PathKind kind)
{
    const std::string path = call.Required("filePath");
    bool ok = false;
    if (!call.params.Refused()) {
        if (kind == PathKind::Remove) {
            ok = call.files->remove(path);
        } else if (kind == PathKind::Exists) {
            ok = call.files->exists(path);
        } else {
            call.files->remove(path);
            ok = call.files->createDirectory(path);
        }
    }
    call.Boolean(ok);
    return false;
}

bool EmailAttachment(Call& call)
{
    const std::string path = call.Required("filePath");
    const int type = call.params.RequiredInt("type");
    call.Boolean(call.params.Refused() || call.files->emailAttachment(path, type));
    return false;
}

bool PrintDocument(Call& call)
{
    const std::string contents = call.Required("contents");
    call.Boolean(call.params.Refused() || call.files->printDocument(contents));
    return false;
}

bool CheckExternalFilePath(Call& call)
{
    call.String(call.files->checkExternalFilePath());
    return false;
}

bool ClearExternalFilePath(Call& call)
{
    call.Boolean(call.files->clearExternalFilePath());
    return false;
}

bool ReadImageDataBase64(Call& call)
{
    const std::string path = call.Required("imagePath");
    call.String(call.params.Refused() ? std::string() : call.files->readImageDataBase64(path));
    return false;
}

// "isGlobalScope" and "propertyName" used only when they are a bool and a string.
bool GetPropertyInSettingsFile(Call& call)
{
    const rapidjson::Value* scope = call.params.Optional("isGlobalScope", ParamType::Bool);
    const rapidjson::Value* name = call.params.Optional("propertyName", ParamType::String);
    bool ok = false;
    if (scope && name)
        ok = FileHandler::getPropertyInSettingsFile(scope->GetBool(), ParamReader::StdString(name), call.reply);
    call.reply.AddMember("result", ok, call.Allocator());
    return false;
}

bool SetPropertyInSettingsFile(Call& call)
{
    const rapidjson::Value* scope = call.params.Optional("isGlobalScope", ParamType::Bool);
    const rapidjson::Value* name = call.params.Optional("propertyName", ParamType::String);
    const rapidjson::Value* value = call.params.Optional("propertyValue", ParamType::Any);
    bool ok = false;
    if (scope && name && value)
        ok = FileHandler::setPropertyInSettingsFile(scope->GetBool(), ParamReader::StdString(name), *value);
    call.reply.AddMember("result", ok, call.Allocator());
    return false;
}

// Only a string is opened; the answer is true whatever it was.
bool OpenUrl(Call& call)
{
    if (const rapidjson::Value* url = call.params.Optional("Url", ParamType::String))
        call.files->openUrl(ParamReader::StdString(url));
    call.reply.AddMember("result", true, call.Allocator());
    return false;
}

} // namespace

const FileHandler::Row FileHandler::kMethods[] = {
        {"getApplicationDocumentsPathForUser", &GetApplicationDocumentsPathForUser},
        {"getApplicationPaths", &GetApplicationPaths},
        {"getFolderContents", &GetFolderContents},
        {"readTextFile", [](Call& call) { return ReadText(call, false); }},
        {"readLanguageFile", [](Call& call) { return ReadText(call, true); }},
        {"readBase64", &ReadBase64},
        {"writeBase64", &WriteBase64},
        {"copyContentURIToFilePath",
         [](Call& call) { return StartAsyncMethod(call, AsyncKind::CopyContentURIToFilePath); }},
        {"copyFilePathToContentURI",
         [](Call& call) { return StartAsyncMethod(call, AsyncKind::CopyFilePathToContentURI); }},
        {"openFileChooser", [](Call& call) { return StartAsyncMethod(call, AsyncKind::OpenFileChooser); }},
        {"saveScreenshotToDisk", &SaveScreenshotToDisk},
        {"copy", [](Call& call) { return CopyOrMove(call, true); }},
        {"move", [](Call& call) { return CopyOrMove(call, false); }},
        {"zipFile", &ZipFile},
        {"unzipFile", &UnzipFile},
        {"getZipProgress", &GetZipProgress},
        {"write", [](Call& call) { return WriteContents(call, WriteKind::Write); }},
        {"append", [](Call& call) { return WriteContents(call, WriteKind::Append); }},
        {"appendBase64", [](Call& call) { return WriteContents(call, WriteKind::AppendBase64); }},
        {"getAllJournals", &GetAllJournals},
        {"remove", [](Call& call) { return OnPath(call, PathKind::Remove); }},
        {"exists", [](Call& call) { return OnPath(call, PathKind::Exists); }},
        {"createDirectory", [](Call& call) { return OnPath(call, PathKind::CreateDirectory); }},
        {"emailAttachment", &EmailAttachment},
        {"printDocument", &PrintDocument},
        {"checkExternalFilePath", &CheckExternalFilePath},
        {"clearExternalFilePath", &ClearExternalFilePath},
        {"readImageDataBase64", &ReadImageDataBase64},
        {"getPropertyInSettingsFile", &GetPropertyInSettingsFile},
        {"setPropertyInSettingsFile", &SetPropertyInSettingsFile},
        {"openUrl", &OpenUrl},
};

void FileHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    FileHandler* handler = getInstance();
    FileManager* files = FileManager::getInstance();
    const Row* row = FindMethod(kMethods, request->Method());
    if (!row) {
        Reply(completion, std::string(), id);
        return;
    }
    Call call{*request, id, request->SessionId(), ParamReader(request->Params()), JSONDocument(id), handler, files,
              completion};
    if (!row->run(call))
        Reply(completion, call.reply.GetString(), id);
}

bool FileHandler::StartAsyncMethod(Call& call, AsyncKind kind)
{
    std::string first, second, type;
    double x = 0.0, y = 0.0;
    if (kind == AsyncKind::CopyContentURIToFilePath) {
        first = call.Required("sourceURI");
        second = call.Required("destinationPath");
    } else if (kind == AsyncKind::CopyFilePathToContentURI) {
        first = call.Required("destinationURI");
        second = call.Required("sourcePath");
    } else {
        type = call.Required("type");
        const rapidjson::Value* position = call.params.Find("position", ParamType::Any);
        x = call.params.RequiredNumber(position, "x");
        y = call.params.RequiredNumber(position, "y");
    }
    if (call.params.Refused()) {
        call.reply.SetErrorCode(kInvalidParams);
        Reply(call.completion, call.reply.GetString(), call.id);
        return true;
    }
    FileHandler* handler = call.handler;
    handler->StartAsync(call.id, call.completion);
    if (kind == AsyncKind::CopyContentURIToFilePath)
        handler->copyContentURIToFilePath(first, second);
    else if (kind == AsyncKind::CopyFilePathToContentURI)
        handler->copyFilePathToContentURI(first, second);
    else
        handler->openFileChooser(type, x, y);
    return true;
}

void FileHandler::StartAsync(const std::string& id, HandlerCallbackFunction& completion)
{
    // Held until the delegate call answers: one asynchronous request at a time.
    mMutex.lock();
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

void FileHandler::Finish(const std::function<void(JSONDocument&)>& fill)
{
    const std::string id = mRequestId;
    JSONDocument reply(id);
    fill(reply);
    const std::string answer = reply.GetString();
    if (!mCompletion.IsEmpty())
        mCompletion.Invoke(HandlerArgs(answer, id));
    HandlerCallbackFunction empty;
    mCompletion = empty;
    mRequestId.clear();
    mMutex.unlock();
}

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
        const auto valueOf = [](const std::map<std::string, std::string>& entry, const char* key) {
            const auto it = entry.find(key);
            return it == entry.end() ? std::string() : it->second;
        };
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
    JSONFileHelper helper(FileManager::getInstance()->getPagePropertiesFilePath());
    if (!helper.contains(propertyName))
        return false;
    const rapidjson::Value& value = helper.GetJSONDocument()[propertyName.c_str()];
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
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
    return helper.SaveDocument();
}
