// Debugging views of the calculator's front end.
#include "Language/ZCalcParser.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Trees/ZCalcNodeHelper.h"

using namespace ZCalcParserLib;

bool ZCalcParser::ShowExpressionDiagram(IDiagramScene* scene, ScopeType scope, int index)
{
    if (index < 0) {
        ASTNode* root = mStagedExpression ? mStagedExpression->GetRootNode() : nullptr;
        if (!scene || !root)
            return false;
        ZCalcNodeHelper::DiagramCalcNode(scene, root);
        return true;
    }
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    ZCalcScopedExpression* expression = container ? container->GetScopedExpression(index) : nullptr;
    return expression && expression->ShowExpressionDiagram(scene);
}

bool ZCalcParser::ShowExpressionDataDiagram(IDiagramScene* scene, ScopeType scope, int index)
{
    // A staged expression has no data source yet, hence no bundle to draw.
    if (index < 0)
        return false;
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    ZCalcScopedExpression* expression = container ? container->GetScopedExpression(index) : nullptr;
    return expression && expression->ShowExpressionDataDiagram(scene);
}

bool ZCalcParser::ShowContainerDependenciesDiagram(IDiagramScene* scene, ScopeType scope)
{
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    if (!container)
        return false;
    container->ShowContainerDependenciesDiagram(scene);
    return true;
}

bool ZCalcParser::CreateTestExpression(const QString&, const ExperimentUID&) { return false; }

void ZCalcParser::ReportDataSourceSymbols(bool) {}
