/*
 * Turns one request text into at most one reply. It checks the envelope, looks up the method's
 * index in the caller's table and has the work run with that index through DataEngineController.
 * Each early return after the parse check sends its own reply first.
 */
#include "handlers/EngineThreadRequest.h"

#include "util/DataEngineController.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <QString>
#include <QtDebug>

#include <cstdio>

namespace EngineThreadRequest {

void Handle(const std::string& request, HandlerCallbackFunction& completion, const Texts& texts,
            const Method* methods, int methodCount, const Work& work)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, request) || !document.IsObject()) {
        qDebug() << QString::fromLatin1(texts.parseError);
        return;
    }
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(document);
    JSONDocument reply(envelope.id);
    const rapidjson::Value* method = JSONText::FindMember(document, "method");
    if (!method || !method->IsString()) {
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, envelope.id);
        return;
    }

    int index = -1;
    // The first entry with a matching name wins. Its position is what the work receives, so
    // reordering a table also changes which case the work runs.
    for (int i = 0; i < methodCount && index < 0; ++i) {
        if (envelope.method == methods[i].name)
            index = i;
    }
    if (index < 0) {
        const std::string object = JSONText::StringMember(document, "object");
        std::printf("%s%s:%s\n", texts.unsupported, object.c_str(), envelope.method.c_str());
        std::fflush(stdout);
        SendReply(completion, reply, envelope.id);
        return;
    }
    const rapidjson::Value* params = nullptr;
    if (methods[index].readsParams) {
        params = envelope.params;
        if (!params || !params->IsObject()) {
            reply.SetErrorCode(kInvalidParams);
            SendReply(completion, reply, envelope.id);
            return;
        }
    }

    // The lambda writes this and the reply by reference, which holds because this thread waits for
    // the work before reading either. When ran is false, this value is not consulted.
    bool accepted = true;
    const bool ran = DataEngineController::RunWorkOnDataEngineThread(
            [&] { accepted = work(index, params, reply); });
    if (!ran)
        reply.AddMember("result", false, reply.GetAllocator());
    else if (!accepted)
        reply.SetErrorCode(kInvalidParams);
    // Sent from this thread: the completion waits for the GUI thread, which
    // must never hold up the data-engine thread.
    SendReply(completion, reply, envelope.id);
}

} // namespace EngineThreadRequest
