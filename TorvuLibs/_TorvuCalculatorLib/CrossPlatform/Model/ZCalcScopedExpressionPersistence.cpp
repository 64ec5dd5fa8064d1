/*
 * Writes a scoped expression to an XML element and rebuilds it from one. Save stores the
 * configuration flags, the data source ID and, for a bad assignment, the validity as attributes,
 * then hands the tree to a ZCalcSaveOpenHelper. Open reads the attributes back, lets a helper
 * rebuild the tree and installs a new ZCalcExpression in place of the previous one. Both take the
 * scope container's helper if it has one and otherwise make a temporary one.
 */
#include "Model/ZCalcScopedExpression.h"

#include "Model/ICalculationManager.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopeContainer.h"
#include "Persistence/ZCalcSaveOpenHelper.h"

#include <QDomElement>
#include <memory>

using namespace ZCalcParserLib;

namespace {

QString WriteBool(bool on) { return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// The comparison is case-sensitive, and a missing attribute reads as an empty string, so both
// "true" and an absent flag give false.
bool ReadBool(const QDomElement& element, const QString& name)
{
    const QString text = element.attribute(name);
    return text == QLatin1String("TRUE") || text == QLatin1String("1");
}

} // namespace

bool ZCalcScopedExpression::PrepareOpenedExpression(ZCalcValidator* validator, bool prepare)
{
    return mExpression && mExpression->PrepareOpenedExpression(validator, prepare, this);
}

void ZCalcScopedExpression::Save(QDomElement& element)
{
    if (!mExpression)
        return;
    const ExpressionConfigurationInfo& config = mExpression->GetConfiguration();
    element.setAttribute("UsesDeg", WriteBool(config.usesDegrees));
    element.setAttribute("UsesDC", WriteBool(config.usesDecimalComma));
    element.setAttribute("UsesTM", WriteBool(config.usesTimerMode));
    const ExperimentUID id = GetDataSourceID();
    if (!id.isNull())
        element.setAttribute("EUID", id.toString());
    // The tree of a bad assignment holds the typed text but not the reason it was refused, so the
    // validity is stored beside it for Open to cache.
    ASTNode* root = mExpression->GetRootNode();
    if (root && root->nodeType == NodeBadAssignment) {
        const int validity = int(mExpression->GetResultInfo().validity);
        element.setAttribute("ExpValidity", validity);
        if (validity == ValidityUnrecognizedCharacter)
            element.setAttribute("UnknownChar", QString(GetUnrecognizedCharacter()));
    }
    // Without a tree the attributes written so far stay on the element and no child node is added.
    if (!root)
        return;
    ZCalcSaveOpenHelper* helper = mScopeContainer ? mScopeContainer->GetSaveOpenHelper() : nullptr;
    std::unique_ptr<ZCalcSaveOpenHelper> own;
    if (!helper) {
        own.reset(new ZCalcSaveOpenHelper(mScopeContainer ? mScopeContainer->GetOwner() : nullptr,
                                          mScopeContainer ? mScopeContainer->GetScopeType() : ScopeCalculation, 1.1));
        helper = own.get();
    }
    helper->SaveAbstractSyntaxTree(element, root);
}

void ZCalcScopedExpression::Open(QDomElement& element)
{
    ExperimentUID id;
    bool appDecimalComma = false;
    bool appArgumentComma = false;
    if (ICalculationManager* manager = CalculationManager())
        manager->GetSeparatorPreferences(appDecimalComma, appArgumentComma);
    ExpressionConfigurationInfo config;
    config.usesDegrees = ReadBool(element, "UsesDeg");
    config.usesDecimalComma = ReadBool(element, "UsesDC");
    config.usesTimerMode = ReadBool(element, "UsesTM");
    if (element.hasAttribute("EUID"))
        id = ExperimentUID(element.attribute("EUID"));

    ZCalcSaveOpenHelper* helper = mScopeContainer ? mScopeContainer->GetSaveOpenHelper() : nullptr;
    std::unique_ptr<ZCalcSaveOpenHelper> own;
    if (!helper) {
        // Rules version 1.0 makes the helper correct smoothing spans while it reads; own frees the
        // helper on return.
        own.reset(new ZCalcSaveOpenHelper(mScopeContainer ? mScopeContainer->GetOwner() : nullptr,
                                          mScopeContainer ? mScopeContainer->GetScopeType() : ScopeCalculation, 1.0));
        helper = own.get();
    }
    if (element.hasAttribute("ExpValidity")) {
        const int validity = ZCalcSaveOpenHelper::LoadAttributeValue(element, "ExpValidity", 0);
        helper->CacheExpressionValidity(this, ExpressionValidity(validity));
        if (validity == ValidityUnrecognizedCharacter && element.hasAttribute("UnknownChar")) {
            const QString c = element.attribute("UnknownChar");
            helper->CacheExpressionUnrecognizedCharacter(this, c.isEmpty() ? ushort(0) : c.at(0).unicode());
        }
    }
    // This must come before the tree is read, because literals are converted as their nodes load:
    // "3.5" becomes "3,5" when the file uses a point and the application a comma.
    helper->SetConversionState(config.usesDecimalComma, appDecimalComma);
    ASTNode* root = nullptr;
    helper->OpenAbstractSyntaxTree(element, &root);

    // If the symbol and the element carry different IDs, answer 2 keeps the symbol's ID and answer
    // 1 puts the element's ID on the symbol. Another answer leaves the two different.
    if (root && root->nodeType == NodeAssignment && root->left.sym && !id.isNull()) {
        symbol* s = root->left.sym;
        if (s->dataSourceId.isNull()) {
            s->dataSourceId = id;
        } else if (s->dataSourceId != id) {
            const int answer = ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(id, s);
            if (answer == 2)
                id = s->dataSourceId;
            else if (answer == 1)
                s->dataSourceId = id;
        }
    }
    // The literals now use the application's separator. If the flag kept the file's value, the
    // next Save would record the wrong separator and a later Open would convert wrongly.
    config.usesDecimalComma = appDecimalComma;

    ExpressionResultInfo info;
    InitializeExpressionResultInfo(info);
    // The tree has been read but not validated here, so the result starts as a syntax error.
    info.validity = ValiditySyntaxError;
    ZCalcExpression* previous = mExpression;
    mExpression = new ZCalcExpression(config, root, info, id);
    if (previous) {
        // The data source belongs to the document being read, not to the replaced reading.
        previous->DecoupleDataSource();
        delete previous;
    }
    ClearStrings();
}
