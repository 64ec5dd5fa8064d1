// Infix, reverse Polish and MathML text of the staged expression.
#include "Language/ZCalcParser.h"

#include "Model/ZCalcExpression.h"
#include "Text/ZCalcStringGenerator.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Runs one generator over the staged tree; false when nothing is staged.
bool StagedTextGenerator(const ZCalcParser& parser, const std::function<int(ZCalcStringGenerator&)>& generate,
                         int& result)
{
    // Set before the early return, so the caller reads -1 when nothing is staged.
    result = -1;
    ZCalcExpression* staged = parser.GetStagedExpression();
    if (!staged)
        return false;
    // A local copy, because the generator is given its address; it has to live until generate()
    // has returned.
    ExpressionResultInfo info = parser.GetParseResultInfo();
    ZCalcStringGenerator generator(parser.GetExpressionConfiguration(), staged->GetRootNode(), &info, false, false,
                                   false, false, false);
    if (parser.GetFunctionInfo())
        generator.SetFunctionInfo(parser.GetFunctionInfo());
    result = generate(generator);
    // True means only that a generator ran. Its own code, good or bad, is in result, so the
    // callers keep whatever text it wrote.
    return true;
}

} // namespace

// Returns the generator's code, or -1 with out emptied when nothing is staged, so text from an
// earlier call can't linger.
int ZCalcParser::GenerateString(QString& out)
{
    int result = -1;
    if (!StagedTextGenerator(*this, [&out](ZCalcStringGenerator& g) { return g.GenerateInfixString(out); }, result))
        out.clear();
    return result;
}

// Used by the tests; nothing in the core calls it.
int ZCalcParser::GenerateRPNString(QString& out)
{
    int result = -1;
    if (!StagedTextGenerator(*this, [&out](ZCalcStringGenerator& g) { return g.GenerateRPNString(out); }, result))
        out.clear();
    return result;
}

int ZCalcParser::GenerateMMLString(QString& out, bool tableRow, bool appendValue, bool officeCompatible,
                                   const QString* padWidth)
{
    int result = -1;
    const ExperimentUID id;
    if (!StagedTextGenerator(
            *this, [&](ZCalcStringGenerator& g) {
                return g.GenerateMMLString(out, id, tableRow, appendValue, officeCompatible, padWidth);
            },
            result))
        out.clear();
    return result;
}

int ZCalcParser::GenerateMMLString(QString& out, unsigned options, const QString* padWidth)
{
    int result = -1;
    const ExperimentUID id;
    if (!StagedTextGenerator(*this, [&](ZCalcStringGenerator& g) { return g.GenerateMMLString(out, id, options, padWidth); },
                             result))
        out.clear();
    return result;
}

// The caller owns the text put in *out and releases it with free(), since strdup allocates it with
// malloc.
int ZCalcParser::GenerateMMLString(char** out)
{
    QString text;
    const int result = GenerateMMLString(text, false, false, false, nullptr);
    // Checked apart from the text: a null *out means nothing was staged, while a staged expression
    // without text gives an allocated empty string.
    if (!mStagedExpression) {
        if (out)
            *out = nullptr;
        return result;
    }
    // Named so that the bytes behind constData() outlive both uses below.
    const QByteArray utf8 = text.toUtf8();
    // Printing is the fallback for a null out, and only in output mode 1; in other modes such a
    // call just returns the code.
    if (out)
        *out = strdup(utf8.constData());
    else if (mOutputMode == 1)
        printf("MathML: %s\n", utf8.constData());
    return result;
}
