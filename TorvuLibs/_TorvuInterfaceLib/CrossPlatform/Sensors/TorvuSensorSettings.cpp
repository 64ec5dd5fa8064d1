// The settings a user or an interface changes on a sensor: sample periods,
// the on/off switch, rotary scales, timing configurations, sign, zeroing,
// gains, select inputs, single measurements and the display order.
#include "Enumerations/ZSensorID.h"
#include "Sensors/TorvuSensor.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMacroConversions.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Usb/UsbDriver.h"

#include <QDomElement>
#include <QThread>

namespace {

const int kGroupJXAnalog = 6;
const int kGroupPholex = 13;
const int kGroupPhotogateTimer = 16;
const int kRotationDistanceConstant = 3;
// Rotary sensors: the angle macro takes degrees per count, the position macro metres per degree (or per rotation).
const int kAngleMeasurement = 11;
const int kPositionMeasurement = 7;
const int kZeroSettleMs = 100;

TorvuHardware* Hw()
{
    return TorvuHardware::Instance();
}

bool InGroup(int sensorId, int group)
{
    return DatasheetManager::instance()->IsSensorInGroup(sensorId, group);
}

// These two sensor IDs accept a new count per rotation. SetResolution and SetResolutionSettings do
// nothing for other sensors, while HasLinearScale also admits the plain rotary sensor.
bool IsRotaryWithResolution(int sensorId)
{
    return sensorId == ZData::SensorID::Timer(13) || sensorId == ZData::SensorID::ApplicationTimer13;
}

bool HasLinearScale(int sensorId)
{
    return sensorId == ZData::SensorID::RotarySensor || IsRotaryWithResolution(sensorId);
}

// Probes that read slowly enough to need a pause between zeroing reads.
bool NeedsZeroSettle(int sensorId)
{
    return ZData::SensorID::IsDistanceSensor(sensorId);
}

// The timer measurement kind of a datasheet "MeasType".
int TimingKind(const QString& type)
{
    if (type == QLatin1String("Time"))
        return ZData::UKTimingConfigurationEnableMeasurementMask::Time;
    if (type == QLatin1String("Speed") || type == QLatin1String("Velocity"))
        return ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity;
    if (type == QLatin1String("Acceleration"))
        return ZData::UKTimingConfigurationEnableMeasurementMask::Acceleration;
    return 0;
}

// Pairs of scale type and distance per rotation. Type 5 with distance 0.0 is also what
// GetCurrentLinearScaleType answers when no entry fits.
const QList<TorvuLinearScale> kLinearScales = {{0, 0.0789}, {1, 0.03}, {2, 0.09}, {3, 0.15}, {4, 0.175}, {5, 0.0}};

bool NameContains(const TorvuMeasurementMacro* macro, const QString& text)
{
    return macro && macro->mMeasurement && macro->mMeasurement->GetName().contains(text);
}

} // namespace

// Returns true only when the change is refused because sampling is running outside burst
// conditions. The fixed-period cases return false, just like a change that was carried out, so the
// caller has to read mSamplePeriod to learn the result.
bool TorvuSensor::SetSamplePeriod(double period)
{
    TorvuHardware* hardware = Hw();
    if (mSensorID == ZData::SensorID::Timer(8)) {
        mRequestedSamplePeriod = mSamplePeriod = 1.0;
        return false;
    }
    // A digital adapter keeps a fixed period unless at least one of its four inputs holds a probe
    // with one of the IDs tested below; then the requested period is handled as for other sensors.
    if (ZData::SensorID::IsDigitalAdapter(mSensorID)) {
        bool probeWithRate = false;
        // An adapter interface that does not exist yet holds no probe.
        if (TrelisDigitalInterface* digital = hardware ? hardware->GetTrelisDigitalInterface() : nullptr) {
            for (int input = 0; input < 4; ++input) {
                TorvuInterfaceChannel* channel = digital->GetInputChannel(this, input);
                const int probe = channel && channel->mSensor ? channel->mSensor->GetSensorID() : 0;
                if (probe == ZData::SensorID::ApplicationTimer12 || probe == ZData::SensorID::ApplicationTimer13
                    || probe == ZData::SensorID::Timer(12) || probe == ZData::SensorID::Timer(13))
                    probeWithRate = true;
            }
        }
        if (!probeWithRate) {
            // USB is looked at before BLE. Transport type 2 gives 5 ms and other USB transports 2
            // ms; over BLE a four-input adapter gets 20 ms and other adapters 10 ms. With neither
            // driver the period stays at 2 ms.
            double fixed = 0.002;
            if (mInterface && mInterface->GetUsbDriver())
                fixed = mInterface->GetUsbDriver()->GetTransportType() == 2 ? 0.005 : 0.002;
            else if (mInterface && mInterface->GetBLEDriver())
                fixed = ZData::SensorID::IsFourInputDigitalAdapter(mSensorID) ? 0.02 : 0.01;
            mRequestedSamplePeriod = mSamplePeriod = fixed;
            return false;
        }
    }
    // Fast monitoring and scope mode take the burst limits (a wired-port sensor's scope minimum) and may change
    // the period while sampling, as burst sampling does.
    const TorvuTriggerState* trigger = hardware ? &hardware->mTriggerState : nullptr;
    const bool burst = trigger
                       && (trigger->IsBurstSamplingAllowed() || trigger->GetFastMonitorMode() || trigger->GetScopeMode());
    if (!burst && IsSampling())
        return true;
    double requested = period;
    if (IsTrelisSensor()) {
        // Only this sensor family is held to its stored limit here: a request of 0.001 with a
        // fastest period of 0.002 becomes 0.002. Other sensors rely on the interface's validation
        // below.
        const double fastest = burst ? mFastestBurstSamplePeriod : mFastestSamplePeriod;
        if (requested < fastest)
            requested = fastest;
    }
    // The request is kept apart from the period in effect, because the interface may answer with a
    // different one.
    mRequestedSamplePeriod = requested;
    if (mInterface) {
        double current = mInterface->ValidateSamplePeriod(this, requested, burst);
        // A validated period of 0.0 is replaced by the default while the sensor is turned on; a
        // sensor that is turned off keeps the 0.0.
        if (current == 0.0 && mTurnedOn)
            current = mDefaultSamplePeriod;
        mSamplePeriod = current;
        Zelka::SensorEventArgs args(this);
        hardware->SensorSampleRateChanged.Raise(*hardware, args);
        // Sensors that share the rate take over the same two values without a validation of their
        // own, and each raises its own event. This sensor is passed over because its event has
        // already been raised.
        const Zelka::SensorCollection associated = GetSensorsWithAssociatedSampleRates();
        for (Zelka::ISensor* other : associated) {
            auto* sensor = dynamic_cast<TorvuSensor*>(other);
            if (!sensor || sensor == this)
                continue;
            sensor->mRequestedSamplePeriod = requested;
            sensor->mSamplePeriod = current;
            Zelka::SensorEventArgs otherArgs(sensor);
            hardware->SensorSampleRateChanged.Raise(*hardware, otherArgs);
        }
    } else {
        mSamplePeriod = requested;
    }
    // The restart comes last, after this sensor and the associated ones have their new periods.
    if (burst && hardware)
        hardware->mTriggerState.RestartSampling();
    return false;
}

// The stored limit, burst or normal, is replaced by 1e-7 s for the analog group and the two output
// voltage sensors. With validate set and an interface present, the interface's answer for that
// period is returned instead. The const_cast is there because the interface takes a non-const
// sensor.
double TorvuSensor::GetFastestSamplePeriod(bool validate, bool burst) const
{
    double period = burst ? mFastestBurstSamplePeriod : mFastestSamplePeriod;
    if (InGroup(mSensorID, kGroupJXAnalog) || mSensorID == ZData::SensorID::OutputVoltage
        || mSensorID == ZData::SensorID::OutputVoltage2)
        period = 1e-7;
    if (validate && mInterface)
        return mInterface->ValidateSamplePeriod(const_cast<TorvuSensor*>(this), period, burst);
    return period;
}

double TorvuSensor::GetSlowestSamplePeriod() const
{
    if (!mInterface)
        return mSlowestSamplePeriod;
    // A stored 0.0 means that no slowest period is known, so 1e6 s is handed to the interface to
    // validate. Without an interface the 0.0 is returned unchanged.
    const double period = mSlowestSamplePeriod == 0.0 ? 1e6 : mSlowestSamplePeriod;
    return mInterface->ValidateSamplePeriod(const_cast<TorvuSensor*>(this), period, false);
}

// Digital adapters, photogate timers and the two sensor groups tested here have no rate to choose.
// SetSamplePeriod does not consult this method, so a caller has to ask first.
bool TorvuSensor::CanChangeSampleRate() const
{
    if (IsDigitalAdapter() || IsDatasheetPhotogateTimer() || InGroup(mSensorID, kGroupPhotogateTimer))
        return false;
    return !InGroup(mSensorID, kGroupPholex);
}

void TorvuSensor::SetSensorTurnedOn(bool on)
{
    if (on == mTurnedOn)
        return;
    // The state is stored before the event is raised, so a handler that asks the sensor sees the
    // new value. Setting the present state again raises nothing.
    mTurnedOn = on;
    TorvuHardware* hardware = Hw();
    Zelka::SensorEventArgs args(this);
    if (on)
        hardware->SensorTurnedOn.Raise(*hardware, args);
    else
        hardware->SensorTurnedOff.Raise(*hardware, args);
}

void TorvuSensor::SetResolution(int counts)
{
    // No count per rotation has no angle per count: the present resolution stays.
    if (!IsRotaryWithResolution(mSensorID) || counts <= 0)
        return;
    mResolution = counts;
    // The macro's first parameter is degrees per count: 360 counts give 1.0 and 1440 counts give
    // 0.25.
    if (TorvuMeasurementMacro* angle = mMacroManager.FindMacro(kAngleMeasurement))
        angle->mParams[0] = 360.0 / counts;
}

// The distance is per full rotation. It is stored for GetCurrentLinearScaleType and then passed on
// to where the position is computed: a constant measurement on the wireless sensor, the position
// macro on the others.
void TorvuSensor::SetRotationDistance(double distance)
{
    if (!ZData::SensorID::IsRotarySensor(mSensorID))
        return;
    mRotationDistance = distance;
    if (mSensorID == ZData::SensorID::WirelessRotarySensor) {
        if (TorvuMeasurement* constant = FindMeasurementByConstType(kRotationDistanceConstant))
            constant->SetConstantValue(distance);
        return;
    }
    // The plain rotary sensor's macro takes the distance per rotation, the others per degree: 0.18
    // becomes 0.18 / 360 = 0.0005.
    if (TorvuMeasurementMacro* position = mMacroManager.FindMacro(kPositionMeasurement))
        position->mParams[0] = mSensorID == ZData::SensorID::RotarySensor ? distance : distance / 360.0;
}

int TorvuSensor::GetCurrentLinearScaleType() const
{
    for (const TorvuLinearScale& scale : mLinearScales) {
        // The exact comparison of doubles works because a distance picked from the table is stored
        // unchanged. 0.0789 gives type 0, while a distance outside the table, such as 0.1, gives
        // 5.
        if (scale.distance == mRotationDistance)
            return scale.type;
    }
    return 5;
}

void TorvuSensor::SetLinearScaleSettings()
{
    // The default of 0.15 is type 3 in the table. It is set before the check below, so rotary
    // sensors without selectable scales receive it too.
    SetRotationDistance(0.15);
    if (!HasLinearScale(mSensorID))
        return;
    mHasLinearScaleSettings = true;
    mLinearScales.append(kLinearScales);
}

void TorvuSensor::SetResolutionSettings()
{
    if (!IsRotaryWithResolution(mSensorID))
        return;
    mHasResolutionSettings = true;
    mResolution = 360;
}

void TorvuSensor::SetSpecialSettings()
{
    SetGainSettingsForSensor();
    SetResolutionSettings();
    SetLinearScaleSettings();
}

// The type selects one bit and the mask selects kinds of measurement. A hidden measurement is
// revealed when its UKTimingMask contains the bit and its kind is in the mask; a shown one is
// hidden when the bit is missing. Measurements without a UKTimingMask attribute are not touched.
void TorvuSensor::SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                           ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask)
{
    mUKTimingType = type;
    mUKTimingMask = mask;
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetDatasheet(mSensorID, datasheet))
        return;
    // Configuration 32 ("none") selects bit 0 like configuration 0.
    const unsigned int bit = 1u << (unsigned(int(type)) % 32u);
    TorvuHardware* hardware = Hw();
    for (QDomElement child = datasheet.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        if (!child.hasAttribute(QStringLiteral("UKTimingMask")))
            continue;
        // The datasheet ID serves as an index into mMeasurements, so the list has to keep
        // datasheet order. Entries outside the list are skipped.
        const int position = child.attribute(QStringLiteral("ID")).toInt();
        if (position < 0 || position >= mMeasurements.size())
            continue;
        const unsigned int measurementMask = child.attribute(QStringLiteral("UKTimingMask")).toUInt();
        const int kind = TimingKind(child.attribute(QStringLiteral("MeasType")));
        TorvuMeasurement* measurement = mMeasurements[position];
        // A UKTimingMask of 33 has bits 0 and 5 set, so the measurement belongs to configurations
        // 0, 5 and 32. Configuration 5 tests 1 << 5 = 32.
        if (measurementMask & bit) {
            if ((kind & int(mask)) != 0 && measurement->mInternal) {
                measurement->mInternal = false;
                measurement->mVisible = true;
                // While a document is being opened the measurement is revealed without an event.
                // Hiding one, below, raises its event in that case too.
                if (!hardware->mIsOpeningDocument) {
                    Zelka::MeasurementAddedEventArgs args(measurement, false);
                    hardware->MeasurementAdded.Raise(*hardware, args);
                }
            }
        } else if (!measurement->mInternal) {
            measurement->mInternal = true;
            measurement->mVisible = false;
            Zelka::MeasurementRemovedEventArgs args(measurement, false);
            hardware->MeasurementRemoved.Raise(*hardware, args);
        }
    }
}

bool TorvuSensor::HasChangeSign() const
{
    for (const TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mMacro && measurement->mMacro->mCanChangeSign)
            return true;
    }
    return false;
}

// One reversed macro is enough for true. SetChangeSign gives the same sign to each macro that
// allows the change, so after it the answer holds for all of them.
bool TorvuSensor::GetChangeSign() const
{
    for (const TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mMacro && measurement->mMacro->mCanChangeSign && measurement->mMacro->mChangeSign)
            return true;
    }
    return false;
}

void TorvuSensor::SetChangeSign(bool changeSign)
{
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mMacro && measurement->mMacro->mCanChangeSign)
            measurement->mMacro->mChangeSign = changeSign;
    }
}

// Up to three ways of zeroing are applied in turn, depending on the sensor's flags: a tare command
// to the device, a reset of accumulating macros, and an offset taken from a reading. False means
// that there is no interface or no measurement; the outcome of the single steps is not reported.
bool TorvuSensor::ZeroSensor()
{
    if (!mInterface || mMeasurements.isEmpty())
        return false;
    if (mSupportsTareCommand && !mChannels.isEmpty())
        mInterface->TareSensor(mChannels.first()->GetChannelID());
    if (mZeroOnRead)
        ZeroAccumulatingSensor();
    if (mHasOffsetZeroMeasurement) {
        // During sampling the macros are zeroed without extra reads. Otherwise a value has to be
        // fetched first, with the macros switched to one-shot mode for that time.
        if (Hw()->IsSampling()) {
            mMacroManager.ZeroMacros();
        } else {
            // Two readings in one-shot mode: the second is the value the zero takes.
            mMacroManager.Reset();
            mMacroManager.SetOneShotMode(true);
            // A distance sensor waits 100 ms after each of the two reads, which blocks the calling
            // thread for at least 200 ms in all.
            const bool settle = NeedsZeroSettle(mSensorID);
            mInterface->ReadOneValue(mMeasurements.first());
            if (settle)
                QThread::msleep(kZeroSettleMs);
            mInterface->ReadOneValue(mMeasurements.first());
            if (settle)
                QThread::msleep(kZeroSettleMs);
            // The zero has to be taken after the second read and before the reset. Then one-shot
            // mode is left and the sample count starts again at 0.
            mMacroManager.ZeroMacros();
            mMacroManager.Reset();
            mMacroManager.SetOneShotMode(false);
            mSampleCount = 0;
        }
        mInterface->SetVectrolMode(Zelka::VectrolMode::Last, 0.0);
    }
    return true;
}

// Takes one reading and then resets the macros with zero-on-start switched on just for that reset.
// The earlier setting is put back afterwards, so later resets behave as before. A sensor that does
// not accumulate returns true without being read.
bool TorvuSensor::ZeroAccumulatingSensor()
{
    if (!mInterface || mMeasurements.isEmpty())
        return false;
    if (!mZeroOnRead)
        return true;
    mInterface->ReadOneValue(mMeasurements.first());
    const bool zeroOnStart = mMacroManager.GetZeroOnStart();
    mMacroManager.SetZeroOnStart(true);
    mMacroManager.Reset();
    mMacroManager.SetZeroOnStart(zeroOnStart);
    return true;
}

// Offered with TorvuSensor's interface; only the tests ask for it.
bool TorvuSensor::UnzeroSensor()
{
    mMacroManager.UnzeroMacros();
    return true;
}

// Rebuilds the list of gains from the interface and the sensor. On a Kessa interface the channel
// decides and the later rules are not reached. Elsewhere the analog group is tested before the
// sensors with two gain channels.
void TorvuSensor::SetGainSettingsForSensor()
{
    mGains.clear();
    const int interfaceType = mInterface ? int(mInterface->GetInterfaceType()) : 0;
    if (interfaceType == ZData::InterfaceType::Kessa) {
        TorvuInterfaceChannel* channel = mInterface->GetSensorChannel(this);
        if (!channel)
            return;
        if (channel->GetChannelID() == 2) {
            mGains = {1};
            mMaximumGain = 1;
            mGainIndex = 0;
            mHasGainSettings = true;
        } else if (channel->GetChannelType() == Zelka::ChannelType::JXAnalog) {
            mGains = {1, 10};
            mMaximumGain = 10;
            mHasGainSettings = true;
            // This list has two entries, so an index of 2 left from a three-gain list falls back
            // to 1, the gain of 10.
            if (mGainIndex >= 2)
                mGainIndex = 1;
        }
        return;
    }
    if (InGroup(mSensorID, kGroupJXAnalog)) {
        mGains = {1, 10, 100};
        mMaximumGain = 100;
        mHasGainSettings = true;
        if (interfaceType == ZData::InterfaceType::QuentaUniversal) {
            mGains.append(1000);
            mMaximumGain = 1000;
        }
        return;
    }
    if (TrelisSensorHasGain()) {
        mGains = {1, 10, 100};
        mGainChannelCount = 2;
        mMaximumGain = 100;
        mHasGainSettings = true;
    }
}

// Both arguments are ignored: the gains come from mGainIndex and mSecondGainIndex, which must be
// set before the call. Instead of scaling values, the method connects the voltage macro to the raw
// input that belongs to the gain. It returns true even when no matching pair was found.
bool TorvuSensor::SetAnalogSensorGain(int, int)
{
    if (IsJXAnalogSensor()) {
        // Index 1 looks for V10X and index 2 for V100X. None of the three keys is contained in
        // another, so a search by substring cannot confuse them.
        const QString key = mGainIndex == 1 ? QStringLiteral("V10X")
                            : mGainIndex == 2 ? QStringLiteral("V100X")
                                              : QStringLiteral("V1X");
        TorvuMeasurement* voltage = nullptr;
        TorvuMeasurement* raw = nullptr;
        for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
            if (!voltage && measurement->GetName().contains(QLatin1String("Voltage")))
                voltage = measurement;
            if (!raw && measurement->GetName().contains(key))
                raw = measurement;
        }
        if (voltage && raw && voltage->mMacro && !voltage->mMacro->mInputs.isEmpty())
            voltage->mMacro->mInputs[0] = raw->mMacro;
        return true;
    }
    if (!TrelisSensorHasGain())
        return true;
    const QVector<TorvuMeasurementMacro*>& macros = mMacroManager.Macros();
    const int n = mMeasurements.size();
    for (int c = 1; c <= 2; ++c) {
        const int gain = c == 1 ? mGainIndex : mSecondGainIndex;
        // The key is the channel number followed directly by the gain: channel 1 with index 1
        // gives "110x", and channel 2 with index 0 gives "21x".
        const QString key = QString::number(c)
            + (gain == 1 ? QStringLiteral("10x") : gain == 2 ? QStringLiteral("100x") : QStringLiteral("1x"));
        const QString voltageName = QStringLiteral("Voltage %1").arg(c);
        TorvuMeasurementMacro* voltage = nullptr;
        // The search for channel 2 starts at half the number of measurements: with 8 measurements
        // it begins at macro 4, while channel 1 begins at 0.
        for (int i = (c - 1) * (n / 2); i < macros.size() && !voltage; ++i) {
            if (macros[i]->GetKind() == TorvuMeasurementMacro::Kind::SimpleCal && NameContains(macros[i], voltageName))
                voltage = macros[i];
        }
        TorvuMeasurementMacro* raw = nullptr;
        for (int i = 0; i < macros.size() && !raw; ++i) {
            if (NameContains(macros[i], key))
                raw = macros[i];
        }
        if (voltage && raw && !voltage->mInputs.isEmpty())
            voltage->mInputs[0] = raw;
    }
    return true;
}

// Each Select macro of the sensor gets the same index. False tells the caller that the sensor has
// none. The kind check is what makes the static_cast below valid.
bool TorvuSensor::SetSelectMacroInput(int index)
{
    bool found = false;
    for (TorvuMeasurementMacro* macro : mMacroManager.Macros()) {
        if (macro->GetKind() != TorvuMeasurementMacro::Kind::Select)
            continue;
        static_cast<TorvuMacroSelect*>(macro)->SetIndex(index);
        found = true;
    }
    return found;
}

// Visibility and enabling are stored separately, but an event follows only when both are on or
// both are off. A mixed setting, such as enabled but hidden, changes the measurement silently.
// False means that the ID is unknown.
bool TorvuSensor::ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool restore,
                                                   bool keep)
{
    TorvuMeasurement* measurement = FindMeasurement(measurementID);
    if (!measurement)
        return false;
    // Must be read before the flag is overwritten: the added event below is raised only for a
    // measurement that was hidden until now, unless a restore was asked for.
    const bool wasInternal = measurement->mInternal;
    measurement->mInternal = !visible;
    measurement->mVisible = visible;
    measurement->SetDisabled(!enabled);
    if (measurement->mISE)
        measurement->mDefaultMeasurement = visible;
    TorvuHardware* hardware = Hw();
    if (enabled && visible) {
        if (restore) {
            Zelka::MeasurementEventArgs args(measurement);
            hardware->MeasurementRestored.Raise(*hardware, args);
        } else if (wasInternal) {
            Zelka::MeasurementAddedEventArgs args(measurement, true);
            hardware->MeasurementAdded.Raise(*hardware, args);
        }
    } else if (!enabled && !visible) {
        Zelka::MeasurementRemovedEventArgs args(measurement, keep);
        hardware->MeasurementRemoved.Raise(*hardware, args);
    }
    return true;
}

// Returns -1 when there is no order to report. A sensor with a single channel asks that channel;
// otherwise the interface's channels are searched for one that this sensor occupies.
int TorvuSensor::GetSensorDisplayOrder() const
{
    if (!mInterface || !mInterface->HasSensorDisplayOrder())
        return -1;
    if (mChannels.size() == 1)
        return mChannels.first()->GetSensorDisplayOrder();
    for (TorvuInterfaceChannel* channel : mInterface->mChannels) {
        if (channel->mSensor == this)
            return channel->GetSensorDisplayOrder();
    }
    return -1;
}

// Offered with TorvuSensor's interface; only the tests ask for it.
bool TorvuSensor::IsFirstSensorInOrder() const
{
    // Order matters only on wireless sensor interfaces; elsewhere, and without an interface, the
    // sensor counts as first.
    if (!mInterface || !ZData::InterfaceType::IsWirelessSensorInterface(mInterface->GetInterfaceType()))
        return true;
    const QVector<TorvuInterfaceChannel*>& channels = mInterface->mChannels;
    if (channels.size() == 1)
        return true;
    if (mInterface->HasSensorDisplayOrder()) {
        for (TorvuInterfaceChannel* channel : channels) {
            if (channel->mSensor == this)
                return channel->GetSensorDisplayOrder() == 0;
        }
        return false;
    }
    // Without a display order the first channel decides. The size test also keeps first() from
    // being called on an empty list.
    return channels.size() >= 2 && channels.first()->mSensor == this;
}

bool TorvuSensor::IsDefaultSensorForInterface() const
{
    if (!mInterface)
        return true;
    for (TorvuInterfaceChannel* channel : mChannels) {
        // Order 0 and negative orders count as default. If none of the sensor's own channels
        // points back to it, the answer is true as well.
        if (channel->mSensor == this)
            return channel->GetSensorDisplayOrder() < 1;
    }
    return true;
}

// For a range constant, the sensor's measurements are told first, including the changed one, so
// event handlers run after they have been notified. The constant event comes next and the range
// event last. Event arguments are built only when somebody listens.
void TorvuSensor::NotifyConstantMeasurementChanged(TorvuMeasurement* measurement)
{
    if (!measurement)
        return;
    const bool range = measurement->IsRange();
    if (range) {
        const int index = measurement->GetRangeSettingsIndex();
        const double value = measurement->GetConstantValue();
        for (TorvuMeasurement* other : qAsConst(mMeasurements))
            other->NotifyRangeSettingsChanged(measurement, index, value);
    }
    TorvuHardware* hardware = Hw();
    if (hardware->SensorConstantChanged.HasDelegates()) {
        Zelka::SensorConstantEventArgs args(this, measurement);
        hardware->SensorConstantChanged.Raise(*hardware, args);
    }
    if (range && hardware->SensorRangeChanged.HasDelegates()) {
        Zelka::SensorConstantEventArgs args(this, measurement);
        hardware->SensorRangeChanged.Raise(*hardware, args);
    }
}
