/*
 * Turns the document's "sensorList" and signal generator state into the interface description and
 * writes it to the hardware element. Each entry gets a place in mSensorList, which later steps
 * index with "preferredSensorIndex", while only real sensors go on to mInterface. The measurement
 * ids and timer names made here are picked up when the data repository is imported, so this step
 * must come before that one.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"
#include "Resources/ZHWResourceInfo.h"

#include <climits>

using ImportHelper::Interface;

namespace {

const char* const kJSONObjName_SensorConfiguration = "config";
const char* const kJSONConfigName_RotationDistance = "rotDistance";
const char* const kJSONConfigName_RotationResolution = "rotResolution";
const char* const kJSONConfigName_ZeroOnStart = "zeroOnStart";
// What the oldest-format handler writes in place of the configuration.
const char* const kJSONSensorName_ShouldZeroOnStart = "shouldZeroOnStart";

constexpr int kTimerGroup = 20;
constexpr int kPhotogateTimerType = 5;

// Entries of these sensors are skipped.
bool IsPlaceholderId(int id)
{
    return id == ZData::SensorID::PlaceholderA || id == ZData::SensorID::PlaceholderB;
}

// The id an entry's sensor is imported as.
int ImportedSensorId(const rapidjson::Value& entry, int id)
{
    switch (id) {
    case ZData::SensorID::ApplicationTimer12: return ZData::SensorID::Timer(12);
    case ZData::SensorID::ApplicationTimer13: return ZData::SensorID::Timer(13);
    // The generic timer is narrowed by "timerType". Without that key it stays generic.
    case ZData::SensorID::TimerSensor: {
        bool found = false;
        const int type = JSONHelper::ReadInt(entry, "timerType", 0, &found);
        if (!found)
            return ZData::SensorID::TimerSensor;
        // These two types are accepted without asking the datasheets.
        if (type == 7 || type == 15)
            return ZData::SensorID::TimerBase + type;
        // The first test keeps the sum within int, and it has to come first because the second
        // test computes that sum.
        if (type <= INT_MAX - ZData::SensorID::TimerBase
            && DatasheetManager::instance()->IsSensorInGroup(ZData::SensorID::TimerBase + type, kTimerGroup))
            return ZData::SensorID::TimerBase + type;
        return ZData::SensorID::TimerSensor;
    }
    default:
        return id;
    }
}

} // namespace

void OTK2ExperimentConvert::ImportHardware(QDomElement& hardware)
{
    const rapidjson::Value* root = Root();
    const rapidjson::Value* sensors = root ? JSONHelper::FindArray(*root, "sensorList") : nullptr;
    for (rapidjson::SizeType i = 0; sensors && i < sensors->Size(); ++i) {
        const rapidjson::Value& entry = (*sensors)[i];
        const int documentId = JSONHelper::ReadInt(entry, "sensorId", 0);
        if (IsPlaceholderId(documentId)) {
            // Kept in place so that later "preferredSensorIndex" values stay aligned.
            mSensorList.append(Interface::Sensor(0));
            continue;
        }

        const int id = ImportedSensorId(entry, documentId);
        Interface::Sensor sensor(id);
        sensor.mSamplePeriod = mSamplingInterval;

        bool zeroFound = false;
        if (const rapidjson::Value* config = JSONHelper::FindObject(entry, kJSONObjName_SensorConfiguration)) {
            // Rotation settings are read for these two sensors alone. The test uses the imported
            // id, so an ApplicationTimer13 entry qualifies as well.
            if (id == ZData::SensorID::RotarySensor || id == ZData::SensorID::Timer(13)) {
                bool found = false;
                const double distance =
                    JSONHelper::ReadDouble(*config, kJSONConfigName_RotationDistance, 0.0, &found);
                if (found)
                    sensor.mDistanceForFullRotation = distance;
                const int resolution = JSONHelper::ReadInt(*config, kJSONConfigName_RotationResolution, 0, &found);
                // A resolution of 0 is treated like a missing one, and the sensor keeps its own
                // value.
                if (found && resolution != 0)
                    sensor.mResolution = resolution;
            }
            const bool zero = JSONHelper::ReadBool(*config, kJSONConfigName_ZeroOnStart, false, &zeroFound);
            if (zeroFound)
                sensor.mZeroOnStart = zero;
        }
        // The configuration wins. The entry's own key is consulted only when the configuration is
        // missing or lacks the setting.
        if (!zeroFound) {
            bool found = false;
            const bool zero = JSONHelper::ReadBool(entry, kJSONSensorName_ShouldZeroOnStart, false, &found);
            if (found)
                sensor.mZeroOnStart = zero;
        }

        // Applies when the type is 5 but the id stayed generic, which happens when the datasheets
        // do not list that timer in the group. The localized name is then kept for
        // CreateMeasurement to use.
        if (id == ZData::SensorID::TimerSensor && JSONHelper::ReadInt(entry, "timerType", 0) == kPhotogateTimerType) {
            TimerName name;
            // The document's index equals the position in mSensorList because placeholders are
            // appended too.
            name.mSensorIndex = int(i);
            name.mMeasurementId = 0;
            name.mName = ZHWResourceInfo::Instance()->GetLocalizedSensorMeasurementName(ZData::SensorID::TimerBase
                                                                                            + kPhotogateTimerType,
                                                                                        0);
            mTimerNames.append(name);
        }

        // Gives each datasheet measurement its own id, before the sensor is added to the two lists
        // below, so that both hold the same ids. Without a datasheet there are none.
        if (!sensor.mDatasheet.isNull()) {
            for (QDomElement m = sensor.mDatasheet.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
                 m = m.nextSiblingElement(QStringLiteral("Measurement")))
                sensor.SetMeasurementUniqueID(m.attribute(QStringLiteral("ID")).toInt(),
                                              ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
        }
        mSensorList.append(sensor);
        mInterface.AddSensor(sensor);
    }

    if (const rapidjson::Value* state = root ? JSONHelper::FindObject(*root, "SigGenState") : nullptr) {
        Interface::Output output(Interface::Output::HaldaOutput);
        output.mWaveType = JSONHelper::ReadInt(*state, "waveform", 1);
        const double amplitude = JSONHelper::ReadDouble(*state, "amplitude", 1.0);
        // The one amplitude serves as the scale of a wave and as the level of a DC output.
        output.mScale = amplitude;
        output.mDCVoltage = amplitude;
        output.mFrequency = JSONHelper::ReadDouble(*state, "frequency", 1000.0);
        // These settings are kept in members and are not part of the output object.
        mEnableOnRecord = JSONHelper::ReadBool(*state, "auto", false);
        mRecordVoltage = JSONHelper::ReadBool(*state, "recOV", false);
        mRecordCurrent = JSONHelper::ReadBool(*state, "recOA", false);
        mMaximumFrequency = JSONHelper::ReadDouble(*state, "maxFrequency", 50000.0);
        mSignalGeneratorPresent = true;
        mInterface.AddOutput(output);
        // A signal generator state fixes the target interface, whatever sensors were found.
        mInterface.SetTargetInterface(ZData::InterfaceType::HaldaUniversal);
    }

    hardware.setAttribute(QStringLiteral("Version"), 1);
    // Comes last, as the sensors and the output must be in mInterface by then.
    mInterface.WriteToDOM(hardware);
}
