/*
 * Computes the points of one measurement and applies the steps the macro classes share. DoCalc
 * gets a value from the detector, the calculation or the subclass's CalcProc, then corrects,
 * smooths and limits it in mPoint and queues it; DoCalcBlock runs a shorter chain over many
 * records. A calibration reads the latest mPoint of its input macro, so that macro has to run
 * first. Other methods follow the input links to answer questions about timing or the root
 * measurement, and ReadCommonAttributes fills ids, parameters and limits from the datasheet.
 */
#include "Macros/TorvuMeasurementMacro.h"

#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"
#include "DigitalEvents/DigitalEventDetector.h"
#include "Equations/TorvuMacroCalc.h"
#include "Macros/TorvuMacroComputation.h"
#include "Sensors/TorvuCalibrationData.h"
#include "Sensors/TorvuMeasurement.h"

#include <QDomElement>

#include <cmath>

TorvuMeasurementMacro::TorvuMeasurementMacro(TorvuMeasurement* measurement) : mMeasurement(measurement) {}

// These four objects belong to the macro. The measurement and the macros in mInputs do not and
// must not be deleted here.
TorvuMeasurementMacro::~TorvuMeasurementMacro()
{
    delete mOffsetZero;
    delete mCalibration;
    delete mCalculation;
    delete mDetector;
}

// The tests read the state through it; the product keeps it to itself.
int TorvuMeasurementMacro::GetMeasurementID() const
{
    return mMeasurement ? mMeasurement->mID : -1;
}

void TorvuMeasurementMacro::ResetMacro()
{
    if (mCalculation)
        mCalculation->Reset();
    if (mDetector) {
        mDetector->Restart();
        mDetector->ResolveChannels(true);
    }
}

void TorvuMeasurementMacro::CalcProc()
{
    mNewValue = false;
}

void TorvuMeasurementMacro::SetHasRegularTimeInterval(bool regular)
{
    mNoRegularInterval = !regular;
}

// A detector rules out a regular interval, since its points carry event times.
bool TorvuMeasurementMacro::HasRegularTimeInterval()
{
    if (mNoRegularInterval || !AllInputsHaveRegularTimeInterval() || mDetector)
        return false;
    return mCalculation ? mCalculation->HasRegularTimeInterval() : true;
}

bool TorvuMeasurementMacro::IsFirstValueOnInterval()
{
    if (!AllInputsHaveFirstValueOnTimeInterval() || mDetector)
        return false;
    return mCalculation ? mCalculation->IsFirstValueOnInterval() : true;
}

bool TorvuMeasurementMacro::AllInputsHaveRegularTimeInterval()
{
    for (TorvuMeasurementMacro* input : qAsConst(mInputs)) {
        // A macro that lists itself is skipped, as asking itself again would recurse without end.
        if (input == this)
            continue;
        if (!input || !input->HasRegularTimeInterval())
            return false;
    }
    return true;
}

bool TorvuMeasurementMacro::AllInputsHaveFirstValueOnTimeInterval()
{
    for (TorvuMeasurementMacro* input : qAsConst(mInputs)) {
        if (input == this)
            continue;
        if (!input || !input->IsFirstValueOnInterval())
            return false;
    }
    return true;
}

void TorvuMeasurementMacro::DoCalc()
{
    TorvuMacroComputation& state = TorvuMacroComputation::Current();
    if (mDetector) {
        // During raw records mEvent is null, so a detector reports nothing new, though mPoint
        // still takes its time and result.
        mNewValue = state.mEvent ? mDetector->TestEvent(*state.mEvent) : false;
        mPoint.x = mDetector->GetEventTime();
        mPoint.y = mDetector->GetResultValue();
    }
    // With both a detector and a calculation, the calculation runs second and its flag replaces
    // the detector's.
    if (mCalculation)
        mNewValue = mCalculation->DoCalc(mPoint);
    else if (!mDetector)
        CalcProc();

    if (mChangeSign)
        mPoint.y = -mPoint.y;
    // Slope and intercept act on the value after its sign change, and the calibration after that
    // works on their result.
    if (mNewValue && mOffsetZero)
        mPoint.y = mPoint.y * mOffsetZero->mSlope + mOffsetZero->mIntercept;
    if (mNewValue && mCalibration && mCalibration->mInputMacro)
        mPoint.y = mCalibration->DoCal(mPoint.y, mCalibration->mInputMacro->mPoint.y);
    // The zero is kept in the sense of the unchanged sign and so is added after a change: a value
    // of 5 with a zero of 2 gives 3, or -5 + 2 = -3.
    mPoint.y = mChangeSign ? mPoint.y + mZero : mPoint.y - mZero;

    const int n = mSmoothingWindow.size();
    if (mNewValue && n >= 2 && !state.mDiscardData) {
        // The window is a ring: once it is full, the new point overwrites the oldest.
        mSmoothingWindow[mSmoothingCount % n] = mPoint;
        ++mSmoothingCount;
        // Until the window is full nothing is queued, and clearing the flag marks the value as not
        // new. With n = 3 the third point gives the first output.
        if (mSmoothingCount < n) {
            mNewValue = false;
            return;
        }
        // Time is averaged along with the value, so the point sits in the middle of its window:
        // values 1, 2 and 6 at times 0, 1 and 2 give 3 at time 1.
        double sumX = 0.0;
        double sumY = 0.0;
        for (const ZPointEx<double>& p : qAsConst(mSmoothingWindow)) {
            sumX += p.x;
            sumY += p.y;
        }
        mPoint.x = sumX / n;
        mPoint.y = sumY / n;
    }

    // Limits come after smoothing, so the averages are formed from unclamped values.
    if (mHasLimits) {
        if (mPoint.y < mLowLimit)
            mPoint.y = mLowLimit;
        if (mPoint.y > mHighLimit)
            mPoint.y = mHighLimit;
    }

    if (mNewValue && !state.mDiscardData && mMeasurement && !mMeasurement->mInternal)
        mQueue.AddData(mPoint);
}

// DoCalcBlock has no counterpart for the steps tested here, so a new step in DoCalc must be added
// there or refused here. A calibration without an input macro is no obstacle, because DoCalc skips
// it.
bool TorvuMeasurementMacro::CommonStepsFitBlocks() const
{
    return !mDetector && !mCalculation && !mOffsetZero && !(mCalibration && mCalibration->mInputMacro)
        && mSmoothingWindow.size() < 2;
}

// The block must hold at least one record, because the last point is read below. The array may be
// longer than the block, so loops go by block.count.
void TorvuMeasurementMacro::DoCalcBlock(const Block& block)
{
    if (mBlockPoints.size() < block.count)
        mBlockPoints.resize(block.count);
    CalcBlockProc(block);
    ZPointEx<double>* points = mBlockPoints.data();
    // The steps of DoCalc in its order, over the block.
    for (int i = 0; i < block.count; ++i) {
        double y = points[i].y;
        if (mChangeSign)
            y = -y;
        y = mChangeSign ? y + mZero : y - mZero;
        if (mHasLimits) {
            if (y < mLowLimit)
                y = mLowLimit;
            if (y > mHighLimit)
                y = mHighLimit;
        }
        points[i].y = y;
    }
    mNewValue = true;
    // The last record's point stays as the current value, as after a run record by record.
    mPoint = points[block.count - 1];
    if (!TorvuMacroComputation::Current().mDiscardData && mMeasurement && !mMeasurement->mInternal)
        mQueue.AddDataBlock(points, block.count);
}

bool TorvuMeasurementMacro::RestoreConstant(QDomElement& measurementElement)
{
    if (measurementElement.attribute(QStringLiteral("Type")) != QLatin1String("Constant"))
        return false;
    mPoint.y = measurementElement.attribute(QStringLiteral("Value")).toDouble();
    return true;
}

// Follows first or selected inputs down to a macro without inputs, inverting each step. A macro
// that has no inputs itself gives its own measurement with scale 1 and offset 0. The outputs may
// be null and are written only on success.
Zelka::IMeasurement* TorvuMeasurementMacro::GetRootMeasurement(double* scale, double* offset)
{
    double totalScale = 1.0;
    double totalOffset = 0.0;
    TorvuMeasurementMacro* macro = this;
    // A chain longer than the sensor's macros would be a cycle.
    int steps = 0;
    while (macro && !macro->mInputs.isEmpty()) {
        if (++steps > 4096)
            return nullptr;
        double s;
        double c;
        TorvuMeasurementMacro* next;
        switch (macro->GetKind()) {
        case Kind::SimpleCal:
            // The parameters are two points, (0, 1) and (2, 3) by index. With 0, 10, 5, 20 the
            // slope is 10 / 5 = 2 and c is 10; inverted this gives scale 0.5 and offset -5, so a
            // value of 30 maps back to 10.
            s = (macro->mParams[3] - macro->mParams[1]) / (macro->mParams[2] - macro->mParams[0]);
            c = macro->mParams[1] - macro->mParams[0] * s;
            next = macro->mInputs.first();
            break;
        case Kind::LinearConv:
            s = macro->mParams[0];
            c = macro->mParams[1];
            next = macro->mInputs.first();
            break;
        case Kind::Select:
            s = 1.0;
            c = 0.0;
            next = macro->GetSelectedInput();
            if (!next)
                return nullptr;
            break;
        default:
            return nullptr;
        }
        // A flat or undefined step has no inverse: no level maps back through it.
        if (s == 0.0 || !std::isfinite(s))
            return nullptr;
        // The value at this step is totalScale × top + totalOffset; the next one down is (value − c) / s.
        totalOffset = (totalOffset - c) / s;
        totalScale = totalScale / s;
        macro = next;
    }
    if (!macro)
        return nullptr;
    if (scale)
        *scale = totalScale;
    if (offset)
        *offset = totalOffset;
    return macro->mMeasurement;
}

// A size of 1 or less turns smoothing off. The point count is not touched here;
// TorvuMacroManager::Reset sets it to 0.
void TorvuMeasurementMacro::SetSmoothing(int n)
{
    if (n > 1)
        mSmoothingWindow.resize(n);
    else
        mSmoothingWindow.clear();
}

void TorvuMeasurementMacro::SetDataQueueSize(int size, bool fastQueueMode)
{
    mQueue.SetSize(size);
    mQueue.SetFastQueueMode(fastQueueMode);
}

void TorvuMeasurementMacro::SetComplementarySensorSampleInterval(double seconds)
{
    if (mCalculation)
        mCalculation->SetComplementarySensorSampleInterval(seconds);
}

namespace {

// A missing attribute gives an empty list. Empty parts vanish and later ones move up, so "1,,2"
// yields two entries.
QStringList NonEmptyParts(const QDomElement& element, const char* attribute)
{
    return element.attribute(QLatin1String(attribute)).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

void TorvuMeasurementMacro::ReadCommonAttributes(QDomElement& measurementElement)
{
    for (const QString& part : NonEmptyParts(measurementElement, "Inputs"))
        mInputIDs.append(part.trimmed().toInt());

    // Room for kMaxParams values; further ones are ignored.
    const QStringList params = NonEmptyParts(measurementElement, "Params");
    // Parameters the datasheet does not give keep their initial 0.
    for (int i = 0; i < params.size() && i < kMaxParams; ++i)
        mParams[i] = params[i].trimmed().toDouble();

    const QStringList limits = NonEmptyParts(measurementElement, "Limits");
    // A single limit is ignored; both are needed before clamping is switched on.
    if (limits.size() >= 2) {
        mHasLimits = true;
        mLowLimit = limits[0].trimmed().toDouble();
        mHighLimit = limits[1].trimmed().toDouble();
    }
}
