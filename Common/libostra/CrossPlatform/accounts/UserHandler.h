#pragma once

#include "request/HandlerArgs.h"

#include <string>

// The page object "UserHandler": log in, sign up, and the management of the
// local user accounts. Each request becomes one call of the user list
// (UserManager) with the request's session id, and its result code becomes
// the reply: "result" on success, "error" with the bare code otherwise.
class UserHandler
{
public:
    // The code of a request whose parameter is missing or of another type.
    static constexpr int kInvalidParams = -32602;

    // The dispatcher's entry; runs on a pooled thread.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
};
