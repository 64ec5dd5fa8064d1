/*
 * Turns a document into a reply envelope in place, with the version ahead of the id.
 */
#include "request/JSONRPCInterface.h"

void JSONRPCInterface::createResponseDocument(std::string id, rapidjson::Document& document)
{
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    document.SetObject();
    document.AddMember("jsonrpc", rapidjson::StringRef("2.0"), allocator);
    // The allocator gets its own copy because the id parameter dies on return; the explicit size
    // keeps embedded NULs.
    rapidjson::Value idValue(id.data(), static_cast<rapidjson::SizeType>(id.size()), allocator);
    document.AddMember("id", idValue, allocator);
}
