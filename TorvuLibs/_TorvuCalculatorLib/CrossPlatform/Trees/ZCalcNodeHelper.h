/*
 * Holds no data members, so calls share nothing through the class: trees, result arrays,
 * formatters and text positions travel as parameters, and results come back as return values or
 * through references. For the spacing family, DetermineNodeSpacing is the entry point; it starts a
 * position at zero and hands it to RecDetermineNodeSpacing, which recurses over the nodes and
 * calls the helpers in the order the tokens stand in the text. Those helpers write their counts
 * into the nodes themselves, so the tree is changed while the text is only read.
 */
#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QList>
#include <QMap>

// Forward declarations are enough because the signatures below use these classes only through
// pointers and references; code that touches their members needs the full headers.
class IDiagramItem;
class IDiagramScene;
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
    // Part of the operations this class offers; only the tests call it today.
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

    // Turns the collected function calls into transform calls; the number converted.
    static int CreateFunctionTransforms(ZCalcParserLib::ResultType resultType, ZCalcNodeArray* array);
    static ZCalcParserLib::FuncType GetEffectiveFunctionType(const ASTNode* node, ZCalcParserLib::FuncType type,
                                                             ZCalcParserLib::ResultType resultType);
    static bool ReplaceNegationFunctionNodes(ASTNode* root);

    static double RecEvaluateNode(const ASTNode* node);
    // The type of the last argument picks the overload: an int variable selects this one, a double
    // selects the one below. Changing a local's type at a call site therefore silently changes
    // which value is asked for.
    static bool GetModelRangeParameters(const ASTNode* node, double& begin, double& end, int& count);
    static bool GetModelRangeParameters(const ASTNode* node, double& begin, double& end, double& increment);

    // Raises the formatter's precision to what the numbers of the expression were written with.
    static bool GetNumberFormatterHint(const ASTNode* root, ZNumberFormatter& formatter);

    // Blank counts of every node as the text was typed (ZCalcNodeSpacing.cpp).
    static bool DetermineNodeSpacing(ASTNode* root, const char* text, QMap<symbol*, char*>& written);
    // The position is a byte offset into the text, not a character index. It enters as the end of
    // the previous token and leaves as the end of this node's last token.
    static bool RecDetermineNodeSpacing(ASTNode* node, const char* text, int& position,
                                        QMap<symbol*, char*>& written);
    // On failure this leaves both count and position as they were, so a caller can try another
    // spelling from the same place.
    static bool DetermineNodeSpacingOfTarget(unsigned char& count, const char* target, bool bracketed,
                                             const char* text, int& position);
    // A literal or char pointer still selects the overload above, since an exact match beats the
    // conversion to QString.
    static bool DetermineNodeSpacingOfTarget(unsigned char& count, const QString& target, bool bracketed,
                                             const char* text, int& position);
    // The map gives the spelling typed for a symbol where it may differ from the symbol's name; it
    // is read here, not filled.
    static bool DetermineNodeSpacingOfTarget(unsigned char& count, symbol* sym, const char* text, int& position,
                                             QMap<symbol*, char*>& written);
    static bool DetermineNodeSpacingOfTarget(unsigned char& count, char target, const char* text, int& position);
    static bool DetermineNodeSpacingOfSuperscript(ASTNode* exponent, const char* text, int& position);
    static bool DetermineNodeSpacingOfArgumentSeparator(ASTNode* node, const char* text, int& position);
    static bool RecDetermineNodeSpacingOfStatementList(ASTNode* node, bool braced, const char* text, int& position,
                                                       QMap<symbol*, char*>& written);
    static bool RecDetermineNodeSpacingOfUserFunctionDeclaration(ASTNode* node, const char* text, int& position,
                                                                 QMap<symbol*, char*>& written);

    // Debugging views of a tree (ZCalcNodeDump.cpp).
    static void DumpCalcNode(ASTNode* node);
    static void RecDumpCalcNode(ASTNode* node, int depth, int side);
    static void DiagramCalcNode(IDiagramScene* scene, ASTNode* node);
    static void RecDiagramCalcNode(ASTNode* node, int level, IDiagramScene* scene, IDiagramItem* parent);
    // Arguments after the format are C varargs: they are not converted to fit it, so a QString has
    // to be turned into a char pointer first.
    static bool LogString(int level, const char* format, ...);

private:
    static bool RecNumberFormatterHint(const ASTNode* node, ZNumberFormatter& formatter, bool& nonInteger);
    static void ApplyTextHint(const QString& text, ZNumberFormatter& formatter);
    static bool RecUnevaluate(ASTNode* node, symbol* sym, ZCalcParserLib::EvaluationState state, bool detach);
    static bool ReachesSymbol(symbol* from, symbol* target, ZCalcSymbolArray& visited);
    static bool RecReplaceNegation(ASTNode* node, ASTNode* parent);
};
