#include "Repository/ZDataRepository.h"

#include "Parameters/ZDataParameterManager.h"
#include "Sources/ZDataMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QMap>
#include <QVariant>

namespace {

namespace Parameter = ZData::DataParameter;

// Run rows are written by the repository alone: read-only columns included.
void WriteRunValue(ZDataParameterManager* parameters, const ExperimentUID& row, const ExperimentUID& column,
                   QVariant value)
{
    parameters->_SetRunParameterValue(row, column, value, true, false);
}

} // namespace

// ---- run rows ----

void ZDataRepository::PrepareNewRunParameters(const ExperimentUID& id, unsigned int number, const QString& name)
{
    QString runName = name;
    if (runName.isEmpty())
        runName = QStringLiteral("!Run %1!").arg(number);
    Zelka::SensorCollection sensors;
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        sensors = hardware->GetSensors();
    AddNewRunParameters(sensors, id, number, runName, ZData::RecordingMode::Continuous);
}

void ZDataRepository::AddNewRunParameters(const Zelka::SensorCollection& sensors, const ExperimentUID& id,
                                          unsigned int number, const QString& name, ZData::RecordingMode::Enum mode)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return;
    bool rowExists = false;
    if (parameters->RunParameterSetExists(number)) {
        const ExperimentUID old = parameters->GetUniqueRunGroupID(number);
        if (old == id)
            rowExists = true;
        else
            parameters->DeleteRunParameterSet(old, false);
    }
    if (!rowExists) {
        const ExperimentUID trial = number == ZDataMeasurement::kMonitorRunNumber ? ZData::NullSetID : mCurrentTrialID;
        unsigned int previous = 0;
        parameters->GetPreviousRunNumber(number, mCurrentTrialID, previous);
        parameters->CreateRunParameterSet(id);
        WriteRunValue(parameters, id, Parameter::TrialID, QVariant::fromValue(QUuid(trial)));
        WriteRunValue(parameters, id, Parameter::RunNumber, QVariant(number));
        WriteRunValue(parameters, id, Parameter::RunName, QVariant(name));
        parameters->AssignUserRunParameterValues(number, previous, trial);
    }
    WriteRunValue(parameters, id, Parameter::RecordingMode, QVariant(int(mode)));
    // Photogate timers have no sample period; a later sensor with the same id wins.
    QMap<QString, QVariant> rates;
    for (Zelka::ISensor* sensor : sensors) {
        if (!sensor || sensor->IsPhotogateTimer())
            continue;
        rates.insert(QUuid(sensor->GetUniqueID()).toString(), QVariant(sensor->GetSamplePeriod(true)));
    }
    WriteRunValue(parameters, id, Parameter::SampleRates, QVariant(rates));
}
