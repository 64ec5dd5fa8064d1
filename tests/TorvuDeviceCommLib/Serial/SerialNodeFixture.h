#pragma once

#include "Serial/SerialNodeDirectory.h"

// Replaces the machine's serial node list for the lifetime of the object.
struct SerialNodeSourceGuard
{
    explicit SerialNodeSourceGuard(const QVector<SerialNode>& nodes)
    {
        SerialNodeDirectory::SetSource([nodes] { return nodes; });
    }
    ~SerialNodeSourceGuard() { SerialNodeDirectory::SetSource({}); }
};

inline SerialNode BluetoothNode(const QString& name, const QString& path = QStringLiteral("/dev/null"))
{
    SerialNode node;
    node.name = name;
    node.path = path;
    return node;
}
