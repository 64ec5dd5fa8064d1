// JSONText::Parse reads a text as one JSON value: the same answers and the
// same documents as RapidJSON's sized read of the text (which passes over the
// bytes of a leading byte-order mark and ends at a NUL), for texts of every
// kind, long strings with escapes included. JSONText::ParsePageText answers
// as the sized read that validates UTF-8.
#include "request/JSONText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string LongText()
{
    std::string text = "{\"id\":\"p\",\"params\":{\"text\":\"";
    for (int i = 0; i < 5000; ++i)
        text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123 Gr\xC3\xBC\xC3\x9F" "e \\\"x\\\"\\n \\u20ac ";
    return text + "\"}}";
}

class JSONTextParseTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(JSONTextParseTest, AnswersAsTheSizedRead)
{
    const std::string& text = GetParam();
    rapidjson::Document sized;
    sized.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    rapidjson::Document parsed;
    const bool ok = JSONText::Parse(parsed, text);
    ASSERT_EQ(ok, !sized.HasParseError());
    if (ok) {
        EXPECT_TRUE(parsed == sized);
    } else {
        EXPECT_EQ(parsed.GetParseError(), sized.GetParseError());
        EXPECT_EQ(parsed.GetErrorOffset(), sized.GetErrorOffset());
    }
}

TEST_P(JSONTextParseTest, APageTextAnswersAsTheValidatingSizedRead)
{
    const std::string& text = GetParam();
    rapidjson::Document sized;
    sized.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    rapidjson::Document parsed;
    const bool ok = JSONText::ParsePageText(parsed, text);
    ASSERT_EQ(ok, !sized.HasParseError());
    if (ok)
        EXPECT_TRUE(parsed == sized);
}

const std::vector<std::string> kTexts = {
        "{}",
        " {\"a\": [1, 2.5, true, null, \"x\"]} ",
        "\xEF\xBB\xBF{\"bom\": 1}",
        "\xEF{}",
        "\xBB{}",
        "\xBF{}",
        "\xEF\xBF{}",
        "\xEF\xBB{}",
        "\xBB\xEF{}",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        std::string("{}\0trailing", 11),
        std::string("{\"a\": \"b\0c\"}", 12),
        std::string("\0{}", 3),
        "",
        "   ",
        "{\"a\": \"unterminated",
        "{\"a\": \"bad \\q escape\"}",
        "{\"a\": \"\x01\"}",
        "[1, 2] [3]",
        "{\"\\u00e9\\ud83d\\ude00\": \"\\u0000 after a NUL escape\"}",
        "{\"s\": \"0123456789abcdef0123456789abcdef\\\"\"}",
        LongText(),
        LongText().substr(0, 40000),
        "{\"a\": \"\xC0\xAF\"}",
        "{\"a\": \"\xED\xA0\x80\"}",
        "\xEF\xBB\xBF{\"a\xFF\": 1}",
        LongText().substr(0, 40000) + "\xF4\x90\x80\x80\"}}",
};

INSTANTIATE_TEST_SUITE_P(Texts, JSONTextParseTest, ::testing::ValuesIn(kTexts));

} // namespace
