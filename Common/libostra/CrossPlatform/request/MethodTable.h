#pragma once

#include "request/HandlerArgs.h"
#include "request/JSONDocument.h"
#include "request/PageRequest.h"
#include "request/ParamReader.h"

#include "Threads/ZMutex.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The answer of one page request, which goes out once. The first Send
// delivers the text to the dispatcher's completion; every later Send, of this
// object or of a callback made from it, does nothing. Move-only: whoever holds
// it is the one that answers.
class RequestCompletion
{
public:
    RequestCompletion() = default;
    // Takes the target out of the completion, which is left empty.
    RequestCompletion(HandlerCallbackFunction& target, const std::string& id);
    RequestCompletion(RequestCompletion&&) noexcept = default;
    RequestCompletion& operator=(RequestCompletion&&) noexcept = default;
    RequestCompletion(const RequestCompletion&) = delete;
    RequestCompletion& operator=(const RequestCompletion&) = delete;

    // Delivers the text with the request's id, unless an answer went out already.
    void Send(std::string text);
    // The same answer as a completion for the functions that take one; it and
    // its copies share this object's once.
    HandlerCallbackFunction Callback() &&;
    bool Sent() const;

private:
    struct Once;
    class Target;
    std::shared_ptr<Once> mOnce;
};

// How a handler answers what its methods do not answer themselves: a request
// its method's parameters refused and a method in no row of its table. Each
// handler declares one beside its table; the shapes are those the page knows.
struct ReplyPolicy
{
    enum class Refused {
        // The reply as the method left it, with "error": {"code": -32602}.
        AddError,
        // The same, but a request that only misses required members gets the
        // reply as the method left it.
        AddErrorUnlessOnlyMissing,
        // A reply holding the error alone; what the method wrote is dropped.
        ErrorAlone,
        // The reply as the method left it, with "error": -32602.
        AddBareErrorCode,
        // The reply as the method left it: the methods answer refusals themselves.
        AsWritten,
    };
    enum class Unknown {
        // The reply with the id alone.
        BareReply,
        // An empty text, which the page never sees.
        EmptyText,
        // "result": false.
        ResultFalse,
        // "error": {"code": -1, "message": "Unrecognized Command"}.
        UnrecognizedCommand,
    };
    Refused refused;
    Unknown unknown;
};

// One page request on its way through the method its handler's table names:
// the request as parsed, its "params" behind the one reader, the reply being
// written and the request's one answer. A method reads what it needs through
// `params`, writes into `reply` and returns; the call then sends the reply,
// shaped by the handler's policy when the params refused the request. A
// method that answers on its own, now or later, takes the completion and
// sends through it; the call sends nothing then. Nothing else sends for the
// request: the call takes the handler's completion when it is made.
class MethodCall
{
public:
    MethodCall(const PageRequest& request, JSONDocument& reply, HandlerCallbackFunction& completion)
        : request(request), params(request.Params()), reply(reply), mCompletion(completion, request.Id())
    {
    }

    MethodCall(const MethodCall&) = delete;
    MethodCall& operator=(const MethodCall&) = delete;

    const PageRequest& request;
    ParamReader params;
    JSONDocument& reply;

    const std::string& Id() const { return request.Id(); }
    rapidjson::Document::AllocatorType& Allocator() { return reply.GetAllocator(); }

    // The request's answer, for a method that sends it itself; an empty one
    // once it has been taken.
    RequestCompletion TakeCompletion()
    {
        mTaken = true;
        return std::move(mCompletion);
    }
    bool CompletionTaken() const { return mTaken; }

    // Refuses a request whose envelope is not complete with the
    // invalid-params error; true when it did.
    bool RefuseIncomplete();
    // The reply text after the method has returned, shaped by the policy when
    // the params refused the request.
    std::string ReplyText(const ReplyPolicy& policy);
    // Sends the text as the request's answer, unless the completion was taken
    // or the answer went out already.
    void Send(std::string text);
    // Sends ReplyText(policy).
    void Finish(const ReplyPolicy& policy);
    // Sends the policy's answer to a method in no row.
    void AnswerUnknown(const ReplyPolicy& policy);

private:
    RequestCompletion mCompletion;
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

// The method names of a table, in its order.
template <typename Handler, std::size_t N>
std::vector<std::string> MethodNames(const MethodRow<Handler> (&table)[N])
{
    std::vector<std::string> names;
    names.reserve(N);
    for (const MethodRow<Handler>& row : table)
        names.emplace_back(row.name);
    return names;
}

// Runs the row's member function on the handler for the call.
template <typename Handler>
void RunMethod(Handler& handler, const MethodRow<Handler>& row, MethodCall& call)
{
    (handler.*row.run)(call);
}

// The one rule: runs the row's method and sends its reply, or answers a
// method in no row (row null) as the policy says.
template <typename Handler>
void AnswerCall(Handler& handler, const MethodRow<Handler>* row, const ReplyPolicy& policy, MethodCall& call)
{
    if (!row) {
        call.AnswerUnknown(policy);
        return;
    }
    RunMethod(handler, *row, call);
    call.Finish(policy);
}
