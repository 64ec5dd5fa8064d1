#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    id.assign("changed");
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"a\\\"b\\\\c\\nd\\u0000e\"\n}");
}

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
    reply.AddMember("result", result, reply.GetAllocator());
    EXPECT_EQ(std::string(reply.GetString()),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"c\",\n    \"result\": {\n        \"list\": [],\n"
              "        \"map\": {}\n    }\n}");
}

TEST(JSONRPCInterfaceTest, TheEnvelopeReplacesWhatTheDocumentHeld)
{
    rapidjson::Document document;
    document.SetArray();
    document.PushBack(1, document.GetAllocator());
    JSONRPCInterface::createResponseDocument("x", document);
    ASSERT_TRUE(document.IsObject());
    ASSERT_EQ(document.MemberCount(), 2u);
    auto member = document.MemberBegin();
    EXPECT_STREQ(member->name.GetString(), "jsonrpc");
    EXPECT_STREQ(member->value.GetString(), "2.0");
    ++member;
    EXPECT_STREQ(member->name.GetString(), "id");
    EXPECT_STREQ(member->value.GetString(), "x");
}

} // namespace
