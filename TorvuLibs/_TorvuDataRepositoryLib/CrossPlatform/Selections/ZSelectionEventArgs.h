#pragma once

#include "Events/ZEventArgs.h"
#include "Selections/ZSelection.h"

namespace ZData {

// A selection that was added, activated, deactivated or deleted, with the one
// it replaces (an empty selection when there was none).
class ZSelectionEventArgs : public ZEventArgs
{
public:
    ZSelectionEventArgs(const ZSelection& newSelection, const ZSelection& oldSelection)
        : mNewSelection(newSelection), mOldSelection(oldSelection)
    {
    }

    ZSelection mNewSelection;
    ZSelection mOldSelection;
};

// A selection whose range or state was updated.
class ZSelectionUpdatedEventArgs : public ZSelectionEventArgs
{
public:
    ZSelectionUpdatedEventArgs(const ZSelection& newSelection, const ZSelection& oldSelection)
        : ZSelectionEventArgs(newSelection, oldSelection)
    {
    }
};

} // namespace ZData
