#pragma once

#include "Enumerations/ZDataNotifications.h"

namespace ZData {
namespace CurveFit {

// One model parameter of a curve fit. A fixed parameter keeps its value during
// the fit; an estimated one is reset to the fit's starting value (and, where
// the model has an estimator, estimated from the points) before each fit.
struct Params
{
    double value = 0.0;
    double uncertainty = 0.0;
    bool fixed = false;
    bool estimate = true;
};

} // namespace CurveFit
} // namespace ZData
