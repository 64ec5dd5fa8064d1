#pragma once

#include "Bundles/IDataBundle.h"

namespace ZData {

// The bundle of one input.
class IDataBundle1D : public IDataBundle
{
public:
    ~IDataBundle1D() override = default;
};

} // namespace ZData
