#pragma once

namespace ZData {
namespace CurveFit {

// One model parameter of a curve fit; a held parameter keeps its value during the fit.
struct Params
{
    double value = 0.0;
    double uncertainty = 0.0;
    bool held = false;
    bool flag = true;
};

} // namespace CurveFit
} // namespace ZData
