#pragma once

#include "Bundles/IDataBundle.h"

namespace ZData {

// The bundle of an x input and a y input.
class IDataBundle2D : public IDataBundle
{
public:
    ~IDataBundle2D() override = default;
};

} // namespace ZData
