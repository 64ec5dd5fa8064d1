/*
 * Keeps an ordered collection of tree nodes that searches fill and later steps work through. The
 * measurement part runs in two stages: one call gathers the distinct data-source ids, the other
 * takes those ids with a parallel list of input indexes and writes the matching index into each
 * node.
 */
#include "Trees/ZCalcNodeArray.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeHelper.h"

bool ZCalcNodeArray::AddNode(ASTNode* node)
{
    // Skipping duplicates matters beyond tidiness: DestroyNodes() frees each entry, so a node
    // listed twice would be freed twice. The result is true for a duplicate as well.
    if (!mNodes.contains(node))
        mNodes.append(node);
    return true;
}

// Part of the node array's operations; nothing asks it today.
bool ZCalcNodeArray::ContainsNode(ASTNode* node) const { return mNodes.contains(node); }

ASTNode* ZCalcNodeArray::operator[](int index)
{
    // An index outside the list gives null instead of reaching QVector's own range check.
    return (index < 0 || index >= mNodes.size()) ? nullptr : mNodes[index];
}

const ASTNode* ZCalcNodeArray::operator[](int index) const
{
    return (index < 0 || index >= mNodes.size()) ? nullptr : mNodes[index];
}

int ZCalcNodeArray::GetNodeTypeCount(ZCalcParserLib::NodeType type) const
{
    int n = 0;
    for (const ASTNode* node : mNodes)
        if (node && node->nodeType == uint32_t(type))
            ++n;
    return n;
}

void ZCalcNodeArray::DestroyNodes()
{
    for (ASTNode* node : mNodes)
        ZCalcNodeHelper::DestroyCalcNode(node, false);
    mNodes.clear();
}

namespace {

// Transform calls carry their id in the transform helper.
ExperimentUID NodeDataSourceId(const ASTNode* node)
{
    if (node && node->nodeType == ZCalcParserLib::NodeReference && node->left.sym)
        return node->left.sym->dataSourceId;
    if (node && node->nodeType == ZCalcParserLib::NodeTransform && node->left.transform)
        return node->left.transform->GetDataSourceID();
    return ExperimentUID();
}

bool IsMeasurementNode(const ASTNode* node)
{
    if (!node)
        return false;
    if (node->nodeType == ZCalcParserLib::NodeReference)
        return true;
    // A transform without its internal data source reads nothing of its own yet.
    return node->nodeType == ZCalcParserLib::NodeTransform && node->left.transform
        && node->left.transform->GetDataSourceID() != ZData::NullDataSourceID;
}

} // namespace

bool ZCalcNodeArray::IdentifyContainedMeasurements(QList<ExperimentUID>& ids) const
{
    for (const ASTNode* node : mNodes) {
        if (!IsMeasurementNode(node))
            continue;
        const ExperimentUID id = NodeDataSourceId(node);
        if (!ids.contains(id))
            ids.append(id);
    }
    // ids is added to, not cleared, so entries the caller put there also make the result true.
    return !ids.isEmpty();
}

// ids and inputIds run in parallel: with ids {A, B} and inputIds {4, 7}, a node reading B gets
// input index 7. An unknown id stops the loop with false, and the nodes handled before it keep
// their new state.
bool ZCalcNodeArray::AssignNodesMeasurementInputIds(const QList<ExperimentUID>& ids,
                                                    const QVector<unsigned int>& inputIds) const
{
    if (ids.size() != inputIds.size())
        return false;
    for (ASTNode* node : mNodes) {
        if (!IsMeasurementNode(node))
            continue;
        const int position = ids.indexOf(NodeDataSourceId(node));
        if (position < 0)
            return false;
        node->evalState = ZCalcParserLib::EvalDataDependent;
        node->inputIndex = int32_t(inputIds[position]);
    }
    return true;
}
