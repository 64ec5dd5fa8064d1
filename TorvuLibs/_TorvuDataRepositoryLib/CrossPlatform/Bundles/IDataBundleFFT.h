#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// The spectrum of a source bundle's input.
class IDataBundleFFT : public IDataBundle2D
{
public:
    ~IDataBundleFFT() override = default;
};

} // namespace ZData
