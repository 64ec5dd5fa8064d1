// Which data a calculation reads, and the transform calls split off into internal expressions.
#include "Model/ZCalcExpression.h"

#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcInternalExpression.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include <QSet>

using namespace ZCalcParserLib;

namespace {
// The array owns no node; its nodes belong to the expression's tree.
ASTNode* At(const ZCalcNodeArray& array, int i) { return const_cast<ASTNode*>(array[i]); }
} // namespace

// Fills nodes with the raw inputs, which may still include transform nodes;
// RecAnalyzeReferenceNodes resolves those afterwards. The array is emptied first, so a used one
// can be passed in.
bool ZCalcExpression::PrepareExpression(ZCalcNodeArray& nodes)
{
    nodes.ClearNodes();
    // With a single transform, one reference outside it is enough to require the tree search, as
    // in A + T(B), where T(B) has to become an input beside A. For T(B) alone the recorded
    // reference nodes already name the inputs.
    if (mTransformCount == 1) {
        ZCalcNodeArray outside;
        if (ZCalcNodeHelper::FindDescendantNodes(mRootNode, NodeReference, NodeTransform, outside))
            ZCalcNodeHelper::FindMeasurementDependencies(mRootNode, nodes);
        else
            for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i)
                nodes.AddNode(mReferenceNodes[i]);
        return true;
    }
    // Reset before the new analysis, because RecAnalyzeReferenceNodes sets it again just for a
    // lone top-level transform.
    mSingleTransformNode = nullptr;
    if (mTransformCount == 0)
        for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i)
            nodes.AddNode(mReferenceNodes[i]);
    else
        ZCalcNodeHelper::FindMeasurementDependencies(mRootNode, nodes);
    return true;
}

// Reduces the raw inputs to nodes that can stand in the dependency list. For [A, T], where T reads
// B, T gets an internal expression over B and the result is [A, T]. For [T] alone at top level the
// result is [B], and mSingleTransformNode is set to T.
bool ZCalcExpression::RecAnalyzeReferenceNodes(bool topLevel, const ZCalcNodeArray& in, ZCalcNodeArray& out)
{
    if (in.IsEmpty())
        return false;
    if (in.GetNodeTypeCount(NodeTransform) == 0) {
        for (int i = 0; i < in.GetNodeCount(); ++i)
            out.AddNode(At(in, i));
        return false;
    }
    // The list holds at least one transform at this point, so a single node must be that
    // transform.
    if (in.GetNodeCount() == 1) {
        ASTNode* node = At(in, 0);
        if (topLevel) {
            // The expression's own calculation evaluates this transform; its inputs are what its arguments read.
            mSingleTransformNode = node;
            ZCalcNodeArray arguments;
            ZCalcNodeHelper::FindMeasurementDependencies(node->right.node, arguments);
            // Passing false makes transforms nested in the arguments go to internal expressions
            // instead of replacing mSingleTransformNode.
            RecAnalyzeReferenceNodes(false, arguments, out);
            return true;
        }
        if (RecAnalyzeAlignedTransformNode(node))
            out.AddNode(node);
        return false;
    }
    // The order of the input is kept, since it later determines the input indexes. A transform
    // whose internal expression cannot be created is left out.
    for (int i = 0; i < in.GetNodeCount(); ++i) {
        ASTNode* node = At(in, i);
        if (node->nodeType != NodeTransform)
            out.AddNode(node);
        else if (RecAnalyzeAlignedTransformNode(node))
            out.AddNode(node);
    }
    return false;
}

// Works from the inside out: the recursion over the arguments splits off nested transforms first,
// so their data source ids exist when the outer internal expression is built from refs.
bool ZCalcExpression::RecAnalyzeAlignedTransformNode(ASTNode* transformNode)
{
    if (!transformNode || transformNode->nodeType != NodeTransform || !transformNode->left.transform)
        return false;
    ZCalcNodeArray arguments;
    ZCalcNodeArray refs;
    ZCalcNodeHelper::FindMeasurementDependencies(transformNode->right.node, arguments);
    RecAnalyzeReferenceNodes(false, arguments, refs);
    const int index = CreateInternalExpression(mRootNode, transformNode, refs);
    if (index < 0)
        return false;
    // ConstructDataDependencyListFromNodes reads this id from the helper when the transform node
    // appears as an input.
    transformNode->left.transform->SetDataSourceID(mInternalExpressions.at(index)->GetCalcDataSourceID());
    return true;
}

// The tree's root serves just to name the new source after the assigned symbol. The new object
// belongs to mInternalExpressions, and the returned index is valid until that list is cleared.
int ZCalcExpression::CreateInternalExpression(ASTNode* root, ASTNode* transformNode, const ZCalcNodeArray& refs)
{
    if (!transformNode || refs.IsEmpty())
        return -1;
    auto* internal = new ZCalcInternalExpression(this, transformNode);
    const ResultType resultType = transformNode->nodeType == NodeTransform && transformNode->left.transform
        ? transformNode->left.transform->GetResultType()
        : ResultNone;
    const char* stem = root && root->nodeType == NodeAssignment && root->left.sym && root->left.sym->name
        ? root->left.sym->name
        : "";
    internal->CreateCalcDataSource(stem, resultType, refs);
    mInternalExpressions.append(internal);
    return mInternalExpressions.size() - 1;
}

void ZCalcExpression::DeleteInternalExpressions()
{
    // Each destructor removes its internal data source for good.
    qDeleteAll(mInternalExpressions);
    // qDeleteAll destroys the objects but leaves their pointers in the list.
    mInternalExpressions.clear();
}

// Validates the tree a second time with transforms marked as resolved, so the result record
// reflects the split. Without transforms, internal expressions or a tree there is nothing to redo
// and false is returned.
bool ZCalcExpression::RedetermineBehaviorWithTransforms()
{
    if (mTransformCount == 0 || mInternalExpressions.isEmpty() || !mRootNode)
        return false;
    ZCalcValidator validator;
    validator.SetUpdateTree(false);
    validator.SetTransformsResolved(true);
    ZCalcNodeArray measurements;
    ZCalcNodeArray calls;
    ZCalcNodeArray transforms;
    validator.Validate(mRootNode, &measurements, &calls, &transforms, nullptr);
    // GetResultInfo fills the whole record, so the value already there is carried across the call.
    const double value = mResultInfo.value;
    validator.GetResultInfo(mResultInfo);
    mResultInfo.value = value;
    return true;
}

void ZCalcExpression::AnalyzeDataDependencies()
{
    // A new analysis replaces the internal expressions of the previous one; the transforms they fed
    // read their arguments again until they are split off anew.
    QSet<ExperimentUID> retired;
    // The ids have to be collected before the deletion, while the internal expressions can still
    // be asked.
    for (ZCalcInternalExpression* internal : mInternalExpressions)
        retired.insert(internal->GetCalcDataSourceID());
    DeleteInternalExpressions();
    if (!retired.isEmpty()) {
        ZCalcNodeArray transforms;
        ZCalcNodeHelper::FindDescendantNodes(mRootNode, NodeTransform, NodeNone, transforms);
        // Helpers whose id is not among the retired ones keep it.
        for (int i = 0; i < transforms.GetNodeCount(); ++i) {
            ZCalcTransformHelper* helper = transforms[i]->left.transform;
            if (helper && retired.contains(helper->GetDataSourceID()))
                helper->SetDataSourceID(ExperimentUID());
        }
    }
    ZCalcNodeArray nodes;
    PrepareExpression(nodes);
    if (!mRootNode)
        return;
    ZCalcNodeArray refs;
    RecAnalyzeReferenceNodes(true, nodes, refs);
    // Has to follow RecAnalyzeReferenceNodes, which gives the split transforms the ids that this
    // list is built from.
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(refs, mDataDependencies);
    RedetermineBehaviorWithTransforms();
}
