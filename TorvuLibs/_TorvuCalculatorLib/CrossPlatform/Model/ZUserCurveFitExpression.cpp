/*
 * Holds one curve-fit model in a private scope: parses its text, sorts its names into fit
 * parameters and one independent variable, and evaluates it for a given x. Parsing refills the
 * container and rebuilds the parameter list, after which the independent variable has to be
 * identified again. The parameter list and the independent symbol are plain pointers into the
 * container, so they are dropped before its symbols are freed. Detaching reduces the model to its
 * text and the variable's name, from which attaching to a parser builds it again.
 */
#include "Model/ZUserCurveFitExpression.h"

#include "CurveFits/CurveFitParams.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Validation/ZCalcValidator.h"
#include "Values/ZDataValue.h"

#include <QtDebug>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {
// Covers bits 28 to 31 of a result's attributes; one of them being set is enough for
// EvaluateExpression to reject the value.
const unsigned kUnusableBits = 0xF0000000u;
const unsigned kTextOptions = 0x8;
const unsigned kHtmlTextOptions = 0x9;
} // namespace

ZUserCurveFitExpression::ZUserCurveFitExpression() = default;

// The container is deleted last, after the pointers to its symbols have been dropped.
ZUserCurveFitExpression::~ZUserCurveFitExpression()
{
    mParameters.clear();
    mIndependentSymbol = nullptr;
    delete mScopeContainer;
}

// Gives null until a parse has put an expression into the container, so callers need a single null
// check instead of testing container, index and slot themselves.
ZCalcScopedExpression* ZUserCurveFitExpression::Model() const
{
    if (!mScopeContainer || mExpressionIndex < 0 || mExpressionIndex >= mScopeContainer->NumExpressions())
        return nullptr;
    ZCalcScopedExpression* slot = mScopeContainer->GetScopedExpression(mExpressionIndex);
    return slot && slot->GetExpression() ? slot : nullptr;
}

bool ZUserCurveFitExpression::PrepareScopeContainer()
{
    if (!mScopeContainer) {
        mScopeContainer = new ZCalcScopeContainer(ScopeCurveFit, true);
    } else {
        mIndependentSymbol = nullptr;
        // The symbols are about to go; the list must not outlive them.
        mParameters.clear();
        mScopeContainer->FreeScopedResources(false);
    }
    return mScopeContainer != nullptr;
}

bool ZUserCurveFitExpression::ParseExpression(const QString& text)
{
    ICalculationManager* manager = CalculationManager();
    return manager ? Parse(manager->GetCalcParser(), manager->GetCalcParserConfiguration(), text)
                   : Parse(nullptr, nullptr, text);
}

// True means that the text was handed to the parser, not that it is a valid model; ask
// GetExpressionValidity for that.
bool ZUserCurveFitExpression::Parse(ICalculationParser* parser, ICalculationParserConfiguration* configuration,
                                    const QString& text)
{
    mDetached = false;
    mDetachedText.clear();
    mDetachedIndependentName.clear();
    mParsedText = text;
    if (!PrepareScopeContainer())
        return false;
    mExpressionIndex = -1;
    if (!parser || !configuration) {
        // Nothing to read the text with: the model stays empty.
        OrganizeParameters();
        return false;
    }
    // The parser and its configuration are used by others too, so the scope and the multi-value
    // setting are saved here and put back after the parse.
    const ScopeType savedScope = parser->GetCurrentScope();
    const bool savedMultiValue = configuration->GetAllowMultiValueReferences();
    parser->SetCalculationContainer(ScopeCurveFit, mScopeContainer);
    parser->SetCurrentScope(ScopeCurveFit);
    configuration->SetAllowMultiValueReferences(false);

    parser->ClearParseState();
    parser->ParseFromString(text, false);
    // The expression has to move into the container before the parse state is cleared. The index
    // returned is the one Model() looks up later.
    mExpressionIndex = parser->MoveExpressionIntoContainer(ScopeCurveFit);

    parser->ClearParseState();
    parser->SetCurrentScope(savedScope);
    parser->SetCalculationContainer(ScopeCurveFit, nullptr);
    configuration->SetAllowMultiValueReferences(savedMultiValue);

    // This passes the type SymbolSingleValue, so it has to run before OrganizeParameters marks the
    // symbols as fit parameters.
    mScopeContainer->InitializeSymbols(SymbolSingleValue, 0.0);
    OrganizeParameters();
    return true;
}

// Rebuilds the list and numbers the symbols by position, leaving out globals used by the model. If
// the tree lists A, B, t, C, they get 0, 1, 2, 3; t counts as a fit parameter until it is
// identified as the independent variable.
void ZUserCurveFitExpression::OrganizeParameters()
{
    mParameters.clear();
    if (!mScopeContainer)
        return;
    QList<symbol*> used;
    ZCalcScopedExpression* model = Model();
    if (model && model->EnumerateSymbols(used)) {
        for (symbol* s : used)
            if (s->scope != ScopeGlobal)
                mParameters.append(s);
        for (int k = 0; k < mParameters.size(); ++k) {
            mParameters.at(k)->type = SymbolFitParameter;
            mParameters.at(k)->paramIndex = k;
        }
        return;
    }
    // Without a model to enumerate, the names declared in the container serve as parameters.
    QStringList names;
    mScopeContainer->EnumerateSymbols(names);
    for (int i = 0; i < names.size(); ++i) {
        symbol* s = mScopeContainer->LookupSymbol(names.at(i).toUtf8().constData());
        if (!s)
            continue;
        mParameters.append(s);
        s->type = SymbolFitParameter;
        s->paramIndex = i;
    }
}

QString ZUserCurveFitExpression::GetExpression(bool html)
{
    ZCalcScopedExpression* model = Model();
    return model ? model->GetExpressionString(html ? kHtmlTextOptions : kTextOptions) : QString();
}

// Gives the model's text with %1 in place of the independent variable, so A*exp(-B*t)+C with t
// chosen reads like A*exp(-B*%1)+C. The symbol is renamed just while the text is generated.
QString ZUserCurveFitExpression::GetExpressionFormatString()
{
    ZCalcScopedExpression* model = Model();
    if (!mIndependentSymbol || !model)
        return QString();
    char* name = mIndependentSymbol->name;
    mIndependentSymbol->name = strdup("%1");
    QString text;
    model->GenerateInfixString(text, kTextOptions);
    // The temporary name is freed and the original pointer restored; otherwise the symbol would be
    // left pointing at freed memory.
    free(mIndependentSymbol->name);
    mIndependentSymbol->name = name;
    return text;
}

// Without a model the answer is a syntax error and the caller's character stays unchanged.
ExpressionValidity ZUserCurveFitExpression::GetExpressionValidity(QChar& unrecognized)
{
    ZCalcScopedExpression* model = Model();
    if (!model)
        return ValiditySyntaxError;
    unrecognized = model->GetUnrecognizedCharacter();
    return model->GetExpressionValidity();
}

int ZUserCurveFitExpression::GetVariableCount(bool includeIndependent) const
{
    int count = mParameters.size();
    if (!includeIndependent && mIndependentSymbol && mParameters.contains(mIndependentSymbol))
        --count;
    return count;
}

// Names are appended to what the list already holds. The result tells whether the model has
// parameters, so it can be true although the independent variable was the sole one and got
// skipped.
bool ZUserCurveFitExpression::GetVariableNames(bool includeIndependent, QStringList& names) const
{
    for (symbol* s : mParameters)
        if (includeIndependent || s != mIndependentSymbol)
            names.append(QString::fromUtf8(s->name));
    return !mParameters.isEmpty();
}

symbol* ZUserCurveFitExpression::GetVariableSymbol(const QString& name)
{
    return mScopeContainer ? mScopeContainer->LookupSymbol(name.toUtf8().constData()) : nullptr;
}

int ZUserCurveFitExpression::IdentifyIndependentVariable(const QString& name)
{
    symbol* s = GetVariableSymbol(name);
    if (!s)
        return -1;
    const int index = mParameters.indexOf(s);
    return index < 0 ? -1 : IdentifyIndependentVariable(index);
}

// Choosing B in A, B, t, C while t is independent makes t a fit parameter again with index 2,
// marks B as independent and returns 1. A bad index returns -1 and changes nothing.
int ZUserCurveFitExpression::IdentifyIndependentVariable(int index)
{
    if (index < 0 || index >= mParameters.size() || !mParameters.at(index))
        return -1;
    symbol* chosen = mParameters.at(index);
    if (mIndependentSymbol && mIndependentSymbol != chosen) {
        // The tree is unevaluated before the former variable's type and index are written, while
        // its symbols still have their old roles.
        if (ZCalcScopedExpression* model = Model()) {
            ZCalcValidator validator;
            validator.UnevaluateExpression(model->GetRootNode(), true);
        }
        // Its parameter index shares storage with the value the last evaluation wrote.
        const int position = mParameters.indexOf(mIndependentSymbol);
        mIndependentSymbol->type = SymbolFitParameter;
        mIndependentSymbol->paramIndex = position;
    }
    mIndependentSymbol = chosen;
    chosen->type = SymbolIndependentVariable;
    return index;
}

// Puts the new name into the old variable's position, so replacing t at position 2 by x returns 2
// and leaves the other parameters where they are. oldName matters just when no independent
// variable has been chosen yet.
int ZUserCurveFitExpression::ReplaceIndependentVariable(const QString& oldName, const QString& newName)
{
    symbol* old = mIndependentSymbol ? mIndependentSymbol : GetVariableSymbol(oldName);
    if (!old || !mScopeContainer)
        return -1;
    const int position = mParameters.indexOf(old);
    symbol* replacement = GetVariableSymbol(newName);
    if (!replacement)
        replacement = mScopeContainer->AddNewSymbol(newName.toUtf8().constData());
    // Taking over another parameter's name would list that symbol twice.
    if (position < 0 || !replacement || (replacement != old && mParameters.contains(replacement)))
        return -1;
    replacement->type = SymbolIndependentVariable;
    mScopeContainer->ReplaceSymbol(old, replacement, false, false);
    mIndependentSymbol = replacement;
    mParameters[position] = replacement;
    return position;
}

// On failure y keeps its former value, so callers must test the result before using it.
bool ZUserCurveFitExpression::EvaluateExpression(double x, const QVector<ZData::CurveFit::Params>& params, double& y)
{
    ZCalcScopedExpression* model = Model();
    if (!model)
        return false;
    if (mIndependentSymbol)
        mIndependentSymbol->value = x;
    ZDataValue result;
    // OnEvaluate reports success as zero.
    if (model->OnEvaluate(ZDataValue(x), params, result) != 0)
        return false;
    // An infinity (a division by zero, the logarithm of zero) is no more a model value than NaN is.
    if (!result.IsReal() || !std::isfinite(result.GetNumber()) || (result.GetAttributes() & kUnusableBits) != 0)
        return false;
    y = result.GetNumber();
    if (mTraceEvaluation)
        qDebug().noquote() << QString("EvaluateExpression(%1) -> %2").arg(x, 0, 'g', 6).arg(y, 0, 'g', 6);
    return true;
}

// A second call returns at once, so the kept text and name are not overwritten by empty ones.
void ZUserCurveFitExpression::DetachFromParser()
{
    if (mDetached || !mScopeContainer)
        return;
    ZCalcScopedExpression* model = Model();
    // The tree's own text carries renames of the independent variable; a text that did not
    // validate may not read back from its tree, so it is kept as typed.
    QString text = mParsedText;
    if (model && IsValidExpression(model->GetExpressionValidity()))
        model->GenerateInfixString(text, 0);
    // The name is copied out now because the symbol goes with the container below.
    const QString independent = mIndependentSymbol ? QString::fromUtf8(mIndependentSymbol->name) : QString();
    mParameters.clear();
    mIndependentSymbol = nullptr;
    mExpressionIndex = -1;
    delete mScopeContainer;
    mScopeContainer = nullptr;
    mDetached = true;
    mDetachedText = text;
    mDetachedIndependentName = independent;
}

void ZUserCurveFitExpression::AttachToParser(ZCalcParser* parser)
{
    if (!mDetached || !parser)
        return;
    // Copies are needed because Parse clears the detached members before it reads the text.
    const QString text = mDetachedText;
    const QString independent = mDetachedIndependentName;
    // With no text there is nothing to rebuild, so the detached state simply ends and no container
    // is made.
    if (text.isEmpty()) {
        mDetached = false;
        mDetachedText.clear();
        mDetachedIndependentName.clear();
        return;
    }
    // The same object serves as parser and as parser configuration.
    Parse(parser, parser, text);
    if (!independent.isEmpty())
        IdentifyIndependentVariable(independent);
}
