#pragma once

#include "Macros/TorvuMacroComputation.h"
#include "Macros/TorvuMeasurementMacro.h"

#include <cstring>

namespace OstranaTest {

// A raw decoder for tests of the data path: reads a little-endian u16 at the
// current record position and reports it, times the scale, as its value.
class FakeRawMacro : public TorvuMeasurementMacro
{
public:
    explicit FakeRawMacro(TorvuMeasurement* measurement, double scale = 1.0)
        : TorvuMeasurementMacro(measurement), mScale(scale)
    {
        mRawSize = 2;
    }
    void CalcProc() override
    {
        TorvuMacroComputation& state = TorvuMacroComputation::Current();
        const unsigned char* p = state.mPosition;
        mPoint.y = double(unsigned(p[0]) | (unsigned(p[1]) << 8)) * mScale;
        state.mPosition += 2;
        mNewValue = true;
    }
    double mScale;
};

// Reports its first input's value (and time) plus an offset, like the conversions do.
class FakeFollowMacro : public TorvuMeasurementMacro
{
public:
    explicit FakeFollowMacro(TorvuMeasurement* measurement, double offset = 0.0)
        : TorvuMeasurementMacro(measurement), mOffset(offset)
    {
    }
    void CalcProc() override
    {
        mNewValue = !mInputs.isEmpty() && mInputs.first() && mInputs.first()->mNewValue;
        if (mNewValue)
            mPoint = ZPointEx<double>(mInputs.first()->mPoint.x, mInputs.first()->mPoint.y + mOffset);
    }
    double mOffset;
};

// Stands in for a class the framework treats apart (a calibration, a selector ...).
class FakeKindMacro : public FakeFollowMacro
{
public:
    FakeKindMacro(TorvuMeasurement* measurement, Kind kind) : FakeFollowMacro(measurement), mKind(kind) {}
    Kind GetKind() const override { return mKind; }
    TorvuMeasurementMacro* GetSelectedInput() const override { return mSelected; }
    bool UsesFactoryCalibration() const override { return mFactory; }
    Kind mKind;
    TorvuMeasurementMacro* mSelected = nullptr;
    bool mFactory = false;
};

} // namespace OstranaTest
