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

// The completion every handler entry function receives; a handler invokes it
// at most once, never on the GUI thread.
using HandlerCallbackFunction = ZCallbackOut1<HandlerArgs>;

// Hands the reply text to the completion, when there is one.
template <typename Reply>
void SendReply(HandlerCallbackFunction& completion, Reply& reply, const std::string& id)
{
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(reply.GetString(), id));
}

// A request whose envelope is not complete gets the invalid-params error as
// its reply; true when it was refused so.
template <typename Reply>
bool RefuseIncomplete(const PageRequest& request, HandlerCallbackFunction& completion, Reply& reply,
                      int invalidParamsCode)
{
    if (request.IsComplete())
        return false;
    reply.SetErrorCode(invalidParamsCode);
    SendReply(completion, reply, request.Id());
    return true;
}

// A handler entry: the parsed request, shared and unchanged, and the
// completion, the handler's own copy.
using HandlerEntryFunction = void (*)(PageRequestPtr request, HandlerCallbackFunction completion);
