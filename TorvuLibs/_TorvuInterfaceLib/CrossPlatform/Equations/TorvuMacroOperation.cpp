/*
 * Evaluates an operation tree by pulling: a node hands its time to its inputs, runs them, takes
 * back the time of those that pass one, and leaves their values for the operation to combine.
 * ResetAll returns a node and everything below it to the start of a run.
 */
#include "Equations/TorvuMacroOperation.h"

#include "Macros/TorvuMacroComputation.h"

#include <cmath>
#include <limits>

// A reference cannot be rebound, so this stays on the field that Current() gives at start-up.
double& TorvuMacroOperation::sCurSamplePeriod = TorvuMacroComputation::Current().mOperationSamplePeriod;

TorvuMacroOperation::~TorvuMacroOperation()
{
    qDeleteAll(mInputs);
}

bool TorvuMacroOperation::HasRegularTimeInterval()
{
    // Without inputs nothing can refuse, so a constant answers true.
    for (TorvuMacroOperation* input : mInputs)
        if (!input || !input->HasRegularTimeInterval())
            return false;
    return true;
}

bool TorvuMacroOperation::IsFirstValueOnInterval()
{
    for (TorvuMacroOperation* input : mInputs)
        if (!input || !input->IsFirstValueOnInterval())
            return false;
    return true;
}

void TorvuMacroOperation::AddInput(TorvuMacroOperation* input)
{
    mInputs.append(input);
}

void TorvuMacroOperation::ResetAll()
{
    mTime = 0.0;
    mValue = 0.0;
    Reset();
    for (TorvuMacroOperation* input : mInputs)
        if (input)
            input->ResetAll();
}

bool TorvuMacroOperation::CalcInputs(int n)
{
    const int count = (n <= 0 || n >= mInputs.size()) ? mInputs.size() : n;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        TorvuMacroOperation* input = mInputs[i];
        if (!input)
            return false;
        // Time threads from left to right. After an input at 2.0, a constant leaves mTime at 2.0
        // and does not pull it to 0.
        input->mTime = mTime;
        // A failing input does not end the loop, so later inputs with state still take in this
        // sample.
        if (!input->DoCalc())
            all = false;
        if (input->mPassesTime)
            mTime = input->mTime;
    }
    return all;
}

bool TorvuMacroOperation::CalcInput(int i)
{
    if (i < 0 || i >= mInputs.size() || !mInputs[i])
        return false;
    TorvuMacroOperation* input = mInputs[i];
    input->mTime = mTime;
    const bool ok = input->DoCalc();
    if (input->mPassesTime)
        mTime = input->mTime;
    return ok;
}

bool TorvuMacroOperation::CalcArguments(int n)
{
    if (mInputs.size() < n)
        return false;
    return CalcInputs(n);
}

int TorvuMacroOperation::TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested first because converting an out-of-range double to int is undefined;
    // 1e12 gives 2147483647.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

TorvuMacroOpConst::TorvuMacroOpConst(double value) : mConstant(value)
{
    mPassesTime = false;
    mValue = value;
}

bool TorvuMacroOpConst::DoCalc()
{
    mTime = 0.0;
    // ResetAll zeroes mValue, so the literal is restored on each call.
    mValue = mConstant;
    return true;
}
