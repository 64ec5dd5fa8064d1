/*
 * Answers file requests that arrive as JSON text: handle parses the text, picks a branch by method
 * name, calls FileManager and sends the reply through the completion. The two content-URI copies
 * and the file chooser answer later: StartAsync stores the completion and request id in the single
 * handler object and keeps mMutex locked until a delegate callback reaches Finish. The other known
 * methods reply before handle returns. Parameter errors are gathered in a flag while a branch
 * reads its members, and are turned into an error code when the result is added.
 */
#include "handlers/FileHandler.h"

#include "managers/FileManager.h"
#include "util/JSONDocument.h"
#include "util/JSONFileHelper.h"
#include "util/JSONText.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QVariant>
#include <QtDebug>

#include <limits>

FileHandler* FileHandler::sInstance = nullptr;

namespace {

// The request's "params" read by name; a required member that is missing or
// of another type marks the request bad.
class Params
{
public:
    // Parameters that are not an object count as absent. Every required read then marks the
    // request bad, while a method that reads none still works.
    explicit Params(const rapidjson::Value* params) : mParams(params && params->IsObject() ? params : nullptr) {}

    // Looking a member up does not mark the request bad. A caller that uses this directly must
    // handle null and check the type itself.
    const rapidjson::Value* Find(const char* key) const { return mParams ? JSONText::FindMember(*mParams, key) : nullptr; }

    std::string String(const char* key)
    {
        const rapidjson::Value* value = Find(key);
        if (!value || !value->IsString()) {
            mBad = true;
            return std::string();
        }
        // Passing the length keeps text with an embedded zero character whole.
        return std::string(value->GetString(), value->GetStringLength());
    }

    // Absent or null reads as empty text.
    std::string OptionalString(const char* key)
    {
        const rapidjson::Value* value = Find(key);
        // Only absent and null are excused. Another type falls through to String, so "filePath":
        // null reads as empty but "filePath": 5 marks the request bad.
        if (!value || value->IsNull())
            return std::string();
        return String(key);
    }

    // Only whole numbers in the range of int pass: 2 is accepted, while 2.5 and 3000000000 mark
    // the request bad and read as 0.
    int Int(const char* key)
    {
        const rapidjson::Value* value = Find(key);
        if (!value || !value->IsInt()) {
            mBad = true;
            return 0;
        }
        return value->GetInt();
    }

    // Reads from a nested object rather than from the parameters themselves. A null object marks
    // the request bad, so the result of Find can be passed on unchecked. Integers are accepted and
    // converted to double.
    double Number(const rapidjson::Value* object, const char* key)
    {
        const rapidjson::Value* value = object ? JSONText::FindMember(*object, key) : nullptr;
        if (!value || !value->IsNumber()) {
            mBad = true;
            return 0.0;
        }
        return value->GetDouble();
    }

    // The flag is not reset once set, so one check after the last read covers all the reads before
    // it. A check made earlier misses the later ones.
    bool Bad() const { return mBad; }

private:
    const rapidjson::Value* mParams;
    bool mBad = false;
};

using JSONText::Text;

// An empty completion means nobody is waiting, and the answer is dropped.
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
    // The destination is looked at only when its folder exists. In a missing folder there is
    // nothing to replace.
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
    // A property that was not set gives an invalid QVariant, which converts to empty text, the
    // same answer as without an application object.
    return app->property("ApplicationVersion").toString().toUtf8().toStdString();
}

} // namespace

// The lock covers both the test and the creation, so two threads that make the first call together
// still get one shared object. That matters because the pending request and its mutex live in this
// object.
FileHandler* FileHandler::getInstance()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileHandler;
    return sInstance;
}

void FileHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document parsed;
    if (!JSONText::Parse(parsed, request)) {
        qDebug() << "FileHandler::handle: error parsing jsonRequest";
        return;
    }
    const std::string id = JSONText::StringMember(parsed, "id");
    const std::string method = JSONText::StringMember(parsed, "method");
    const std::string sessionId = JSONText::StringMember(parsed, "sessionId");
    const rapidjson::Value* paramsValue = JSONText::FindMember(parsed, "params");
    Params params(paramsValue);

    JSONDocument reply(id);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    FileHandler* handler = getInstance();
    FileManager* files = FileManager::getInstance();

    // With bad parameters the value passed in is dropped and the reply gets the error code
    // instead. Branches may therefore pass any placeholder, but must have read all their
    // parameters before they call this or one of the two wrappers below.
    const auto result = [&](rapidjson::Value value) {
        if (params.Bad()) {
            reply.SetErrorCode(kInvalidParams);
            return;
        }
        reply.AddMember("result", value, allocator);
    };
    const auto boolean = [&](bool value) { result(rapidjson::Value(value)); };
    const auto text = [&](const std::string& value) { result(Text(value, allocator)); };

    if (method == "getApplicationDocumentsPathForUser") {
        const std::string user = params.String("username");
        text(params.Bad() ? std::string() : files->getApplicationDocumentsPath(user));
    } else if (method == "getApplicationPaths") {
        rapidjson::Document paths;
        files->getApplicationPaths(sessionId, paths);
        // The copy is made with the reply's allocator because the local document and its memory
        // are gone when this branch ends. The lookup needs "paths" to be present: RapidJSON
        // asserts on a missing member.
        rapidjson::Value value(paths["paths"], allocator);
        result(std::move(value));
        reply.AddMember("version", Text(ApplicationVersion(), allocator), allocator);
        const std::string answer = reply.GetString();
        // Runs after the reply is built and before it goes out.
        files->removeOldKVExperiments();
        Reply(completion, answer, id);
        return;
    } else if (method == "getFolderContents") {
        const std::string folder = params.String("folderPath");
        rapidjson::Document entries;
        files->getFolderContents(params.Bad() ? std::string() : folder, entries);
        // This deep copy, too, must use the reply's allocator, since the local document dies
        // before the reply is turned into text.
        result(rapidjson::Value(entries, allocator));
    } else if (method == "readTextFile" || method == "readLanguageFile") {
        const std::string path = params.OptionalString("filePath");
        std::string content;
        // A missing, null or empty path is not an error: the file manager is not asked and the
        // reply carries empty text.
        if (!params.Bad() && !path.empty()) {
            if (method == "readLanguageFile" && !files->exists(path)) {
                std::string folder = files->getPathCompoenent(path);
                // A language file that does not exist is replaced by Ostra_enu.json from the same
                // folder. With the folder "/lang" that is "/lang/Ostra_enu.json"; the folder "/"
                // already ends in a slash and gets no second one.
                content = files->readTextFile((folder == "/" ? folder : folder + "/") + "Ostra_enu.json");
            } else {
                content = files->readTextFile(path);
            }
        }
        rapidjson::Value object(rapidjson::kObjectType);
        object.AddMember("text", Text(content, allocator), allocator);
        result(std::move(object));
    } else if (method == "readBase64") {
        const std::string path = params.String("filePath");
        text(files->readBase64(path));
    } else if (method == "writeBase64") {
        const std::string path = params.String("destinationFilePath");
        const std::string contents = params.String("contents");
        // Bad parameters end the || early, so nothing is written. The true this yields is not
        // sent, because result puts the error code in its place. The other branches of this form
        // work the same way.
        boolean(params.Bad() || files->writeBase64(path, contents));
    } else if (method == "copyContentURIToFilePath" || method == "copyFilePathToContentURI"
               || method == "openFileChooser") {
        std::string first, second, type;
        double x = 0.0, y = 0.0;
        if (method == "copyContentURIToFilePath") {
            first = params.String("sourceURI");
            second = params.String("destinationPath");
        } else if (method == "copyFilePathToContentURI") {
            first = params.String("destinationURI");
            second = params.String("sourcePath");
        } else {
            type = params.String("type");
            // A missing position gives null, which the two Number calls below turn into a bad
            // request.
            const rapidjson::Value* position = params.Find("position");
            x = params.Number(position, "x");
            y = params.Number(position, "y");
        }
        // The check must come before StartAsync. That call takes a lock which Finish releases, so
        // returning between the two would block the next asynchronous request.
        if (params.Bad()) {
            reply.SetErrorCode(kInvalidParams);
            Reply(completion, reply.GetString(), id);
            return;
        }
        // The completion and id must be stored before the operation starts, since its callback may
        // arrive before the call returns.
        handler->StartAsync(id, completion);
        if (method == "copyContentURIToFilePath")
            handler->copyContentURIToFilePath(first, second);
        else if (method == "copyFilePathToContentURI")
            handler->copyFilePathToContentURI(first, second);
        else
            handler->openFileChooser(type, x, y);
        // Finish sends the reply for these methods. Going on to the Reply at the end would answer
        // the same id twice.
        return;
    } else if (method == "saveScreenshotToDisk") {
        const std::string image = params.String("image");
        const std::string path = params.String("filePath");
        boolean(params.Bad() || files->saveScreenshotToDisk(image, path));
    } else if (method == "copy" || method == "move") {
        const std::string source = params.String("sourceFilePath");
        const std::string destination = params.String("destinationFilePath");
        bool ok = false;
        if (!params.Bad()) {
            // This has to wait until the parameters are known to be good, as it may delete the
            // destination. An empty source or destination from a failed read must not get here.
            PrepareDestination(files, source, destination);
            ok = method == "copy" ? files->copy(source, destination) : files->move(source, destination);
        }
        boolean(ok);
    } else if (method == "zipFile") {
        const std::string contents = params.String("contents");
        const std::string destination = params.String("destinationFilePath");
        boolean(!params.Bad() && files->zipFileAtPath(sessionId, contents, destination));
    } else if (method == "unzipFile") {
        const std::string source = params.String("sourceFilePath");
        const std::string destination = params.String("destinationFilePath");
        boolean(!params.Bad() && files->unzipFileAtPath("system", source, destination));
    } else if (method == "getZipProgress") {
        // Passes the request's sessionId, as zipFile does. unzipFile passes the fixed text
        // "system" instead.
        result(rapidjson::Value(files->getZipProgress(sessionId)));
    } else if (method == "write" || method == "append" || method == "appendBase64") {
        const std::string path = params.String("destinationFilePath");
        const std::string contents = params.String("contents");
        bool ok = false;
        if (!params.Bad()) {
            if (method == "write")
                ok = files->write(path, contents);
            else if (method == "append")
                ok = files->append(path, contents);
            else
                ok = files->appendBase64(path, contents);
        }
        boolean(ok);
    } else if (method == "getAllJournals") {
        // The answer is a constant empty array; the file manager is not asked.
        result(rapidjson::Value(rapidjson::kArrayType));
    } else if (method == "remove" || method == "exists" || method == "createDirectory") {
        const std::string path = params.String("filePath");
        bool ok = false;
        if (!params.Bad()) {
            if (method == "remove") {
                ok = files->remove(path);
            } else if (method == "exists") {
                ok = files->exists(path);
            } else {
                // Whatever stood at the path is removed first, so this is not a plain "create if
                // missing". The outcome of the removal does not count: the creation alone decides
                // the reply.
                files->remove(path);
                ok = files->createDirectory(path);
            }
        }
        boolean(ok);
    } else if (method == "emailAttachment") {
        const std::string path = params.String("filePath");
        const int type = params.Int("type");
        boolean(params.Bad() || files->emailAttachment(path, type));
    } else if (method == "printDocument") {
        const std::string contents = params.String("contents");
        boolean(params.Bad() || files->printDocument(contents));
    } else if (method == "checkExternalFilePath") {
        text(files->checkExternalFilePath());
    } else if (method == "clearExternalFilePath") {
        boolean(files->clearExternalFilePath());
    } else if (method == "readImageDataBase64") {
        const std::string path = params.String("imagePath");
        text(params.Bad() ? std::string() : files->readImageDataBase64(path));
    } else if (method == "getPropertyInSettingsFile") {
        const rapidjson::Value* scope = params.Find("isGlobalScope");
        const rapidjson::Value* name = params.Find("propertyName");
        bool ok = false;
        // Wrong parameters give "result": false here, not the error code, because Find leaves the
        // flag alone and the result is added without the lambda. On success the call itself has
        // already added "propertyValue" to the reply.
        if (scope && scope->IsBool() && name && name->IsString())
            ok = getPropertyInSettingsFile(scope->GetBool(), std::string(name->GetString(), name->GetStringLength()),
                                           reply);
        reply.AddMember("result", ok, allocator);
    } else if (method == "setPropertyInSettingsFile") {
        const rapidjson::Value* scope = params.Find("isGlobalScope");
        const rapidjson::Value* name = params.Find("propertyName");
        const rapidjson::Value* value = params.Find("propertyValue");
        bool ok = false;
        // The value only has to be present at this point. Its type is checked in
        // setPropertyInSettingsFile, which returns false for one it cannot store.
        if (scope && scope->IsBool() && name && name->IsString() && value)
            ok = setPropertyInSettingsFile(scope->GetBool(), std::string(name->GetString(), name->GetStringLength()),
                                           *value);
        reply.AddMember("result", ok, allocator);
    } else if (method == "openUrl") {
        const rapidjson::Value* url = params.Find("Url");
        if (url && url->IsString())
            files->openUrl(std::string(url->GetString(), url->GetStringLength()));
        reply.AddMember("result", true, allocator);
    } else {
        // An unknown method is answered with empty text under the request's id, not with a JSON
        // reply.
        Reply(completion, std::string(), id);
        return;
    }
    Reply(completion, reply.GetString(), id);
}

void FileHandler::StartAsync(const std::string& id, HandlerCallbackFunction& completion)
{
    // Held until the delegate call answers: one asynchronous request at a time.
    mMutex.lock();
    // Stored only once the lock is held. Written earlier, they would overwrite the completion and
    // id of a request that is still waiting for its callback.
    mCompletion = completion;
    mRequestId = id;
    FileManager::getInstance()->mDelegate = this;
}

// Call StartAsync first, as handle does: the answer comes back through Finish, which unlocks
// mMutex and must find it locked. The same goes for the next two methods.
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
    // The order of the arguments is reversed here: this method takes the destination first, the
    // file manager takes the source first.
    files->copyFilePathToContentURI(sourcePath, destinationUri);
}

void FileHandler::openFileChooser(std::string type, double x, double y)
{
    FileManager* files = FileManager::getInstance();
    files->mDelegate = this;
    files->openFileChooser(type, x, y);
}

// Ends the request begun by StartAsync; each delegate callback below supplies only the part that
// fills the reply. The completion is invoked with mMutex still held, so the next asynchronous
// request cannot start before Invoke returns.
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
    // Unlocking comes last. A thread waiting in StartAsync may store its own completion and id at
    // once, and clearing the members after that would wipe them out.
    mMutex.unlock();
}

void FileHandler::onMediaFileSelected(std::string filePath)
{
    // Members are allocated from the reply that Finish passes in, so they live until it has been
    // turned into text.
    Finish([&](JSONDocument& reply) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("filePath", Text(filePath, reply.GetAllocator()), reply.GetAllocator());
        reply.AddMember("result", result, reply.GetAllocator());
    });
}

void FileHandler::onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode)
{
    // The path and the error code are both sent whatever their values. The code is passed on as it
    // came, and the page has to interpret it.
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
        // A key that an entry lacks becomes empty text, so each item in the reply has all three
        // members. The lookup uses find because operator[] cannot be used on a const map.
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

// Adds "propertyValue" to the reply only when it returns true; on false the reply is left as it
// was, and the caller adds the result in both cases.
bool FileHandler::getPropertyInSettingsFile(bool isGlobalScope, std::string propertyName, rapidjson::Document& reply)
{
    JSONFileHelper helper(FileManager::getInstance()->getPagePropertiesFilePath());
    // The check must come first, because RapidJSON asserts when operator[] is given a name that is
    // not there.
    if (!helper.contains(propertyName))
        return false;
    const rapidjson::Value& value = helper.GetJSONDocument()[propertyName.c_str()];
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    // The value is rebuilt rather than referenced, since the helper and its document are gone on
    // return. Text is copied into the reply's allocator for the same reason.
    rapidjson::Value copy;
    // Only these four types are returned. 5 is taken as an int and 5.5 as a double, while
    // 3000000000 is neither in RapidJSON and gives false, as do null, arrays and objects.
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
    // The stored type follows the JSON type of the value. Null, an array, an object or an integer
    // outside the range of int returns false before SaveDocument is reached.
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
    // The caller sees true only if saving succeeded, not merely because the value had a type that
    // can be stored.
    return helper.SaveDocument();
}
