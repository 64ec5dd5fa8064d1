#pragma once

#include "RecordFile/ZCompartment.h"

class ZNumberFormatter;

// Moves a number formatter's settings between the formatter and a
// number-format compartment, member by member, without its setters.
class ZNumberFormatterPersist
{
public:
    static constexpr short kOwnerTag = 23;

    explicit ZNumberFormatterPersist(ZNumberFormatter& formatter);

    // Occurrence of the owner's tag 23; answers the owner's last error.
    int Open(Compartment* owner, int occurrence = 1);
    // A new tag 23 of the owner; the owner's last error, or -1 when the new
    // compartment cannot be made.
    int Save(Compartment* owner);
    int Open(ZNumberFormatterCompartment& compartment);
    int Save(ZNumberFormatterCompartment& compartment);

private:
    void ReadMembers(ZCompartment& holder);
    void WriteMembers(ZCompartment& holder);

    ZNumberFormatter& mFormatter;
};
