// Turning the reference nodes of an expression into the list of data it reads.
#include "Model/ZCalcExpressionHelper.h"

#include "Model/ICalculationManager.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Repository/IRepository.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"

using namespace ZCalcParserLib;

namespace {
// The data set a selector pins: the repository's, else the first import repository's that knows it.
ExperimentUID PinnedDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group, unsigned number)
{
    // Once the main repository has the measurement its answer is final, even if it finds no
    // matching data set.
    ZData::IRepository* repository = ZData::Repository();
    if (repository && repository->GetDataMeasurement(id))
        return repository->GetDataSetIDFromDataGroupID(id, group, number);
    if (ICalculationManager* manager = CalculationManager())
        for (IImportRepository* import : manager->GetImportRepositories()) {
            // Declared inside the loop so that an import repository that fails cannot pass a
            // leftover id to the next.
            ExperimentUID dataSet;
            if (import && import->GetDataSetIDFromDataGroupID(id, group, number, dataSet))
                return dataSet;
        }
    return ZData::NullSetID;
}
} // namespace

// Builds the list of distinct inputs and links the nodes to it by index. Three nodes reading A, B
// and A with equal unit and data set give a list of two entries and the indexes 0, 1 and 0.
void ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(const ZCalcNodeArray& nodes,
                                                                 QList<ZExpressionDataDependencyInfo>& list)
{
    list.clear();
    for (int i = 0; i < nodes.GetNodeCount(); ++i) {
        // The array owns no node; the nodes are the tree's and take their input index here.
        ASTNode* node = const_cast<ASTNode*>(nodes[i]);
        if (!node)
            continue;
        ZExpressionDataDependencyInfo info;
        const ASTNode* qualifier = nullptr;
        if (node->nodeType == NodeTransform) {
            // A transform counts as data of its own here, read through the source that its
            // internal expression provides.
            if (!node->left.transform)
                continue;
            info.mDataSourceID = node->left.transform->GetDataSourceID();
        } else {
            if (!node->left.sym)
                continue;
            info.mDataSourceID = node->left.sym->dataSourceId;
            qualifier = node->right.node;
        }
        // Nodes skipped without a source id keep their earlier evaluation state and input index.
        if (info.mDataSourceID.isNull())
            continue;
        // The data set selector hangs below the unit node, so a data set can be pinned only where
        // a unit node is present.
        if (qualifier && qualifier->nodeType == NodeUnit) {
            info.mUnitType = ZData::UnitType::Enum(qualifier->left.unitType);
            const ASTNode* selector = qualifier->right.node;
            if (selector && selector->nodeType == NodeDataSet)
                info.mDataSetID = PinnedDataSet(info.mDataSourceID,
                                                ZData::DataParameter::DataGroup::Enum(selector->left.dataGroup),
                                                selector->right.dataGroupNumber);
        }
        // Entries that compare equal share one position, so the same data is listed once however
        // often the statement mentions it.
        int position = list.indexOf(info);
        if (position < 0) {
            list.append(info);
            position = list.size() - 1;
        }
        // Marks the node as taking its value from the data at inputIndex. That index is valid for
        // this list alone, so rebuilding the list means running this loop again.
        node->evalState = EvalDataDependent;
        node->inputIndex = position;
    }
}
