#pragma once

#include "Numerics/ZPointEx.h"
#include "Sensors/TorvuDataQueue.h"

#include <QString>
#include <QVector>

class DigitalEventDetector;
class QDomElement;
class TorvuCalibrationData;
class TorvuMacroCalc;
class TorvuMeasurement;
class TorvuPolynomialOffsetCalibrationData;

namespace Zelka {
class IMeasurement;
}

// Turns bytes of a raw sample record, values of other macros of the same
// sensor or digital events into one (time, value) point per computation and
// hands the points to its sample queue. Every measurement owns one.
class TorvuMeasurementMacro
{
public:
    static constexpr int kMaxParams = 16;

    // The classes built on this one that the macro manager, the sensor and
    // the measurement treat apart.
    enum class Kind { Other, None, SimpleCal, LinearConv, Select, Derivative, USoundPos, RotaryPos, Constant };

    explicit TorvuMeasurementMacro(TorvuMeasurement* measurement = nullptr);
    virtual ~TorvuMeasurementMacro();
    TorvuMeasurementMacro(const TorvuMeasurementMacro&) = delete;
    TorvuMeasurementMacro& operator=(const TorvuMeasurementMacro&) = delete;

    // The macro a datasheet measurement element asks for (never null); the caller owns it.
    static TorvuMeasurementMacro* BuildMacroFromDatasheet(QDomElement& measurementElement,
                                                          TorvuMeasurement* measurement);

    bool BuildFromEquation(const QString& equation);
    bool BuildFromTimerTest(const QString& tests);

    // One computation: the subclass's own step, then sign, zero, smoothing,
    // limits and queueing.
    void DoCalc();

    // A block of raw records computed at once, giving the points DoCalc gives
    // record by record. The macro manager takes this road only when every
    // macro of the sensor can.
    struct Block
    {
        const unsigned char* records = nullptr;
        int recordSize = 0;
        int count = 0;
        // The time of each record.
        const double* times = nullptr;
        // Where this macro's field starts inside a record.
        int fieldOffset = 0;
    };
    // Whether the macro's own step has a block form that gives a new value for every record.
    virtual bool CanCalcBlock() const { return false; }
    // Bytes of the record the macro's step reads.
    virtual int BlockFieldWidth() const { return 0; }
    // The own step of CalcProc for every record of the block, into mBlockPoints.
    virtual void CalcBlockProc(const Block& block) { (void)block; }
    // Whether the steps DoCalc takes after CalcProc can be taken a block at a time.
    bool CommonStepsFitBlocks() const;
    // CalcBlockProc, then DoCalc's sign, zero, limits and queueing for every point.
    void DoCalcBlock(const Block& block);

    virtual void ResetMacro();
    virtual void CalcProc();
    virtual void SetHasRegularTimeInterval(bool regular);
    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    virtual Kind GetKind() const { return Kind::Other; }
    // A selector's chosen input; null for every other class.
    virtual TorvuMeasurementMacro* GetSelectedInput() const { return nullptr; }
    // A derivative drains its buffered points while finalizing.
    virtual void SetFinalizing(bool finalizing) {}
    // The zero-on-start flag of rotary positions.
    virtual void SetZeroOnStart(bool zeroOnStart) {}
    virtual bool GetZeroOnStart() const { return false; }
    // A simple calibration that takes the sensor's factory calibration.
    virtual bool UsesFactoryCalibration() const { return false; }

    bool AllInputsHaveRegularTimeInterval();
    bool AllInputsHaveFirstValueOnTimeInterval();
    bool IsRawDataMacro() const { return mRawSize != 0; }
    bool RestoreConstant(QDomElement& measurementElement);
    // The macro's measurement at the end of the first-input chain, with
    // root value = scale × this value + offset; null when the chain holds a
    // step that cannot be inverted.
    Zelka::IMeasurement* GetRootMeasurement(double* scale, double* offset);

    void SetSmoothing(int n);
    void SetDataQueueSize(int size, bool fastQueueMode);
    void SetComplementarySensorSampleInterval(double seconds);

    // The datasheet measurement id of the owning measurement; -1 without one.
    int GetMeasurementID() const;

    TorvuMeasurement* mMeasurement;
    int mRawSize = 0;
    int mTrelisMeasType = -1;
    QVector<int> mInputIDs;
    QVector<TorvuMeasurementMacro*> mInputs;
    double mParams[kMaxParams] = {};
    bool mNewValue = false;
    ZPointEx<double> mPoint;
    bool mPlaced = false;
    bool mNoRegularInterval = false;
    bool mOneShotMode = false;
    TorvuPolynomialOffsetCalibrationData* mCalibration = nullptr;
    TorvuCalibrationData* mOffsetZero = nullptr;
    bool mChangeSign = false;
    bool mCanChangeSign = false;
    double mZero = 0.0;
    QVector<ZPointEx<double>> mSmoothingWindow;
    int mSmoothingCount = 0;
    bool mHasLimits = false;
    double mLowLimit = 0.0;
    double mHighLimit = 0.0;
    TorvuDataQueue mQueue;
    // The points of the block computed last (the block road only); the array only grows.
    QVector<ZPointEx<double>> mBlockPoints;
    TorvuMacroCalc* mCalculation = nullptr;
    DigitalEventDetector* mDetector = nullptr;

protected:
    // Reads "Inputs", "Params" and "Limits".
    void ReadCommonAttributes(QDomElement& measurementElement);
};
