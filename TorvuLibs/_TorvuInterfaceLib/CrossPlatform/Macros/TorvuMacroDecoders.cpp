/*
 * Moves the shared record position past a raw field without decoding it.
 */
#include "Macros/TorvuMacroDecoders.h"

void TorvuMacroNone::CalcProc()
{
    mNewValue = false;
    TorvuMacroComputation& state = TorvuMacroComputation::Current();
    if (state.mPosition && mRawSize > 0)
        state.mPosition += mRawSize;
}
