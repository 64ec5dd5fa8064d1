#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// An x/y bundle with a curve fitted to its points.
class IDataBundleCurveFit : public IDataBundle2D
{
public:
    ~IDataBundleCurveFit() override = default;
};

} // namespace ZData
