#pragma once

#include "Events/ZEventArgs.h"
#include "Symbols/ZDataSymbol.h"

namespace ZData {

// The new plot symbol of a data set or a single value.
class ZDataSymbolChangedEventArgs : public ZEventArgs
{
public:
    explicit ZDataSymbolChangedEventArgs(const ZDataSymbol& symbol) : mSymbol(symbol) {}
    ZDataSymbol mSymbol;
};

} // namespace ZData
