#pragma once

#include "Enumerations/ZInterfaceType.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/ICustomTimer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ImportHelper {

// One interface of the Hardware section with its channels, sensors, probes,
// adapters and outputs, written as the hardware manager reads it back.
class Interface
{
public:
    // A signal-generator output; it names only a channel index of the interface that writes it.
    class Output
    {
    public:
        enum OutputType : int {
            KiralOutput = 0,
            QuentaOutput1 = 1,
            QuentaOutput2 = 2,
            QuentaOutput3 = 3,
            HaldaOutput = 4,
        };

        explicit Output(OutputType type);

        void ReadValuesFromDatasheet(int interfaceDatasheetId, int outputNumber, int outputDatasheetId);
        static double GetDefaultOrMinimumValue(QDomElement& datasheet, const QString& name);
        void WriteToDOM(QDomElement& outputElement) const;

        int mChannelIndex = -1;
        ExperimentUID mEUID;
        QString mName;
        int mWaveType = 1;
        double mFrequency = 1000.0;
        double mScale = 1.0;
        double mDCVoltage = 1.0;
        double mDCLimit = 5.0;
    };

    // One sensor with its datasheet and the ids and constants of its measurements.
    class Sensor
    {
    public:
        explicit Sensor(int sensorId);

        void SetMeasurementUniqueID(int measurementId, const ExperimentUID& id);
        void SetMeasurementConstantValue(int measurementId, double value);
        // Part of the operations this class offers; only the tests call it today.
        void AddCustomTimerEvent(int index, Zelka::DigitalTimer::EventType type);
        bool IsDigital() const;
        int GetNumDigitalInputs() const;
        // Sensor 21000 stores the null id for its custom timer measurement when it has none.
        void WriteToDOM(QDomElement& sensorElement);

        int mSensorId = 0;
        int mChannelIndex = -1;
        double mSamplePeriod = 1.0;
        int mGain = 0;
        // A copy of the datasheet in a document of the sensor's own; null for sensor id 0.
        QDomDocument mDatasheetDocument;
        QDomElement mDatasheet;
        QString mNameSuffix;
        QString mNameID;
        ExperimentUID mEUID;
        QMap<int, ExperimentUID> mMeasurementUniqueIDs;
        QMap<int, double> mMeasurementConstantValues;
        int mResolution = 0;
        double mDistanceForFullRotation = 0.0;
        bool mZeroOnStart = false;
        QList<QPair<int, Zelka::DigitalTimer::EventType>> mCustomTimerEvents;
    };

    Interface() = default;

    void SetTargetInterface(ZData::InterfaceType::Enum type);
    // Part of the operations this class offers; only the tests call it today.
    int GetTargetInterfaceFirstTrelisChannelIndex() const;
    int GetTargetInterfaceFirstAnalogChannelIndex() const;
    int GetTargetInterfaceFirstDigitalChannelIndex() const;
    // Part of the operations this class offers; only the tests call it today.
    int GetTargetInterfaceFirstOutputVoltageChannelIndex() const;

    void AddSensor(const Sensor& sensor);
    void AddProbe(int sensorId, int channelIndex);
    void AddAdapter(const Sensor& adapter);
    void AddOutput(const Output& output);

    // Every call adds its own "UnconnectedSensor" element and draws fresh ids.
    void WriteToDOM(QDomElement& hardware);
    void GetNameIDs(const Sensor& sensor, int ordinal, QString& suffix, QString& nameId);
    void WriteOnboardSensorsToDOM(QDomElement& hardware, QList<Sensor>& sensors);

    // Part of the operations this class offers; only the tests call it today.
    Sensor GetSensorWithUniqueID(const ExperimentUID& id) const;
    QStringList GetNamesOfSensors() const;
    static int ConvertJXGainValue(int gain);

    // Sensor EUID to sample period in seconds, read by the run-parameter and
    // experiment-control writers. A plain static: conversions run one at a time
    // on the workbook handler's thread, and only Reset empties it.
    static QMap<ExperimentUID, double> sSensorPeriodMap;

    int mTargetInterfaceType = 0;
    int mChannelCount = 0;
    QList<Sensor> mSensors;
    QList<Sensor> mAdapters;
    QList<Output> mOutputs;
    QList<QPair<int, int>> mProbes;
};

// Clears the model's shared state; each converter calls it when it is made.
void Reset();

} // namespace ImportHelper
