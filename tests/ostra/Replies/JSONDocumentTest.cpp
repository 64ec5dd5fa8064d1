/*
 * Checks the exact text of replies, from the JSON-RPC envelope and its escapes to numbers that
 * JSON has no words for. The larger part compares two ways of producing a value: the same sequence
 * of events is sent once to the reply's streaming writer and once to a rapidjson tree, and both
 * replies must come out identical at several nesting depths. A written value is opened for a given
 * depth, filled, closed by a call to Mark and then added like an ordinary tree value. The last
 * test covers the interface function that builds the envelope in a plain document.
 */
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(JSONDocumentTest, TheEnvelopeAloneIsFourLines)
{
    JSONDocument reply("app_start");
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n"
              "    \"jsonrpc\": \"2.0\",\n"
              "    \"id\": \"app_start\"\n"
              "}");
}

TEST(JSONDocumentTest, TheBooleanConstructorAddsAResult)
{
    JSONDocument reply("r", false);
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n"
              "    \"jsonrpc\": \"2.0\",\n"
              "    \"id\": \"r\",\n"
              "    \"result\": false\n"
              "}");
}

// Members are written in the order they were added, so the error follows the result instead of
// replacing it.
TEST(JSONDocumentTest, AnErrorCodeIsAnObjectAfterWhatCameBefore)
{
    JSONDocument reply("e", true);
    reply.SetErrorCode(3);
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n"
              "    \"jsonrpc\": \"2.0\",\n"
              "    \"id\": \"e\",\n"
              "    \"result\": true,\n"
              "    \"error\": {\n"
              "        \"code\": 3\n"
              "    }\n"
              "}");
}

// An empty id is still written, as an empty string and not as null or a left-out member.
TEST(JSONDocumentTest, AnEmptyIdIsCopiedAsAnEmptyString)
{
    JSONDocument reply("");
    EXPECT_EQ(std::string(reply.GetString()), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"\"\n}");
}

TEST(JSONDocumentTest, IdsAreCopiedAndEscaped)
{
    std::string id = "a\"b\\c\nd";
    id.push_back('\0');
    id += "e";
    JSONDocument reply(id);
    // Changing the string after construction would show in the reply if the document merely
    // pointed at it.
    id.assign("changed");
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"a\\\"b\\\\c\\nd\\u0000e\"\n}");
}

// Strict JSON has no form for these values, so such a reply is meant for a script reader; a strict
// JSON parser would reject it.
TEST(JSONDocumentTest, NotANumberAndTheInfinitiesAreWrittenAsScriptWords)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {2.5, "2.5"},
    };
    for (const Case& c : cases) {
        JSONDocument reply("n");
        reply.AddMember("result", c.value, reply.GetAllocator());
        EXPECT_EQ(std::string(reply.GetString()),
                  std::string("{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"n\",\n    \"result\": ") + c.text + "\n}")
                << c.text;
    }
}

TEST(JSONDocumentTest, EachCallWritesTheWholeDocumentAgain)
{
    JSONDocument reply("w");
    // Kept as a copy, so that the next GetString cannot alter the text it is compared with.
    const std::string first = reply.GetString();
    reply.AddMember("result", 1, reply.GetAllocator());
    const std::string second = reply.GetString();
    EXPECT_EQ(second, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"w\",\n    \"result\": 1\n}");
    EXPECT_NE(first, second);
}

TEST(JSONDocumentTest, EmptyContainersStayOnOneLine)
{
    JSONDocument reply("c");
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("list", rapidjson::Value(rapidjson::kArrayType), reply.GetAllocator());
    result.AddMember("map", rapidjson::Value(rapidjson::kObjectType), reply.GetAllocator());
    // Adding a member moves it in rapidjson: result is null afterwards and must not be filled any
    // further.
    reply.AddMember("result", result, reply.GetAllocator());
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"c\",\n    \"result\": {\n        \"list\": [],\n"
              "        \"map\": {}\n    }\n}");
}

// A value written straight and the same value built as a tree give one text:
// each case's events go once to the writer and once to a tree builder.
struct Events
{
    // Either the writer or the builder is set.
    JSONDocument::ValueWriter* writer = nullptr;
    // Valid only while Populate runs, because the events build up values on the document's
    // internal stack, from which Populate takes the finished root.
    rapidjson::Document* builder = nullptr;

    void StartObject() { writer ? writer->StartObject() : builder->StartObject(); }
    // The builder needs the exact member count, since it takes that many key and value pairs off
    // its stack. The writer has no use for it, so a wrong count would spoil just the tree side.
    void EndObject(unsigned members)
    {
        writer ? writer->EndObject() : builder->EndObject(rapidjson::SizeType(members));
    }
    void StartArray() { writer ? writer->StartArray() : builder->StartArray(); }
    void EndArray(unsigned elements) { writer ? writer->EndArray() : builder->EndArray(rapidjson::SizeType(elements)); }
    void Key(const char* key)
    {
        // The final true asks rapidjson to copy the key into the document's own memory.
        writer ? writer->Key(key) : builder->Key(key, rapidjson::SizeType(std::strlen(key)), true);
    }
    void Text(const QString& text)
    {
        if (writer) {
            writer->Text(text);
            return;
        }
        // These bytes are gone when the method returns, so the builder has to copy them, which the
        // final true requests.
        const QByteArray utf8 = text.toUtf8();
        builder->String(utf8.constData(), rapidjson::SizeType(utf8.size()), true);
    }
    void Double(double d) { writer ? writer->Double(d) : builder->Double(d); }
    void Int(int i) { writer ? writer->Int(i) : builder->Int(i); }
    void Uint(unsigned u) { writer ? writer->Uint(u) : builder->Uint(u); }
    void Bool(bool b) { writer ? writer->Bool(b) : builder->Bool(b); }
    void Null() { writer ? writer->Null() : builder->Null(); }
};

struct WrittenCase
{
    const char* name;
    // Runs once for the writer and once for the tree at each depth, so it has to produce the same
    // events every time and keep no state between runs.
    std::function<void(Events&)> events;
};

std::vector<WrittenCase> WrittenCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"an empty list",
         [](Events& e) {
             e.StartArray();
             e.EndArray(0);
         }},
        {"an empty object",
         [](Events& e) {
             e.StartObject();
             e.EndObject(0);
         }},
        {"one text",
         [](Events& e) {
             e.StartArray();
             e.Text(QStringLiteral("1.000"));
             e.EndArray(1);
         }},
        {"a bare number", [](Events& e) { e.Double(0.1); }},
        {"numbers of every kind",
         [nan, inf](Events& e) {
             e.StartArray();
             // Twelve numbers, among them a negative zero, the smallest positive double and the
             // three values JSON cannot express. With two ints, one unsigned, two booleans and a
             // null they make the 18 elements given to EndArray.
             for (double d : {0.0, -0.0, 0.1, 1.0 / 3.0, -2.5, 1e300, 5e-324, 1e21, 123456789012.0, nan, inf, -inf})
                 e.Double(d);
             e.Int(-7);
             e.Int(std::numeric_limits<int>::min());
             e.Uint(4294967295u);
             e.Bool(true);
             e.Bool(false);
             e.Null();
             e.EndArray(18);
         }},
        {"texts needing escapes and beyond ASCII",
         [](Events& e) {
             e.StartArray();
             e.Text(QStringLiteral("quote \" back \\ slash / tab \t new\nline"));
             // U+001F is the last control character that JSON requires to be escaped, while U+007F
             // needs no escape. The NUL is built as a QChar so that it counts as part of the text.
             e.Text(QString(QChar(0)) + QStringLiteral("nul and ") + QChar(0x1F) + QChar(0x7F));
             // Characters of two, three and four UTF-8 bytes; the last one is a surrogate pair
             // inside the QString.
             e.Text(QString::fromUtf8("d\xc3\xa9j\xc3\xa0 \xe4\xb8\xad \xf0\x9f\x99\x82"));
             // Lengths around 64: seventy letters, exactly sixty-four, and sixty-three followed by
             // an accented letter, which is 64 characters but 65 bytes in UTF-8.
             e.Text(QString(70, QLatin1Char('a')));
             e.Text(QString(64, QLatin1Char('b')));
             e.Text(QString(63, QLatin1Char('c')) + QChar(0xE9));
             // A null QString turns into zero bytes, so the tree holds an empty string rather than
             // a null, and the writer has to agree.
             e.Text(QString());
             e.EndArray(7);
         }},
        {"many rows of objects",
         [nan](Events& e) {
             e.StartArray();
             for (int row = 0; row < 300; ++row) {
                 e.StartObject();
                 e.Key("Longitude");
                 e.Double(row * 0.25);
                 e.Key("LongitudeFormatted");
                 e.Text(QString::number(row * 0.25, 'f', 5));
                 e.Key("Latitude");
                 // Each seventh row, starting with row 0, has no latitude: it carries NaN and is
                 // flagged as empty. Row 7 thus gives NaN and true, row 8 gives 8/7 and false.
                 e.Double(row % 7 ? row / 7.0 : nan);
                 e.Key("IsValueEmpty");
                 e.Bool(row % 7 == 0);
                 e.EndObject(4);
             }
             e.EndArray(300);
         }},
        {"lists in lists",
         [](Events& e) {
             e.StartArray();
             // The columns grow from an empty list to one and then two texts. With the object that
             // follows, the outer list has four elements.
             for (int column = 0; column < 3; ++column) {
                 e.StartArray();
                 for (int row = 0; row < column; ++row)
                     e.Text(QString::number(row));
                 e.EndArray(unsigned(column));
             }
             e.StartObject();
             e.Key("inner");
             e.StartArray();
             e.StartObject();
             e.EndObject(0);
             e.EndArray(1);
             e.EndObject(1);
             e.EndArray(4);
         }},
    };
}

// The reply with the value at the depth: "result" (1), "result"."list" (2) or
// "result"."info"."list" (3), with members around it; written or from the tree.
std::string ReplyWith(const WrittenCase& c, int depth, bool written)
{
    JSONDocument reply("v");
    auto& allocator = reply.GetAllocator();
    rapidjson::Value value;
    rapidjson::Document built;
    if (written) {
        // The depth has to be known before the first event, as it sets the indentation of the
        // written text. It must match the place where the marked value is added below, or the
        // layout would differ from the tree's.
        JSONDocument::ValueWriter& writer = reply.WriteValue(depth);
        Events events{&writer, nullptr};
        c.events(events);
        // Mark is called after the last event and yields a value that is added to the reply like
        // any other.
        value = reply.Mark(writer);
    } else {
        // Populate takes over the root value only if the generator returns true.
        auto build = [&c](rapidjson::Document& document) {
            Events events{nullptr, &document};
            c.events(events);
            return true;
        };
        built.Populate(build);
        // The tree lives in the memory of its own document, so it is copied deeply into the
        // reply's allocator before it becomes part of the reply.
        value.CopyFrom(built, allocator);
    }
    if (depth == 1) {
        reply.AddMember("result", value, allocator);
        reply.AddMember("after", 1, allocator);
        return reply.GetString();
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("before", true, allocator);
    // At depth 2 the list sits directly in the result; at depth 3 there is one more object around
    // it. The members before and after it would show a misplaced comma or a wrong indent on either
    // side.
    if (depth == 2) {
        result.AddMember("list", value, allocator);
    } else {
        rapidjson::Value info(rapidjson::kObjectType);
        info.AddMember("first", 0, allocator);
        info.AddMember("list", value, allocator);
        info.AddMember("last", rapidjson::Value(rapidjson::kArrayType), allocator);
        result.AddMember("info", info, allocator);
    }
    result.AddMember("after", "x", allocator);
    reply.AddMember("result", result, allocator);
    return reply.GetString();
}

// Comparing the two ways cannot reveal an error they share, so one layout is also checked against
// a literal text. There the list sits at depth 2, its elements are indented by twelve spaces and
// its closing bracket by eight.
TEST(JSONDocumentTest, AValueWrittenStraightIsTheTextItsTreeWrites)
{
    for (const WrittenCase& c : WrittenCases())
        for (int depth = 1; depth <= 3; ++depth)
            EXPECT_EQ(ReplyWith(c, depth, true), ReplyWith(c, depth, false)) << c.name << " at depth " << depth;
    // Spelled out once: the layout of a written list two objects deep.
    const WrittenCase texts{"two texts", [](Events& e) {
                                e.StartArray();
                                e.Text(QStringLiteral("a"));
                                e.Text(QString::fromUtf8("\xc3\xa9"));
                                e.EndArray(2);
                            }};
    EXPECT_EQ(ReplyWith(texts, 2, true), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"v\",\n    \"result\": {\n"
                                         "        \"before\": true,\n        \"list\": [\n            \"a\",\n"
                                         "            \"\xc3\xa9\"\n        ],\n        \"after\": \"x\"\n    }\n}");
}

TEST(JSONDocumentTest, WrittenValuesBesideIntArraysAndOnesNeverPlacedLeaveTheRestAsItWas)
{
    JSONDocument reply("m");
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // Abandoned, as a read that fails halfway leaves its list.
    reply.WriteValue(2).StartArray();
    // A second writer from the same reply. The array left open above must not show up in the text
    // nor disturb this one.
    JSONDocument::ValueWriter& texts = reply.WriteValue(2);
    texts.StartArray();
    texts.Text(QStringLiteral("t"));
    texts.EndArray();
    result.AddMember("texts", reply.Mark(texts), allocator);
    reply.AddIntArrayMember(result, "ints", {1, -2});
    result.AddMember("tail", "e", allocator);
    reply.AddMember("result", result, allocator);
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"m\",\n    \"result\": {\n        \"texts\": [\n"
              "            \"t\"\n        ],\n        \"ints\": [\n            1,\n            -2\n        ],\n"
              "        \"tail\": \"e\"\n    }\n}");
    // Both sides are copied into strings because comparing the returned pointers would say nothing
    // about the text. Equality shows that marked values survive being written and can be written
    // again.
    EXPECT_EQ(std::string(reply.GetString()), std::string(reply.GetString())) << "written again the same";
}

TEST(JSONRPCInterfaceTest, TheEnvelopeReplacesWhatTheDocumentHeld)
{
    rapidjson::Document document;
    // The document starts as a filled array, so anything left over from it would show in the type
    // or the member count.
    document.SetArray();
    document.PushBack(1, document.GetAllocator());
    JSONRPCInterface::createResponseDocument("x", document);
    ASSERT_TRUE(document.IsObject());
    // An ASSERT, because the iterator below steps to the second member and reads it.
    ASSERT_EQ(document.MemberCount(), 2u);
    auto member = document.MemberBegin();
    EXPECT_STREQ(member->name.GetString(), "jsonrpc");
    EXPECT_STREQ(member->value.GetString(), "2.0");
    ++member;
    EXPECT_STREQ(member->name.GetString(), "id");
    EXPECT_STREQ(member->value.GetString(), "x");
}

} // namespace
