#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <QString>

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

    // Writes a value straight as text, as GetString would write it from a
    // tree (the same layout, numbers and escapes): for long lists, where a
    // tree costs a value and a copy per entry. The depth is the number of
    // objects around the value (1 for a member of the root object), which
    // must all be objects; exactly one value is written.
    class ValueWriter : public rapidjson::PrettyWriter<rapidjson::StringBuffer>
    {
    public:
        explicit ValueWriter(int depth);
        // NaN and the infinities as the script words, as GetString writes them.
        bool Double(double d);
        // A text as UTF-8: short ASCII ones through a buffer on the stack.
        bool Text(const QString& text);
        bool Text(const char* text) { return String(text); }
        // The value's text.
        const char* Written() const;
        size_t WrittenLength() const;

    private:
        rapidjson::StringBuffer mText;
    };

    // A value to write straight, at the depth it will have in the tree; its
    // mark, placed in the tree where the value goes (once), stands for it
    // in GetString. Both live as long as the document.
    ValueWriter& WriteValue(int depth);
    rapidjson::Value Mark(const ValueWriter& writer) const;

private:
    struct IntArray
    {
        std::vector<int> values;
        char mark = 0;
    };

    struct WrittenValue
    {
        explicit WrittenValue(int depth) : writer(depth) {}
        ValueWriter writer;
        char mark = 0;
    };

    // The ints a mark stands for; null for any other value.
    const std::vector<int>* IntsOf(const rapidjson::Value& value) const;
    // The written value a mark stands for; null for any other value.
    const ValueWriter* WrittenOf(const rapidjson::Value& value) const;
    template <typename Handler>
    void Write(const rapidjson::Value& value, Handler& handler) const;

    rapidjson::StringBuffer mBuffer;
    std::vector<std::unique_ptr<IntArray>> mIntArrays;
    std::vector<std::unique_ptr<WrittenValue>> mWritten;
};
