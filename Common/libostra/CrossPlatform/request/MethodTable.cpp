/*
 * Brings the answer of a page request from the method that wrote it to the dispatcher's
 * completion, at most once. Completions and the callbacks made from them share one record, and the
 * first send through any of them marks it and invokes the target. A call shapes the reply by its
 * handler's policy when the params refused the request, then sends it through its completion.
 */
#include "request/MethodTable.h"

#include "request/JSONRPCInterface.h"

#include "Callbacks/ICallbackWithOutput.h"

// Held by shared pointer, so it outlives the call for as long as a callback remains. The mutex
// guards sent; target and id are set before the record is shared.
struct RequestCompletion::Once
{
    ZMutex mutex;
    bool sent = false;
    HandlerCallbackFunction target;
    std::string id;
};

// A completion that sends through the shared once.
class RequestCompletion::Target : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Target(std::shared_ptr<Once> once) : mOnce(std::move(once)) {}
    void Invoke(HandlerArgs args) override
    {
        // The text goes through Send and its check; args.id is ignored for the id kept in the
        // record.
        RequestCompletion completion;
        completion.mOnce = mOnce;
        completion.Send(std::move(args.response));
    }
    Target* Clone() const override { return new Target(mOnce); }

private:
    std::shared_ptr<Once> mOnce;
};

RequestCompletion::RequestCompletion(HandlerCallbackFunction& target, const std::string& id)
    : mOnce(std::make_shared<Once>())
{
    mOnce->target = target;
    mOnce->id = id;
}

void RequestCompletion::Send(std::string text)
{
    if (!mOnce)
        return;
    HandlerCallbackFunction target;
    {
        ZMutexLocker lock(&mOnce->mutex);
        if (mOnce->sent)
            return;
        // Marked before the delivery, so a second sender returns at once while the first still
        // delivers. Sent() can thus be true before the text has arrived.
        mOnce->sent = true;
        target = mOnce->target;
    }
    // Outside the lock: the delivery waits for the GUI thread.
    if (!target.IsEmpty())
        target.Invoke(HandlerArgs(std::move(text), mOnce->id));
}

HandlerCallbackFunction RequestCompletion::Callback() &&
{
    // Leaves this completion empty: its later Send does nothing and its Sent() is false.
    std::shared_ptr<Once> once = std::move(mOnce);
    return once ? HandlerCallbackFunction(new Target(std::move(once))) : HandlerCallbackFunction();
}

bool RequestCompletion::Sent() const
{
    if (!mOnce)
        return false;
    ZMutexLocker lock(&mOnce->mutex);
    return mOnce->sent;
}

bool MethodCall::RefuseIncomplete()
{
    if (request.IsComplete())
        return false;
    reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
    Send(reply.GetString());
    return true;
}

std::string MethodCall::ReplyText(const ReplyPolicy& policy)
{
    if (!params.Refused())
        return reply.GetString();
    const int code = JSONRPCInterface::kInvalidParamsCode;
    switch (policy.refused) {
    case ReplyPolicy::Refused::AddError: reply.SetErrorCode(code); break;
    case ReplyPolicy::Refused::AddErrorUnlessOnlyMissing:
        // One member missing and another of the wrong type still gets the error; one missing alone
        // does not.
        if (!params.MissingOnly())
            reply.SetErrorCode(code);
        break;
    case ReplyPolicy::Refused::ErrorAlone: {
        JSONDocument alone(Id());
        alone.SetErrorCode(code);
        return alone.GetString();
    }
    case ReplyPolicy::Refused::AddBareErrorCode: reply.AddMember("error", code, reply.GetAllocator()); break;
    case ReplyPolicy::Refused::AsWritten: break;
    }
    return reply.GetString();
}

void MethodCall::Send(std::string text)
{
    mCompletion.Send(std::move(text));
}

void MethodCall::Finish(const ReplyPolicy& policy)
{
    if (mTaken)
        return;
    Send(ReplyText(policy));
}

void MethodCall::AnswerUnknown(const ReplyPolicy& policy)
{
    switch (policy.unknown) {
    case ReplyPolicy::Unknown::BareReply: break;
    case ReplyPolicy::Unknown::EmptyText: Send(std::string()); return;
    case ReplyPolicy::Unknown::ResultFalse: reply.AddMember("result", false, reply.GetAllocator()); break;
    case ReplyPolicy::Unknown::UnrecognizedCommand: {
        rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
        rapidjson::Value error(rapidjson::kObjectType);
        error.AddMember("code", -1, allocator);
        error.AddMember("message", "Unrecognized Command", allocator);
        reply.AddMember("error", error, allocator);
        break;
    }
    }
    Send(reply.GetString());
}
