/*
 * Builds page requests that own their JSON, from text or from a parsed value, and looks up the
 * envelope's members once the document is filled.
 */
#include "request/PageRequest.h"

std::shared_ptr<PageRequest> PageRequest::Make()
{
    // One block for the request and its count.
    struct Made : PageRequest
    {
    };
    // make_shared cannot call the private constructor of PageRequest, but it can build Made.
    return std::make_shared<Made>();
}

std::shared_ptr<const PageRequest> PageRequest::Parse(const std::string& text)
{
    std::shared_ptr<PageRequest> request = Make();
    if (!JSONText::ParsePageText(request->mDocument, text))
        return nullptr;
    request->FindMembers();
    return request;
}

std::shared_ptr<const PageRequest> PageRequest::Copy(const rapidjson::Value& value)
{
    std::shared_ptr<PageRequest> request = Make();
    request->mDocument.CopyFrom(value, request->mDocument.GetAllocator());
    request->FindMembers();
    return request;
}

void PageRequest::FindMembers()
{
    // The pointers lead into mDocument, so it must be filled before this runs and not change
    // afterwards.
    const rapidjson::Value& root = mDocument;
    mEnvelope = JSONText::ReadEnvelope(root);
    mIdValue = JSONText::FindMember(root, "id");
    mObjectValue = JSONText::FindMember(root, "object");
    mMethodValue = JSONText::FindMember(root, "method");
    mSessionValue = JSONText::FindMember(root, "sessionId");
    mObject = JSONText::StringMember(root, "object");
    mSessionId = JSONText::StringMember(root, "sessionId");
}
