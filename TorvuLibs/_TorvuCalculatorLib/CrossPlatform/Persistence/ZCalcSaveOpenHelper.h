/*
 * Declares the helper that carries expression trees to and from XML elements and decides the order
 * in which loaded expressions are prepared. A tree enters through the two AbstractSyntaxTree
 * methods and is walked by the private recursive ones, with the attribute loaders reading single
 * values from an element. For ordering, an expression is registered by index together with the
 * symbols it awaits, the notify methods report symbols as they become defined, and ready indices
 * are taken out one at a time. Validity results found on the way are kept per expression for later
 * retrieval.
 */
#pragma once

#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolArray.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <string>

// Only pointers and references to these types appear below, so code that works with the elements
// or expressions must include their headers itself.
class QDomElement;
class ZCalcParser;
class ZCalcScopedExpression;

// Writes and reads the expression trees of one scope container, and orders the
// expressions of a load so that each is prepared only once its symbols exist.
class ZCalcSaveOpenHelper
{
public:
    enum CalcConversionState {
        NoConversion = 0,
        PointToComma = 1,
        CommaToPoint = 2
    };

    ZCalcSaveOpenHelper(ZCalcParser* parser, ZCalcParserLib::ScopeType scope, double version);
    ~ZCalcSaveOpenHelper();
    ZCalcSaveOpenHelper(const ZCalcSaveOpenHelper&) = delete;
    ZCalcSaveOpenHelper& operator=(const ZCalcSaveOpenHelper&) = delete;

    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::ScopeType GetScope() const { return mScope; }

    void AddKnownSymbolsWithoutDataSourceIDs();
    bool IsKnownSymbolWithoutDataSourceID(const std::string& name) const;
    void ClearExpressionResources();

    void SetConversionState(bool fileUsesDecimalComma, bool applicationUsesDecimalComma);
    // The state is an argument because a static function cannot read mConversionState.
    static bool ConvertConstant(char* text, CalcConversionState state);

    void SaveAbstractSyntaxTree(QDomElement& element, ASTNode* root);
    void OpenAbstractSyntaxTree(QDomElement& element, ASTNode** root);

    static bool HasTwoChildren(QDomElement& element);
    // The third argument picks the overload: an int is a fallback and the value is the result,
    // while a QString receives the text and the result is a bool.
    static int LoadAttributeValue(const QDomElement& element, const QString& name, int defaultValue);
    static bool LoadAttributeValue(const QDomElement& element, const QString& name, QString& text);
    static bool LoadAttributeString(const QDomElement& element, const QString& name, char** text);
    bool LoadAttributeSymbol(QDomElement& element, const QString& name, bool isFunction, bool useDataSourceID,
                             bool scopeLocal, bool& unknown, symbol** sym);
    static char* ConstructUnknownSymbolString(QDomElement& element);
    void AdjustSmoothValueForVersion1File(ASTNode* node);

    // Load ordering.
    bool AssociateScopedSymbolWithDataSymbol(symbol* sym);
    void AddPendingExpression(int index, const ZCalcSymbolArray& awaited);
    bool NotifyOnSymbolDefined(symbol* sym, bool associate);
    bool NotifyOnSymbolsDefined(symbol* sym);
    void RemoveDefinedSymbols(ZCalcSymbolArray& symbols) const;
    // Indices still in mPendingExpressions are not counted.
    int NumReadyExpressions() const { return mReadyExpressionIndices.size(); }
    int PopReadyExpressionIndex();

    void CacheExpressionValidity(ZCalcScopedExpression* expression, ZCalcParserLib::ExpressionValidity validity);
    void CacheExpressionUnrecognizedCharacter(ZCalcScopedExpression* expression, ushort c);
    bool RetrieveExpressionValidity(ZCalcScopedExpression* expression,
                                    ZCalcParserLib::ExpressionValidity& validity) const;
    bool RetrieveExpressionUnrecognizedCharacter(ZCalcScopedExpression* expression, ushort& c) const;

private:
    void RecSaveAST(QDomElement& parent, ASTNode* node, int depth);
    // The depth is passed by value, so each level has its own number and nothing needs resetting
    // on the way back.
    void RecLoadAST(QDomElement& element, bool first, ASTNode** node, int depth);
    void RecLoadAST(QDomElement& element, ASTNode** node, int depth);
    void RecLoadExpListAST(QDomElement& element, bool first, ASTNode** node, int depth);

    ZCalcParser* mParser;
    ZCalcParserLib::ScopeType mScope;
    double mRulesVersion;
    // QMap does not delete what its pointer values refer to, so removing an entry leaves the array
    // itself alive.
    QMap<int, ZCalcSymbolArray*> mPendingExpressions;
    // Keyed by address, not by content: two expressions with the same text have separate entries.
    QMap<ZCalcScopedExpression*, ZCalcParserLib::ExpressionValidity> mCachedValidities;
    QMap<ZCalcScopedExpression*, ushort> mCachedUnrecognizedCharacters;
    QList<int> mReadyExpressionIndices;
    QStringList mKnownSymbolsWithoutDataSourceIDs;
    ZCalcSymbolArray mDefinedSymbols;
    CalcConversionState mConversionState = NoConversion;
};
