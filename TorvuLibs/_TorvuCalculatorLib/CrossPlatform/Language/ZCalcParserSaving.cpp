// The staged expression: inspection, adjustment and storing into scope containers.
#include "Language/ZCalcParser.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Text/ZCalcStringGenerator.h"
#include "Tokens/ZDataToken.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include <cstring>

using namespace ZCalcParserLib;

NodeType ZCalcParser::GetStagedExpressionType() const
{
    if (!mStagedExpression || !mStagedExpression->GetRootNode())
        return NodeNone;
    return NodeType(mStagedExpression->GetRootNode()->nodeType);
}

// Part of the staged-expression queries; nothing asks it today.
ExpressionResultInfo ZCalcParser::GetStagedExpressionResultInfo() const
{
    if (mStagedExpression)
        return mStagedExpression->GetResultInfo();
    ExpressionResultInfo none;
    InitializeExpressionResultInfo(none);
    none.validity = ValidityNoExpression;
    none.value = 0.0;
    return none;
}

// Null means that nothing is staged or that the root is neither an assignment nor a function
// definition. With real set, the temporary symbol is replaced by the symbol it links to, if there
// is one.
symbol* ZCalcParser::GetStagedExpressionAssignmentSymbol(bool real) const
{
    ASTNode* root = mStagedExpression ? mStagedExpression->GetRootNode() : nullptr;
    if (!root)
        return nullptr;
    if (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment) {
        symbol* s = root->left.sym;
        if (real && s && s == mTemporarySymbol && s->link)
            return s->link;
        return s;
    }
    if (root->nodeType == NodeFunctionDefinition)
        return root->left.sym;
    return nullptr;
}

// Part of the staged-expression queries; nothing asks it today.
bool ZCalcParser::GetStagedExpressionReferenceData(ExperimentUID& id, bool& hasDefinition) const
{
    // Without flag 0x4 in the result info the tree is not examined. On false both outputs keep
    // their old values.
    if (!mStagedExpression || !(mStagedExpression->GetResultInfo().flags & 0x4))
        return false;
    ASTNode* reference = mStagedExpression->GetRootNode();
    // Steps through assignments to their value and through parentheses to their content, so for
    // "a=(b)" the reference to b is found. Any other kind of node on the way ends the search with
    // false.
    while (reference && reference->nodeType != NodeReference
           && (reference->nodeType == NodeAssignment || reference->nodeType == NodeParentheses))
        reference = reference->nodeType == NodeAssignment ? reference->right.node : reference->left.node;
    if (!reference || reference->nodeType != NodeReference || !reference->left.sym)
        return false;
    symbol* s = reference->left.sym;
    id = s->dataSourceId;
    hasDefinition = s->type != SymbolFunction && s->type != SymbolUserFunction && s->definition;
    return true;
}

bool ZCalcParser::GetUndefinedSymbols(QStringList& names, ScopeType scope) const
{
    names.clear();
    // Without a container for the scope nothing is filtered and the whole collected set is
    // reported.
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    for (int i = 0; i < mUndefinedSymbols.GetSymbolCount(); ++i) {
        symbol* s = mUndefinedSymbols[i];
        // A failed assignment in the container is about to define it.
        if (container && container->GetBadAssignmentExpressionIndex(s, false) >= 0)
            continue;
        names.append(QString::fromUtf8(s->name));
    }
    return !names.isEmpty();
}

// Part of the staged-expression operations; nothing renames the assignment today.
bool ZCalcParser::SetStagedExpressionAssignmentSymbolName(const QString& name, ScopeType scope)
{
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    if (!mStagedExpression || !mStagedExpression->GetRootNode() || !mContainerManager || !container)
        return false;
    symbol* s = container->AddNewSymbol(name.toUtf8().constData());
    if (!s)
        return false;
    ASTNode* root = mStagedExpression->GetRootNode();
    // An expression that already is an assignment just gets the new symbol; the parser's
    // validation result stays as it was.
    if (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment) {
        root->left.sym = s;
        return true;
    }
    // Otherwise the old root becomes the value of a new assignment: "2+3" with the name a turns
    // into "a=2+3". The node is created outside mNodeList because it goes straight into the staged
    // expression.
    ASTNode* assignment = ZCalcNodeHelper::NewCalcNode(NodeAssignment, nullptr);
    assignment->left.sym = s;
    assignment->right.node = root;
    mStagedExpression->SetRootNode(assignment);
    if (s->type == SymbolUndefined)
        mAssignmentSymbol = s;
    // The list lets go of its nodes without destroying them, since the staged tree is still in
    // use.
    mNodeList.ClearNodes();
    ZCalcValidator validator;
    validator.SetAllowMultiValueReferences(mAllowMultiValueReferences);
    // The new root changes what the expression is, so it is validated again and the parser's
    // copies of the results are refreshed.
    mValidationResult = mStagedExpression->ValidateExpression(validator, nullptr, true) ? 1 : 0;
    mResultInfo = mStagedExpression->GetResultInfo();
    return true;
}

// Part of the staged-expression queries; nothing asks it today.
void ZCalcParser::RecommendStagedExpressionIsMeasurement()
{
    if (mStagedExpression)
        mStagedExpression->SetExpressionFlags(0x80, 0);
}

// Part of the parser's operations; nothing calls it today.
void ZCalcParser::ReconcileAssignmentSymbol(bool copyResult)
{
    // The link leads from the temporary symbol to the real one. The root is redirected to the real
    // symbol whether or not the result is copied.
    if (!mTemporarySymbol || !mTemporarySymbol->link)
        return;
    symbol* real = mTemporarySymbol->link;
    if (copyResult) {
        real->type = mTemporarySymbol->type;
        real->value = mTemporarySymbol->value;
        real->delimiterUse = mTemporarySymbol->delimiterUse;
    }
    ASTNode* root = mStagedExpression ? mStagedExpression->GetRootNode() : nullptr;
    if (root && (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment))
        root->left.sym = real;
}

// Stages an empty definition for a name: a bad assignment whose value is an empty text.
// LookupSymbol may find an existing symbol or create one, and either way its type is set to
// undefined.
bool ZCalcParser::StageUndefinedVariableExpression(const QString& name, bool recommendMeasurement)
{
    symbol* s = LookupSymbol(name.toUtf8().constData(), mCurrentScope, true);
    ClearParseState();
    if (!s) {
        mNodeList.DestroyNodes();
        return false;
    }
    s->type = SymbolUndefined;
    ASTNode* text = ZCalcNodeHelper::NewCalcNode(NodeExpressionText, nullptr);
    text->left.text = strdup("");
    text->right.errorColumn = 0;
    ASTNode* root = ZCalcNodeHelper::NewCalcNode(NodeBadAssignment, nullptr);
    root->left.sym = s;
    root->right.node = text;
    InitializeExpressionResultInfo(mResultInfo);
    mResultInfo.validity = ValidityEmptyDefinition;
    if (recommendMeasurement)
        mResultInfo.flags |= 0x80;
    // An expression that a container has accepted is no longer owned here, so it must not be
    // deleted; the pointer is simply replaced.
    if (mStagedExpression && mOwnsStagedExpression)
        delete mStagedExpression;
    mStagedExpression = new ZCalcExpression(mConfiguration, root, mResultInfo);
    mOwnsStagedExpression = true;
    root->evalState = EvalPending;
    mNodeList.ClearNodes();
    return true;
}

// Part of the parser's operations; no expression text is rewritten this way today.
bool ZCalcParser::ReplaceNegationFunction()
{
    if (!mStagedExpression || !mStagedExpression->GetRootNode())
        return false;
    if (!ZCalcNodeHelper::ReplaceNegationFunctionNodes(mStagedExpression->GetRootNode()))
        return false;
    ZCalcValidator validator;
    mValidationResult = mStagedExpression->ValidateExpression(validator, nullptr, true) ? 1 : 0;
    mResultInfo = mStagedExpression->GetResultInfo();
    return true;
}

// Hands the staged expression to the container. On success the container owns it, while
// mStagedExpression still points to it and can be queried; a second save returns -1 because the
// parser has given up ownership.
int ZCalcParser::SaveExpressionToContainer(ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                           ICalculationTransactionInfo* transaction)
{
    ZCalcScopeContainer* container = mContainerManager ? GetCalculationScopeContainer(scope) : nullptr;
    if (!container || !mStagedExpression || !mOwnsStagedExpression)
        return -1;
    int out = -1;
    // A refused expression stays staged; the caller learns it from -1, not from the slot it aimed at.
    if (container->AssignExpression(index, mStagedExpression, mAssignmentSymbol, replace, id, transaction, out) == 0)
        mOwnsStagedExpression = false;
    else
        out = -1;
    return out;
}

int ZCalcParser::SaveExpressionToContainer(int index, bool replace, const ExperimentUID& id,
                                           ICalculationTransactionInfo* transaction)
{
    return SaveExpressionToContainer(mCurrentScope, index, replace, id, transaction);
}

// Keeps the same ownership rule as SaveExpressionToContainer and differs in asking the container
// to insert rather than assign.
int ZCalcParser::InsertExpressionInContainer(ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                             ICalculationTransactionInfo* transaction)
{
    ZCalcScopeContainer* container = mContainerManager ? GetCalculationScopeContainer(scope) : nullptr;
    if (!container || !mStagedExpression || !mOwnsStagedExpression)
        return -1;
    int out = -1;
    // A refused expression stays staged; the caller learns it from -1, not from the slot it aimed at.
    if (container->InsertExpression(index, mStagedExpression, mAssignmentSymbol, replace, id, transaction, out) == 0)
        mOwnsStagedExpression = false;
    else
        out = -1;
    return out;
}

// The container reports the slot through out; the caller passes no index, and neither an id nor
// the assignment symbol is handed on.
int ZCalcParser::MoveExpressionIntoContainer(ScopeType scope)
{
    ZCalcScopeContainer* container = mContainerManager ? GetCalculationScopeContainer(scope) : nullptr;
    if (!container || !mStagedExpression || !mOwnsStagedExpression)
        return -1;
    int out = -1;
    // A refused expression stays staged; the caller learns it from -1, not from the slot it aimed at.
    if (container->SetNewExpression(mStagedExpression, out) == 0)
        mOwnsStagedExpression = false;
    else
        out = -1;
    return out;
}

// The outcome of the parse is not looked at here; what counts is whether an owned expression is
// staged afterwards. Without one the result is -1.
int ZCalcParser::SaveParsedExpressionString(const QString& text, ScopeType scope, int index, bool replace,
                                            const ExperimentUID& id, ICalculationTransactionInfo* transaction)
{
    ClearParseState();
    ParseFromString(text, false);
    return SaveExpressionToContainer(scope, index, replace, id, transaction);
}

// Maps a data source symbol to the plain variable of the same name in the scope: "[Speed]" has 7
// characters, so 5 are taken from position 1, giving "Speed". Names without both brackets have no
// counterpart and give null.
symbol* ZCalcParser::FindCorrespondingScopedSymbol(symbol* dataSourceSymbol, ScopeType scope, bool create)
{
    ZCalcScopeContainer* container = mContainerManager ? GetCalculationScopeContainer(scope) : nullptr;
    if (!container || !dataSourceSymbol || !dataSourceSymbol->name)
        return nullptr;
    const QByteArray name(dataSourceSymbol->name);
    if (name.size() < 2 || !name.startsWith('[') || !name.endsWith(']'))
        return nullptr;
    const QByteArray bare = name.mid(1, name.size() - 2);
    symbol* s = container->LookupSymbol(bare.constData());
    // Delimiter use is set just for a symbol made here; one that was found keeps its own.
    if (!s && create) {
        s = container->AddNewSymbol(bare.constData());
        if (s)
            s->delimiterUse = NameRequiresDelimiter(bare.constData());
    }
    return s;
}

// Stores an assignment with an empty value for a data source and returns its slot. With
// scopedSymbol the assignment goes to the variable that FindCorrespondingScopedSymbol finds or
// creates, not to the data source's own symbol.
int ZCalcParser::SaveAssignmentExpression(const ExperimentUID& dataSourceId, ScopeType scope, bool scopedSymbol)
{
    ZCalcDataSourceManager* sources = GetDataSourceManager();
    symbol* dataSymbol = mContainerManager && sources ? sources->FindDataSource(dataSourceId) : nullptr;
    if (!dataSymbol)
        return -1;
    symbol* s = dataSymbol;
    if (scopedSymbol) {
        s = FindCorrespondingScopedSymbol(dataSymbol, scope, true);
        ZCalcSymbolContainer::LinkSymbols(dataSymbol, s);
        if (!s)
            return -1;
    }
    ASTNode* text = ZCalcNodeHelper::NewCalcNode(NodeExpressionText, nullptr);
    text->left.text = strdup("");
    ASTNode* root = ZCalcNodeHelper::NewCalcNode(NodeBadAssignment, nullptr);
    root->left.sym = s;
    root->right.node = text;
    ExpressionResultInfo info;
    InitializeExpressionResultInfo(info);
    info.flags = 0x81;
    info.validity = ValidityMisplacedAssignment;
    info.resultType = ResultNone;
    info.value = 0.0;
    auto* expression = new ZCalcExpression(mConfiguration, root, info, dataSourceId);
    int out = -1;
    ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
    if (container) {
        // The error column lies past the name and one more character: for "Speed" it is 5 + 1 = 6.
        // The name is counted in bytes.
        text->right.errorColumn = int(std::strlen(s->name)) + 1;
        root->evalState = EvalInvalid;
        // A refused expression has no other owner, so it is released here, after being decoupled
        // from the data source whose id it was built with.
        if (container->AddAssignmentExpression(expression, s, dataSourceId, out) != 0) {
            expression->DecoupleDataSource();
            delete expression;
        }
    } else {
        expression->DecoupleDataSource();
        delete expression;
    }
    mNodeList.ClearNodes();
    return out;
}

int ZCalcParser::GenerateStagedExpressionInfixString(QString& out)
{
    if (!mStagedExpression)
        return -1;
    return GenerateString(out);
}

// Looks for one call of a single-argument function and writes its argument as an expression of its
// own. The codes are 0 for an unsuitable function, 1 nothing staged, 2 no call, 3 several calls, 4
// the call is the whole assigned value, 5 the call is the whole expression, 6 the call is part of
// a larger tree. Texts are written for 4 to 6, and second just for 6.
int ZCalcParser::SplitCurrentExpressionByFunction(FuncType func, const QString& newName, QString& first,
                                                  QString& second)
{
    if (!mFunctionInfo || mFunctionInfo->GetFunctionArgCount(func) != 1)
        return 0;
    ASTNode* root = mStagedExpression ? mStagedExpression->GetRootNode() : nullptr;
    if (!root)
        return 1;
    ZCalcNodeArray calls;
    ZCalcNodeHelper::FindDescendantNodes(root, NodeFunctionCall, NodeNone, calls);
    ASTNode* call = nullptr;
    int count = 0;
    for (int i = 0; i < calls.GetNodeCount(); ++i) {
        ASTNode* node = calls[i];
        if (node->left.sym && node->left.sym->funcType == unsigned(func)) {
            call = node;
            ++count;
        }
    }
    if (count == 0)
        return 2;
    if (count > 1)
        return 3;
    auto infix = [this](ASTNode* node) {
        QString text;
        ZCalcStringGenerator generator(mConfiguration, node, &mResultInfo, false, false, false, false, false);
        generator.SetFunctionInfo(mFunctionInfo);
        generator.GenerateInfixString(text);
        return text;
    };
    const QString argument = infix(call->right.node);
    // For "f(x)" and the new name b, first becomes "b=x".
    if (call == root) {
        first = newName + QLatin1Char('=') + argument;
        return 5;
    }
    // For "a=f(x)" the assignment keeps its own name and newName is not used: first becomes "a=x".
    if (root->nodeType == NodeAssignment && root->right.node == call) {
        first = QString::fromUtf8(root->left.sym && root->left.sym->name ? root->left.sym->name : "")
                + QLatin1Char('=') + argument;
        return 4;
    }
    // For "a=2+f(x)" and the new name b, first becomes "a=2+b" and second "b=x". The lookup can
    // add b to the current scope as a side effect.
    symbol* replacement = LookupSymbol(newName.toUtf8().constData(), mCurrentScope, true);
    // The call node stands in as a reference for the text of the whole tree and is then put back.
    const ASTNode saved = *call;
    call->nodeType = NodeReference;
    call->left.sym = replacement;
    // A reference carries its unit node on the right, so the argument has to be detached while the
    // text is made. The saved copy still holds the pointer, so the argument tree is not lost.
    call->right.node = nullptr;
    first = infix(root);
    *call = saved;
    second = newName + QLatin1Char('=') + argument;
    return 6;
}

// Builds an assignment of function(source) to the target, evaluates it and inserts it at the
// container's empty slot. If the function is unknown or disabled, an assignment with an empty
// value is stored for the target instead.
int ZCalcParser::SaveFunctionExpression(const ZDataToken& target, const ZDataToken& source, FuncType func,
                                        ScopeType scope, bool scopedSymbol)
{
    const char* name = mFunctionInfo ? mFunctionInfo->GetFunctionName(func) : nullptr;
    symbol* function = name ? LookupFunction(QByteArray(name).constData()) : nullptr;
    ClearParseState();
    if (!function)
        return SaveAssignmentExpression(target.GetDataSourceID(), scope, scopedSymbol);
    int out = -1;
    ZCalcDataSourceManager* sources = GetDataSourceManager();
    if (mContainerManager && sources) {
        symbol* t = sources->FindDataSource(target.GetDataSourceID());
        symbol* d = sources->FindDataSource(source.GetDataSourceID());
        // The variable takes over the data source's id, so both symbols name the same source. If
        // no variable can be had, t becomes null and the nodes are destroyed below.
        if (scopedSymbol && t) {
            symbol* s = FindCorrespondingScopedSymbol(t, scope, true);
            ZCalcSymbolContainer::LinkSymbols(t, s);
            if (s)
                s->dataSourceId = t->dataSourceId;
            t = s;
        }
        ASTNode* argument = nullptr;
        // A source that is not found leaves the call without an argument. A given unit hangs to
        // the right of the reference, as in CreateNewMeasRef.
        if (d) {
            argument = CreateNewRef(d);
            if (source.GetUnitOfMeasure() != ZData::UnitType::None) {
                ASTNode* unit = ZCalcNodeHelper::NewCalcNode(NodeUnit, &mNodeList);
                unit->left.unitType = int32_t(source.GetUnitOfMeasure());
                argument->right.node = unit;
            }
        }
        if (t) {
            ASTNode* root = ZCalcNodeHelper::NewCalcNode(NodeAssignment, &mNodeList);
            root->left.sym = t;
            root->right.node = CreateNewFunctionCall(function, argument);
            if (t->type == SymbolUndefined)
                mAssignmentSymbol = t;
            // 0x81 is the same flag value that SaveAssignmentExpression stores. The insertion
            // below takes its expression from mStagedExpression, so this call has to come first.
            Evaluate(root, 0x81);
            ZCalcScopeContainer* container = GetCalculationScopeContainer(scope);
            if (container && mStagedExpression) {
                const int index = container->GetEmptyExpressionIndex();
                if (container->InsertExpression(index, mStagedExpression, t, false, target.GetDataSourceID(), nullptr,
                                                out)
                    == 0)
                    mOwnsStagedExpression = false;
                else
                    out = -1;
            }
            mNodeList.ClearNodes();
        } else {
            // Without a target the argument nodes belong to no tree.
            mNodeList.DestroyNodes();
        }
    }
    ClearParseState();
    return out;
}
