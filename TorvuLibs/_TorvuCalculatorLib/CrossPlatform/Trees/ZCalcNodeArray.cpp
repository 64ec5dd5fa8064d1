#include "Trees/ZCalcNodeArray.h"

#include "Trees/ZCalcNodeHelper.h"

bool ZCalcNodeArray::AddNode(ASTNode* node)
{
    if (!mNodes.contains(node))
        mNodes.append(node);
    return true;
}

bool ZCalcNodeArray::ContainsNode(ASTNode* node) const { return mNodes.contains(node); }

ASTNode* ZCalcNodeArray::operator[](int index)
{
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
