#pragma once

#include "Events/ZEventArgs.h"

#include <QtGlobal>

// A data-set event held back while a measurement's event firing is suspended.
// Kinds 0 added, 1 removed, 2 recovered; 3 and above belong to subclasses.
class ZPendingActionItem
{
public:
    enum Kind { DataSetAdded = 0, DataSetRemoved = 1, DataSetRecovered = 2, FirstSubclassKind = 3 };

    // Takes ownership of args.
    ZPendingActionItem(int kind, ZEventArgs* args) : mKind(kind), mArgs(args) {}
    ~ZPendingActionItem() { delete mArgs; }
    ZPendingActionItem(const ZPendingActionItem&) = delete;
    ZPendingActionItem& operator=(const ZPendingActionItem&) = delete;

    int GetKind() const { return mKind; }
    ZEventArgs* GetArgs() const { return mArgs; }

private:
    qint32 mKind;
    ZEventArgs* mArgs;
};
