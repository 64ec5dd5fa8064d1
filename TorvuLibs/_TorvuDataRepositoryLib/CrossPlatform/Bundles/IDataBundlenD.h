#pragma once

#include "Bundles/IDataBundle.h"

namespace ZData {

// The bundle of any number of inputs aligned by index or time, as the calculator reads it.
class IDataBundlenD : public IDataBundle
{
public:
    ~IDataBundlenD() override = default;
};

} // namespace ZData
