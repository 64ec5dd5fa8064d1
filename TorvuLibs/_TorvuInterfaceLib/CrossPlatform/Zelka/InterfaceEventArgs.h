#pragma once

#include "Events/ZEventArgs.h"

namespace Zelka {

class IInterface;

// An interface changed its subtype (the colour of a motion cart, say).
class InterfaceSubtypeChangedEventArgs : public ZEventArgs
{
public:
    InterfaceSubtypeChangedEventArgs(IInterface* hardwareInterface, int oldSubtype, int newSubtype)
        : mInterface(hardwareInterface), mOldSubtype(oldSubtype), mNewSubtype(newSubtype)
    {
    }
    IInterface* mInterface;
    int mOldSubtype;
    int mNewSubtype;
};

} // namespace Zelka
