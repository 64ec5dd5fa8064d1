#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <string>

// A reply document: it starts as the JSON-RPC envelope for a request id and
// writes itself, pretty-printed, into its own buffer.
class JSONDocument : public rapidjson::Document
{
public:
    explicit JSONDocument(const std::string& id);
    // The envelope followed by "result": the boolean.
    JSONDocument(const std::string& id, bool result);

    // Appends "error": {"code": code}; an earlier "result" or "error" stays.
    void SetErrorCode(int code);

    // The whole document as pretty text (four blanks per level). NaN and the
    // infinities are written as the script words NaN, Infinity, -Infinity.
    // The text lives in the document's buffer until the next call.
    const char* GetString();

private:
    rapidjson::StringBuffer mBuffer;
};
