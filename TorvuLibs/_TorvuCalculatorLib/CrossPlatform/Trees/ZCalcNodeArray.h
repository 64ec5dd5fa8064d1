#pragma once

#include "Language/ZCalcParserLib.h"

#include <QList>
#include <QVector>

// An ordered list of node pointers without duplicates; it never owns the nodes.
class ZCalcNodeArray
{
public:
    bool AddNode(ASTNode* node);
    bool ContainsNode(ASTNode* node) const;
    bool IsEmpty() const { return mNodes.isEmpty(); }
    int GetNodeCount() const { return mNodes.size(); }
    ASTNode* operator[](int index);
    const ASTNode* operator[](int index) const;
    int GetNodeTypeCount(ZCalcParserLib::NodeType type) const;
    void ClearNodes() { mNodes.clear(); }
    // Frees each node on its own (no recursion), then empties the array.
    void DestroyNodes();
    // Adds the data-source ids of the collected measurement nodes; true when the list is not empty.
    bool IdentifyContainedMeasurements(QList<ExperimentUID>& ids) const;
    // Marks each measurement node with the input index its data source has in the bundle.
    bool AssignNodesMeasurementInputIds(const QList<ExperimentUID>& ids, const QVector<unsigned int>& inputIds) const;

private:
    QVector<ASTNode*> mNodes;
};
