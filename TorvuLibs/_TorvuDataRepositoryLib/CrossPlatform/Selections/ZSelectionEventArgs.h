#pragma once

#include "Events/ZEventArgs.h"
#include "Selections/ZSelection.h"

namespace ZData {

// A selection that was added, changed, (de)activated or removed, with the one it replaced.
class ZSelectionEventArgs : public ZEventArgs
{
public:
    ZSelectionEventArgs(const ZSelection& newSelection, const ZSelection& oldSelection)
        : mNewSelection(newSelection), mOldSelection(oldSelection)
    {
    }
    ZSelectionEventArgs(const ZSelectionEventArgs&) = default;
    ~ZSelectionEventArgs() override = default;

    ZSelection mNewSelection;
    ZSelection mOldSelection;
};

// A selection update with what it selected.
class ZSelectionUpdatedEventArgs : public ZSelectionEventArgs
{
public:
    ZSelectionUpdatedEventArgs(const ZSelection& newSelection, const ZSelection& oldSelection,
                               const ZSelectionResult& result)
        : ZSelectionEventArgs(newSelection, oldSelection), mResult(result)
    {
    }
    ZSelectionUpdatedEventArgs(const ZSelectionUpdatedEventArgs&) = default;

    ZSelectionResult mResult;
};

} // namespace ZData
