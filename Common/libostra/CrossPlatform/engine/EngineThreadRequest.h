#pragma once

#include "request/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"

#include <functional>
#include <string>

class JSONDocument;

// The road of a page request that the dispatcher hands to a pooled thread
// while the state it reads and the hardware it drives belong to the
// data-engine thread. The envelope is read on the pooled thread; the work of
// the method runs on the data-engine thread, which the pooled thread waits
// for; the reply goes out from the pooled thread.
namespace EngineThreadRequest {

// The error code of a rejected request.
constexpr int kInvalidParams = -32602;

// Runs on the data-engine thread with "params" (null for a method that reads
// none); false rejects the request, which the work must do before it adds
// anything to the reply.
using Work = std::function<bool(const rapidjson::Value* params, JSONDocument& reply)>;

struct Texts
{
    // Logged for text that is no JSON object; no reply is sent.
    const char* parseError;
    // Printed before "<object>:<method>" and a line end for a method not in the table.
    const char* unsupported;
};

// The handler has looked the method up in its table: `known` when it is
// there, `readsParams` when it needs "params" as an object. A method that is
// not a string, or "params" that are no object for a method that reads them,
// rejects the request; an unknown method gets the bare reply. When the
// data-engine thread cannot take the work (no engine, or it is shutting down)
// nothing is done and the reply says "result": false.
void Handle(const PageRequest& request, HandlerCallbackFunction& completion, const Texts& texts, bool known,
            bool readsParams, const Work& work);

} // namespace EngineThreadRequest
