/*
 * Resolves the input ids of a sensor's macros to pointers, sorts the macros so that inputs come
 * first, and drives them with raw records or digital events. BuildMacroList must succeed before
 * anything is computed, since the compute loops rely on the list order for fresh input values. Raw
 * data goes through ComputeBlock when the whole list supports it and otherwise record by record;
 * time and read position travel in the shared TorvuMacroComputation state. The macros queue their
 * own points, and the queues are flushed after a block or event unless flushing is deferred.
 */
#include "Macros/TorvuMacroManager.h"

#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"
#include "Equations/TorvuMacroCalc.h"
#include "Macros/TorvuMacroComputation.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"

namespace {

// The ids between each "[" and the next "]" of an equation, in text order.
void AppendEquationInputIDs(const QString& equation, QVector<int>& ids)
{
    // For "[3]+[12]" the brackets at 0 and 2 give 3, and those at 4 and 7 give 12. An id named
    // twice is appended twice, and text that is not a number becomes 0.
    int open = equation.indexOf(QLatin1Char('['));
    while (open >= 0 && open < equation.size() - 1) {
        const int close = equation.indexOf(QLatin1Char(']'), open + 1);
        if (close >= 0)
            ids.append(equation.mid(open + 1, close - open - 1).toInt());
        open = equation.indexOf(QLatin1Char('['), open + 1);
    }
}

} // namespace

// Works in three stages: collect the macros, resolve their ids, then order them. The list only
// points at macros the measurements own, so it must be rebuilt when one of them is replaced.
bool TorvuMacroManager::BuildMacroList(TorvuMeasurementVector& measurements)
{
    mMacros.clear();
    for (TorvuMeasurement* measurement : qAsConst(measurements)) {
        if (measurement && measurement->mMacro) {
            TorvuMeasurementMacro* macro = measurement->mMacro;
            mMacros.append(macro);
            if (macro->mCalculation) {
                // References in the equation text become ordinary input ids, so the ordering below
                // also makes an equation wait for the values it names.
                AppendEquationInputIDs(macro->mCalculation->mEquation, macro->mInputIDs);
                macro->mCalculation->ResolveInputs();
            }
        }
    }
    if (mMacros.isEmpty())
        return false;

    // Resolving needs the complete list from the loop above, because an input may be declared
    // after the macro that uses it.
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        macro->mInputs.clear();
        for (int id : qAsConst(macro->mInputIDs)) {
            TorvuMeasurementMacro* input = FindMacro(id);
            if (!input)
                return false;
            macro->mInputs.append(input);
        }
        // An unknown calibration input is not an error: the pointer stays null and DoCalc skips
        // the calibration.
        if (macro->mCalibration)
            macro->mCalibration->mInputMacro = FindMacro(macro->mCalibration->mInputMeasurementID);
    }

    const QVector<TorvuMeasurementMacro*> all = mMacros;
    mMacros.clear();
    for (TorvuMeasurementMacro* macro : all) {
        // Macros that wait for nothing go first, in the order of their measurements.
        macro->mPlaced = macro->mInputs.isEmpty() && !macro->mCalibration;
        if (macro->mPlaced)
            mMacros.append(macro);
    }
    // Each pass appends macros whose inputs are already placed. Say the first listed macro needs
    // the second, and the second needs the third, which has no inputs: pass 0 places the second
    // and pass 1 the first. On a cycle no pass completes, and the loop runs out and gives false.
    for (int pass = 0; pass < all.size(); ++pass) {
        bool complete = true;
        for (TorvuMeasurementMacro* macro : all) {
            if (macro->mPlaced)
                continue;
            bool placeable = true;
            for (TorvuMeasurementMacro* input : qAsConst(macro->mInputs)) {
                // A macro may name itself as an input. Waiting for itself could never end, so that
                // input counts as ready.
                if (input != macro && !input->mPlaced) {
                    placeable = false;
                    break;
                }
            }
            if (macro->mCalibration && macro->mCalibration->mInputMacro
                && !macro->mCalibration->mInputMacro->mPlaced)
                placeable = false;
            if (placeable) {
                macro->mPlaced = true;
                mMacros.append(macro);
            } else {
                complete = false;
            }
        }
        if (complete)
            return true;
    }
    return false;
}

TorvuMeasurementMacro* TorvuMacroManager::FindMacro(int measurementId) const
{
    for (TorvuMeasurementMacro* macro : mMacros) {
        if (macro->mMeasurement && macro->mMeasurement->mID == measurementId)
            return macro;
    }
    return nullptr;
}

void TorvuMacroManager::FlushQueues()
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros))
        macro->mQueue.CheckQueue(true);
}

// Null data or a length of 0 or less computes nothing, but the queues are still flushed unless
// that is deferred.
void TorvuMacroManager::ComputeMacros(unsigned char* data, int length, double samplePeriod, double time,
                                      bool oneShot)
{
    TorvuMacroComputation& state = TorvuMacroComputation::Current();
    state.mPosition = data;
    state.mTime = time;
    state.mPeriod = samplePeriod;
    state.mOperationSamplePeriod = samplePeriod;
    // The discard flag makes DoCalc skip smoothing and queueing, so a one-shot value ends up in
    // mPoint alone.
    state.mDiscardData = oneShot;
    if (oneShot)
        SetOneShotMode(true);

    const int recordSize = GetRawSampleSize();
    const unsigned char* end = data ? data + (length > 0 ? length : 0) : nullptr;
    // The block path needs at least two whole records. With 10 bytes and 4-byte records it
    // computes 2 and steps over the last 2 bytes, which the loop below would leave unread too.
    if (data && recordSize > 0 && !oneShot && !state.mEvent && length / recordSize > 1
        && ComputeBlock(data, length / recordSize, recordSize))
        state.mPosition = end;
    while (state.mPosition < end) {
        // A pass reads one whole record; a trailing part record stays unread.
        if (recordSize > 0 && end - state.mPosition < recordSize)
            break;
        const unsigned char* before = state.mPosition;
        // Raw macros read on from the shared mPosition, so the list order must match the order of
        // the fields in a record.
        for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
            macro->mPoint.x = state.mTime;
            macro->DoCalc();
        }
        // When no macro consumes bytes the position stands still, and without this exit the loop
        // would never end.
        if (state.mPosition == before)
            break;
        state.mTime += samplePeriod;
    }

    // The block belongs to the caller: nothing may read it after this call.
    state.mPosition = nullptr;
    if (!mDeferQueueFlush)
        FlushQueues();
    if (state.mDiscardData)
        SetOneShotMode(false);
    state.mDiscardData = false;
}

// All checks come before the first change of state, so after a false the caller can still run the
// record loop from the start.
bool TorvuMacroManager::ComputeBlock(const unsigned char* data, int records, int recordSize)
{
    // Each macro's inputs must come before it, computed in the same block.
    int width = 0;
    for (int k = 0; k < mMacros.size(); ++k) {
        const TorvuMeasurementMacro* macro = mMacros.at(k);
        if (!macro->CanCalcBlock() || !macro->CommonStepsFitBlocks())
            return false;
        for (const TorvuMeasurementMacro* input : macro->mInputs) {
            // The test at >= k also refuses a macro that is its own input, since it would need its
            // previous record's value in the middle of the block.
            const int at = mMacros.indexOf(const_cast<TorvuMeasurementMacro*>(input));
            if (at < 0 || at >= k)
                return false;
        }
        width += macro->BlockFieldWidth();
    }
    // The record passes read exactly the record's bytes.
    if (width != recordSize)
        return false;

    TorvuMacroComputation& state = TorvuMacroComputation::Current();
    if (mBlockTimes.size() < records)
        mBlockTimes.resize(records);
    // Times by repeated addition, as record after record.
    double* times = mBlockTimes.data();
    double t = state.mTime;
    for (int i = 0; i < records; ++i) {
        times[i] = t;
        t += state.mPeriod;
    }
    TorvuMeasurementMacro::Block block;
    block.records = data;
    block.recordSize = recordSize;
    block.count = records;
    block.times = times;
    // Offsets grow in list order: field widths 2, 0 and 4 give offsets 0, 2 and 2.
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        macro->DoCalcBlock(block);
        block.fieldOffset += macro->BlockFieldWidth();
    }
    // The clock ends one period past the last record, as it does after the record loop.
    state.mTime = t;
    return true;
}

// The event pointer is set only while the macros run, because DoCalc hands it to the detectors and
// a set pointer keeps raw data off the block path.
void TorvuMacroManager::ComputeMacros(DigitalEventRecord& event)
{
    TorvuMacroComputation& state = TorvuMacroComputation::Current();
    state.mEvent = &event;
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros))
        macro->DoCalc();
    if (!mDeferQueueFlush)
        FlushQueues();
    state.mEvent = nullptr;
}

void TorvuMacroManager::Reset()
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        // A count of 0 makes the smoothing window fill afresh, so points of the previous run do
        // not enter the new averages.
        macro->mSmoothingCount = 0;
        macro->ResetMacro();
    }
    // This runs after the resets, so it reads the value they leave in macro 100. It is a copy: a
    // later change of that value reaches measurement 1 only at the next Reset.
    TorvuMeasurementMacro* position = FindMacro(1);
    TorvuMeasurementMacro* speedOfSound = FindMacro(100);
    if (position && speedOfSound && position->GetKind() == TorvuMeasurementMacro::Kind::USoundPos)
        position->mParams[0] = speedOfSound->mPoint.y;
}

void TorvuMacroManager::Finalize()
{
    // One DoCalc queues at most one point, so the derivatives are run in rounds until a whole
    // round yields no new value.
    bool produced = true;
    while (produced) {
        produced = false;
        for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
            // The flag is cleared on the other macros too, so that an input placed before a
            // derivative does not still look new from the last record.
            macro->mNewValue = false;
            if (macro->GetKind() != TorvuMeasurementMacro::Kind::Derivative)
                continue;
            macro->SetFinalizing(true);
            macro->DoCalc();
            if (macro->mNewValue)
                produced = true;
            macro->SetFinalizing(false);
        }
    }
    FlushQueues();
}

void TorvuMacroManager::SetZeroOnStart(bool zeroOnStart)
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        if (macro->GetKind() == TorvuMeasurementMacro::Kind::RotaryPos)
            macro->SetZeroOnStart(zeroOnStart);
    }
}

// SetZeroOnStart gives the rotary macros one common flag, so the first one found answers for them.
bool TorvuMacroManager::GetZeroOnStart() const
{
    for (TorvuMeasurementMacro* macro : mMacros) {
        if (macro->GetKind() == TorvuMeasurementMacro::Kind::RotaryPos)
            return macro->GetZeroOnStart();
    }
    return false;
}

bool TorvuMacroManager::ZeroMacros()
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        // The displayed value is folded into the zero so that the same reading then gives 0. For a
        // value of 5 and a zero of 2 the point is 3 and the zero becomes 5; with the sign changed
        // the point is -3 and the zero again becomes 5.
        if (macro->mOffsetZero)
            macro->mZero += macro->mChangeSign ? -macro->mPoint.y : macro->mPoint.y;
    }
    return true;
}

bool TorvuMacroManager::UnzeroMacros()
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros))
        macro->mZero = 0.0;
    return true;
}

void TorvuMacroManager::SetOneShotMode(bool oneShot)
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros))
        macro->mOneShotMode = oneShot;
}

// Ending the deferral flushes at once, so points queued meanwhile do not wait for the next block
// or event.
void TorvuMacroManager::SetDeferQueueFlush(bool defer)
{
    mDeferQueueFlush = defer;
    if (!defer)
        FlushQueues();
}

void TorvuMacroManager::SetComplementarySensorSampleInterval(double seconds)
{
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        if (macro->mCalculation)
            macro->SetComplementarySensorSampleInterval(seconds);
    }
}

int TorvuMacroManager::GetRawSampleSize() const
{
    int size = 0;
    for (TorvuMeasurementMacro* macro : mMacros)
        size += macro->mRawSize;
    return size;
}

// Bits count the raw-data macros in list order, from bit 0: a value of 2 marks the second one.
// Macros past the 32nd cannot be flagged directly.
bool TorvuMacroManager::GetAffectedMacrosFromValidityBits(int bits, TorvuMeasurementVector& affected)
{
    affected.clear();
    QVector<TorvuMeasurementMacro*> invalid;
    int rawIndex = 0;
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        if (!macro->IsRawDataMacro())
            continue;
        if (rawIndex < 32 && (bits & (1 << rawIndex))) {
            invalid.append(macro);
            affected.append(macro->mMeasurement);
        }
        ++rawIndex;
    }
    // One pass is enough because inputs precede their users in the list: a macro marked here is
    // already in invalid when the macros built on it are tested.
    for (TorvuMeasurementMacro* macro : qAsConst(mMacros)) {
        if (macro->mInputs.isEmpty() || invalid.contains(macro))
            continue;
        for (TorvuMeasurementMacro* input : qAsConst(macro->mInputs)) {
            if (invalid.contains(input)) {
                invalid.append(macro);
                affected.append(macro->mMeasurement);
                break;
            }
        }
    }
    return true;
}
