#include "request/PageRequest.h"

std::shared_ptr<const PageRequest> PageRequest::Parse(const std::string& text)
{
    // One block for the request and its count.
    struct Made : PageRequest
    {
    };
    std::shared_ptr<PageRequest> request = std::make_shared<Made>();
    if (!JSONText::ParsePageText(request->mDocument, text))
        return nullptr;
    const rapidjson::Value& root = request->mDocument;
    request->mEnvelope = JSONText::ReadEnvelope(root);
    request->mIdValue = JSONText::FindMember(root, "id");
    request->mObjectValue = JSONText::FindMember(root, "object");
    request->mMethodValue = JSONText::FindMember(root, "method");
    request->mSessionValue = JSONText::FindMember(root, "sessionId");
    request->mObject = JSONText::StringMember(root, "object");
    request->mSessionId = JSONText::StringMember(root, "sessionId");
    return request;
}
