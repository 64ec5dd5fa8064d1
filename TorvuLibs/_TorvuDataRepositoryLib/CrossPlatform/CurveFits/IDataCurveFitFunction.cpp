/*
 * Computes y at x for the curve models of a fit and creates the model object for a given type. The
 * parameter values come in with the call, and a parameter's meaning depends on its index, which
 * differs between models. An x at a pole, or outside the domain of a log or power, yields infinity
 * or NaN rather than an error.
 */
#include "CurveFits/IDataCurveFitFunction.h"

#include <cmath>

namespace {
constexpr double kSqrtTwoPi = 2.5066282746310002;

// Reading doesn't grow the vector: i must be below its size, so callers pass as many parameters as
// the model uses.
inline double P(const QVector<ZData::CurveFit::Params>& params, int i) { return params[i].value; }
} // namespace

using Params = QVector<ZData::CurveFit::Params>;

// mOrder counts terms, not the highest power: 3 gives p0 + p1*x + p2*x^2. At x = 0 the result is
// p0, because pow(0, 0) is 1.
double PolynomialFunc::Evaluate(double x, const Params& p) const
{
    double y = 0.0;
    for (int i = 0; i < mOrder; ++i)
        y += P(p, i) * std::pow(x, double(i));
    return y;
}

double PowerFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * std::pow(x - P(p, 2), P(p, 3));
}

double InverseFunc::Evaluate(double x, const Params& p) const { return P(p, 0) + P(p, 1) / (x - P(p, 2)); }

double InverseSquareFunc::Evaluate(double x, const Params& p) const
{
    const double d = x - P(p, 2);
    return P(p, 0) + P(p, 1) / (d * d);
}

double InverseNthFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) / std::pow(x - P(p, 2), P(p, 3));
}

double ExponentialFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * std::pow(P(p, 4), (x - P(p, 3)) * P(p, 2));
}

double ExponentialBase10Func::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * std::pow(10.0, P(p, 2) * x);
}

double ExponentialNaturalFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * std::exp(-P(p, 2) * x);
}

double InverseExponentialFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * (1.0 - std::exp(-P(p, 2) * (x - P(p, 3))));
}

// Dividing by log(p4) changes the base: log(8) / log(2) = 3.
double LogFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) + P(p, 1) * std::log(P(p, 2) * (x - P(p, 3))) / std::log(P(p, 4));
}

// Here and in the natural form the factor comes first and the offset last; LogFunc has the offset
// at 0.
double LogBase10Func::Evaluate(double x, const Params& p) const
{
    return P(p, 0) * std::log10(P(p, 1) * (x - P(p, 2))) + P(p, 3);
}

double LogNaturalFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) * std::log(P(p, 1) * (x - P(p, 2))) + P(p, 3);
}

// After the offset come triples of amplitude, frequency and phase: k = 0 reads 1 to 3, k = 1 reads
// 4 to 6, so 1 + 3 * mOrder parameters are needed.
double SineFunc::Evaluate(double x, const Params& p) const
{
    double y = P(p, 0);
    for (int k = 0; k < mOrder; ++k)
        y += P(p, 1 + 3 * k) * std::sin(P(p, 2 + 3 * k) * x + P(p, 3 + 3 * k));
    return y;
}

double GaussianFunc::Evaluate(double x, const Params& p) const
{
    const double d = x - P(p, 1);
    return P(p, 0) * std::exp(-(d * d) / (2.0 * (P(p, 2) * P(p, 2)))) + P(p, 3);
}

// Centre and offset are at 0 and 1, not at 1 and 3 as in GaussianFunc. The divisor gives the bell
// an area of 1 for a positive width, so there is no height parameter.
double GausianNormalizedFunc::Evaluate(double x, const Params& p) const
{
    const double d = x - P(p, 0);
    return std::exp(-(d * d) / (2.0 * (P(p, 2) * P(p, 2)))) / (kSqrtTwoPi * P(p, 2)) + P(p, 1);
}

double SineDampedFunc::Evaluate(double x, const Params& p) const
{
    return P(p, 0) * std::exp(-P(p, 1) * x) * std::sin(P(p, 2) * x + P(p, 3)) + P(p, 4);
}

double CosineSquaredFunc::Evaluate(double x, const Params& p) const
{
    const double c = std::cos(P(p, 2) * x + P(p, 3));
    return P(p, 0) + P(p, 1) * (c * c);
}

double CosineHyperbolicFunc::Evaluate(double x, const Params& p) const
{
    double y = P(p, 0);
    for (int k = 0; k < mOrder; ++k)
        y += P(p, 1 + 3 * k) * std::cosh(P(p, 2 + 3 * k) * x + P(p, 3 + 3 * k));
    return y;
}

// The caller owns the new object. User and unlisted values give null, so check the result.
ZData::IDataCurveFitFunction* ZData::IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::Func type)
{
    using namespace CurveFit;
    switch (type) {
    case Polynomial: return new PolynomialFunc;
    case Power: return new PowerFunc;
    case Inverse: return new InverseFunc;
    case InverseSquare: return new InverseSquareFunc;
    case InverseNth: return new InverseNthFunc;
    case Exponential: return new ExponentialFunc;
    case ExponentialBase10: return new ExponentialBase10Func;
    case ExponentialNatural: return new ExponentialNaturalFunc;
    case InverseExponential: return new InverseExponentialFunc;
    case Log: return new LogFunc;
    case LogBase10: return new LogBase10Func;
    case LogNatural: return new LogNaturalFunc;
    case Sine: return new SineFunc;
    case Gaussian: return new GaussianFunc;
    case GaussianNormalized: return new GausianNormalizedFunc;
    case SineDamped: return new SineDampedFunc;
    case CosineSquared: return new CosineSquaredFunc;
    case HyperbolicCosine: return new CosineHyperbolicFunc;
    case User: break;
    }
    return nullptr;
}
