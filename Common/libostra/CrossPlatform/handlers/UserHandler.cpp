/*
 * Turns user-account requests in JSON into calls on UserManager and its result codes into replies.
 * handle reads the envelope and the session id, then the branch for the method reads its
 * parameters through Params, asks valid() and only then calls the user list. Params gathers
 * failures in one flag, so a branch can read straight through and test once. Answer and
 * AnswerAccount write either "result" or "error" into the reply, which SendReply delivers at the
 * end.
 */
#include "handlers/UserHandler.h"

#include "handlers/UserManager.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <vector>

namespace {

using JSONText::Text;
using Allocator = rapidjson::Document::AllocatorType;

// The request's string and integer parameters; one missing or of another type
// rejects the request before the user list is asked. A password with a zero
// byte is refused too: the hash would see only the text before it.
class Params
{
public:
    // params may be null when the request has none; each read then fails as if the member were
    // missing.
    explicit Params(const rapidjson::Value* params) : mParams(params) {}

    // The empty text returned on failure is just a filler: mValid stays false from then on, so
    // Valid() has to be asked before the value is used.
    std::string String(const char* name)
    {
        const rapidjson::Value* value = Find(name);
        if (!value || !value->IsString()) {
            mValid = false;
            return std::string();
        }
        // The length is passed along so that text with a zero byte inside arrives whole; Password
        // depends on this to find one.
        return std::string(value->GetString(), value->GetStringLength());
    }
    std::string Password(const char* name)
    {
        std::string text = String(name);
        if (text.find('\0') != std::string::npos)
            mValid = false;
        return text;
    }
    // IsInt turns down 1.5 and also 3000000000, which doesn't fit an int. The 0 returned then is a
    // filler, told from a real 0 by Valid().
    int Int(const char* name)
    {
        const rapidjson::Value* value = Find(name);
        if (!value || !value->IsInt()) {
            mValid = false;
            return 0;
        }
        return value->GetInt();
    }
    bool Valid() const { return mValid; }

private:
    const rapidjson::Value* Find(const char* name) const
    {
        return mParams ? JSONText::FindMember(*mParams, name) : nullptr;
    }

    const rapidjson::Value* mParams;
    bool mValid = true;
};

// The allocator has to be the one of the reply the object ends up in, because RapidJSON moves the
// value there along with the memory it points to. The role goes out as its name, not as a number.
rapidjson::Value UserObject(const UserType& user, Allocator& allocator)
{
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("name", Text(user.name, allocator), allocator);
    object.AddMember("username", Text(user.username, allocator), allocator);
    object.AddMember("email", Text(user.email, allocator), allocator);
    object.AddMember("profilePhotoPath", Text(user.profilePhotoPath, allocator), allocator);
    object.AddMember("role", Text(UserManager::getUserRoleStringFromRoleType(user.role), allocator), allocator);
    return object;
}

void SetError(JSONDocument& reply, int code)
{
    reply.AddMember("error", code, reply.GetAllocator());
}

// "result" with the value on success, "error" with the code otherwise.
void Answer(JSONDocument& reply, int code, rapidjson::Value value)
{
    if (code == UserManager::kSuccess)
        reply.AddMember("result", value, reply.GetAllocator());
    else
        SetError(reply, code);
}

void AnswerAccount(JSONDocument& reply, const UserAccountResult& account)
{
    // Stays null when the account call failed; Answer then sends the code and drops this value.
    rapidjson::Value object(rapidjson::kNullType);
    if (account.resultCode == UserManager::kSuccess) {
        object = UserObject(account, reply.GetAllocator());
        object.AddMember("isSuccessful", true, reply.GetAllocator());
    }
    Answer(reply, account.resultCode, std::move(object));
}

} // namespace

void UserHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    // A request that can't be parsed ends here without the completion being invoked, as there is
    // no id to answer to.
    if (!JSONText::ParseRequest(document, request, "UserHandler::DoWork: error parsing jsonRequest"))
        return;
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(document);
    // id and method refer into envelope, which therefore has to live as long as they are used.
    const std::string& id = envelope.id;
    const std::string& method = envelope.method;
    // The member is looked up as a value as well as text, because the text alone can't tell a
    // missing session id from one of another type.
    const rapidjson::Value* session = JSONText::FindMember(document, "sessionId");
    const std::string sessionId = JSONText::StringMember(document, "sessionId");
    Params params(envelope.params);
    JSONDocument reply(id);
    Allocator& allocator = reply.GetAllocator();

    // Every parameter is read first; the user list is asked only when all are good.
    const auto valid = [&] {
        // A missing sessionId passes, which lets login and signup come without one; a sessionId of
        // 5 is refused. The flag is tested at the moment of the call, so a parameter read later
        // would go unchecked.
        if (params.Valid() && (!session || session->IsString()))
            return true;
        // The error is written here, so a branch needs no else: when valid() is false the reply
        // already holds its answer.
        SetError(reply, kInvalidParams);
        return false;
    };
    const auto role = [](const std::string& text) { return UserManager::getUserRoleTypeFromString(text); };

    if (method == "login") {
        const std::string username = params.String("username");
        const std::string password = params.Password("password");
        if (valid())
            AnswerAccount(reply, UserManager::getInstance()->login(username, password));
    } else if (method == "signup") {
        const std::string name = params.String("name");
        const std::string username = params.String("username");
        const std::string email = params.String("email");
        const std::string password = params.Password("password");
        if (valid())
            AnswerAccount(reply, UserManager::getInstance()->signup(name, username, email, password));
    } else if (method == "addUser") {
        const std::string roleText = params.String("role");
        const std::string name = params.String("name");
        const std::string username = params.String("username");
        const std::string email = params.String("email");
        const std::string password = params.Password("password");
        const std::string photo = params.String("profilePhotoPath");
        // The true is sent only when addUser returns kSuccess; with another code Answer puts that
        // code under "error" instead.
        if (valid())
            Answer(reply,
                   UserManager::getInstance()->addUser(sessionId, role(roleText), name, username, email, password,
                                                       photo),
                   rapidjson::Value(true));
    } else if (method == "editUser") {
        const std::string roleText = params.String("role");
        const std::string name = params.String("name");
        const std::string username = params.String("username");
        const std::string email = params.String("email");
        const std::string photo = params.String("profilePhotoPath");
        if (valid())
            Answer(reply, UserManager::getInstance()->editUser(sessionId, role(roleText), name, username, email, photo),
                   rapidjson::Value(true));
    } else if (method == "deleteUser") {
        const std::string username = params.String("username");
        if (valid())
            Answer(reply, UserManager::getInstance()->deleteUser(sessionId, username), rapidjson::Value(true));
    } else if (method == "changePassword") {
        const std::string username = params.String("username");
        const std::string password = params.Password("newPassword");
        if (valid())
            Answer(reply, UserManager::getInstance()->changePassword(sessionId, username, password),
                   rapidjson::Value(true));
    } else if (method == "forgotPassword") {
        const std::string email = params.String("email");
        if (valid()) {
            // Both strings are filled in by forgotPassword. The result object is built whatever
            // the code is, and Answer leaves it out of the reply when the call failed.
            std::string username;
            std::string password;
            const int code = UserManager::getInstance()->forgotPassword(sessionId, email, username, password);
            rapidjson::Value result(rapidjson::kObjectType);
            result.AddMember("username", Text(username, allocator), allocator);
            result.AddMember("password", Text(password, allocator), allocator);
            Answer(reply, code, std::move(result));
        }
    } else if (method == "getUserList") {
        const int index = params.Int("index");
        const int count = params.Int("count");
        if (valid()) {
            // The list is converted before the code is looked at; on failure Answer discards the
            // array, whatever was put in the list.
            std::vector<UserType> list;
            const int code = UserManager::getInstance()->getUserList(sessionId, index, count, list);
            rapidjson::Value result(rapidjson::kArrayType);
            for (const UserType& user : list)
                result.PushBack(UserObject(user, allocator), allocator);
            Answer(reply, code, std::move(result));
        }
    } else {
        // An unknown method is answered with no text at all.
        if (!completion.IsEmpty())
            completion.Invoke(HandlerArgs(std::string(), id));
        // The completion was already invoked above, so SendReply must not run as well.
        return;
    }
    SendReply(completion, reply, id);
}
