#pragma once

#include "Language/ZCalcParserLib.h"

namespace ZCalcParserLib {

// A calculator scope as its users see it.
class ICalculationScopeContainer
{
public:
    virtual ~ICalculationScopeContainer() = default;
    virtual ScopeType GetScopeType() = 0;
    virtual symbol* LookupSymbol(const char* name) = 0;
    virtual int NumSymbols() = 0;
};

} // namespace ZCalcParserLib
