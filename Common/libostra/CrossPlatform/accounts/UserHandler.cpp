#include "accounts/UserHandler.h"

#include "accounts/UserManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include <vector>

namespace {

using JSONText::Text;
using Allocator = rapidjson::Document::AllocatorType;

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
    rapidjson::Value object(rapidjson::kNullType);
    if (account.resultCode == UserManager::kSuccess) {
        object = UserObject(account, reply.GetAllocator());
        object.AddMember("isSuccessful", true, reply.GetAllocator());
    }
    Answer(reply, account.resultCode, std::move(object));
}

} // namespace

namespace {

// One request's parameters and its session; a string or integer parameter
// that is missing or of another type rejects the request before the user
// list is asked. A password with a zero byte is refused too: the hash would
// see only the text before it.
struct UserRequest
{
    ParamReader params;
    const rapidjson::Value* session;
    const std::string& sessionId;
    JSONDocument& reply;

    std::string String(const char* name) { return params.RequiredString(name); }
    std::string Password(const char* name)
    {
        std::string text = params.RequiredString(name);
        if (text.find('\0') != std::string::npos)
            params.Refuse();
        return text;
    }
    int Int(const char* name) { return params.RequiredInt(name); }
    // Every parameter is read first; the user list is asked only when all are good.
    bool Valid()
    {
        if (!params.Refused() && (!session || session->IsString()))
            return true;
        SetError(reply, UserHandler::kInvalidParams);
        return false;
    }
};

UserRoleType Role(const std::string& text)
{
    return UserManager::getUserRoleTypeFromString(text);
}

void Login(UserRequest& request)
{
    const std::string username = request.String("username");
    const std::string password = request.Password("password");
    if (request.Valid())
        AnswerAccount(request.reply, UserManager::getInstance()->login(username, password));
}

void Signup(UserRequest& request)
{
    const std::string name = request.String("name");
    const std::string username = request.String("username");
    const std::string email = request.String("email");
    const std::string password = request.Password("password");
    if (request.Valid())
        AnswerAccount(request.reply, UserManager::getInstance()->signup(name, username, email, password));
}

void AddUser(UserRequest& request)
{
    const std::string roleText = request.String("role");
    const std::string name = request.String("name");
    const std::string username = request.String("username");
    const std::string email = request.String("email");
    const std::string password = request.Password("password");
    const std::string photo = request.String("profilePhotoPath");
    if (request.Valid())
        Answer(request.reply,
               UserManager::getInstance()->addUser(request.sessionId, Role(roleText), name, username, email, password,
                                                   photo),
               rapidjson::Value(true));
}

void EditUser(UserRequest& request)
{
    const std::string roleText = request.String("role");
    const std::string name = request.String("name");
    const std::string username = request.String("username");
    const std::string email = request.String("email");
    const std::string photo = request.String("profilePhotoPath");
    if (request.Valid())
        Answer(request.reply,
               UserManager::getInstance()->editUser(request.sessionId, Role(roleText), name, username, email, photo),
               rapidjson::Value(true));
}

void DeleteUser(UserRequest& request)
{
    const std::string username = request.String("username");
    if (request.Valid())
        Answer(request.reply, UserManager::getInstance()->deleteUser(request.sessionId, username),
               rapidjson::Value(true));
}

void ChangePassword(UserRequest& request)
{
    const std::string username = request.String("username");
    const std::string password = request.Password("newPassword");
    if (request.Valid())
        Answer(request.reply, UserManager::getInstance()->changePassword(request.sessionId, username, password),
               rapidjson::Value(true));
}

void ForgotPassword(UserRequest& request)
{
    const std::string email = request.String("email");
    if (!request.Valid())
        return;
    Allocator& allocator = request.reply.GetAllocator();
    std::string username;
    std::string password;
    const int code = UserManager::getInstance()->forgotPassword(request.sessionId, email, username, password);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("username", Text(username, allocator), allocator);
    result.AddMember("password", Text(password, allocator), allocator);
    Answer(request.reply, code, std::move(result));
}

void GetUserList(UserRequest& request)
{
    const int index = request.Int("index");
    const int count = request.Int("count");
    if (!request.Valid())
        return;
    Allocator& allocator = request.reply.GetAllocator();
    std::vector<UserType> list;
    const int code = UserManager::getInstance()->getUserList(request.sessionId, index, count, list);
    rapidjson::Value result(rapidjson::kArrayType);
    for (const UserType& user : list)
        result.PushBack(UserObject(user, allocator), allocator);
    Answer(request.reply, code, std::move(result));
}

const struct
{
    const char* name;
    void (*run)(UserRequest& request);
} kMethods[] = {
        {"login", &Login},
        {"signup", &Signup},
        {"addUser", &AddUser},
        {"editUser", &EditUser},
        {"deleteUser", &DeleteUser},
        {"changePassword", &ChangePassword},
        {"forgotPassword", &ForgotPassword},
        {"getUserList", &GetUserList},
};

} // namespace

void UserHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    const auto* row = FindMethod(kMethods, request->Method());
    if (!row) {
        // An unknown method is answered with no text at all.
        if (!completion.IsEmpty())
            completion.Invoke(HandlerArgs(std::string(), id));
        return;
    }
    JSONDocument reply(id);
    UserRequest call{ParamReader(request->Params()), request->SessionValue(), request->SessionId(), reply};
    row->run(call);
    SendReply(completion, reply, id);
}
