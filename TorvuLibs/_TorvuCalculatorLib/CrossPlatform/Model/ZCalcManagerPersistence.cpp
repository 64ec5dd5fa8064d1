/*
 * Writes the parser's standing scopes as "Container" child elements and reads them back into the
 * scope containers that the parser already holds.
 */
#include "Model/ZCalcManager.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcScopeContainer.h"
#include "Persistence/ZCalcSaveOpenHelper.h"
#include "Symbols/ZCalcDataSourceManager.h"

#include <QDomElement>

using namespace ZCalcParserLib;

void ZCalcManager::Save(QDomElement& element)
{
    if (!mParser)
        return;
    QDomDocument document = element.ownerDocument();
    for (ScopeType scope : {ScopeGlobal, ScopeCalculation, ScopeSmoothing}) {
        ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope);
        if (!container)
            continue;
        QDomElement child = document.createElement("Container");
        container->Save(child);
        element.appendChild(child);
    }
}

void ZCalcManager::Open(QDomElement& element)
{
    if (!mParser)
        return;
    if (ZCalcDataSourceManager* sources = mParser->GetDataSourceManager())
        sources->RefreshDataSourceSymbols();
    for (QDomElement child = element.firstChildElement("Container"); !child.isNull();
         child = child.nextSiblingElement("Container")) {
        const int scope = ZCalcSaveOpenHelper::LoadAttributeValue(child, "Scope", -1);
        // The number comes from the document, so it is checked against the range before it is cast
        // to a scope.
        if (scope < ScopeSmoothing || scope > ScopeSandbox)
            continue;
        ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(ScopeType(scope));
        if (!container)
            continue;
        // Clearing empties the symbol table, so the special symbols are entered after it and
        // before Open reads the expressions. Passing false leaves the data sources in place.
        container->FreeScopedResources(false);
        AddSpecialSymbols(ScopeType(scope));
        container->Open(child);
    }
}
