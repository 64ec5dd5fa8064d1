#pragma once

#include "Equations/BPCalc.h"
#include "Equations/TorvuMacroOperation.h"

#include <QPair>
#include <QVector>

// bloodpressure(p): feeds the cuff pressure to the analysis; the value is the
// newest smoothed oscillation, shifted back by the averages' delay.
class TorvuMacroOpBloodPressure : public TorvuMacroOperation
{
public:
    TorvuMacroOpBloodPressure();
    void Reset() override;
    bool DoCalc() override;

    BPCalc mCalc;
};

// The readers of a blood-pressure measurement: the argument is a bracket
// input whose measurement's equation is a "bloodpressure" operation. Each
// reports its quantity once per reset.
class TorvuMacroOpBPReader : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }

    TorvuMacroOpBloodPressure* mBloodPressure = nullptr;
    bool mReported = false;

protected:
    // The linked analysis, looked up while none is cached.
    BPCalc* Analysis();
    // The quantity and its time; a quantity of 0 is not yet known.
    virtual void Quantity(const BPCalc& calc, double& value, double& time) const = 0;
};

class TorvuMacroOpBPMAP : public TorvuMacroOpBPReader
{
protected:
    void Quantity(const BPCalc& calc, double& value, double& time) const override;
};

class TorvuMacroOpSystolic : public TorvuMacroOpBPReader
{
protected:
    void Quantity(const BPCalc& calc, double& value, double& time) const override;
};

class TorvuMacroOpDiastolic : public TorvuMacroOpBPReader
{
protected:
    void Quantity(const BPCalc& calc, double& value, double& time) const override;
};

class TorvuMacroOpBPPulse : public TorvuMacroOpBPReader
{
protected:
    void Quantity(const BPCalc& calc, double& value, double& time) const override;
};

// bppeak(m): every accepted pulse peak once, in order, one per evaluation.
class TorvuMacroOpBPPeak : public TorvuMacroOpBPReader
{
public:
    void Reset() override;
    bool DoCalc() override;

    int mPeaksReported = 0;

protected:
    void Quantity(const BPCalc&, double&, double&) const override {}
};

// ekgbeat(beat time, averaging time): heart rate from consecutive beats,
// averaged over the last averaging time in whole numbers.
class TorvuMacroOpEKGBeat : public TorvuMacroOperation
{
public:
    TorvuMacroOpEKGBeat();
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }
    bool IsFirstValueOnInterval() override { return false; }

    double mPreviousBeat = 0.0;
    bool mFirstBeat = true;
    // (rate, beat time), oldest first.
    QVector<QPair<double, double>> mWindow;
};

// perbreathvolume(flow, volume, breaths): mean volume of the last breaths,
// given when an exhalation is confirmed.
class TorvuMacroOpPerBreathVolume : public TorvuMacroOperation
{
public:
    void Reset() override;
    bool DoCalc() override;
    bool HasRegularTimeInterval() override { return false; }
    bool IsFirstValueOnInterval() override { return false; }

    double mPreviousFlow = 0.0;
    double mFlowAtChange = 0.0;
    bool mPositivePhase = false;
    // Samples since the sign change; 0 while no phase is pending.
    int mCounter = 0;
    int mBreaths = 0;
    // Volumes at confirmed phase changes, newest first.
    QVector<double> mVolumes;
};

// gmIntervalCount(c): Geiger counts so far in the current counting interval
// of the complementary sensor; meant as an equation's root.
class TorvuMacroOpGMIntervalCount : public TorvuMacroOperation
{
public:
    void SetComplementarySensorSampleInterval(double seconds) override { mInterval = seconds; }
    void Reset() override;
    bool DoCalc() override;

    double mInterval = 0.0;
    double mCount = 0.0;
    int mSampleCounter = 0;
    int mSamplesPerInterval = 0;
};

// dewpoint(T, RH), degrees Celsius and percent.
class TorvuMacroOpDewPoint : public TorvuMacroOperation
{
public:
    bool DoCalc() override;
};

// windchill(T, V), degrees Celsius and metres per second.
class TorvuMacroOpWindChill : public TorvuMacroOperation
{
public:
    bool DoCalc() override;
};

// heatindex(T, RH), a humidex form.
class TorvuMacroOpHeatIndex : public TorvuMacroOperation
{
public:
    bool DoCalc() override;
};
