/*
 * Gatekeeping and thread hand-over for page requests. Admit decides on the calling thread whether
 * a method may run at all, and Run carries the method's work to the data-engine thread and blocks
 * the caller until it has run or was turned away.
 */
#include "engine/EngineThreadRequest.h"

#include "engine/EngineThread.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"

#include <QString>
#include <QtDebug>

#include <cstdio>

namespace EngineThreadRequest {

bool Admit(MethodCall& call, const Texts& texts, bool known, const ReplyPolicy& policy)
{
    const PageRequest& request = call.request;
    if (!request.IsObject()) {
        qDebug() << QString::fromLatin1(texts.parseError);
        return false;
    }
    if (!request.MethodIsString()) {
        call.reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        call.Send(call.reply.GetString());
        return false;
    }
    if (!known) {
        std::printf("%s%s:%s\n", texts.unsupported, request.Object().c_str(), request.Method().c_str());
        std::fflush(stdout);
        call.AnswerUnknown(policy);
        return false;
    }
    return true;
}

void Run(MethodCall& call, const std::function<void()>& work)
{
    // No cancel flag is passed, so queued work is waited for until it has run or the queue has
    // dropped it.
    if (!EngineThread::RunWorkOnDataEngineThread(work))
        call.reply.AddMember("result", false, call.Allocator());
}

} // namespace EngineThreadRequest
