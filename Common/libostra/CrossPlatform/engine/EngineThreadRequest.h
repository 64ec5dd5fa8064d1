#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <functional>

// The road of a page request that the dispatcher hands to a pooled thread
// while the state it reads and the hardware it drives belong to the
// data-engine thread. The envelope is checked and the method reads its
// parameters on the pooled thread; the work of the method runs on the
// data-engine thread, which the pooled thread waits for; the reply goes out
// from the pooled thread.
namespace EngineThreadRequest {

struct Texts
{
    // Logged for text that is no JSON object; no reply is sent.
    const char* parseError;
    // Printed before "<object>:<method>" and a line end for a method not in the table.
    const char* unsupported;
};

// False when the request is answered (or dropped) here: a request that is no
// object is logged and gets no reply, a method that is not a string refuses
// the request, a method in no row (`known` false) gets the policy's answer.
bool Admit(MethodCall& call, const Texts& texts, bool known, const ReplyPolicy& policy);

// The handler has looked the method up in its table: the row's member
// function runs on the calling thread and hands its work to Run; the reply
// goes out from the calling thread, as the policy shapes it.
template <typename Handler>
void Handle(const PageRequest& request, HandlerCallbackFunction& completion, const Texts& texts, Handler& handler,
            const MethodRow<Handler>* row, const ReplyPolicy& policy)
{
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);
    if (!Admit(call, texts, row != nullptr, policy))
        return;
    // Sent from this thread: the completion waits for the GUI thread, which
    // must never hold up the data-engine thread.
    AnswerCall(handler, row, policy, call);
}

// Runs the work on the data-engine thread and waits for it. When the thread
// cannot take the work (no engine, or it is shutting down) nothing is done
// and the reply says "result": false. The work refuses the request through
// the call's params, before it adds anything to the reply.
void Run(MethodCall& call, const std::function<void()>& work);

} // namespace EngineThreadRequest
