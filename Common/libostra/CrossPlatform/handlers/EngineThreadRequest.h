#pragma once

#include "util/HandlerArgs.h"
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

struct Method
{
    const char* name;
    // A method that reads "params" needs them as an object.
    bool readsParams;
};

// Runs on the data-engine thread with the index of the method in the table
// and "params" (null for a method that reads none); false rejects the
// request, which the work must do before it adds anything to the reply.
using Work = std::function<bool(int method, const rapidjson::Value* params, JSONDocument& reply)>;

struct Texts
{
    // Logged for text that is no JSON object; no reply is sent.
    const char* parseError;
    // Printed before "<object>:<method>" and a line end for a method not in the table.
    const char* unsupported;
};

// A method that is not a string, or "params" that are no object for a
// method that reads them, rejects the request; an unknown method gets the
// bare reply. When the data-engine thread cannot take the work (no engine,
// or it is shutting down) nothing is done and the reply says "result": false.
void Handle(const std::string& request, HandlerCallbackFunction& completion, const Texts& texts,
            const Method* methods, int methodCount, const Work& work);

template <int N>
void Handle(const std::string& request, HandlerCallbackFunction& completion, const Texts& texts,
            const Method (&methods)[N], const Work& work)
{
    Handle(request, completion, texts, methods, N, work);
}

} // namespace EngineThreadRequest
