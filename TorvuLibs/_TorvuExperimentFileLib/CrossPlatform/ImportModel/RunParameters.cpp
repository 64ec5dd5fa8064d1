/*
 * Keeps the runs of an experiment and writes them as a table with seven columns. The constructor
 * defines the columns under keys 0 to 6, and WriteRunToDOM goes through the same keys to write one
 * value per column for each run. WriteToDOM puts the definitions first, then the runs in the order
 * added, and last an entry holding the defaults. The sample rates come from the static period map
 * of Interface, which must be filled before writing.
 */
#include "ImportModel/RunParameters.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataParameter.h"
#include "ImportModel/Interface.h"
#include "Parameters/IDataParameterControl.h"

#include <QDomDocument>

namespace ImportHelper {

namespace {

// What QDateTime::toTime_t gives: the seconds since 1970 UTC, 4294967295 for an unset time.
uint SecondsOf(const QDateTime& time)
{
    if (!time.isValid())
        return 0xFFFFFFFFu;
    const qint64 seconds = time.toSecsSinceEpoch();
    // Times before 1970 or too large for 32 bits share the value of an unset time: one second
    // before 1970 is -1 and gives 4294967295.
    return seconds < 0 || seconds >= 0xFFFFFFFFll ? 0xFFFFFFFFu : uint(seconds);
}

// Despite the name, the recording mode and the sample rates carry this attribute too; only the run
// number and run name have 0.
constexpr int kTimeColumn = 256;

} // namespace

RunParameterDef::RunParameterDef(const QString& name, int attributes, const ExperimentUID& id)
    : mName(name), mParameterID(id), mAttributes(attributes)
{
}

void RunParameterDef::WriteToDOM(QDomElement& group) const
{
    QDomElement element = group.ownerDocument().createElement(QStringLiteral("RunParameterDefinition"));
    element.setAttribute(QStringLiteral("RunParameterID"), mParameterID.toString());
    element.setAttribute(QStringLiteral("RunParameterAttributes"), mAttributes);
    element.setAttribute(QStringLiteral("RunParameterName"), mName);
    group.appendChild(element);
}

RunParameters::RunParameters()
{
    namespace P = ZData::DataParameter;
    // The position of a row becomes its key, and the switch in WriteRunToDOM depends on it. Moving
    // or inserting a row means changing the cases and the loop bound there as well.
    const struct
    {
        const ExperimentUID& id;
        int attributes;
    } columns[] = {
        {P::RecordingStartTime, kTimeColumn}, {P::RunNumber, 0},          {P::RunStartTime, kTimeColumn},
        {P::RunName, 0},                      {P::RecordingMode, kTimeColumn}, {P::RunStopTime, kTimeColumn},
        {P::SampleRates, kTimeColumn},
    };
    ZData::IDataParameterControl* control = ZData::RunParameterControl();
    int key = 0;
    for (const auto& column : columns) {
        // Without a control the columns are still defined with their IDs and attributes, only with
        // empty names.
        const QString name = control ? control->GetSystemParameterName(column.id) : QString();
        mDefinitions.insert(key++, RunParameterDef(name, column.attributes, column.id));
    }
}

void RunParameters::AddRun(const RunInfo& run)
{
    mRuns.append(run);
}

// When several runs share a number, the one added first is returned. If none matches, out is left
// untouched.
bool RunParameters::GetRunInfo(unsigned int runNumber, RunInfo& out) const
{
    for (const RunInfo& run : mRuns) {
        if (run.mRunNumber == runNumber) {
            out = run;
            return true;
        }
    }
    return false;
}

// Numbers are appended to what the list already holds, so the caller clears it if needed.
void RunParameters::GetRunNumbers(QList<unsigned int>& numbers, bool flaggedOnly) const
{
    for (const RunInfo& run : mRuns)
        if (!flaggedOnly || run.mRunNumbering)
            numbers.append(run.mRunNumber);
}

void RunParameters::WriteToDOM(QDomElement& dataRepository)
{
    QDomDocument document = dataRepository.ownerDocument();
    QDomElement parameters = document.createElement(QStringLiteral("RunParameters"));
    dataRepository.appendChild(parameters);
    QDomElement group = document.createElement(QStringLiteral("RunParameterGroup"));
    parameters.appendChild(group);
    // QMap iterates by ascending key, so the definitions come out in column order 0 to 6.
    for (const RunParameterDef& definition : qAsConst(mDefinitions))
        definition.WriteToDOM(group);
    for (const RunInfo& run : qAsConst(mRuns))
        WriteRunToDOM(run, group);

    // With its times unset and its sampling mode 0, this entry is written with 4294967295 for the
    // start and stop times, an empty name, and mDefaultSamplingMode.
    RunInfo defaults;
    defaults.mRunNumber = kDefaultRunNumber;
    defaults.mDataSetID = ZData::AutoSetID;
    defaults.mRunNumbering = true;
    WriteRunToDOM(defaults, group);
}

void RunParameters::WriteRunToDOM(const RunInfo& run, QDomElement& group)
{
    QDomDocument document = group.ownerDocument();
    QDomElement set = document.createElement(QStringLiteral("RunParameterSet"));
    set.setAttribute(QStringLiteral("RunParameterID"), run.mDataSetID.toString());
    group.appendChild(set);

    for (int key = 0; key <= 6; ++key) {
        QDomElement value = document.createElement(QStringLiteral("ParameterValue"));
        // The value carries the ID of the column's definition, which is how it is tied to its
        // column.
        value.setAttribute(QStringLiteral("ID"), mDefinitions.value(key).mParameterID.toString());
        switch (key) {
        case 0:
            value.setAttribute(QStringLiteral("RecordingStartTime"), SecondsOf(run.mStartTime));
            break;
        case 1:
            value.setAttribute(QStringLiteral("RunNumber"), run.mRunNumber);
            break;
        case 2:
            value.setAttribute(QStringLiteral("RunStartTime"), SecondsOf(run.mStartTime));
            break;
        case 3:
            value.setAttribute(QStringLiteral("RunName"), run.mName);
            break;
        case 4:
            value.setAttribute(QStringLiteral("SamplingMode"),
                               run.mSamplingMode != 0 ? run.mSamplingMode : mDefaultSamplingMode);
            break;
        case 5:
            value.setAttribute(QStringLiteral("RunStopTime"), SecondsOf(run.mStopTime));
            break;
        case 6:
            // This break leaves only the switch: the defaults entry still gets its sample-rates
            // value, but without any rates in it.
            if (run.mRunNumber == kDefaultRunNumber)
                break;
            for (auto it = Interface::sSensorPeriodMap.constBegin(); it != Interface::sSensorPeriodMap.constEnd();
                 ++it) {
                QDomElement rate = document.createElement(QStringLiteral("SampleRates"));
                rate.setAttribute(QStringLiteral("SensorID"), it.key().toString());
                // A period set on the run overrides that of every sensor: 0.5 writes 0.5 for each
                // one, while 0 writes the period stored in the map.
                rate.setAttribute(QStringLiteral("Period"), run.mPeriod > 0.0 ? run.mPeriod : it.value());
                value.appendChild(rate);
            }
            break;
        }
        set.appendChild(value);
    }
}

} // namespace ImportHelper
