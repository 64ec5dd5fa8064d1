/*
 * Declares a generator that is tied to one expression tree and one set of output options for its
 * lifetime. The constructor fixes the options; direction marks and the function table can be set
 * afterwards and must be in place before a Generate call to affect it. The private infix and
 * reverse Polish writers call each other recursively and append to the shared mText, so one object
 * can build only one text at a time.
 */
#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QString>

// Writes an expression tree back as infix text (plain or HTML), reverse
// Polish text or presentation MathML.
class ZCalcStringGenerator
{
public:
    enum mmlTagType {
        mmlMath = 1,
        mmlRow = 2,
        mmlOperator = 3,
        mmlNumber = 4,
        mmlIdentifier = 5,
        mmlMeasurement = 6,
        mmlStyle = 7,
        mmlFraction = 8,
        mmlSuperscript = 9,
        mmlSubscript = 10,
        mmlFenced = 11,
        mmlTableRow = 12
    };

    // Root and resultInfo are kept as plain pointers and are not freed here, so the tree must
    // outlive the generator. With omitAssignedName an assignment is written from its equals sign
    // on.
    ZCalcStringGenerator(const ExpressionConfigurationInfo& config, ASTNode* root, ExpressionResultInfo* resultInfo,
                         bool html, bool omitAssignedName, bool showCurrentRun, bool encodeDataSourceIds,
                         bool omitUnits);

    // Returns 0 even for an empty tree, so the return value says nothing about whether text was
    // produced.
    int GenerateInfixString(QString& out);
    int GenerateRPNString(QString& out);
    int GenerateMMLString(QString& out, const ExperimentUID& id, unsigned int options, const QString* padWidth);
    int GenerateMMLString(QString& out, const ExperimentUID& id, bool tableRow, bool appendResult,
                          bool officeCompatible, const QString* padWidth);

    // Marks are on by default and go into plain text as well as HTML. Turn them off when the infix
    // text must contain no invisible characters.
    void SetUseDirectionMarks(bool on) { mUseDirectionMarks = on; }
    // The function table for operator and function texts; a default one otherwise.
    void SetFunctionInfo(const ZCalcFunctionInfo* info) { mFunctionInfo = info; }

    // Check allDigits before using the result in place of the text, because characters that have
    // no raised form here are left out.
    static QString ConvertNumberStringToSuperscript(const char* text, bool& allDigits);
    static QString RemoveExtraneousUnderscores(const QString& name);
    static void SplitString(const char* text, int length, int column, unsigned char count, QString& before,
                            QString& marked, QString& after);

    static const char* const kFencedParensString;
    static const char* const kFencedSqBrcktString;
    static const char* const kFencedCurlyBraceString;
    static const char* const kFencedEndingString;
    static const char* const kMMLMeasColorTag;

private:
    // Infix and reverse Polish.
    void RecGenInfix(ASTNode* node, int depth, int side);
    // The parent is needed to compare precedences, which decides on the parentheses.
    void RecGenInfixOperand(ASTNode* operand, ASTNode* parent, int depth, int side);
    void RecGenInfixArguments(symlist* list);
    // Pass braced as true from outside; the method clears it for the rest of a list, so that inner
    // parts get no braces of their own.
    void RecGenInfixStatements(ASTNode* node, int depth, int side, bool braced, int blanks);
    void genrpn(ASTNode* node, int depth, int side);
    // The node may be a reference or an assignment, since both keep their symbol in left. The
    // qualifier supplies the unit and the run and may be null.
    QString GenerateSymbolName(ASTNode* node, ASTNode* qualifier, bool noQuotes, bool noRunLabel);
    QString GenerateSymbolName(symbol* sym);
    QString GetOpStr(ZCalcParserLib::NodeType type);
    void AppendNumStr(ASTNode* node);
    void RestoreSpacing(int count);
    static QString ToSuperscript(ASTNode* node);
    // A false result alone does not permit dropping the blank; FactorsWouldReadAsExponent has to
    // be false as well.
    bool ImplicitMultiplicationRequiresSpace(ASTNode* node) const;
    // A number before a name that starts with e or E needs the blank kept.
    bool FactorsWouldReadAsExponent(ASTNode* node) const;
    void AppendRTL();
    void AppendDirection();
    QString FunctionText(ZCalcParserLib::FuncType type) const;
    const ZCalcFunctionInfo* FunctionInfo() const;

    // MathML.
    QString gettag(mmlTagType tag, int closing) const;
    void genmml(ASTNode* node, int depth, int side);
    void genmmlfunc(ASTNode* node, int type, const QString& name, int depth, int side, bool closeStyle,
                    bool savedErrorStyle);
    bool GetFunctionArguments(ASTNode* node, int first, int second, ASTNode** firstOut, ASTNode** secondOut);
    static ASTNode* getfuncarg(ASTNode* node, int index);
    void RecGenMMLArguments(symlist* list);
    void RecGenMMLStatements(ASTNode* node, int depth, int side, bool braced);
    void genmmlname(mmlTagType tag, QString name, bool quoted, symbol* sym, ASTNode* qualifier);
    void genmmlnamerec(const QString& text);
    void genmmlnamesubrec(const QString& text);
    void genmmlnameuscrec(const QString& text);
    void genmmlnamesub(const QString& text, int position, int length, bool digits);
    void genmmlsubnumelem(const QString& text);
    void genmmlelem(mmlTagType tag, const QString& text);
    void genmmlnamesuffix(symbol* sym, ASTNode* qualifier);
    // The unit comes back through the last parameter, which the infix code hands over empty and
    // then tests for text.
    bool OwnsValidUnitName(symbol* sym, ASTNode* qualifier, QString& unit);
    bool OwnsValidRunName(symbol* sym, ASTNode* qualifier, QString& run);
    QString ResourceString(int index) const;

    bool mGenerateHTML;
    bool mOfficeCompatible = false;
    bool mOmitAssignedName;
    bool mShowCurrentRun;
    bool mEncodeDataSourceIds;
    bool mOmitUnits;
    bool mUsesDecimalComma;
    // Derived from mUsesDecimalComma in the constructor, so the two have to stay in step.
    char mArgumentSeparator;
    bool mInErrorStyle = false;
    bool mUseDirectionMarks = true;
    bool mRightToLeft;
    // The output buffer of the walk; the infix and reverse Polish entry points empty it before
    // they begin.
    QString mText;
    ASTNode* mRoot;
    ExpressionResultInfo* mResultInfo;
    // Not owned; a table that is set here must stay alive as long as text is generated. Null
    // selects the shared default.
    const ZCalcFunctionInfo* mFunctionInfo = nullptr;
};
