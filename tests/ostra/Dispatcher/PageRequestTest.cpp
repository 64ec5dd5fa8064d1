/*
 * Pins down how a page request's text becomes an envelope and how its params are read by type. The
 * PageRequest tests parse or copy a request and check which members are found, separating a member
 * that is present from one that has text. The ParamReader tests read members through the require,
 * find and optional kinds, which differ in when they mark the request as refused. That mark builds
 * up in the reader over successive reads, so each case uses a fresh reader, and reads that refuse
 * come after those that must not.
 */
#include "request/PageRequest.h"
#include "request/ParamReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the parse finds of the envelope: each member as sent, and its text only when it is a string.
TEST(PageRequestTest, TheEnvelopeIsFoundOnceAndKeptAsSent)
{
    const PageRequestPtr request = PageRequest::Parse(
            R"({"id":"a\u0000b","object":"FileHandler","method":"exists","params":{"filePath":"/x"},"sessionId":"s1"})");
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->IsObject());
    // The length is given because a plain C string would end at the zero byte and compare as "a".
    EXPECT_EQ(request->Id(), std::string("a\0b", 3));
    EXPECT_EQ(request->Object(), "FileHandler");
    EXPECT_EQ(request->Method(), "exists");
    EXPECT_TRUE(request->MethodIsString());
    EXPECT_EQ(request->SessionId(), "s1");
    EXPECT_TRUE(request->HasSessionId());
    EXPECT_TRUE(request->SessionIdIsString());
    ASSERT_NE(request->Params(), nullptr);
    EXPECT_TRUE(request->Params()->IsObject());
    EXPECT_TRUE(request->IsComplete());
}

TEST(PageRequestTest, MembersOfAnotherTypeAreThereWithoutText)
{
    // Each envelope member is present with a type that is not the usual one: the value accessors
    // find it, while the text accessors give empty text.
    const PageRequestPtr request =
            PageRequest::Parse(R"({"id":5,"object":["x"],"method":7,"params":[1],"sessionId":false})");
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->IdValue(), nullptr);
    EXPECT_TRUE(request->IdValue()->IsInt());
    EXPECT_EQ(request->Id(), "");
    EXPECT_EQ(request->Object(), "");
    EXPECT_NE(request->MethodValue(), nullptr);
    EXPECT_FALSE(request->MethodIsString());
    EXPECT_EQ(request->Method(), "");
    EXPECT_TRUE(request->HasSessionId());
    EXPECT_FALSE(request->SessionIdIsString());
    ASSERT_NE(request->Params(), nullptr);
    EXPECT_TRUE(request->Params()->IsArray());
    // Having all the members is not enough; their types count too.
    EXPECT_FALSE(request->IsComplete());
}

TEST(PageRequestTest, TextThatIsNoJsonGivesNoRequestAndOtherRootsNoMembers)
{
    // Empty text, an unclosed object, content after the root and an unclosed array are all parse
    // errors, which give a null request.
    for (const char* text : {"", "{", "{\"id\":\"a\"} trailing", "[1,"})
        EXPECT_EQ(PageRequest::Parse(text), nullptr) << text;
    // Valid JSON gives a request even when the root is an array. The object inside it is not
    // searched, so its id is not found.
    const PageRequestPtr array = PageRequest::Parse("[{\"id\":\"a\"}]");
    ASSERT_NE(array, nullptr);
    EXPECT_FALSE(array->IsObject());
    EXPECT_EQ(array->IdValue(), nullptr);
    EXPECT_EQ(array->MethodValue(), nullptr);
    EXPECT_EQ(array->Params(), nullptr);
    EXPECT_FALSE(array->HasSessionId());
}

// Does not check for parse errors, so callers must pass valid JSON. The document is moved out, as
// rapidjson documents cannot be copied.
rapidjson::Document Json(const char* text)
{
    rapidjson::Document document;
    document.Parse(text);
    return document;
}

// Each way of reading one member: whether it gives the member and whether the request is refused.
struct ReadCase
{
    const char* params;
    // "require" or "find"; any other text makes the test call Optional.
    const char* how;
    ParamType type;
    // Separate from refused because a read can give nothing and still not refuse, as find does for
    // an absent member.
    bool gives;
    bool refused;
};

class ParamReaderReads : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ParamReaderReads, GiveTheMemberOrRefuseAsTheirKindSays)
{
    const ReadCase& c = GetParam();
    const rapidjson::Document params = Json(c.params);
    ParamReader reader(&params);
    const std::string how = c.how;
    // The three kinds share one signature, so a single test body covers them all.
    const rapidjson::Value* value = how == "require" ? reader.Require("m", c.type)
                                    : how == "find"  ? reader.Find("m", c.type)
                                                     : reader.Optional("m", c.type);
    EXPECT_EQ(value != nullptr, c.gives) << c.params << " " << c.how;
    EXPECT_EQ(reader.Refused(), c.refused) << c.params << " " << c.how;
}

// Require refuses an absent or mistyped member, find refuses only a mistyped one, and optional
// refuses neither. A null member counts as present, so find refuses it as a String while Any
// accepts it. 4294967295 is the largest 32-bit unsigned value and passes as UInt; 4294967296 is
// one more and is read as Int64.
INSTANTIATE_TEST_SUITE_P(
        Members, ParamReaderReads,
        ::testing::Values(ReadCase{R"({"m":"x"})", "require", ParamType::String, true, false},
                          ReadCase{R"({"m":1})", "require", ParamType::String, false, true},
                          ReadCase{R"({})", "require", ParamType::String, false, true},
                          ReadCase{R"({"m":1})", "find", ParamType::Int, true, false},
                          ReadCase{R"({"m":1.5})", "find", ParamType::Int, false, true},
                          ReadCase{R"({})", "find", ParamType::Int, false, false},
                          ReadCase{R"({"m":null})", "find", ParamType::String, false, true},
                          ReadCase{R"({"m":true})", "optional", ParamType::Bool, true, false},
                          ReadCase{R"({"m":"true"})", "optional", ParamType::Bool, false, false},
                          ReadCase{R"({"m":-1})", "require", ParamType::UInt, false, true},
                          ReadCase{R"({"m":4294967295})", "require", ParamType::UInt, true, false},
                          ReadCase{R"({"m":4294967296})", "require", ParamType::Int64, true, false},
                          ReadCase{R"({"m":2})", "require", ParamType::Number, true, false},
                          ReadCase{R"({"m":[1,2]})", "require", ParamType::IntArray, true, false},
                          ReadCase{R"({"m":[1,"2"]})", "require", ParamType::IntArray, false, true},
                          ReadCase{R"({"m":["a"]})", "require", ParamType::StringArray, true, false},
                          ReadCase{R"({"m":[]})", "require", ParamType::Object, false, true},
                          ReadCase{R"({"m":null})", "require", ParamType::Any, true, false},
                          // Params that are no object have no members.
                          ReadCase{R"([{"m":1}])", "require", ParamType::Int, false, true},
                          ReadCase{R"("m")", "find", ParamType::Int, false, false}));

// Every element must fit: [1,2.5] passes as numbers, but [true,0] fails as booleans because 0 is a
// number. An empty array fits any element type, whereas an empty object is no array.
INSTANTIATE_TEST_SUITE_P(
    ArraysOfOneKind, ParamReaderReads,
    ::testing::Values(ReadCase{R"({"m":[1,2.5]})", "require", ParamType::NumberArray, true, false},
                      ReadCase{R"({"m":[1,"2"]})", "find", ParamType::NumberArray, false, true},
                      ReadCase{R"({"m":[true,false]})", "require", ParamType::BoolArray, true, false},
                      ReadCase{R"({"m":[true,0]})", "optional", ParamType::BoolArray, false, false},
                      ReadCase{R"({"m":[]})", "require", ParamType::BoolArray, true, false},
                      ReadCase{R"({"m":{}})", "require", ParamType::NumberArray, false, true}));

// Why a request was refused: only because required members were missing, or
// for a member of another type (which wins) or an explicit refusal.
TEST(ParamReaderTest, ARefusalTellsWhetherOnlyRequiredMembersWereMissing)
{
    struct Case
    {
        const char* params;
        bool refused;
        // True only when the request is refused and absent required members are the sole reason.
        bool missingOnly;
    };
    // Only "a" is required. {"b":"x"} lacks it and is refused as missing only. {"b":5} lacks it
    // too, but the mistyped "b" outweighs that, so missingOnly is false. In the last row "a" and
    // "b" are fine and the number in "c" alone causes the refusal.
    const Case cases[] = {
        {R"({"a":1,"b":"x"})", false, false},      {R"({"b":"x"})", true, true}, {R"({})", true, true},
        {R"({"a":"1","b":"x"})", true, false},     {R"({"b":5})", true, false},  {R"({"a":null,"b":"x"})", true, false},
        {R"({"a":1,"b":"x","c":1})", true, false},
    };
    for (const Case& c : cases) {
        const rapidjson::Document params = Json(c.params);
        ParamReader reader(params);
        reader.Require("a", ParamType::Int);
        reader.Find("b", ParamType::String);
        reader.Find("c", ParamType::Bool);
        EXPECT_EQ(reader.Refused(), c.refused) << c.params;
        EXPECT_EQ(reader.MissingOnly(), c.missingOnly) << c.params;
    }
    const rapidjson::Document empty = Json("{}");
    ParamReader refused(empty);
    refused.Require("a", ParamType::Int);
    // Comes after a missing member on purpose: the explicit refusal must clear the missing-only
    // state that the read before it set up.
    refused.Refuse();
    EXPECT_TRUE(refused.Refused());
    EXPECT_FALSE(refused.MissingOnly()) << "an explicit refusal is no missing member";
}

TEST(ParamReaderTest, AMethodThatNeedsParamsRefusesNoneAndParamsOfAnotherType)
{
    // An array, a number and null are all present but are no objects, so they count as a wrong
    // type and not as missing.
    for (const char* text : {"[1]", "5", "null"}) {
        const rapidjson::Document params = Json(text);
        ParamReader reader(params);
        EXPECT_EQ(reader.RequireParams(), nullptr) << text;
        EXPECT_TRUE(reader.Refused()) << text;
        EXPECT_FALSE(reader.MissingOnly()) << text;
    }
    // No params at all is refused as well when the method needs them.
    ParamReader none(nullptr);
    EXPECT_EQ(none.RequireParams(), nullptr);
    EXPECT_TRUE(none.Refused());
    const rapidjson::Document object = Json(R"({"m":1})");
    ParamReader reader(object);
    // The cast gives both sides the same pointer type. Equal addresses show that the reader hands
    // back the caller's value and not a copy.
    EXPECT_EQ(reader.RequireParams(), &static_cast<const rapidjson::Value&>(object));
    EXPECT_FALSE(reader.Refused());
}

// A member of an object inside the params, read without refusing: of another
// type, or in no object, it reads as none.
TEST(ParamReaderTest, MembersOfANestedObjectAreReadByTheirType)
{
    const rapidjson::Document params = Json(R"({"o":{"x":1,"s":"t","n":null},"a":[1]})");
    // The reader is a temporary, but the pointer it gives leads into params, which must therefore
    // outlive object.
    const rapidjson::Value* object = ParamReader(params).Optional("o", ParamType::Object);
    ASSERT_NE(object, nullptr);
    // The static reads have no reader to mark, so a mismatch shows only as null. They take the
    // object by reference or by pointer.
    EXPECT_NE(ParamReader::Optional(*object, "x", ParamType::Int), nullptr);
    EXPECT_EQ(ParamReader::Optional(*object, "x", ParamType::String), nullptr);
    EXPECT_NE(ParamReader::Optional(object, "n", ParamType::Any), nullptr) << "a null member is there";
    EXPECT_EQ(ParamReader::Optional(object, "missing", ParamType::Any), nullptr);
    // A null object is accepted, so the result of an earlier optional read can be passed on
    // unchecked.
    EXPECT_EQ(ParamReader::Optional(nullptr, "x", ParamType::Any), nullptr);
    EXPECT_EQ(ParamReader::Optional(params["a"], "x", ParamType::Any), nullptr) << "an array has no members";
}

// A request parsed elsewhere, copied: the same envelope as its text parsed.
TEST(PageRequestTest, ACopiedValueHasTheEnvelopeOfItsText)
{
    // The numeric sessionId checks that the copy, too, keeps a member that is present but is no
    // string.
    const char* text = R"({"id":"c1","object":"ServerHandler","method":"logout","params":{"a":1},"sessionId":7})";
    const rapidjson::Document document = Json(text);
    const PageRequestPtr copied = PageRequest::Copy(document);
    const PageRequestPtr parsed = PageRequest::Parse(text);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(copied->Id(), parsed->Id());
    EXPECT_EQ(copied->Object(), parsed->Object());
    EXPECT_EQ(copied->Method(), parsed->Method());
    EXPECT_EQ(copied->IsComplete(), parsed->IsComplete());
    EXPECT_TRUE(copied->HasSessionId());
    EXPECT_FALSE(copied->SessionIdIsString());
    ASSERT_NE(copied->Params(), nullptr);
    EXPECT_EQ((*copied->Params())["a"].GetInt(), 1);
    // Different addresses mean that the request does not depend on the source document staying
    // alive.
    EXPECT_NE(copied->Params(), &document["params"]) << "the request holds its own copy";
}

TEST(ParamReaderTest, MissingParamsHaveNoMembersAndAnEmptyWhole)
{
    // With no params, Whole still gives an empty object, so a caller can go through its members
    // without a null check.
    ParamReader reader(nullptr);
    EXPECT_EQ(reader.Optional("m", ParamType::Any), nullptr);
    EXPECT_TRUE(reader.Whole().IsObject());
    EXPECT_EQ(reader.Whole().MemberCount(), 0u);
    // The default comes back together with the refusal, so the empty text alone does not tell that
    // "m" was missing.
    EXPECT_EQ(reader.RequiredString("m"), "");
    EXPECT_TRUE(reader.Refused());
}

TEST(ParamReaderTest, ValuesComeWithTheirDefaultsWhenRefused)
{
    const rapidjson::Document params = Json(R"({"s":"a\u0000b","i":-3,"u":7,"n":2.5,"b":true,"o":{"x":1}})");
    // One reader serves the whole test and a refusal stays set, so the reads that must not refuse
    // come first.
    ParamReader reader(params);
    EXPECT_EQ(reader.RequiredString("s"), std::string("a\0b", 3));
    EXPECT_EQ(reader.RequiredInt("i"), -3);
    EXPECT_EQ(reader.RequiredUInt("u"), 7u);
    EXPECT_EQ(reader.RequiredNumber("n"), 2.5);
    EXPECT_TRUE(reader.RequiredBool("b"));
    // Reads "x" from the nested object. The integer 1 is accepted as a number and comes back as
    // 1.0.
    EXPECT_EQ(reader.RequiredNumber(reader.Find("o", ParamType::Object), "x"), 1.0);
    // "i" is a number, so the optional read gives empty text without refusing; the absent member
    // on the next line does the same for the found kind.
    EXPECT_EQ(reader.OptionalString("i"), "");
    EXPECT_EQ(reader.FoundString("absent"), "");
    EXPECT_FALSE(reader.Refused());
    // The first read that refuses: "s" is text, so the integer default 0 is returned.
    EXPECT_EQ(reader.RequiredInt("s"), 0);
    // Find gives null for an absent object without refusing, and the nested read takes that null
    // and returns 0.0.
    EXPECT_EQ(reader.RequiredNumber(reader.Find("absent", ParamType::Object), "x"), 0.0);
    EXPECT_TRUE(reader.Refused());
}

} // namespace
