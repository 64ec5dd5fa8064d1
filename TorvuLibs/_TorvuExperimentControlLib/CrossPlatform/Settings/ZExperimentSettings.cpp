/*
 * Holds one set of recording settings and works out the period each sensor is to sample at. Rates
 * are turned into periods in seconds for every comparison, and limits are turned back into rates
 * for the caller. The limits of the common rate are worked out afresh from the connected sensors
 * on each call, so they follow the hardware without being stored. The per-sensor entries are owned
 * through raw pointers, and their insertion and deletion also handle the subscription that passes
 * a sensor's rate change on to this object's listeners.
 */
#include "Settings/ZExperimentSettings.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZInterfaceType.h"
#include "Events/ZDelegate.h"
#include "Zelka/IInterface.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <algorithm>
#include <cmath>

namespace ExperimentControls {

namespace {

// Rates compare on their periods with a little room for the conversions.
constexpr double kPeriodTolerance = 1e-9;

using SensorRateDelegate
    = ZTwoArgDelegate<ZExperimentSettings, ZExperimentSettings, ISensorSettings&, ZEventArgs&>;

} // namespace

double SlowestPeriodOf(const Zelka::ISensor& sensor)
{
    const double slowest = sensor.GetSlowestSamplePeriod();
    // A slowest period of 0 or less counts as no limit: 0 and 7200 both give 3600, while 10 stays
    // 10.
    return slowest > 0.0 ? std::min(slowest, ZExperimentSettings::kSlowestPeriod) : ZExperimentSettings::kSlowestPeriod;
}

ZExperimentSettings::ZExperimentSettings(unsigned int id)
    : mID(id)
    , mStartCondition(std::make_unique<ZStartStopCondition>(ZData::NullDataSourceID))
    , mStopCondition(std::make_unique<ZStartStopCondition>(ZData::NullDataSourceID))
{
}

ZExperimentSettings::~ZExperimentSettings()
{
    ClearSensorSettings();
}

void ZExperimentSettings::ClearSensorSettings()
{
    // The ids are copied first because each deletion changes the map.
    const QList<ExperimentUID> ids = mSensorSettings.keys();
    for (const ExperimentUID& id : ids)
        DeleteSensorSettings(id);
}

// Takes ownership. The old entry goes first, since insert would only overwrite its pointer and
// leak it. The object must not be in the map already, or it would be deleted here and then used.
void ZExperimentSettings::InsertSensorSettings(ZSensorSettings* settings)
{
    DeleteSensorSettings(settings->GetSensorUid());
    settings->SamplingRateChanged.Subscribe(
        SensorRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanged));
    mSensorSettings.insert(settings->GetSensorUid(), settings);
}

void ZExperimentSettings::DeleteSensorSettings(ExperimentUID id)
{
    ISensorSettings* settings = mSensorSettings.take(id);
    if (!settings)
        return;
    // Unsubscribing also takes the event off this host's list before it goes.
    settings->SamplingRateChanged.Unsubscribe(
        SensorRateDelegate(this, &ZExperimentSettings::OnSensorSamplingRateChanged));
    delete settings;
}

// Reached only when a sensor's rate is set with notify; a silent change raises nothing here
// either.
void ZExperimentSettings::OnSensorSamplingRateChanged(ISensorSettings&, ZEventArgs&)
{
    ZEventArgs args;
    SensorSamplingRateChanged.Raise(*this, args);
}

// A sensor without an interface is kept; only one whose interface disdains the common rate is left
// out. No hardware gives an empty list.
QVector<Zelka::ISensor*> ZExperimentSettings::CommonRateSensors() const
{
    QVector<Zelka::ISensor*> sensors;
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return sensors;
    for (Zelka::ISensor* sensor : hardware->GetConnectedSensors()) {
        if (!sensor || !sensor->IsSensorConnected())
            continue;
        const Zelka::IInterface* owner = sensor->GetInterface();
        if (owner && ZData::InterfaceType::InterfaceDisdainsCommonSamplingRate(owner->GetInterfaceType()))
            continue;
        sensors.append(sensor);
    }
    return sensors;
}

// Intersects the sensors' ranges: 0.001 to 10 s and 0.02 to 3600 s give 0.02 to 10 s. Ranges that
// don't overlap leave fastest above slowest, still with true. On false the arguments stay
// untouched, so callers set them beforehand.
bool ZExperimentSettings::CommonPeriodLimits(double& fastest, double& slowest) const
{
    const QVector<Zelka::ISensor*> sensors = CommonRateSensors();
    if (sensors.isEmpty())
        return false;
    fastest = 0.0;
    slowest = kSlowestPeriod;
    for (const Zelka::ISensor* sensor : sensors) {
        // The slowest of the fastest rates and the fastest of the slowest.
        fastest = std::max(fastest, sensor->GetFastestSamplePeriod(true, false));
        slowest = std::min(slowest, SlowestPeriodOf(*sensor));
    }
    return true;
}

SamplingRate ZExperimentSettings::GetMinCommonSamplingRate() const
{
    double fastest = 0.0;
    double slowest = kSlowestPeriod;
    // The result can be ignored: without sensors, slowest keeps its 3600 s.
    CommonPeriodLimits(fastest, slowest);
    return RateOfPeriod(slowest);
}

SamplingRate ZExperimentSettings::GetMaxCommonSamplingRate() const
{
    double fastest = 0.0;
    double slowest = kSlowestPeriod;
    if (!CommonPeriodLimits(fastest, slowest) || !(fastest > 0.0))
        return SamplingRate::Fastest;
    return RateOfPeriod(fastest);
}

bool ZExperimentSettings::GetCanUseCommonSamplingRate() const
{
    const QVector<Zelka::ISensor*> sensors = CommonRateSensors();
    if (sensors.isEmpty() || (mDisableForSingleSensor && sensors.size() == 1))
        return false;
    double fastest = 0.0;
    double slowest = kSlowestPeriod;
    CommonPeriodLimits(fastest, slowest);
    // Sensors taking 0.001 to 0.01 s and 0.1 to 10 s give fastest 0.1 and slowest 0.01, so they
    // have no common rate.
    return fastest <= slowest + kPeriodTolerance;
}

bool ZExperimentSettings::SetCommonSamplingRate(const SamplingRate& rate)
{
    const double period = PeriodOf(rate);
    if (period <= 0.0)
        return false;
    double fastest = 0.0;
    double slowest = kSlowestPeriod;
    // The tolerance is relative here, so a limit that went through hertz and back is still
    // accepted: with slowest 10 s, periods up to about 10.00000001 s pass. Without sensors any
    // positive period will do.
    if (CommonPeriodLimits(fastest, slowest)
        && (period < fastest * (1.0 - kPeriodTolerance) || period > slowest * (1.0 + kPeriodTolerance)))
        return false;
    mCommonSamplingRate = rate;
    ZEventArgs args;
    CommonSamplingRateChanged.Raise(*this, args);
    return true;
}

bool ZExperimentSettings::_SetUseCommonSamplingRate(bool use)
{
    if (use == mUseCommonSamplingRate || (use && !GetCanUseCommonSamplingRate()))
        return false;
    mUseCommonSamplingRate = use;
    mTargetSensor = ExperimentUID();
    return true;
}

void ZExperimentSettings::SetActiveSensor(const ExperimentUID& id, bool)
{
    mActiveSensor = id;
}

void ZExperimentSettings::SetRecordingMode(ZData::RecordingMode::Enum mode)
{
    // An equal mode raises no event, whereas SetCommonSamplingRate raises its event even for an
    // equal rate.
    if (mode == mRecordingMode)
        return;
    mRecordingMode = mode;
    ZEventArgs args;
    RecordingModeChanged.Raise(*this, args);
}

void ZExperimentSettings::AddSensor(const Zelka::ISensor& sensor)
{
    const ExperimentUID id = sensor.GetUniqueID();
    // Existing settings win, so a rate read from a document survives the sensor's arrival.
    if (id.isNull() || mSensorSettings.contains(id))
        return;
    InsertSensorSettings(new ZSensorSettings(id, RateOfPeriod(sensor.GetSamplePeriod(false))));
}

// Also clears the active and target ids, so neither goes on naming a removed sensor.
void ZExperimentSettings::RemoveSensor(const ExperimentUID& id)
{
    DeleteSensorSettings(id);
    if (mActiveSensor == id)
        mActiveSensor = ExperimentUID();
    if (mTargetSensor == id)
        mTargetSensor = ExperimentUID();
}

ZSensorSettings* ZExperimentSettings::FindSensorSettings(const ExperimentUID& id) const
{
    // The cast holds because InsertSensorSettings, the only way into the map, takes a
    // ZSensorSettings.
    return static_cast<ZSensorSettings*>(mSensorSettings.value(id, nullptr));
}

double ZExperimentSettings::PeriodForSensor(const Zelka::ISensor& sensor) const
{
    const Zelka::IInterface* owner = sensor.GetInterface();
    const bool disdains = owner && ZData::InterfaceType::InterfaceDisdainsCommonSamplingRate(owner->GetInterfaceType());
    if (mUseCommonSamplingRate && !disdains)
        return PeriodOf(mCommonSamplingRate);
    if (const ZSensorSettings* settings = FindSensorSettings(sensor.GetUniqueID()))
        return PeriodOf(settings->GetSamplingRate());
    // A sensor without an entry keeps the period it has now.
    return sensor.GetSamplePeriod(false);
}

} // namespace ExperimentControls
