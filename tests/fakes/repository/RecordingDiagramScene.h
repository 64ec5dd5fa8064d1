#pragma once

#include "Trees/IDiagramScene.h"

#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

// A debug-diagram scene that writes every item as "level kind text <parent position>", and the colour
// each item was given.
class RecordingDiagramScene : public IDiagramScene
{
public:
    class Item : public IDiagramItem
    {
    public:
        void SetItemStyle(int value) override { style = value; }
        void SetItemColor(int value) override { color = value; }
        int style = -1;
        int color = -1;
    };

    IDiagramItem* AddDiagramItem(int level, int kind, const QString& text, IDiagramItem* parent) override
    {
        int parentIndex = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == parent)
                parentIndex = int(i);
        lines << QStringLiteral("%1 %2 %3 <%4>").arg(level).arg(kind).arg(text).arg(parentIndex);
        items.push_back(std::make_unique<Item>());
        return items.back().get();
    }
    // The lines with addresses written as 0x*, so that they compare across runs.
    QStringList Masked() const
    {
        QStringList out;
        for (QString line : lines)
            out << line.replace(QRegularExpression("0x[0-9a-f]+"), "0x*");
        return out;
    }

    QStringList lines;
    std::vector<std::unique_ptr<Item>> items;
};
