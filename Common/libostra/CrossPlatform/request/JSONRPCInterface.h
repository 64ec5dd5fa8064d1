#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <string>

// Builds the envelope of every JSON-RPC 2.0 reply.
class JSONRPCInterface
{
public:
    JSONRPCInterface() = default;
    ~JSONRPCInterface() = default;

    // Makes the document an object holding "jsonrpc": "2.0" and "id": the
    // request id, discarding what it held.
    static void createResponseDocument(std::string id, rapidjson::Document& document);

    // The error code of a request whose params are not what its method reads.
    static constexpr int kInvalidParamsCode = -32602;
};
