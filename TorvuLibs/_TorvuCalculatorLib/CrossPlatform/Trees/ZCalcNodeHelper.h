#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QList>

class ZCalcNodeArray;
class ZNumberFormatter;
class ZCalcSymbolArray;

// Static operations that allocate, free, copy and walk expression trees.
class ZCalcNodeHelper
{
public:
    static ASTNode* NewCalcNode(ZCalcParserLib::NodeType type, ZCalcNodeArray* array);
    static void DestroyCalcNode(ASTNode* node, bool recursive);
    static void RecFreeCalcNode(ASTNode* node, int depth = 0);
    static void FreeCalcNode(ASTNode* node);
    static void DestroySymbolList(symlist* list);

    // Copies the source into an existing node; the target gets operands of its own.
    static void CopyNode(ASTNode* target, const ASTNode* source);
    static ASTNode* CloneCalcNode(const ASTNode* node);
    static ASTNode* RecCloneCalcNode(const ASTNode* node);
    static symlist* CloneSymbolList(const symlist* list);

    static bool FindDescendantNodes(ASTNode* node, ZCalcParserLib::NodeType wanted,
                                    ZCalcParserLib::NodeType stop, ZCalcNodeArray& array);
    static int FindArgumentNodes(ASTNode* node, ZCalcNodeArray& array);
    static int DetermineNumArgumentNodes(const ASTNode* node);
    static bool FindMeasurementDependencies(ASTNode* node, ZCalcNodeArray& array);
    static void FindDescendantSymbols(ASTNode* node, QList<symbol*>& list);
    static bool FindSymbolDependencies(symbol* owner, ASTNode* node, ZCalcSymbolArray& symbols);
    static void UnevaluateNodesForSymbol(ASTNode* node, symbol* sym, ZCalcParserLib::EvaluationState state,
                                         bool detach);

    static bool AddSymbolDependency(symbol* owner, symbol* dependency);
    static bool RemoveSymbolDependency(symbol* owner, symbol* dependency);
    static symbol* FindSymbolDependencyByType(symbol* sym, ZCalcParserLib::SymbolType type);
    static bool SymbolDependsOnSymbol(symbol* a, symbol* b, bool directOnly);
    static bool SymbolArrayDependsOnSymbol(ZCalcSymbolArray* array, symbol* sym, bool directOnly);

    static ZCalcParserLib::FuncType GetEffectiveFunctionType(const ASTNode* node, ZCalcParserLib::FuncType type,
                                                             ZCalcParserLib::ResultType resultType);
    static bool ReplaceNegationFunctionNodes(ASTNode* root);

    static double RecEvaluateNode(const ASTNode* node);
    static bool GetModelRangeParameters(const ASTNode* node, double& begin, double& end, int& count);
    static bool GetModelRangeParameters(const ASTNode* node, double& begin, double& end, double& increment);

    // Raises the formatter's precision to what the numbers of the expression were written with.
    static bool GetNumberFormatterHint(const ASTNode* root, ZNumberFormatter& formatter);

private:
    static bool RecNumberFormatterHint(const ASTNode* node, ZNumberFormatter& formatter, bool& nonInteger);
    static void ApplyTextHint(const QString& text, ZNumberFormatter& formatter);
    static bool RecUnevaluate(ASTNode* node, symbol* sym, ZCalcParserLib::EvaluationState state, bool detach);
    static bool ReachesSymbol(symbol* from, symbol* target, ZCalcSymbolArray& visited);
    static bool RecReplaceNegation(ASTNode* node, ASTNode* parent);
};
