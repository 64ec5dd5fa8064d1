#pragma once

#include "Macros/TorvuMacroManager.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuSensor.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cmath>

// A sensor built from a datasheet sensor element; records go straight to its
// macro manager, one computation per call.
class MacroSensorRig
{
public:
    explicit MacroSensorRig(const QString& sensorXml)
    {
        QDomDocument document;
        document.setContent(sensorXml);
        QDomElement element = document.documentElement();
        mSensor.BuildFromDatasheet(element);
        mSensor.mMacroManager.Reset();
    }

    TorvuMeasurementMacro* Macro(int id) { return mSensor.mMacroManager.FindMacro(id); }

    void Record(const QByteArray& bytes, double time = 0.0, double period = 0.1, bool oneShot = false)
    {
        QByteArray copy = bytes;
        mSensor.mMacroManager.ComputeMacros(reinterpret_cast<unsigned char*>(copy.data()), copy.size(), period,
                                            time, oneShot);
    }

    // The value measurement id computed last ("-" when none), nine decimals.
    QString Value(int id)
    {
        TorvuMeasurementMacro* macro = Macro(id);
        if (!macro || !macro->mNewValue)
            return QStringLiteral("-");
        return Text(macro->mPoint.y);
    }

    static QString Text(double v)
    {
        if (!std::isfinite(v))
            return QString::number(v);
        return QString::number(std::round(v * 1e9) / 1e9 + 0.0, 'g', 12);
    }

    // A sensor of one raw field and one macro computed from it.
    static QString Sensor(const QString& raw, const QString& macro, int sensorId = 9000)
    {
        return QString("<Sensor ID=\"%1\" DefaultRate=\"10Hz\"><Measurement ID=\"1\" %2/>"
                       "<Measurement ID=\"2\" Inputs=\"1\" %3/></Sensor>")
            .arg(sensorId)
            .arg(raw, macro);
    }

    TorvuSensor mSensor;
};

// Little-endian bytes of a 16-bit value.
inline QByteArray U16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}
