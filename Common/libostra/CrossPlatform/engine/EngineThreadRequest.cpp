#include "engine/EngineThreadRequest.h"

#include "engine/EngineThread.h"
#include "request/JSONDocument.h"

#include <QString>
#include <QtDebug>

#include <cstdio>

namespace EngineThreadRequest {

void Handle(const PageRequest& request, HandlerCallbackFunction& completion, const Texts& texts, bool known,
            bool readsParams, const Work& work)
{
    if (!request.IsObject()) {
        qDebug() << QString::fromLatin1(texts.parseError);
        return;
    }
    const std::string& id = request.Id();
    JSONDocument reply(id);
    if (!request.MethodIsString()) {
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, id);
        return;
    }
    if (!known) {
        std::printf("%s%s:%s\n", texts.unsupported, request.Object().c_str(), request.Method().c_str());
        std::fflush(stdout);
        SendReply(completion, reply, id);
        return;
    }
    const rapidjson::Value* params = nullptr;
    if (readsParams) {
        params = request.Params();
        if (!params || !params->IsObject()) {
            reply.SetErrorCode(kInvalidParams);
            SendReply(completion, reply, id);
            return;
        }
    }

    bool accepted = true;
    const bool ran = EngineThread::RunWorkOnDataEngineThread([&] { accepted = work(params, reply); });
    if (!ran)
        reply.AddMember("result", false, reply.GetAllocator());
    else if (!accepted)
        reply.SetErrorCode(kInvalidParams);
    // Sent from this thread: the completion waits for the GUI thread, which
    // must never hold up the data-engine thread.
    SendReply(completion, reply, id);
}

} // namespace EngineThreadRequest
