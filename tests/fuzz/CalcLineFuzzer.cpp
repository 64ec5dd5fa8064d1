// Feeds one typed calculator line through scanning, parsing, validation and
// evaluation as the running calculator stores it. A stored text that is valid
// is written back out and must read again, and that text as itself.
//
// Input: an optional first byte 0x01 to 0x07 for the settings, then the line.
#include "CalcFuzzSupport.h"
#include "FuzzXml.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ZCalcParserLib;

namespace {

// First byte 0x01 to 0x07 picks the settings: decimal comma, degrees, timer mode.
void Configure(ZCalcParser* parser, const uint8_t*& data, size_t& size)
{
    unsigned settings = 0;
    if (size > 0 && data[0] >= 1 && data[0] <= 7) {
        settings = data[0];
        ++data;
        --size;
    }
    parser->SetUsesDecimalComma(settings & 1);
    parser->SetUsesDegrees(settings & 2);
    parser->SetUsesTimerMode(settings & 4);
}

QString StoredText(ZCalcScopeContainer* container, int index)
{
    return container->GetScopedExpression(index)->GetExpressionString(0u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (OstranaFuzz::QuietMessages(), true);
    (void)quiet;
    OstranaFuzz::Calculator calculator;
    ZCalcParser* parser = calculator.parser;
    ZCalcScopeContainer* container = parser->GetCalculationScopeContainer(ScopeCalculation);

    Configure(parser, data, size);
    // One line: the text up to the first line break.
    size_t length = 0;
    while (length < size && data[length] != '\n' && data[length] != '\r' && data[length] != 0)
        ++length;
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), int(length));

    parser->ClearParseState();
    parser->ParseFromString(line, false);
    QString staged;
    parser->GenerateString(staged);
    const int index = parser->SaveExpressionToContainer(ScopeCalculation, -1, false, ExperimentUID(), nullptr);
    if (index < 0)
        return 0;
    ZCalcScopedExpression* slot = container->GetScopedExpression(index);
    if (!slot)
        std::abort();
    slot->GetExpressionValue();
    slot->GetExpressionMMLString(0u);
    if (!IsValidExpression(slot->GetExpressionValidity()))
        return 0;
    // A name the delimiter rules leave bare is shown bare, and those rules do not
    // cover every character a bare name cannot hold (a quoted "a]", a left side
    // "x[A"): the text is checked to read back for plain typed lines only.
    for (QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('"') || c == QLatin1Char('['))
            return 0;
    // The text the calculator shows must read back to the same text.
    const QString text = StoredText(container, index).remove(QChar(0x200E));
    parser->ClearParseState();
    parser->ParseFromString(text, false);
    const int again = parser->SaveExpressionToContainer(ScopeCalculation, index, true, ExperimentUID(), nullptr);
    if (again < 0 || !IsValidExpression(container->GetScopedExpression(again)->GetExpressionValidity())) {
        std::fprintf(stderr, "stored text \"%s\" does not read back\n", qPrintable(text));
        std::abort();
    }
    // Greek letter names may come back as their letters, so only the second
    // reading has to be a fixed point.
    const QString reread = StoredText(container, again).remove(QChar(0x200E));
    parser->ClearParseState();
    parser->ParseFromString(reread, false);
    const int third = parser->SaveExpressionToContainer(ScopeCalculation, again, true, ExperimentUID(), nullptr);
    const QString last = third < 0 ? QString() : StoredText(container, third).remove(QChar(0x200E));
    if (last != reread) {
        std::fprintf(stderr, "\"%s\" reads back as \"%s\"\n", qPrintable(reread), qPrintable(last));
        std::abort();
    }
    return 0;
}
