// Debugging views of the calculator's front end.
#include "Language/ZCalcParser.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Trees/ZCalcNodeHelper.h"

using namespace ZCalcParserLib;

// Used by the tests; nothing in the core calls it.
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

// Used by the tests; nothing in the core calls it.
bool ZCalcParser::ShowExpressionDataDiagram(IDiagramScene* scene, ScopeType scope, int index)
{
    if (index < 0)
        return mStagedExpression && mStagedExpression->ShowExpressionBundleDiagram(scene);
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    ZCalcScopedExpression* expression = container ? container->GetScopedExpression(index) : nullptr;
    return expression && expression->ShowExpressionDataDiagram(scene);
}

// Used by the tests; nothing in the core calls it.
bool ZCalcParser::ShowContainerDependenciesDiagram(IDiagramScene* scene, ScopeType scope)
{
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    if (!container)
        return false;
    container->ShowContainerDependenciesDiagram(scene);
    return true;
}

bool ZCalcParser::CreateTestExpression(const QString&, const ExperimentUID&) { return false; }

// A development aid that logs the data-source symbols; nothing calls it in a normal run.
void ZCalcParser::ReportDataSourceSymbols(bool verbose)
{
    if (ZCalcDataSourceManager* sources = GetDataSourceManager())
        sources->ReportSymbols(verbose);
}

void ZCalcParser::SaveConsoleExpressionToSmoothingScope()
{
    // A console session on the smoothing scope keeps its line in slot 0.
    ZCalcScopeContainer* smoothing = mContainerManager ? mContainerManager->GetCalculationContainer(ScopeSmoothing)
                                                       : nullptr;
    if (!smoothing || mCurrentScope != ScopeSmoothing || !mStagedExpression)
        return;
    bool replace = true;
    const ASTNode* root = mStagedExpression->GetRootNode();
    if (root && root->nodeType == NodeAssignment && root->left.sym) {
        bool isDefinition = false;
        if (smoothing->GetAssignmentExpressionIndex(root->left.sym, false, isDefinition) == 0)
            replace = false;
    }
    ZCalcTransactionInfo transaction(RemoveSource);
    SaveExpressionToContainer(mCurrentScope, 0, replace, ZData::NullDataSourceID, &transaction);
}
