/*
 * Turns the page's account requests into calls of the one UserManager and its answers into JSON
 * replies. handle looks the method name up in kMethods and runs the member function of that row.
 * Such a function reads its parameters through call.params, stops if Valid says no, and otherwise
 * hands the result code of the user list to Answer or AnswerAccount. Nothing is kept between
 * requests: each one has its own reply, call and handler, and the accounts and sessions live in
 * UserManager.
 */
#include "accounts/UserHandler.h"

#include "accounts/UserManager.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <vector>

namespace {

using JSONText::Text;
using Allocator = rapidjson::Document::AllocatorType;

// The allocator must be that of the reply the object ends up in, because the object's memory
// belongs to it. The role goes out as text.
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
    // AddMember moves the value into the reply. With an error code the value is simply dropped, so
    // callers may build it before they look at the code.
    if (code == UserManager::kSuccess)
        reply.AddMember("result", value, reply.GetAllocator());
    else
        SetError(reply, code);
}

void AnswerAccount(JSONDocument& reply, const UserAccountResult& account)
{
    rapidjson::Value object(rapidjson::kNullType);
    // The account itself serves as the UserType that UserObject wants. On failure the object stays
    // null and Answer sends the code alone.
    if (account.resultCode == UserManager::kSuccess) {
        object = UserObject(account, reply.GetAllocator());
        object.AddMember("isSuccessful", true, reply.GetAllocator());
    }
    Answer(reply, account.resultCode, std::move(object));
}

// A password with a zero byte is refused: the hash would see only the text before it.
std::string Password(ParamReader& params, const char* name)
{
    std::string text = params.RequiredString(name);
    if (text.find('\0') != std::string::npos)
        params.Refuse();
    // The text is returned even when refused; the caller's Valid check is what keeps it from being
    // used.
    return text;
}

// Every parameter is read first; the user list is asked only when all are
// good and the session id, when there is one, is a string.
bool Valid(MethodCall& call)
{
    // A request without any session id passes here, as login and signup need none. Whether the
    // caller may do what it asks is decided by UserManager.
    const rapidjson::Value* session = call.request.SessionValue();
    if (session && !session->IsString())
        call.params.Refuse();
    return !call.params.Refused();
}

UserRoleType Role(const std::string& text)
{
    // Text that names no role is not refused: it becomes the student role.
    return UserManager::getUserRoleTypeFromString(text);
}

} // namespace

void UserHandler::Login(MethodCall& call)
{
    const std::string username = call.params.RequiredString("username");
    const std::string password = Password(call.params, "password");
    if (Valid(call))
        AnswerAccount(call.reply, UserManager::getInstance()->login(username, password));
}

// Needs no session id. The request has no say in the role: UserManager makes the new account a
// student and logs it in.
void UserHandler::Signup(MethodCall& call)
{
    const std::string name = call.params.RequiredString("name");
    const std::string username = call.params.RequiredString("username");
    const std::string email = call.params.RequiredString("email");
    const std::string password = Password(call.params, "password");
    if (Valid(call))
        AnswerAccount(call.reply, UserManager::getInstance()->signup(name, username, email, password));
}

void UserHandler::AddUser(MethodCall& call)
{
    const std::string roleText = call.params.RequiredString("role");
    const std::string name = call.params.RequiredString("name");
    const std::string username = call.params.RequiredString("username");
    const std::string email = call.params.RequiredString("email");
    const std::string password = Password(call.params, "password");
    const std::string photo = call.params.RequiredString("profilePhotoPath");
    if (Valid(call))
        Answer(call.reply,
               UserManager::getInstance()->addUser(call.request.SessionId(), Role(roleText), name, username, email,
                                                   password, photo),
               rapidjson::Value(true));
}

// Reads no password; an existing account gets a new one through ChangePassword or ForgotPassword.
void UserHandler::EditUser(MethodCall& call)
{
    const std::string roleText = call.params.RequiredString("role");
    const std::string name = call.params.RequiredString("name");
    const std::string username = call.params.RequiredString("username");
    const std::string email = call.params.RequiredString("email");
    const std::string photo = call.params.RequiredString("profilePhotoPath");
    // The reply is a bare true, not the changed account.
    if (Valid(call))
        Answer(call.reply,
               UserManager::getInstance()->editUser(call.request.SessionId(), Role(roleText), name, username, email,
                                                    photo),
               rapidjson::Value(true));
}

void UserHandler::DeleteUser(MethodCall& call)
{
    const std::string username = call.params.RequiredString("username");
    if (Valid(call))
        Answer(call.reply, UserManager::getInstance()->deleteUser(call.request.SessionId(), username),
               rapidjson::Value(true));
}

void UserHandler::ChangePassword(MethodCall& call)
{
    const std::string username = call.params.RequiredString("username");
    const std::string password = Password(call.params, "newPassword");
    if (Valid(call))
        Answer(call.reply, UserManager::getInstance()->changePassword(call.request.SessionId(), username, password),
               rapidjson::Value(true));
}

void UserHandler::ForgotPassword(MethodCall& call)
{
    const std::string email = call.params.RequiredString("email");
    if (!Valid(call))
        return;
    Allocator& allocator = call.reply.GetAllocator();
    // Filled by UserManager only after the new password has been stored. On any other outcome both
    // stay empty, and Answer drops the object built from them.
    std::string username;
    std::string password;
    const int code = UserManager::getInstance()->forgotPassword(call.request.SessionId(), email, username, password);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("username", Text(username, allocator), allocator);
    result.AddMember("password", Text(password, allocator), allocator);
    Answer(call.reply, code, std::move(result));
}

void UserHandler::GetUserList(MethodCall& call)
{
    const int index = call.params.RequiredInt("index");
    const int count = call.params.RequiredInt("count");
    if (!Valid(call))
        return;
    Allocator& allocator = call.reply.GetAllocator();
    // Stays empty when the session may not see the list; the empty array is then dropped and only
    // the code is sent.
    std::vector<UserType> list;
    const int code = UserManager::getInstance()->getUserList(call.request.SessionId(), index, count, list);
    rapidjson::Value result(rapidjson::kArrayType);
    for (const UserType& user : list)
        result.PushBack(UserObject(user, allocator), allocator);
    Answer(call.reply, code, std::move(result));
}

// Both the lookup in handle and MethodNames work from this table, so a new method becomes
// reachable, and is reported, through its row here.
const MethodRow<UserHandler> UserHandler::kMethods[] = {
    {"login", &UserHandler::Login},
    {"signup", &UserHandler::Signup},
    {"addUser", &UserHandler::AddUser},
    {"editUser", &UserHandler::EditUser},
    {"deleteUser", &UserHandler::DeleteUser},
    {"changePassword", &UserHandler::ChangePassword},
    {"forgotPassword", &UserHandler::ForgotPassword},
    {"getUserList", &UserHandler::GetUserList},
};

std::vector<std::string> UserHandler::MethodNames()
{
    // The leading colons reach the free function. Without them the name would mean this member,
    // which takes no argument.
    return ::MethodNames(kMethods);
}

void UserHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    const MethodRow<UserHandler>* row = FindMethod(kMethods, request->Method());
    // An unknown name is answered here according to kReplies, and no parameter is read for it.
    if (!row) {
        call.AnswerUnknown(kReplies);
        return;
    }
    // The handler has no state; it exists because the rows hold pointers to member functions,
    // which need an object to be called on.
    UserHandler handler;
    AnswerCall(handler, row, kReplies, call);
}
