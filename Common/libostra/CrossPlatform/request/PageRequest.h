#pragma once

#include "request/JSONText.h"

#include <cstddef>
#include <memory>
#include <string>

// One page request, parsed once where it comes in and handed, shared and
// unchanged, to the thread of its handler. The envelope's members are found
// once; what a handler does with a member that is missing or of another type
// stays the handler's own.
class PageRequest
{
public:
    // Null when the text is not one JSON value or not UTF-8.
    static std::shared_ptr<const PageRequest> Parse(const std::string& text);
    // A request of a value parsed elsewhere, copied.
    static std::shared_ptr<const PageRequest> Copy(const rapidjson::Value& value);

    // The whole request; any JSON value.
    const rapidjson::Document& Document() const { return mDocument; }
    bool IsObject() const { return mDocument.IsObject(); }

    // The members as sent; null when missing or when the root is no object.
    const rapidjson::Value* IdValue() const { return mIdValue; }
    const rapidjson::Value* ObjectValue() const { return mObjectValue; }
    // Used by the tests; nothing in the core calls it.
    const rapidjson::Value* MethodValue() const { return mMethodValue; }
    const rapidjson::Value* SessionValue() const { return mSessionValue; }
    const rapidjson::Value* Params() const { return mEnvelope.params; }

    // Their text; empty when missing or no string.
    const std::string& Id() const { return mEnvelope.id; }
    const std::string& Object() const { return mObject; }
    const std::string& Method() const { return mEnvelope.method; }
    const std::string& SessionId() const { return mSessionId; }

    bool MethodIsString() const { return mMethodValue && mMethodValue->IsString(); }
    // Read by the tests; the core never asks.
    bool HasSessionId() const { return mSessionValue != nullptr; }
    bool SessionIdIsString() const { return mSessionValue && mSessionValue->IsString(); }
    // "id", "object" and "method" are strings and "params" is an object.
    bool IsComplete() const { return mEnvelope.complete; }

    PageRequest(const PageRequest&) = delete;
    PageRequest& operator=(const PageRequest&) = delete;

private:
    // Provided, so that making the request does not first clear its buffer.
    PageRequest() {}
    static std::shared_ptr<PageRequest> Make();
    // Finds the envelope's members in the document.
    void FindMembers();

    // A request of the usual size lives in the request's own block: its parse
    // takes no memory of the parsing thread that another thread then frees.
    static constexpr std::size_t kBufferSize = 2048;
    alignas(8) char mBuffer[kBufferSize];
    rapidjson::MemoryPoolAllocator<> mAllocator{mBuffer, kBufferSize};
    rapidjson::Document mDocument{&mAllocator};
    JSONText::Envelope mEnvelope;
    const rapidjson::Value* mIdValue = nullptr;
    const rapidjson::Value* mObjectValue = nullptr;
    const rapidjson::Value* mMethodValue = nullptr;
    const rapidjson::Value* mSessionValue = nullptr;
    std::string mObject;
    std::string mSessionId;
};

using PageRequestPtr = std::shared_ptr<const PageRequest>;
