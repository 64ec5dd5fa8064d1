#pragma once

#include "CurveFits/CurveFitParams.h"

#include <QVector>

namespace ZCalculationSupport {
class IUserCurveFitExpression;
}

namespace ZData {

// A model function of the curve fit. Evaluate reads only the values of the
// parameters its formula names; the caller sizes the vector from
// GetParameterCount. Results outside the formula's domain are the IEEE
// infinities and NaNs, returned as they come.
class IDataCurveFitFunction
{
public:
    virtual ~IDataCurveFitFunction() = default;
    virtual int GetFunctionType() const = 0;
    virtual double Evaluate(double x, const QVector<CurveFit::Params>& params) const = 0;
    virtual int GetParameterCount() const = 0;
    // The order of the series and the polynomial; ignored by the others.
    virtual void SetOrder(int order) = 0;
    virtual int GetOrder() const = 0;
    // The weighting of the polynomial; ignored by the others.
    virtual void SetWeighted(bool weighted) = 0;
    virtual bool IsWeighted() const = 0;

    // A new model of the type, the caller's to delete; null for the user
    // model (CreateUserCurveFitFunc) and for values outside the table.
    static IDataCurveFitFunction* CreateCurveFitFunc(CurveFit::Func type);
};

// The model whose formula the user wrote, evaluated by the calculator.
class IDataUserCurveFitFunction : public IDataCurveFitFunction
{
public:
    // Owned by the model; null when the calculator gave none.
    virtual ZCalculationSupport::IUserCurveFitExpression* GetUserExpression() const = 0;

    // Part of the operations this class offers; only the tests call it today.
    static IDataUserCurveFitFunction* CreateUserCurveFitFunc();
};

} // namespace ZData

// A model without order or weighting.
class ZPlainCurveFitFunction : public ZData::IDataCurveFitFunction
{
public:
    void SetOrder(int) override {}
    // Part of the operations this class offers; only the tests call it today.
    int GetOrder() const override { return 0; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }
};

#define OSTRANA_CURVE_FIT_MODEL(Class, Type, Count)                                                   \
    class Class : public ZPlainCurveFitFunction                                                    \
    {                                                                                              \
    public:                                                                                        \
        int GetFunctionType() const override { return ZData::CurveFit::Type; }                     \
        double Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const override; \
        int GetParameterCount() const override { return Count; }                                   \
    };

OSTRANA_CURVE_FIT_MODEL(PowerFunc, Power, 4)
OSTRANA_CURVE_FIT_MODEL(InverseFunc, Inverse, 3)
OSTRANA_CURVE_FIT_MODEL(InverseSquareFunc, InverseSquare, 3)
OSTRANA_CURVE_FIT_MODEL(InverseNthFunc, InverseNth, 4)
OSTRANA_CURVE_FIT_MODEL(ExponentialFunc, Exponential, 5)
OSTRANA_CURVE_FIT_MODEL(ExponentialBase10Func, ExponentialBase10, 3)
OSTRANA_CURVE_FIT_MODEL(ExponentialNaturalFunc, ExponentialNatural, 3)
OSTRANA_CURVE_FIT_MODEL(InverseExponentialFunc, InverseExponential, 4)
OSTRANA_CURVE_FIT_MODEL(LogFunc, Log, 5)
OSTRANA_CURVE_FIT_MODEL(LogBase10Func, LogBase10, 4)
OSTRANA_CURVE_FIT_MODEL(LogNaturalFunc, LogNatural, 4)
OSTRANA_CURVE_FIT_MODEL(GaussianFunc, Gaussian, 4)
OSTRANA_CURVE_FIT_MODEL(GausianNormalizedFunc, GaussianNormalized, 3)
OSTRANA_CURVE_FIT_MODEL(SineDampedFunc, SineDamped, 5)
OSTRANA_CURVE_FIT_MODEL(CosineSquaredFunc, CosineSquared, 4)

#undef OSTRANA_CURVE_FIT_MODEL

// p0 + p1 x + ... + p(n-1) x^(n-1): the order is the number of parameters.
class PolynomialFunc : public ZData::IDataCurveFitFunction
{
public:
    int GetFunctionType() const override { return ZData::CurveFit::Polynomial; }
    double Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const override;
    int GetParameterCount() const override { return mOrder; }
    void SetOrder(int order) override { mOrder = order; }
    // Part of the operations this class offers; only the tests call it today.
    int GetOrder() const override { return mOrder; }
    void SetWeighted(bool weighted) override { mWeighted = weighted; }
    bool IsWeighted() const override { return mWeighted; }

private:
    qint32 mOrder = 0;
    bool mWeighted = false;
};

// A series of n terms of three parameters each after the offset p0.
class ZSeriesCurveFitFunction : public ZData::IDataCurveFitFunction
{
public:
    int GetParameterCount() const override { return 3 * mOrder + 1; }
    void SetOrder(int order) override { mOrder = order; }
    // Part of the operations this class offers; only the tests call it today.
    int GetOrder() const override { return mOrder; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }

protected:
    qint32 mOrder = 0;
};

// p0 + sum of p(1+3k) sin(p(2+3k) x + p(3+3k)).
class SineFunc : public ZSeriesCurveFitFunction
{
public:
    int GetFunctionType() const override { return ZData::CurveFit::Sine; }
    double Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const override;
};

// p0 + sum of p(1+3k) cosh(p(2+3k) x + p(3+3k)).
class CosineHyperbolicFunc : public ZSeriesCurveFitFunction
{
public:
    int GetFunctionType() const override { return ZData::CurveFit::HyperbolicCosine; }
    double Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const override;
};
