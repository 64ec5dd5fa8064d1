/*
 * Keeps the shared computation record in a function-local static, built on first use.
 */
#include "Macros/TorvuMacroComputation.h"

TorvuMacroComputation& TorvuMacroComputation::Current()
{
    static TorvuMacroComputation state;
    return state;
}
