// Changes to the data an expression reads.
#include "Model/ZCalcExpression.h"

#include "Trees/ZCalcNodeArray.h"

using namespace ZCalcParserLib;

bool ZCalcExpression::UpdateDataDependency(unsigned index, const ZExpressionDataDependencyInfo& info)
{
    if (index >= unsigned(mDataDependencies.size()))
        return false;
    const ZExpressionDataDependencyInfo& old = mDataDependencies.at(int(index));
    // The references keep their written unit in step with the entry they read.
    for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i) {
        ASTNode* node = mReferenceNodes[i];
        if (!node || node->nodeType != NodeReference || !node->left.sym
            || node->left.sym->dataSourceId != old.mDataSourceID)
            continue;
        ASTNode* unit = node->right.node;
        if (unit && unit->nodeType == NodeUnit && unit->left.unitType == int32_t(old.mUnitType))
            unit->left.unitType = int32_t(info.mUnitType);
    }
    mDataDependencies[int(index)] = info;
    return true;
}

// Part of the expression's data operations; nothing calls it today.
void ZCalcExpression::PrepareMeasurementData(const ZCalcNodeArray& nodes)
{
    mIndependentInputIndex = 0;
    QList<ExperimentUID> ids;
    nodes.IdentifyContainedMeasurements(ids);
    nodes.AssignNodesMeasurementInputIds(ids, QVector<unsigned int>{0u});
}
