/*
 * Reads the sensors and timers of the setup compartment, gives their measurements unique ids and
 * writes the resulting interfaces. One running index numbers the sensors and then the timers; it
 * is the key in mSensorInfos, the value in mCompartmentIdMap and the position in mSensorList, so
 * each index must append exactly one sensor. The data import finds a measurement's sensor through
 * these three. Timers also produce interfaces of their own in mExtraInterfaces, which are written
 * after the main one.
 */
#include "Converters/OTKExperimentConvert.h"

#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"

using ImportHelper::Interface;

void OTKExperimentConvert::InitializeSensorCompartmentInfo(tagSensorCompartmentInfo& info)
{
    info = tagSensorCompartmentInfo();
}

void OTKExperimentConvert::ImportHardware(QDomElement& hardware)
{
    OSTRAExperimentCompartment root(mRootCompartment);
    root.SetCompartmentOwnership(false);
    KERNELExperimentSetupCompartment setup(nullptr);
    if (root.GetChild(2, setup, 1) == 0) {
        unsigned short count = 0;
        if (setup.GetCompartment()->GetRecord(0, &count) != 0)
            count = 0;
        int n = 0;
        for (int i = 1; i <= count; ++i) {
            KERNELTrelisSensorCompartment sensorCompartment(nullptr);
            // A sensor that does not open uses up no running index, which keeps n equal to the
            // next position in mSensorList.
            if (setup.GetChild(1, sensorCompartment, i) != 0)
                continue;
            ReadTrelisSensorCompartment(sensorCompartment, n);
            const tagSensorCompartmentInfo& info = mSensorInfos[n];
            Interface::Sensor sensor(info.mSensorId);
            sensor.mNameSuffix = info.mName;
            sensor.mSamplePeriod = info.mSamplePeriod;
            // Ids are handed out per measurement in the datasheet; a sensor without one gets none.
            if (!sensor.mDatasheet.isNull()) {
                for (QDomElement m = sensor.mDatasheet.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
                     m = m.nextSiblingElement(QStringLiteral("Measurement")))
                    sensor.SetMeasurementUniqueID(m.attribute(QStringLiteral("ID")).toInt(),
                                                  ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
            }
            mSensorList.append(sensor);
            mMainInterface.AddSensor(sensor);
            ++n;
        }
        // There is no count for timers, so reading ends at the first occurrence that does not
        // open. The index carries on from the sensors: after two sensors the first timer gets 2.
        for (int t = 1;; ++t) {
            KERNELTrelisTimerCompartment timer(nullptr);
            if (setup.GetChild(6, timer, t) != 0)
                break;
            ReadTrelisTimerCompartment(timer, n);
            ++n;
        }
    }

    hardware.setAttribute(QStringLiteral("Version"), 1);
    mMainInterface.WriteToDOM(hardware);
    for (Interface& extra : mExtraInterfaces)
        extra.WriteToDOM(hardware);
}

void OTKExperimentConvert::ReadTrelisSensorCompartment(KERNELTrelisSensorCompartment& compartment, int runningIndex)
{
    tagSensorCompartmentInfo info;
    InitializeSensorCompartmentInfo(info);
    Compartment* c = compartment.GetCompartment();
    int id = 0;
    if (c->GetRecord(0, &id) == 0)
        info.mCompartmentId = id;
    double period = 0.0;
    if (c->GetRecord(2, &period) == 0)
        info.mSamplePeriod = period;
    int sensorId = 0;
    if (c->GetRecord(1, &sensorId) == 0)
        info.mSensorId = sensorId;
    bool zero = false;
    if (c->GetRecord(5, &zero) == 0)
        info.mZeroOnStart = zero;
    int mode = 0;
    if (c->GetRecord(8, &mode) == 0)
        info.mAdapterMode = mode;
    // Links the file's compartment id to the running index, which is how a measurement's scope is
    // resolved later. If an id occurs twice, the later one replaces the earlier.
    mCompartmentIdMap.insert(info.mCompartmentId, runningIndex);
    mSensorInfos.insert(runningIndex, info);
}

void OTKExperimentConvert::ReadTrelisTimerCompartment(KERNELTrelisTimerCompartment& compartment, int runningIndex)
{
    tagSensorCompartmentInfo info;
    InitializeSensorCompartmentInfo(info);
    Compartment* c = compartment.GetCompartment();
    int type = 0;
    if (c->GetRecord(0, &type) != 0)
        type = 0;
    int id = 0;
    if (c->GetRecord(1, &id) == 0)
        info.mCompartmentId = id;
    mCompartmentIdMap.insert(info.mCompartmentId, runningIndex);
    mSensorInfos.insert(runningIndex, info);

    // An unknown type gives a default timer info, so a sensor is still appended and the running
    // index stays in step with mSensorList.
    OstranaTimerInfo timerInfo = sTimerInfoMap.value(type, OstranaTimerInfo());
    Interface::Sensor sensor(timerInfo.mTimerSensorId);
    // Loads the datasheet's constants first, so that the values from the file below can override
    // them.
    ImportSensorMeasurements(sensor);

    const auto params = sParamInfoMap.constFind(type);
    if (params != sParamInfoMap.constEnd()) {
        for (int k = 0; k < params->size(); ++k) {
            double value = 0.0;
            // Occurrence k + 1 of the record holds the value for parameter k. At the first missing
            // one the loop ends, and the remaining parameters keep their datasheet values.
            if (c->GetRecord(2, &value, k + 1) != 0)
                break;
            sensor.SetMeasurementConstantValue(params->at(k), value);
        }
    }

    // Must come before the two additions below, because it sets the sensor's channel index to 0.
    CreateInterfaceForTimerSensor(sensor, timerInfo);
    mSensorList.append(sensor);
    // Not written from here: the main interface has no channel 0.
    mMainInterface.AddSensor(sensor);
}

void OTKExperimentConvert::ImportSensorMeasurements(Interface::Sensor& sensor)
{
    if (sensor.mDatasheet.isNull())
        return;
    for (QDomElement m = sensor.mDatasheet.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
        const int id = m.attribute(QStringLiteral("ID")).toInt();
        sensor.SetMeasurementUniqueID(id, ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
        // Only measurements with an id of 100 or more, a variable name and a stored value get a
        // constant; the others get just their unique id.
        if (id >= 100 && !m.attribute(QStringLiteral("JXVarName")).isEmpty() && m.hasAttribute(QStringLiteral("Value")))
            sensor.SetMeasurementConstantValue(id, m.attribute(QStringLiteral("Value")).toDouble());
    }
}

// Builds one interface holding the timer sensor with its probes and adapters, plus a separate
// interface for each adapter.
void OTKExperimentConvert::CreateInterfaceForTimerSensor(Interface::Sensor& sensor, OstranaTimerInfo& info)
{
    Interface adapterInterface;
    adapterInterface.SetTargetInterface(ZData::InterfaceType::DigitalAdapters);
    sensor.mChannelIndex = 0;
    adapterInterface.AddSensor(sensor);
    const int p = info.mProbeSensorIds.size();
    for (int i = 0; i < p; ++i)
        adapterInterface.AddProbe(info.mProbeSensorIds.at(i), i);

    // One adapter serves two probes, rounded up: 3 probes need (3 + 1) / 2 = 2 adapters. With no
    // probes there is still one.
    const int adapters = qMax(1, (p + 1) / 2);
    for (int a = 0; a < adapters; ++a) {
        Interface single;
        single.SetTargetInterface(ZData::InterfaceType::CordelLink);
        Interface::Sensor adapter(ZData::SensorID::TwoInputDigitalAdapter);
        adapter.mChannelIndex = 0;
        // Done before the adapter is added to either interface, so both hold it with the same
        // measurement ids.
        ImportSensorMeasurements(adapter);
        single.AddSensor(adapter);
        mExtraInterfaces.append(single);
        adapterInterface.AddAdapter(adapter);
    }
    // The list holds interfaces by value, so this one is appended only after its adapters are in
    // place.
    mExtraInterfaces.append(adapterInterface);
}
