#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <memory>
#include <string>
#include <vector>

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

    // Adds key: [values...] to object, an object of this document; key must
    // outlive the document. The ints stay out of the tree and are written
    // straight from the vector: long pixel runs cost no value each. The tree
    // holds a mark in their place, which only GetString knows.
    void AddIntArrayMember(rapidjson::Value& object, const char* key, std::vector<int> values);

private:
    struct IntArray
    {
        std::vector<int> values;
        char mark = 0;
    };

    // The ints a mark stands for; null for any other value.
    const std::vector<int>* IntsOf(const rapidjson::Value& value) const;
    template <typename Handler>
    void Write(const rapidjson::Value& value, Handler& handler) const;

    rapidjson::StringBuffer mBuffer;
    std::vector<std::unique_ptr<IntArray>> mIntArrays;
};
