/*
 * Gives other code access to the shim's output wrapper and stores its settings in XML. Save and
 * Open both go through WithOutput, so their reads and writes run on the data-engine thread and are
 * skipped when there is no output.
 */
#include "hardware/SignalGenerator.h"

#include "engine/EngineThread.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"

#include "Xml/DomUtils.h"

#include <QDomElement>

bool SignalGenerator::WithOutput(const std::function<void(VLSSigGenOutput&)>& work)
{
    // Set only once the output is found, while the call's own result tells whether the engine ran
    // the lambda; success needs both. Capturing locals by reference relies on the call waiting for
    // the work.
    bool found = false;
    const bool ran = EngineThread::RunWorkOnDataEngineThread([&] {
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        if (!shim || !shim->mSigGenOutput)
            return;
        found = true;
        work(*shim->mSigGenOutput);
    });
    return ran && found;
}

bool SignalGenerator::IsAutomatic(const VLSSigGenOutput& output)
{
    return output.GetOutputEnabledType() == Zelka::OutputEnabledType::Automatic;
}

void SignalGenerator::Save(QDomElement& element)
{
    WithOutput([&](VLSSigGenOutput& output) {
        DomUtils::WriteBool(element, QStringLiteral("RecordVoltage"), output.getRecordOutputVoltage());
        DomUtils::WriteBool(element, QStringLiteral("RecordCurrent"), output.getRecordOutputCurrent());
        DomUtils::WriteBool(element, QStringLiteral("EnableOnRecord"), IsAutomatic(output));
        DomUtils::WriteDouble(element, QStringLiteral("MaximumFrequency"), output.mMaximumFrequency);
    });
}

void SignalGenerator::Open(QDomElement& element)
{
    WithOutput([&](VLSSigGenOutput& output) {
        bool recordVoltage = false;
        bool recordCurrent = false;
        bool enableOnRecord = false;
        DomUtils::ReadBool(element, QStringLiteral("RecordVoltage"), recordVoltage);
        DomUtils::ReadBool(element, QStringLiteral("RecordCurrent"), recordCurrent);
        DomUtils::ReadBool(element, QStringLiteral("EnableOnRecord"), enableOnRecord);
        double maximum = output.mMaximumFrequency;
        // Without a readable value the output keeps its present maximum.
        if (DomUtils::ReadDouble(element, QStringLiteral("MaximumFrequency"), maximum))
            output.mMaximumFrequency = maximum;
        output.setRecordOutputVoltage(recordVoltage);
        output.setRecordOutputCurrent(recordCurrent);
        // Only the on-while-recording choice is stored, so an output that was simply on when saved
        // comes back off.
        output.SetOutputEnabledType(enableOnRecord ? Zelka::OutputEnabledType::Automatic
                                                   : Zelka::OutputEnabledType::Off);
    });
}
