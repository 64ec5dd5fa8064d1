#pragma once

#include "Macros/TorvuMeasurementMacro.h"
#include "Numerics/ZPointEx.h"

#include <QVector>

// Conversion macros compute from the points of other macros of the sensor.
// Unless a class says otherwise a value comes only with a new value of input
// 0, at its time; without the inputs a class reads there is no value.
class TorvuMacroConversion : public TorvuMeasurementMacro
{
public:
    using TorvuMeasurementMacro::TorvuMeasurementMacro;

protected:
    // Input i, null when the macro was given fewer inputs.
    TorvuMeasurementMacro* Input(int i) const { return i < mInputs.size() ? mInputs[i] : nullptr; }
    // Copies input 0's new-value flag; true when it is set.
    bool TakeFirstInput();
    // Every one of the first n inputs is present and has a new value.
    bool InputsHaveNewValues(int n) const;
};

// Two-point calibration: (P0, P1) and (P2, P3) are raw and calibrated pairs.
class TorvuMacroSimpleCal : public TorvuMacroConversion
{
public:
    TorvuMacroSimpleCal(TorvuMeasurement* measurement, bool factory);
    void ResetMacro() override;
    void CalcProc() override;
    // Without the delay: every input point gives a point.
    bool CanCalcBlock() const override { return !mDelay && Input(0); }
    void CalcBlockProc(const Block& block) override;
    Kind GetKind() const override { return Kind::SimpleCal; }
    bool UsesFactoryCalibration() const override { return mFactory; }
    // "CalFlags": exactly four comma-separated numbers set the four flags.
    void SetCalibrationFlags(const QString& flags);

    bool mCalFlags[4] = {false, false, false, false};
    // The output lags one sample, taking the previous input at this record's time.
    bool mDelay = false;
    ZPointEx<double> mPrevious;
    bool mHavePrevious = false;
    bool mFactory = false;
};

// value = P0 × x + P1.
class TorvuMacroLinearConv : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
    Kind GetKind() const override { return Kind::LinearConv; }
};

// A rate over each accumulation interval P0 (seconds), scaled by P1.
class TorvuMacroRate : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void ResetMacro() override;
    void CalcProc() override;
    bool HasRegularTimeInterval() override { return false; }

    double mAccumulatedTime = 0.0;
    double mAccumulatedInput = 0.0;
    bool mLow = false;
};

// Position from an echo round-trip time in microseconds; P0 is the speed of sound.
class TorvuMacroUSoundPos : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void ResetMacro() override;
    void CalcProc() override;
    bool HasRegularTimeInterval() override;
    bool IsFirstValueOnInterval() override;
    Kind GetKind() const override { return Kind::USoundPos; }

    bool mFilter = true;
    bool mHavePrevious = false;
    ZPointEx<double> mPrevious;
};

// Position accumulated from counts; P0 / P1 is the distance per count.
class TorvuMacroRotaryPos : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void ResetMacro() override;
    void CalcProc() override;
    bool HasRegularTimeInterval() override { return !mSparse; }
    Kind GetKind() const override { return Kind::RotaryPos; }
    void SetZeroOnStart(bool zeroOnStart) override { mZeroOnStart = zeroOnStart; }
    bool GetZeroOnStart() const override { return mZeroOnStart; }

    bool mSeen = false;
    double mPosition = 0.0;
    bool mZeroOnStart = true;
    // Sensors that send only changes: a count of 0 is no sample.
    bool mSparse = false;
};

// Absorbance from transmittance in percent.
class TorvuMacroAbsorbance : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
};

// Thermistor temperature from a divider reading in the units of V.
class TorvuMacroTemperature : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
    // V from the first "Params" number (thousandths), and the range thresholds.
    void SetFullScale(double firstParam);

    qint32 mV = 0;
    qint32 mT1 = 0;
    qint32 mT2 = 0;
    qint32 mT3 = 0;
};

// Temperature of the older catalogue's probes.
class TorvuMacroJXTemperature : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
};

// P0 × a × b + P1 × a + P2 × b, its magnitude when P3 > 0.
class TorvuMacro2InCombo : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
};

class TorvuMacro2InVector : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
};

class TorvuMacro3InVector : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
};

// Period of a waveform: P0 and P1 are the upper and lower thresholds in
// percent of the window's range, P2 the window in seconds, P3 the numerator.
class TorvuMacroPeriod : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void ResetMacro() override;
    void CalcProc() override;
    bool HasRegularTimeInterval() override { return false; }

    static constexpr int kMaxWindow = 10000;

    qint32 mCount = 0;
    QVector<ZPointEx<double>> mWindow;
    qint32 mLastPeak = 0;
    double mMaximum = 0.0;
    double mMinimum = 0.0;
};

// Passes on one of its inputs, chosen by the sensor.
class TorvuMacroSelect : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
    Kind GetKind() const override { return Kind::Select; }
    TorvuMeasurementMacro* GetSelectedInput() const override { return mSelected; }
    void SetIndex(int index);

    qint32 mIndex = 0;
    TorvuMeasurementMacro* mSelected = nullptr;
};

// A value that stays as the datasheet or a restored document gave it.
class TorvuMacroConstant : public TorvuMacroConversion
{
public:
    using TorvuMacroConversion::TorvuMacroConversion;
    void CalcProc() override;
    Kind GetKind() const override { return Kind::Constant; }
};
