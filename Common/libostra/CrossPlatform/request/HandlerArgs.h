#pragma once

#include "Callbacks/ZCallbackOut1.h"
#include "request/PageRequest.h"

#include <string>
#include <utility>

// What a request handler hands back: the complete reply text and the request's
// "id" exactly as received.
struct HandlerArgs
{
    HandlerArgs() = default;
    HandlerArgs(std::string response, std::string id) : response(std::move(response)), id(std::move(id)) {}

    std::string response;
    std::string id;
};

// The completion every handler entry function receives. The handler hands it
// to its call's MethodCall, which sends the one reply through it (never on the
// GUI thread).
using HandlerCallbackFunction = ZCallbackOut1<HandlerArgs>;

// A handler entry: the parsed request, shared and unchanged, and the
// completion, the handler's own copy.
using HandlerEntryFunction = void (*)(PageRequestPtr request, HandlerCallbackFunction completion);
