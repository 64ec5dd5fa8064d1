#pragma once

#include "request/HandlerArgs.h"
#include "request/JSONDocument.h"
#include "request/PageRequest.h"
#include "request/ParamReader.h"

#include <cstddef>
#include <string>

// One page request on its way through the method its handler's table names:
// the request as parsed, its "params" behind the one reader, the reply being
// written and the completion that sends it. A method reads what it needs
// through `params`, writes its answer into `reply` and returns; the handler
// then sends the reply, or answers a refused request (params.Refused()) its
// own way. A method that answers on its own, now or later, takes the
// completion: the handler sends nothing then.
class MethodCall
{
public:
    MethodCall(const PageRequest& request, JSONDocument& reply, HandlerCallbackFunction& completion)
        : request(request), params(request.Params()), reply(reply), mCompletion(completion)
    {
    }

    MethodCall(const MethodCall&) = delete;
    MethodCall& operator=(const MethodCall&) = delete;

    const PageRequest& request;
    ParamReader params;
    JSONDocument& reply;

    const std::string& Id() const { return request.Id(); }
    rapidjson::Document::AllocatorType& Allocator() { return reply.GetAllocator(); }

    HandlerCallbackFunction& TakeCompletion()
    {
        mTaken = true;
        return mCompletion;
    }
    bool CompletionTaken() const { return mTaken; }

private:
    HandlerCallbackFunction& mCompletion;
    bool mTaken = false;
};

// One method of a handler's table: the page's "method" text and the member
// function that answers it. Every handler's table is made of these rows.
template <typename Handler>
struct MethodRow
{
    const char* name;
    void (Handler::*run)(MethodCall& call);
};

// The row whose name is the method text; null for a method in no row.
template <typename Handler, std::size_t N>
const MethodRow<Handler>* FindMethod(const MethodRow<Handler> (&table)[N], const std::string& method)
{
    for (const MethodRow<Handler>& row : table)
        if (method == row.name)
            return &row;
    return nullptr;
}

// Runs the row's member function on the handler for the call.
template <typename Handler>
void RunMethod(Handler& handler, const MethodRow<Handler>& row, MethodCall& call)
{
    (handler.*row.run)(call);
}
