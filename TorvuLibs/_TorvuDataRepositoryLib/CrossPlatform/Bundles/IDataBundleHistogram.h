#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// The counts of an input's values in bins.
class IDataBundleHistogram : public IDataBundle2D
{
public:
    ~IDataBundleHistogram() override = default;
};

} // namespace ZData
