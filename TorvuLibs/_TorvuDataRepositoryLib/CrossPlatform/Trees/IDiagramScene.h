#pragma once

#include <QString>

// An item of a debug diagram; implemented outside the calculator.
class IDiagramItem
{
public:
    virtual ~IDiagramItem() = default;
    virtual void SetItemStyle(int style) = 0;
    virtual void SetItemColor(int color) = 0;
};

// A debug diagram scene that draws trees as graphs of items.
class IDiagramScene
{
public:
    virtual ~IDiagramScene() = default;
    virtual IDiagramItem* AddDiagramItem(int level, int kind, const QString& text, IDiagramItem* parent) = 0;
};
