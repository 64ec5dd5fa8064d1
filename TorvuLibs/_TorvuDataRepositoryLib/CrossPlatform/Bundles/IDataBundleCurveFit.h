#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// An x/y bundle with a curve fitted to its points.
class IDataBundleCurveFit : public IDataBundle2D
{
public:
    ~IDataBundleCurveFit() override = default;

    // The fit engine's way back, on the thread that made the bundle: a fit
    // has ended, and how many model evaluations it used.
    virtual void CurveFitFinished() = 0;
    virtual void UpdateProgress(unsigned int progress) = 0;
};

} // namespace ZData
