#pragma once

#include <QVector>

// One node of an equation's operation tree. A node evaluates its inputs, then
// sets its time and value; an operation that cannot give a value for this
// sample answers false.
class TorvuMacroOperation
{
public:
    TorvuMacroOperation() = default;
    virtual ~TorvuMacroOperation();
    TorvuMacroOperation(const TorvuMacroOperation&) = delete;
    TorvuMacroOperation& operator=(const TorvuMacroOperation&) = delete;

    virtual void SetComplementarySensorSampleInterval(double seconds) {}
    virtual void Reset() {}
    virtual bool DoCalc() { return false; }
    // One value per sample at the sensor's regular interval; the base answers
    // true when every input is present and does.
    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    // Takes ownership.
    void AddInput(TorvuMacroOperation* input);
    void ResetAll();
    // The first n inputs, all of them for n of 0 or at least their number.
    bool CalcInputs(int n);
    bool CalcInput(int i);

    // The sample period of the record being computed, seconds: part of the
    // process-wide macro computation state.
    static double& sCurSamplePeriod;

    QVector<TorvuMacroOperation*> mInputs;
    double mTime = 0.0;
    double mValue = 0.0;
    bool mPassesTime = true;
    bool mHasPrevious = false;

protected:
    // Evaluates the n arguments the operation reads; false without them all,
    // so an operation never reads past the inputs it was given.
    bool CalcArguments(int n);
    double Argument(int i) const { return mInputs[i]->mValue; }
    double ArgumentTime(int i) const { return mInputs[i]->mTime; }
    // Truncation toward zero that stays defined for any double (NaN gives 0,
    // values beyond the range of int the nearest end).
    static int TruncateToInt(double value);
};

// A numeric literal; passes no time.
class TorvuMacroOpConst : public TorvuMacroOperation
{
public:
    explicit TorvuMacroOpConst(double value);
    bool DoCalc() override;

    double mConstant;
};
