/*
 * Turns a datasheet measurement element into the macro object that will compute the measurement.
 * An Equation or TimerTest attribute takes precedence over Type and gives a plain
 * TorvuMeasurementMacro that carries a calculation, a detector or both. Otherwise Type is looked
 * up twice: ShapeOf gives the Trelis type and the raw byte count, MakeMacro the class. The shared
 * attributes are read last, onto the finished object. The macro manager later adds up the raw byte
 * counts to get the record length, so they must agree with the bytes the chosen class reads.
 */
#include "Macros/TorvuMeasurementMacro.h"

#include "DigitalEvents/DigitalEventDetector.h"
#include "DigitalEvents/TorvuMacroCustomTimer.h"
#include "Enumerations/ZSensorID.h"
#include "Equations/TorvuMacroCalc.h"
#include "Macros/TorvuMacroConversions.h"
#include "Macros/TorvuMacroDecoders.h"
#include "Macros/TorvuMacroDerivative.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>
#include <QDomElement>

namespace {

// What a datasheet "Type" asks for: the Trelis measurement type and the raw record bytes it decodes.
struct MacroShape
{
    int trelisType;
    int rawSize;
};

// Type strings are matched exactly, here and again in MakeMacro, so a new type needs an entry in
// both. Listed only here, it silently becomes a TorvuMacroNone; listed only in MakeMacro, it is
// built but logged as unrecognized.
MacroShape ShapeOf(const QString& type, const QDomElement& element, bool& known)
{
    known = true;
    // A missing or non-numeric DataSize converts to 0.
    const int dataSize = element.attribute(QStringLiteral("DataSize")).toInt();
    if (type == QLatin1String("Direct"))
        return {0, 4};
    if (type == QLatin1String("RawAnalog"))
        return {1, dataSize};
    // MakeRawDigital still receives the 5 and picks the float class by it, while the record layout
    // counts 4 bytes. Other sizes pass through, so 2 gives {2, 2}.
    if (type == QLatin1String("RawDigital")) {
        // A 5 is a four-byte float.
        return {2, dataSize == 5 ? 4 : dataSize};
    }
    if (type == QLatin1String("UserCal"))
        return {7, 0};
    if (type == QLatin1String("FactoryCal"))
        return {3, 0};
    if (type == QLatin1String("TwoInputCombo") || type == QLatin1String("TwoInputVector")
        || type == QLatin1String("ThreeInputVector"))
        return {8, 0};
    // These types own no bytes of the record: the raw size of 0 keeps them out of the record
    // length and makes IsRawDataMacro false.
    static const char* const kConversions[] = {"Rate",      "USoundPos", "RotaryPos",     "Derivative",
                                               "Absorbance", "LinearConv", "Temperature", "JXTemperature",
                                               "Period",     "CustomTimer", "Select",     "Constant"};
    for (const char* name : kConversions) {
        if (type == QLatin1String(name))
            return {4, 0};
    }
    known = false;
    return {4, 0};
}

// A missing measurement or sensor is tolerated and gives id 0.
int SensorID(const TorvuMeasurement* measurement)
{
    return measurement && measurement->mSensor ? measurement->mSensor->GetDatasheetID() : 0;
}

// A size without a class of its own gives a TorvuMacroNone instead of null, so the caller can set
// fields without a check.
TorvuMeasurementMacro* MakeRawAnalog(int dataSize, TorvuMeasurement* measurement)
{
    switch (dataSize) {
    case 1: return new TorvuMacroRawAnalog1(measurement);
    case 2: return new TorvuMacroRawAnalog2(measurement);
    case 4: return new TorvuMacroRawAnalog4(measurement);
    default: return new TorvuMacroNone(measurement);
    }
}

TorvuMeasurementMacro* MakeRawDigital(int dataSize, bool twosComplement, TorvuMeasurement* measurement)
{
    switch (dataSize) {
    case 0: return new TorvuMacroRawDigital0(measurement);
    case 1: return new TorvuMacroRawDigital1(measurement);
    case 2:
        // TwosComp matters for two-byte fields alone; the other sizes ignore it.
        if (twosComplement)
            return new TorvuMacroRaw2sComp2(measurement);
        return new TorvuMacroRawDigital2(measurement);
    case 4: return new TorvuMacroRawDigital4(measurement);
    case 5: return new TorvuMacroRawFloat4(measurement);
    case 8: return new TorvuMacroRawFloat8(measurement);
    default: return new TorvuMacroNone(measurement);
    }
}

// The macro class of a "Type" with the settings read with it; those that need
// "Params" are finished after the common attributes.
TorvuMeasurementMacro* MakeMacro(const QString& type, const QDomElement& element, TorvuMeasurement* measurement)
{
    const int dataSize = element.attribute(QStringLiteral("DataSize")).toInt();
    const int sensorId = SensorID(measurement);
    if (type == QLatin1String("Direct"))
        return new TorvuMacroDirect4(measurement);
    if (type == QLatin1String("RawAnalog"))
        return MakeRawAnalog(dataSize, measurement);
    if (type == QLatin1String("RawDigital"))
        return MakeRawDigital(dataSize, element.attribute(QStringLiteral("TwosComp")).toInt() != 0, measurement);
    if (type == QLatin1String("UserCal")) {
        auto* macro = new TorvuMacroSimpleCal(measurement, false);
        macro->SetCalibrationFlags(element.attribute(QStringLiteral("CalFlags")));
        macro->mDelay = ZData::SensorID::IsCountingSensor(sensorId);
        return macro;
    }
    if (type == QLatin1String("FactoryCal"))
        return new TorvuMacroSimpleCal(measurement, true);
    if (type == QLatin1String("Rate"))
        return new TorvuMacroRate(measurement);
    if (type == QLatin1String("USoundPos"))
        return new TorvuMacroUSoundPos(measurement);
    if (type == QLatin1String("RotaryPos")) {
        auto* macro = new TorvuMacroRotaryPos(measurement);
        // Sparse mode follows from the sensor id, not from the datasheet element.
        macro->mSparse = ZData::SensorID::IsCountingSensor(sensorId) || sensorId == ZData::SensorID::SparseRotarySensor;
        return macro;
    }
    if (type == QLatin1String("Derivative")) {
        // Visible defaults to 1, so leaving it out keeps the derivative. An explicit 0 gives a
        // TorvuMacroNone, which other macros can still find by its measurement id.
        if (element.attribute(QStringLiteral("Visible"), QStringLiteral("1")).toInt() == 0)
            return new TorvuMacroNone(measurement);
        // This is a substring test, so a longer MeasType that contains the word also selects the
        // second order.
        const bool acceleration = element.attribute(QStringLiteral("MeasType")).contains(QLatin1String("Acceleration"));
        return new TorvuMacroDerivative(measurement, acceleration);
    }
    if (type == QLatin1String("Absorbance"))
        return new TorvuMacroAbsorbance(measurement);
    if (type == QLatin1String("LinearConv"))
        return new TorvuMacroLinearConv(measurement);
    if (type == QLatin1String("Temperature"))
        return new TorvuMacroTemperature(measurement);
    if (type == QLatin1String("JXTemperature"))
        return new TorvuMacroJXTemperature(measurement);
    if (type == QLatin1String("Period"))
        return new TorvuMacroPeriod(measurement);
    if (type == QLatin1String("TwoInputCombo"))
        return new TorvuMacro2InCombo(measurement);
    if (type == QLatin1String("TwoInputVector"))
        return new TorvuMacro2InVector(measurement);
    if (type == QLatin1String("ThreeInputVector"))
        return new TorvuMacro3InVector(measurement);
    if (type == QLatin1String("Select"))
        return new TorvuMacroSelect(measurement);
    if (type == QLatin1String("Constant")) {
        auto* macro = new TorvuMacroConstant(measurement);
        macro->mPoint.y = element.attribute(QStringLiteral("Value")).toDouble();
        return macro;
    }
    if (type == QLatin1String("CustomTimer"))
        return new TorvuMacroCustomTimer(measurement);
    // Unknown types compute nothing here.
    return new TorvuMacroNone(measurement);
}

} // namespace

TorvuMeasurementMacro* TorvuMeasurementMacro::BuildMacroFromDatasheet(QDomElement& element,
                                                                      TorvuMeasurement* measurement)
{
    const QString type = element.attribute(QStringLiteral("Type"));
    const QString equation = element.attribute(QStringLiteral("Equation"));
    const QString timerTest = element.attribute(QStringLiteral("TimerTest"));

    // Inputs, Params and Limits are not read on this path and the raw size stays 0.
    // TorvuMacroManager::BuildMacroList later takes an equation's inputs from the ids in its text.
    if (!equation.isEmpty() || !timerTest.isEmpty()) {
        auto* macro = new TorvuMeasurementMacro(measurement);
        // An equation that fails to parse still leaves a usable macro: without a calculation or
        // detector, DoCalc falls back to the base CalcProc, which reports no new value.
        if (!equation.isEmpty())
            macro->BuildFromEquation(equation);
        if (!timerTest.isEmpty())
            macro->BuildFromTimerTest(timerTest);
        return macro;
    }

    bool known = false;
    const MacroShape shape = ShapeOf(type, element, known);
    if (!known)
        qDebug("Unrecognized measurement type '%s'", qPrintable(type));

    TorvuMeasurementMacro* macro = MakeMacro(type, element, measurement);
    macro->mTrelisMeasType = shape.trelisType;
    macro->mRawSize = shape.rawSize;
    macro->mMeasurement = measurement;
    macro->ReadCommonAttributes(element);
    // This has to follow ReadCommonAttributes, which fills mParams. Without Params in the
    // datasheet the full scale passed on is 0.
    if (auto* temperature = dynamic_cast<TorvuMacroTemperature*>(macro))
        temperature->SetFullScale(macro->mParams[0]);
    return macro;
}

// The old calculation is deleted only once the new text has parsed, so a failure leaves the macro
// as it was. The macro owns the calculation and deletes it in its destructor.
bool TorvuMeasurementMacro::BuildFromEquation(const QString& equation)
{
    auto* calculation = new TorvuMacroCalc;
    calculation->mSensor = mMeasurement ? mMeasurement->mSensor : nullptr;
    if (calculation->BuildCalculation(equation)) {
        delete mCalculation;
        mCalculation = calculation;
        return true;
    }
    qDebug().noquote() << QStringLiteral("Failed to parse macro equation '") + equation + QStringLiteral("'");
    delete calculation;
    return false;
}

// The old detector goes first, and the new one stays even when SetTests returns false. From then
// on DoCalc takes its time and value from the detector and no longer calls CalcProc.
bool TorvuMeasurementMacro::BuildFromTimerTest(const QString& tests)
{
    delete mDetector;
    mDetector = new DigitalEventDetector();
    mDetector->mMeasurement = mMeasurement;
    return mDetector->SetTests(tests);
}
