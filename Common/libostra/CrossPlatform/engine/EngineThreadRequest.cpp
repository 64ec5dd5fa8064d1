#include "engine/EngineThreadRequest.h"

#include "engine/EngineThread.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"

#include <QString>
#include <QtDebug>

#include <cstdio>

namespace EngineThreadRequest {

bool Admit(const PageRequest& request, HandlerCallbackFunction& completion, const Texts& texts, bool known,
           JSONDocument& reply)
{
    if (!request.IsObject()) {
        qDebug() << QString::fromLatin1(texts.parseError);
        return false;
    }
    const std::string& id = request.Id();
    if (!request.MethodIsString()) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        SendReply(completion, reply, id);
        return false;
    }
    if (!known) {
        std::printf("%s%s:%s\n", texts.unsupported, request.Object().c_str(), request.Method().c_str());
        std::fflush(stdout);
        SendReply(completion, reply, id);
        return false;
    }
    return true;
}

void Finish(MethodCall& call, HandlerCallbackFunction& completion)
{
    if (call.params.Refused())
        call.reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
    // Sent from this thread: the completion waits for the GUI thread, which
    // must never hold up the data-engine thread.
    SendReply(completion, call.reply, call.Id());
}

void Run(MethodCall& call, const std::function<void()>& work)
{
    if (!EngineThread::RunWorkOnDataEngineThread(work))
        call.reply.AddMember("result", false, call.Allocator());
}

} // namespace EngineThreadRequest
