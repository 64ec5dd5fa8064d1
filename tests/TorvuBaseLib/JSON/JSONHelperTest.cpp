/*
 * Pins down which JSON types the typed reads, lookups and writes accept on RapidJSON values. The
 * parameterised suites wrap one member text in {"m": ...}, parse it and run the accessors against
 * it, so a table row states the whole expected behaviour for that text. Read calls return a
 * default and report through an optional flag, Get calls return success and fill a variable, and
 * Find calls return a pointer into the document or null. The plain tests cover what a table cannot
 * show: duplicate names, embedded zeros, moved values and edits in place.
 */
#include "JSON/JSONHelper.h"

#include "Formatting/ZNumberFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A gtest ASSERT cannot be used in a function that returns a value, so a parse error is recorded
// with EXPECT and the document is still returned. It leaves by move, since RapidJSON documents
// cannot be copied.
rapidjson::Document Parse(const char* text)
{
    rapidjson::Document d;
    d.Parse(text);
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// Serialises without whitespace and in stored member order, so a whole document can be compared
// with one literal.
std::string Text(const rapidjson::Value& v)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Which member text each typed read takes; the rest give the default.
struct TypeCase
{
    // Raw JSON text pasted into the document, so a string row has to bring its own quotes.
    const char* member;
    bool boolRead;
    bool intRead;
    bool uintRead;
    bool doubleRead;
    bool stringRead;
};

class JSONHelperTypes : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(JSONHelperTypes, EachReadTakesOnlyItsOwnJsonType)
{
    const TypeCase& c = GetParam();
    const rapidjson::Document d = Parse((std::string("{\"m\": ") + c.member + "}").c_str());
    // The flag starts as the opposite of the expected result, so a read that forgets to write it
    // fails the check in both directions.
    bool found = !c.boolRead;
    JSONHelper::ReadBool(d, "m", false, &found);
    EXPECT_EQ(found, c.boolRead);
    found = !c.intRead;
    // The defaults used here, such as -77, 77 and -0.25, match no row's value, so a returned
    // default cannot be mistaken for a read one.
    const int i = JSONHelper::ReadInt(d, "m", -77, &found);
    EXPECT_EQ(found, c.intRead);
    if (!c.intRead)
        EXPECT_EQ(i, -77);
    found = !c.uintRead;
    const unsigned u = JSONHelper::ReadUint(d, "m", 77u, &found);
    EXPECT_EQ(found, c.uintRead);
    if (!c.uintRead)
        EXPECT_EQ(u, 77u);
    found = !c.doubleRead;
    const double x = JSONHelper::ReadDouble(d, "m", -0.25, &found);
    EXPECT_EQ(found, c.doubleRead);
    if (!c.doubleRead)
        EXPECT_EQ(x, -0.25);
    found = !c.stringRead;
    // One comparison covers both outcomes: the default must come back exactly when the member is
    // not a string.
    EXPECT_EQ(JSONHelper::ReadString(d, "m", "dflt", &found) == "dflt", !c.stringRead);
    EXPECT_EQ(found, c.stringRead);
    found = !c.stringRead;
    JSONHelper::ReadQString(d, "m", QStringLiteral("dflt"), &found);
    EXPECT_EQ(found, c.stringRead);
}

// The parser's number type decides, not the value: 5.0 and 5e0 are doubles although they are
// whole. 3000000000 is above the int limit 2147483647 but below the unsigned limit 4294967295, so
// just the unsigned read takes it. 5000000000 fits neither, and being an integer it is refused by
// the double read too.
INSTANTIATE_TEST_SUITE_P(
    Members, JSONHelperTypes,
    ::testing::Values(TypeCase{"true", true, false, false, false, false},
                      TypeCase{"false", true, false, false, false, false},
                      TypeCase{"1", false, true, true, false, false},
                      TypeCase{"5", false, true, true, false, false},
                      TypeCase{"5.0", false, false, false, true, false},
                      TypeCase{"5e0", false, false, false, true, false},
                      TypeCase{"-1", false, true, false, false, false},
                      TypeCase{"-1.5", false, false, false, true, false},
                      TypeCase{"3000000000", false, false, true, false, false},
                      TypeCase{"5000000000", false, false, false, false, false},
                      TypeCase{"-3000000000", false, false, false, false, false},
                      TypeCase{"\"x\"", false, false, false, false, true},
                      TypeCase{"null", false, false, false, false, false},
                      TypeCase{"[1]", false, false, false, false, false},
                      TypeCase{"{\"m\": 1}", false, false, false, false, false}));

TEST(JSONHelperTest, ReadValuesAreTheMembers)
{
    const rapidjson::Document d =
        Parse("{\"b\": true, \"i\": -12, \"u\": 4000000000, \"x\": 2.5, \"s\": \"ab\\u0000c\", \"q\": \"\\u00e9\"}");
    EXPECT_TRUE(JSONHelper::ReadBool(d, "b", false));
    EXPECT_EQ(JSONHelper::ReadInt(d, "i", 0), -12);
    // 4000000000 does not fit an int, so this value would be spoilt by a detour through a signed
    // read.
    EXPECT_EQ(JSONHelper::ReadUint(d, "u", 0), 4000000000u);
    EXPECT_EQ(JSONHelper::ReadDouble(d, "x", 0), 2.5);
    // The length 4 is given because constructing from the bare literal would stop at the zero and
    // compare with "ab".
    EXPECT_EQ(JSONHelper::ReadString(d, "s", ""), std::string("ab\0c", 4));
    EXPECT_EQ(JSONHelper::ReadQString(d, "q", QString()), QString(QChar(0xe9)));
}

TEST(JSONHelperTest, DoubleReadOfAnIntegerGivesTheDefault)
{
    const rapidjson::Document d = Parse("{\"a\": 5, \"b\": 5.0}");
    bool found = true;
    EXPECT_EQ(JSONHelper::ReadDouble(d, "a", 9.5, &found), 9.5);
    EXPECT_FALSE(found);
    // The flag is still false from the read above, so finding it true afterwards shows that a
    // successful read sets it.
    EXPECT_EQ(JSONHelper::ReadDouble(d, "b", 9.5, &found), 5.0);
    EXPECT_TRUE(found);
}

TEST(JSONHelperTest, AMissingMemberGivesTheDefaultWithOrWithoutFoundFlag)
{
    const rapidjson::Document d = Parse("{\"a\": 1}");
    EXPECT_EQ(JSONHelper::ReadString(d, "missing", "keep"), "keep");
    bool found = true;
    EXPECT_EQ(JSONHelper::ReadInt(d, "missing", 4, &found), 4);
    EXPECT_FALSE(found);
    // The member exists but is a number, so the default comes back. The temporary document lives
    // until the end of the statement, which is enough because the result is a plain bool.
    EXPECT_EQ(JSONHelper::ReadBool(Parse("{\"a\": 1}"), "a", true, &found), true);
    EXPECT_FALSE(found);
}

TEST(JSONHelperTest, AReadOnSomethingOtherThanAnObjectGivesTheDefault)
{
    // RapidJSON asserts when members are looked up on a value that is not an object, so the helper
    // has to test the type before it searches.
    const rapidjson::Document d = Parse("[1, 2]");
    bool found = true;
    EXPECT_EQ(JSONHelper::ReadInt(d, "a", 3, &found), 3);
    EXPECT_FALSE(found);
}

struct IntExCase
{
    const char* member;
    int expected;
    bool found;
};

class JSONHelperIntEx : public ::testing::TestWithParam<IntExCase>
{
};

TEST_P(JSONHelperIntEx, NumbersAndStringsAreRead)
{
    const IntExCase& c = GetParam();
    // The decimal point is static state. Setting it keeps rows such as "12.7" from depending on
    // what an earlier test left there.
    ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
    const rapidjson::Document d = Parse((std::string("{\"m\": ") + c.member + "}").c_str());
    bool found = !c.found;
    // -99 appears in no row as a real value, so it marks the default.
    EXPECT_EQ(JSONHelper::ReadIntEx(d, "m", -99, &found), c.expected) << c.member;
    EXPECT_EQ(found, c.found) << c.member;
}

// Numbers in strings are cut towards zero, 12.7 to 12 and -3.9 to -3, and clamped to the int
// range, so 1e12 gives 2147483647. Plain JSON numbers get neither treatment: 2.5 and 3000000000
// give the default. The lowest int is written as a subtraction because 2147483648 is itself no int
// literal.
INSTANTIATE_TEST_SUITE_P(Members, JSONHelperIntEx,
                         ::testing::Values(IntExCase{"\"12.7\"", 12, true}, IntExCase{"\"-3.9\"", -3, true},
                                           IntExCase{"8", 8, true}, IntExCase{"\"42\"", 42, true},
                                           IntExCase{"\"1e12\"", 2147483647, true},
                                           IntExCase{"\"-1e12\"", -2147483647 - 1, true},
                                           IntExCase{"2.5", -99, false}, IntExCase{"true", -99, false},
                                           IntExCase{"3000000000", -99, false}, IntExCase{"null", -99, false}));

TEST(JSONHelperTest, IntExOfATextThatIsNoNumberStillCountsAsFound)
{
    const rapidjson::Document d = Parse("{\"m\": \"abc\"}");
    bool found = false;
    // The returned number is deliberately left unchecked; the flag says that a string member was
    // there, not that its text could be converted.
    JSONHelper::ReadIntEx(d, "m", -99, &found);
    EXPECT_TRUE(found);
}

TEST(JSONHelperTest, WritesAppendTypedMembersWithCopiedNames)
{
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    // A std::string rather than a literal, so its characters can be overwritten after the write to
    // expose a stored pointer.
    std::string name = "flag";
    JSONHelper::WriteBool(d, name.c_str(), true, a);
    name = "XXXX";  // the document keeps its own copy of the name
    JSONHelper::WriteInt(d, "i", -3, a);
    JSONHelper::WriteUint(d, "u", 4000000000u, a);
    JSONHelper::WriteDouble(d, "x", 5.0, a);
    // Five bytes go in, but the stored text ends at the zero, so the output below shows "ab".
    JSONHelper::WriteString(d, "s", std::string("ab\0cd", 5), a);
    JSONHelper::WriteQString(d, "q", QStringLiteral("r\u00e9"), a);
    // The accented letter appears as its two UTF-8 bytes, not as an escape, and 5.0 keeps its
    // fraction. Without the fraction a parsed copy would hold an integer, which ReadDouble
    // refuses.
    EXPECT_EQ(Text(d), "{\"flag\":true,\"i\":-3,\"u\":4000000000,\"x\":5.0,\"s\":\"ab\",\"q\":\"r\xc3\xa9\"}");
    EXPECT_EQ(JSONHelper::ReadDouble(d, "x", 0.0), 5.0);
    EXPECT_EQ(JSONHelper::ReadQString(d, "q", QString()), QStringLiteral("r\u00e9"));
}

TEST(JSONHelperTest, AQStringWithAZeroIsCutThere)
{
    rapidjson::Document d(rapidjson::kObjectType);
    QString text = QStringLiteral("ab");
    // A QString holds a zero like any other character, so the text has length 4 here and the cut
    // happens in the write.
    text.append(QChar(0));
    text.append(QLatin1Char('c'));
    JSONHelper::WriteQString(d, "q", text, d.GetAllocator());
    EXPECT_EQ(JSONHelper::ReadString(d, "q", ""), "ab");
}

TEST(JSONHelperTest, WritingANameTwiceGivesTwoMembersAndTheFirstIsRead)
{
    rapidjson::Document d(rapidjson::kObjectType);
    JSONHelper::WriteInt(d, "x", 1, d.GetAllocator());
    // Writing appends without looking for an existing name, so it cannot serve as an update: the
    // old value 1 stays in front and keeps being the one read.
    JSONHelper::WriteInt(d, "x", 2, d.GetAllocator());
    EXPECT_EQ(d.MemberCount(), 2u);
    EXPECT_EQ(JSONHelper::ReadInt(d, "x", 0), 1);
}

TEST(JSONHelperTest, NonAsciiTextRoundTrips)
{
    rapidjson::Document d(rapidjson::kObjectType);
    // Covers UTF-8 sequences of two, three and four bytes; the last one becomes a surrogate pair
    // in the QString. The escape \x94 ends before the t because t is no hex digit.
    const QString text = QString::fromUtf8("\xce\x94t \xe2\x82\xac \xf0\x9f\x98\x80");
    JSONHelper::WriteQString(d, "t", text, d.GetAllocator());
    EXPECT_EQ(JSONHelper::ReadString(d, "t", ""), "\xce\x94t \xe2\x82\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(JSONHelper::ReadQString(d, "t", QString()), text);
}

TEST(JSONHelperTest, WriteJSONValueMovesTheValueAndLeavesTheCallersNull)
{
    rapidjson::Document d(rapidjson::kObjectType);
    rapidjson::Value array(rapidjson::kArrayType);
    // The elements are allocated from the document's own allocator because the array is about to
    // become part of that document.
    array.PushBack(1, d.GetAllocator()).PushBack(2, d.GetAllocator());
    JSONHelper::WriteJSONValue(d, "a", array, d.GetAllocator());
    // RapidJSON moves values on insertion, so the caller's variable is null afterwards and must
    // not be used as the array any more.
    EXPECT_TRUE(array.IsNull());
    EXPECT_EQ(Text(d), "{\"a\":[1,2]}");
}

TEST(JSONHelperTest, AppendQStringToArrayAddsStringsInOrder)
{
    rapidjson::Document d(rapidjson::kArrayType);
    // The empty string must still produce an element instead of being skipped.
    for (const char* s : {"one", "\xc3\xa9", ""})
        JSONHelper::AppendQStringToArray(d, QString::fromUtf8(s), d.GetAllocator());
    EXPECT_EQ(Text(d), "[\"one\",\"\xc3\xa9\",\"\"]");
}

} // namespace

// Which lookups find member "m" of {"m": <member>}, and which reads take it.
struct LookupCase
{
    const char* member;
    bool present; // FindPresent
    bool array;
    bool object;
    bool string;
    bool boolRead;
    bool intRead;
    bool numberRead;
};

class JSONHelperLookups : public ::testing::TestWithParam<LookupCase>
{
};

// Runs the const and non-const overloads side by side on the same member, then checks that the Get
// calls agree with the lookups about its type.
TEST_P(JSONHelperLookups, EachLookupAndReadTakesOnlyItsOwnJsonType)
{
    const LookupCase& c = GetParam();
    rapidjson::Document d = Parse((std::string("{\"m\": ") + c.member + "}").c_str());
    // Passing this reference picks the const overloads, while passing d picks the ones that allow
    // changes.
    const rapidjson::Value& cd = d;
    // FindMember also finds a member whose value is null. The addresses compared below show that
    // it hands out the stored value itself and not a copy.
    ASSERT_NE(JSONHelper::FindMember(cd, "m"), nullptr);
    EXPECT_EQ(JSONHelper::FindMember(cd, "m"), &d["m"]);
    EXPECT_EQ(JSONHelper::FindMember(d, "m"), &d["m"]);
    EXPECT_EQ(JSONHelper::FindPresent(cd, "m") != nullptr, c.present) << c.member;
    EXPECT_EQ(JSONHelper::FindPresent(d, "m") != nullptr, c.present) << c.member;
    EXPECT_EQ(JSONHelper::FindArray(cd, "m") != nullptr, c.array) << c.member;
    EXPECT_EQ(JSONHelper::FindArray(d, "m") != nullptr, c.array) << c.member;
    EXPECT_EQ(JSONHelper::FindObject(cd, "m") != nullptr, c.object) << c.member;
    EXPECT_EQ(JSONHelper::FindObject(d, "m") != nullptr, c.object) << c.member;
    EXPECT_EQ(JSONHelper::FindString(cd, "m") != nullptr, c.string) << c.member;

    // A failed read leaves the caller's value as it was.
    bool b = true;
    EXPECT_EQ(JSONHelper::GetBool(cd, "m", b), c.boolRead) << c.member;
    if (!c.boolRead)
        EXPECT_TRUE(b);
    int i = -77;
    EXPECT_EQ(JSONHelper::GetInt(cd, "m", i), c.intRead) << c.member;
    if (!c.intRead)
        EXPECT_EQ(i, -77);
    double x = -0.25;
    // Unlike ReadDouble, this accepts integers as well, so 5 and 3000000000 both succeed.
    EXPECT_EQ(JSONHelper::GetNumber(cd, "m", x), c.numberRead) << c.member;
    if (!c.numberRead)
        EXPECT_EQ(x, -0.25);
    bool found = !c.numberRead;
    const double read = JSONHelper::ReadNumber(cd, "m", -0.5, &found);
    EXPECT_EQ(found, c.numberRead) << c.member;
    // GetDouble is evaluated just for number rows, since RapidJSON asserts when it is called on
    // another type.
    EXPECT_EQ(read, c.numberRead ? d["m"].GetDouble() : -0.5) << c.member;
    std::string s = "keep";
    EXPECT_EQ(JSONHelper::GetString(cd, "m", s), c.string) << c.member;
    if (!c.string)
        EXPECT_EQ(s, "keep");
    QString q = QStringLiteral("keep");
    EXPECT_EQ(JSONHelper::GetQString(cd, "m", q), c.string) << c.member;
    if (!c.string)
        EXPECT_EQ(q, QStringLiteral("keep"));
}

// The null row is what separates FindMember from FindPresent: the member is found but does not
// count as present. Empty strings and empty arrays do count.
INSTANTIATE_TEST_SUITE_P(
    Members, JSONHelperLookups,
    ::testing::Values(LookupCase{"true", true, false, false, false, true, false, false},
                      LookupCase{"false", true, false, false, false, true, false, false},
                      LookupCase{"5", true, false, false, false, false, true, true},
                      LookupCase{"-1", true, false, false, false, false, true, true},
                      LookupCase{"5.0", true, false, false, false, false, false, true},
                      LookupCase{"3000000000", true, false, false, false, false, false, true},
                      LookupCase{"\"x\"", true, false, false, true, false, false, false},
                      LookupCase{"\"\"", true, false, false, true, false, false, false},
                      LookupCase{"null", false, false, false, false, false, false, false},
                      LookupCase{"[1]", true, true, false, false, false, false, false},
                      LookupCase{"[]", true, true, false, false, false, false, false},
                      LookupCase{"{\"m\": 1}", true, false, true, false, false, false, false}));

TEST(JSONHelperTest, LookupsOnAMissingMemberOrNoObjectFindNothing)
{
    // Three roots that must all miss: an object without the name, an array whose element has it,
    // and a string whose text equals it. The lookup does not descend into elements.
    rapidjson::Document object = Parse("{\"a\": 1}");
    rapidjson::Document array = Parse("[{\"m\": 1}]");
    rapidjson::Document text = Parse("\"m\"");
    for (rapidjson::Value* root : {static_cast<rapidjson::Value*>(&object), static_cast<rapidjson::Value*>(&array),
                                   static_cast<rapidjson::Value*>(&text)}) {
        const rapidjson::Value& c = *root;
        EXPECT_EQ(JSONHelper::FindMember(c, "m"), nullptr);
        EXPECT_EQ(JSONHelper::FindMember(*root, "m"), nullptr);
        EXPECT_EQ(JSONHelper::FindPresent(c, "m"), nullptr);
        EXPECT_EQ(JSONHelper::FindArray(*root, "m"), nullptr);
        EXPECT_EQ(JSONHelper::FindObject(c, "m"), nullptr);
        EXPECT_EQ(JSONHelper::FindString(c, "m"), nullptr);
        int i = 3;
        EXPECT_FALSE(JSONHelper::GetInt(c, "m", i));
        EXPECT_EQ(i, 3);
    }
    // The root is an object, so it is the null name and not the root's type that has to be caught
    // here.
    EXPECT_EQ(JSONHelper::FindMember(static_cast<const rapidjson::Value&>(object), nullptr), nullptr);
}

TEST(JSONHelperTest, TheFirstOfTwoMembersOfOneNameIsFound)
{
    const rapidjson::Document d = Parse("{\"m\": 1, \"m\": \"two\"}");
    int i = 0;
    EXPECT_TRUE(JSONHelper::GetInt(d, "m", i));
    EXPECT_EQ(i, 1);
    // The search stops at the first "m", which is a number; it does not go on to the later string
    // of the same name.
    EXPECT_EQ(JSONHelper::FindString(d, "m"), nullptr);
}

TEST(JSONHelperTest, AFoundMemberCanBeChangedInPlace)
{
    rapidjson::Document d = Parse("{\"a\": [1], \"b\": 2}");
    // The returned pointer refers to the array inside d, so the push must use d's allocator and
    // shows up in the serialised text.
    JSONHelper::FindArray(d, "a")->PushBack(3, d.GetAllocator());
    JSONHelper::FindMember(d, "b")->SetInt(4);
    EXPECT_EQ(Text(d), "{\"a\":[1,3],\"b\":4}");
}

TEST(JSONHelperTest, StringTextsAreReadWholeAndNoStringGivesEmptyText)
{
    const rapidjson::Document d = Parse("{\"s\": \"a\\u0000\\u00e9\", \"n\": 5}");
    // Four bytes are passed: the a, the zero and the two bytes of the accented letter. Without the
    // length the expected text would end at the zero.
    EXPECT_EQ(JSONHelper::ToQString(d["s"]), QString::fromUtf8("a\0\xc3\xa9", 4));
    EXPECT_TRUE(JSONHelper::ToQString(d["n"]).isNull());
    std::string s;
    EXPECT_TRUE(JSONHelper::GetString(d, "s", s));
    EXPECT_EQ(s, std::string("a\0\xc3\xa9", 4));
}
