/*
 * Assembles short source texts and compares the emitted bytes, or the one error line, with what is
 * expected. A table of cases feeds a single parameterised test, with small helpers building the
 * sources and byte lists too long to spell out. Two further tests look at state the table leaves
 * unchecked: the bytes kept after a failure, and the recorded labels and references.
 */
#include "Torvucode/TorvucodeAssembler.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using Bytes = std::vector<int>;

// An empty error marks a case that must succeed; otherwise code is ignored and the error text has
// to match exactly, trailing space and newline included.
struct Case
{
    const char* name;
    QString source;
    Bytes code;        // expected bytes when it succeeds
    QString error;     // expected error text when it fails
};

Bytes ToBytes(const QVector<unsigned char>& code, int from = 0)
{
    Bytes out;
    for (int i = from; i < code.size(); ++i)
        out.push_back(code.at(i));
    return out;
}

QString Lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// A text constant of n characters: 1 + n bytes.
QString Filler(int n) { return QStringLiteral("$f '%1'").arg(QString(n, QLatin1Char('a'))); }

class AssemblerCases : public ::testing::TestWithParam<Case> {};

TEST_P(AssemblerCases, EmitsBytesOrOneErrorLine)
{
    const Case& c = GetParam();
    TorvucodeAssembler assembler;
    const bool ok = assembler.Assemble(c.source);
    if (c.error.isEmpty()) {
        EXPECT_TRUE(ok) << assembler.mErrors.toStdString();
        EXPECT_EQ(ToBytes(assembler.mCode), c.code);
        EXPECT_TRUE(assembler.mErrors.isEmpty());
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(assembler.mErrors, c.error);
    }
}

// For 260 characters the length byte is 260 & 0xFF = 4, but all 260 characters still follow. The
// tail thus begins at 261 = 0x0105, the address the call case expects as 05 01.
Bytes FillerBytes(int n, Bytes tail)
{
    Bytes out{n & 0xFF}; // the length byte keeps only the low 8 bits
    out.insert(out.end(), n, 'a');
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Words are stored low byte first: 300 is 0x012C and gives 2C 01. The number in an error is
// usually the line counted from 0, blank lines included, so ADD on the fourth line reports 3. For
// an unresolved reference it is the operand's address: 16 filler bytes, the jmp opcode at 16, the
// operand at 17. A label stands for the address of the next byte, so in the forward reference jmp
// fills 0 to 2, nop sits at 3 and end is 4.
const Case kCases[] = {
    {"Empty", "", {}, {}},
    {"CommentsAndBlanks", "// header\n\n   \n  // more", {}, {}},
    {"PushiFloat", "pushi 1.5", {41, 0x00, 0x00, 0xC0, 0x3F}, {}},
    {"PushiNotANumber", "pushi abc", {41, 0, 0, 0, 0}, {}},
    {"LdspWord", "ldsp 300", {47, 0x2C, 0x01}, {}},
    {"PushfLow8Bits", "pushf 257", {42, 1}, {}},
    {"PopfNegative", "popf -1", {52, 0xFF}, {}},
    {"CallxWordAndCount", "callx 513 3", {54, 1, 2, 3}, {}},
    {"ExtraTokensIgnored", "add 1 2 3\nret x", {1, 55}, {}},
    {"TrailingCommentStripped", "  sub   // minus", {2}, {}},
    {"CallLabelAt0105", Lines({Filler(260), ":L", "call L 2"}), FillerBytes(260, {53, 0x05, 0x01, 2}), {}},
    {"ForwardReference", "jmp end\nnop\n:end\nexit", {48, 4, 0, 0, 56}, {}},
    {"LabelDefinedTwiceTakesLast", ":x\nnop\njmp x\n:x\npush x", {0, 48, 4, 0, 40, 4, 0}, {}},
    {"VariableIsTarget", "#v\npop v\npusha v", {0, 0, 0, 0, 44, 0, 0, 51, 0, 0}, {}},
    {"TextConstantWithSpace", "$t 'Hi there'", {8, 'H', 'i', ' ', 't', 'h', 'e', 'r', 'e'}, {}},
    {"TextConstantUnclosedQuote", "$t 'open", {0}, {}},
    {"TextConstantMidTokenQuote", "$t ab'cd' ef", {2, 'c', 'd'}, {}},
    {"TextConstantUnquoted", "$t abc", {1, 'b'}, {}},
    {"TextConstantWideCharBecomesZero", QStringLiteral("$t '\u0100z'"), {2, 0, 'z'}, {}},
    {"TabBelongsToToken", "pushf\t5", {}, "pushf\t5(0): Unrecognized opcode \n"},
    {"DollarAlone", "$t", {}, "$t(0): Unrecognized opcode \n"},
    {"DollarShortSecond", "$t a", {}, "$t a(0): Unrecognized opcode \n"},
    {"CapitalsOnLine3", "nop\nnop\n\n  ADD  // sum", {}, "ADD(3): Unrecognized opcode \n"},
    {"UnresolvedAt17", Lines({Filler(15), "jmp foo"}), {}, "foo(17): Unresolved reference\n"},
    {"CallMissingCount", "call L", {}, "call L(0): Missing link count\n"},
    {"CallxMissingCount", "callx 5", {}, "callx 5(0): Missing link count\n"},
    {"JmpMissingReference", "nop\njmp", {}, "jmp(1): Missing reference\n"},
    {"PushfMissingImmediate", "pushf", {}, "pushf(0): Missing immediate\n"},
    {"LdspMissingImmediate", "ldsp // none", {}, "ldsp(0): Missing immediate\n"},
    {"BangCommentFails", "nop\n  //! note  ", {}, "//! note(1): \n"},
    {"BangAfterCodeFailsWithWholeLine", " nop //! x", {}, "nop //! x(0): \n"},
    {"QuoteFirstOnLineIsOrdinary", "'x", {}, "'x(0): Unrecognized opcode \n"},
    {"FirstErrorOnly", "bad1\nbad2", {}, "bad1(0): Unrecognized opcode \n"},
};

INSTANTIATE_TEST_SUITE_P(Torvucode, AssemblerCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// nop and add give 0 and 1 before the bad line; assembly stops there, so the 2 of sub is missing.
TEST(TorvucodeAssembler, KeepsBytesEmittedBeforeTheError)
{
    TorvucodeAssembler assembler;
    EXPECT_FALSE(assembler.Assemble("nop\nadd\nbogus\nsub"));
    EXPECT_EQ(ToBytes(assembler.mCode), (Bytes{0, 1}));
}

// A reference records where its operand lies, one past the opcode: jmp at 0 gives 1 and call at 3
// gives 4.
TEST(TorvucodeAssembler, RecordsReferencesInSourceOrder)
{
    TorvucodeAssembler assembler;
    ASSERT_TRUE(assembler.Assemble(":a\njmp b\n:b\ncall a 1"));
    ASSERT_EQ(assembler.mReferences.size(), 2);
    EXPECT_EQ(assembler.mReferences.at(0), qMakePair(QStringLiteral("b"), 1));
    EXPECT_EQ(assembler.mReferences.at(1), qMakePair(QStringLiteral("a"), 4));
    EXPECT_EQ(assembler.mLabels.value("b"), 3);
}

} // namespace
