/*
 * Builds a fit's parameter vector from a list of starting values, in order, leaving the other
 * fields at their defaults.
 */
#pragma once

#include "CurveFits/CurveFitParams.h"

#include <QVector>

#include <initializer_list>

// Free fit parameters of those starting values.
inline QVector<ZData::CurveFit::Params> FitParams(std::initializer_list<double> values)
{
    QVector<ZData::CurveFit::Params> params;
    for (double v : values) {
        ZData::CurveFit::Params p;
        p.value = v;
        params.append(p);
    }
    return params;
}
