#include "Macros/TorvuMeasurementMacro.h"

#include <QDebug>
#include <QDomElement>

namespace {

// What a datasheet "Type" asks for: the Trelis measurement type and the raw record bytes it decodes.
struct MacroShape
{
    int trelisType;
    int rawSize;
};

MacroShape ShapeOf(const QString& type, const QDomElement& element, bool& known)
{
    known = true;
    const int dataSize = element.attribute(QStringLiteral("DataSize")).toInt();
    if (type == QLatin1String("Direct"))
        return {0, 4};
    if (type == QLatin1String("RawAnalog"))
        return {1, dataSize};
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

} // namespace

TorvuMeasurementMacro* TorvuMeasurementMacro::BuildMacroFromDatasheet(QDomElement& element,
                                                                      TorvuMeasurement* measurement)
{
    const QString type = element.attribute(QStringLiteral("Type"));
    const QString equation = element.attribute(QStringLiteral("Equation"));
    const QString timerTest = element.attribute(QStringLiteral("TimerTest"));

    if (!equation.isEmpty() || !timerTest.isEmpty()) {
        auto* macro = new TorvuMeasurementMacro(measurement);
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

    auto* macro = new TorvuMeasurementMacro(measurement);
    macro->mTrelisMeasType = shape.trelisType;
    macro->mRawSize = shape.rawSize;
    macro->mMeasurement = measurement;
    macro->ReadCommonAttributes(element);
    return macro;
}

bool TorvuMeasurementMacro::BuildFromEquation(const QString& equation)
{
    qDebug().noquote() << QStringLiteral("Failed to parse macro equation '") + equation + QStringLiteral("'");
    return false;
}

bool TorvuMeasurementMacro::BuildFromTimerTest(const QString& tests)
{
    return false;
}
