/*
 * Runs a transform call as a calculation of its own with a hidden data source. The constructor
 * validates the transform's subtree once and caches flag words and spans, from which the lossy,
 * interval and recalculation queries are answered. CreateCalcDataSource then makes the source,
 * attaches this object as its expression and commits it, which yields the id that the destructor
 * later uses for removal. Validity, result type, value and error text are taken from the parent
 * expression, with fixed fallbacks when there is no parent.
 */
#include "Model/ZCalcInternalExpression.h"

#include "Evaluation/ZCalcEvaluator.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Sources/IDataSource.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;
using ZData::DataParameter::DataGroup;

ZCalcInternalExpression::ZCalcInternalExpression(ZCalcExpression* parent, ASTNode* transformNode)
    : ZCalcBaseExpression(transformNode), mParentExpression(parent)
{
    DetermineExpressionFlags();
}

ZCalcInternalExpression::~ZCalcInternalExpression()
{
    // The tree belongs to the parent and is not touched here.
    const ExperimentUID id = mCalcDataSourceID;
    // The pointer is cleared before the source is removed, so no member refers to a source that is
    // going away. The evaluator is deleted last and still exists while the removal runs.
    mCalcDataSource = nullptr;
    if (!id.isNull())
        ZCalcExpressionHelper::RemoveCalculationDataSource(id, false);
    delete mEvaluator;
}

// Runs a private validator over the subtree and copies its findings into the members. The two node
// arrays exist to satisfy the call and are dropped. Without a tree the members keep their earlier
// values.
void ZCalcInternalExpression::DetermineExpressionFlags()
{
    if (!mRootNode)
        return;
    ZCalcValidator validator;
    // Has to be set before Validate, since the subtree already holds a resolved transform node.
    validator.SetTransformsResolved(true);
    ZCalcNodeArray measurements;
    ZCalcNodeArray calls;
    validator.Validate(mRootNode, &measurements, &calls, nullptr, nullptr);
    mFlags = validator.GetFlags();
    mMeasurementFlags = validator.GetMeasurementFlags();
    mSmoothingSpan = validator.GetLargestSmoothingSpan();
    mHistorySpan = validator.GetHistorySpan();
    mLookAheadSpan = validator.GetLookAheadSpan();
    // The transform gets its own copy of the measurement flags, so both have to be refreshed
    // together.
    if (ZCalcTransformHelper* helper = GetTransformHelper())
        helper->SetMeasurementFlags(mMeasurementFlags);
}

ZCalcTransformHelper* ZCalcInternalExpression::GetTransformHelper() const
{
    // The left field holds different things for different node types, so it is read as a transform
    // only after nodeType confirms it.
    return mRootNode && mRootNode->nodeType == NodeTransform ? mRootNode->left.transform : nullptr;
}

void ZCalcInternalExpression::CreateCalcDataSource(const char* stem, ResultType resultType, const ZCalcNodeArray& refs)
{
    // The address tells the internal sources alive at one time apart.
    const QString unique = QString::number(quintptr(this), 16);
    const QString stemText = QString::fromUtf8(stem ? stem : "");
    ZCalcTransformHelper* helper = GetTransformHelper();
    // With stem "v", function "smooth" and address 7f3a10 the name is internal_v_smooth_7f3a10;
    // without a function symbol it is internal_v_7f3a10.
    const QString name = helper && helper->GetFunctionSymbol()
        ? QString("internal_%1_%2_%3").arg(stemText, helper->GetFunctionName(), unique)
        : QString("internal_%1_%2").arg(stemText, unique);
    mCalcDataSource = ZCalcExpressionHelper::CreateCalculationDataSource(name, resultType, mRootNode, 0, 1, false);
    // On failure mCalcDataSourceID is left as it was, so a first attempt that fails leaves the
    // destructor nothing to remove.
    if (!mCalcDataSource)
        return;
    mCalcDataSource->SetVisible(false);
    mCalcDataSource->SetInternal(true);
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(refs, mDataDependencies);
    // An evaluator from an earlier call is kept. A new one needs the parent, whose configuration
    // supplies the angle unit.
    if (!mEvaluator && mParentExpression)
        mEvaluator = new ZCalcEvaluator(mParentExpression->GetConfiguration().usesDegrees);
    // Attach the expression before the commit, so that the source is already complete when it
    // enters the repository.
    ZCalcExpressionHelper::SetCalculationMeasurementExpression(mCalcDataSource, this);
    mCalcDataSourceID = ZCalcExpressionHelper::CommitCalculationDataSource(mCalcDataSource, mRootNode);
}

void ZCalcInternalExpression::SetConfiguration(const ExpressionConfigurationInfo& config, bool reevaluate,
                                               bool isReversal)
{
    // The angle unit changes before the event is raised, so a listener that evaluates in response
    // already uses the new one.
    if (mEvaluator)
        mEvaluator->SetAnglesInDegrees(config.usesDegrees);
    ZCalculationSupport::ZExpressionChangedEventArgs args(4, reevaluate, isReversal);
    ExpressionChanged.Raise(*this, args);
}

bool ZCalcInternalExpression::IsExpressionValid(bool)
{
    return IsValidExpression(mParentExpression ? ExpressionValidity(mParentExpression->GetResultInfo().validity)
                                               : ValiditySyntaxError);
}

bool ZCalcInternalExpression::UsesSpanOfData(unsigned long& span)
{
    // Zero means no smoothing in the subtree; span is then left untouched.
    if (mSmoothingSpan == 0)
        return false;
    span = static_cast<unsigned long>(mSmoothingSpan);
    return true;
}

bool ZCalcInternalExpression::IsLossyCalculation(bool& lossy, unsigned long& history, unsigned long& lookAhead)
{
    // Both spans are written even when the method returns false.
    history = static_cast<unsigned long>(mHistorySpan);
    lookAhead = static_cast<unsigned long>(mLookAheadSpan);
    // Tested first, so it wins over the lossless bits: flags 0x60000 hold both 0x40000 and 0x20000
    // and report lossy.
    if (mFlags & 0x40000) {
        lossy = true;
        return true;
    }
    if (mFlags & 0xb0000) {
        lossy = false;
        return true;
    }
    return false;
}

bool ZCalcInternalExpression::MayHaveIrregularInterval(bool& first, bool& second)
{
    first = mFlags & 0x4000;
    second = mFlags & 0x2000;
    // The mask joins 0x40000, the lossy bit, with 0x1000, so a lossy calculation answers true here
    // even if first and second are both false.
    return mFlags & 0x41000;
}

bool ZCalcInternalExpression::LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID& dataSetID,
                                                                                unsigned index, unsigned& fromIndex)
{
    // Only a running statistic without history, filter or dropped points restarts from an index.
    if ((mFlags & 0x2070000) != 0x2000000)
        return false;
    ZCalcTransformHelper* helper = GetTransformHelper();
    return helper && helper->TransformRequiresRecalculationFromIndex(dataSetID, index, fromIndex);
}

bool ZCalcInternalExpression::GetExpressionTimerMode()
{
    return mParentExpression && mParentExpression->GetConfiguration().usesTimerMode;
}

int ZCalcInternalExpression::GetExpressionIndex(ScopeType& scope)
{
    scope = ScopeType(-1);
    return -1;
}

DataGroup::Enum ZCalcInternalExpression::GetExpressionDataGroup()
{
    return mParentExpression ? mParentExpression->DetermineDataGroup() : DataGroup::MixedDataCalculation;
}

ResultType ZCalcInternalExpression::GetExpressionResultType()
{
    return mParentExpression ? ResultType(mParentExpression->GetResultInfo().resultType) : ResultNone;
}

ExpressionValidity ZCalcInternalExpression::GetExpressionValidity()
{
    return mParentExpression ? ExpressionValidity(mParentExpression->GetResultInfo().validity) : ValiditySyntaxError;
}

double ZCalcInternalExpression::GetExpressionValue()
{
    return mParentExpression ? mParentExpression->GetResultInfo().value : 0.0;
}

QChar ZCalcInternalExpression::GetUnrecognizedCharacter()
{
    const QString text = GetUnrecognizedString();
    return text.isEmpty() ? QChar() : text.at(0);
}

QString ZCalcInternalExpression::GetUnrecognizedString()
{
    return mParentExpression ? mParentExpression->GetResultInfo().errorText : QString();
}

// Part of the expression interface; nothing asks for the hint today.
bool ZCalcInternalExpression::GetFunctionTypeHint(FuncType& type)
{
    // The type travels as the code of the first character of the parent's error text, so a text
    // starting with character code 65 gives FuncType 65 and an empty text gives 0. It is
    // meaningful only for the validity range tested below; outside it type is not written.
    const ExpressionValidity validity = GetExpressionValidity();
    const QString text = GetUnrecognizedString();
    if (!mParentExpression || validity < ValidityFunctionWithoutArguments
        || validity > ValidityMeasurementReferenceExpected)
        return false;
    type = FuncType(text.isEmpty() ? 0 : text.at(0).unicode());
    return true;
}
