#pragma once

#include <QString>
#include <QVector>

// One token of a datasheet equation, linked into the parse tree by its parser.
struct EquationParserNode
{
    enum Kind {
        Punctuation = 0, // "(", ")", ","
        Number = 1,
        Operator = 2,
        Function = 3,
        Variable = 4,
    };

    QString mText;
    int mKind = Variable;
    // Operators only: "+" "-" 1; "*" "/" "%" 2; "^" 3; "!" 4.
    int mPrecedence = 0;
    // Operands (left, right) or arguments in order; not owned.
    QVector<EquationParserNode*> mChildren;
};

// Turns one equation text into a tree of its own token nodes. The tree lives
// as long as the parser, which owns every node.
class EquationParser
{
public:
    EquationParser() = default;
    ~EquationParser();
    EquationParser(const EquationParser&) = delete;
    EquationParser& operator=(const EquationParser&) = delete;

    bool Parse(const QString& text);
    bool AddToken(const QString& token);
    bool BuildTree();
    bool BuildTree(EquationParserNode** out);
    EquationParserNode* InfixToTree(QVector<EquationParserNode*>& items);
    void DumpTree(EquationParserNode* node);

    EquationParserNode* GetRoot() const { return mRoot; }
    // The tests read the state through these; the product keeps it to itself.
    const QString& GetResultName() const { return mResultName; }
    const QVector<EquationParserNode*>& GetTokens() const { return mTokens; }

private:
    void ClearTokens();
    void DumpTree(EquationParserNode* node, int level);

    QString mResultName;
    QVector<EquationParserNode*> mTokens;
    int mPosition = 0;
    int mDepth = 0;
    EquationParserNode* mRoot = nullptr;
};
