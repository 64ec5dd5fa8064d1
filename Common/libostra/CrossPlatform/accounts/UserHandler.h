#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

// The page object "UserHandler": log in, sign up, and the management of the
// local user accounts. Each request becomes one call of the user list
// (UserManager) with the request's session id, and its result code becomes
// the reply: "result" on success, "error" with the bare code otherwise.
class UserHandler
{
public:
    // The dispatcher's entry; runs on a pooled thread.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

private:
    UserHandler() = default;

    // The methods the handler answers. A string or integer parameter that is
    // missing or of another type, or a session id that is no string, refuses
    // the request ("error" with the bare invalid-params code) before the user
    // list is asked.
    static const MethodRow<UserHandler> kMethods[];
    // A refused request gets "error" with the bare invalid-params code, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddBareErrorCode, ReplyPolicy::Unknown::EmptyText};
    void Login(MethodCall& call);
    void Signup(MethodCall& call);
    void AddUser(MethodCall& call);
    void EditUser(MethodCall& call);
    void DeleteUser(MethodCall& call);
    void ChangePassword(MethodCall& call);
    void ForgotPassword(MethodCall& call);
    void GetUserList(MethodCall& call);
};
