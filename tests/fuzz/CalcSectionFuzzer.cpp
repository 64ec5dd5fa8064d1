// Opens arbitrary text as the calculator's "CalculationManager" section of an
// experiment document. Whatever was read is shown and evaluated; a section
// the calculator wrote must reopen as itself.
#include "CalcFuzzSupport.h"
#include "FuzzXml.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"

#include <QDomDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ZCalcParserLib;

namespace {

QDomDocument SaveSection(ZCalcManager* manager)
{
    QDomDocument document;
    QDomElement section = document.createElement("CalculationManager");
    document.appendChild(section);
    manager->Save(section);
    return document;
}

void ShowEverySlot(ZCalcParser* parser)
{
    for (ScopeType scope : {ScopeGlobal, ScopeCalculation, ScopeSmoothing}) {
        ZCalcScopeContainer* container = parser->GetCalculationScopeContainer(scope);
        if (!container)
            continue;
        for (int i = 0; i < container->NumExpressions(); ++i) {
            if (container->IsExpressionEmpty(i))
                continue;
            ZCalcScopedExpression* slot = container->GetScopedExpression(i);
            slot->GetExpressionString(0u);
            slot->GetExpressionMMLString(0u);
            slot->GetExpressionValue();
            slot->GetExpressionValidity();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    static const bool quiet = (OstranaFuzz::QuietMessages(), true);
    (void)quiet;
    OstranaFuzz::Calculator calculator;
    ZCalcManager* manager = calculator.manager;

    // Empty slots after the last expression are not kept once written.
    OstranaFuzz::CheckReopensAsItself(document, [&](QDomElement& section) {
        manager->Open(section);
        ShowEverySlot(calculator.parser);
        return SaveSection(manager);
    });
    return 0;
}
