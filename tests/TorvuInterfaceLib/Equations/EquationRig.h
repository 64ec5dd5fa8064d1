#pragma once

#include "Equations/TorvuMacroCalc.h"
#include "Equations/TorvuMacroOpInput.h"
#include "Equations/TorvuMacroOperation.h"
#include "Macros/TorvuMeasurementMacro.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// An equation whose bracketed measurements are free-standing macros the test
// feeds sample by sample.
class EquationRig
{
public:
    struct Input
    {
        int id;
        double value;
        std::optional<double> time; // the sample time when not given
    };

    bool Build(const QString& equation, double samplePeriod = 0.1)
    {
        TorvuMacroOperation::sCurSamplePeriod = samplePeriod;
        if (!mCalc.BuildCalculation(equation))
            return false;
        for (TorvuMacroOpInput* input : mCalc.GetInputs())
            input->Bind(Macro(input->mMeasurementID));
        mCalc.Reset();
        return true;
    }

    TorvuMeasurementMacro* Macro(int id)
    {
        auto& slot = mMacros[id];
        if (!slot)
            slot = std::make_unique<TorvuMeasurementMacro>();
        return slot.get();
    }

    // One sample at time t: the listed measurements have new values, the
    // others none. The result holds the point when the equation gave one.
    std::optional<ZPointEx<double>> Step(double t, std::initializer_list<Input> inputs)
    {
        for (auto& entry : mMacros)
            entry.second->mNewValue = false;
        for (const Input& input : inputs) {
            TorvuMeasurementMacro* macro = Macro(input.id);
            macro->mNewValue = true;
            macro->mPoint = ZPointEx<double>(input.time ? *input.time : t, input.value);
        }
        ZPointEx<double> point(t, 0.0);
        if (!mCalc.DoCalc(point))
            return std::nullopt;
        return point;
    }

    // Feeds [1] one value per sample, sample k at k × period; the values the
    // equation gave ("-" where none), ten significant digits.
    QString Feed(const std::vector<double>& values, double period = 0.1)
    {
        QStringList out;
        int k = 0;
        for (double v : values) {
            const auto point = Step(k++ * period, {{1, v, std::nullopt}});
            out << (point ? Text(point->y) : QStringLiteral("-"));
        }
        return out.join(' ');
    }

    // Nine decimals, so that rounding noise does not show.
    static QString Text(double v)
    {
        if (!std::isfinite(v))
            return QString::number(v);
        return QString::number(std::round(v * 1e9) / 1e9 + 0.0, 'g', 12);
    }

    TorvuMacroCalc mCalc;
    std::map<int, std::unique_ptr<TorvuMeasurementMacro>> mMacros;
};
