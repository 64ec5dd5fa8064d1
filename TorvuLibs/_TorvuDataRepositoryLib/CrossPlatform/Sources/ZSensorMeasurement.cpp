/*
 * Binds a repository data source to one hardware measurement and copies that measurement's units,
 * names, typical range, accuracy, number format and colour into it. ConnectToMeasurement stores
 * the pointer, fills the fields, calls ResetDefaults and then subscribes two handlers, which carry
 * later colour and digit changes across. The state queries go through GetSensor, which gives null
 * while nothing is bound, so an unbound object answers false instead of failing.
 * DisconnectFromMeasurement undoes the subscriptions and the pointer but leaves the copied values
 * in place.
 */
#include "Sources/ZSensorMeasurement.h"

#include "Enumerations/ZSensorID.h"
#include "Events/ZDelegate.h"
#include "Repository/IRepository.h"
#include "Units/ZUnitManager.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

namespace {

using ColorDelegate = ZTwoArgDelegate<ZSensorMeasurement, ZSensorMeasurement, Zelka::IMeasurement&,
                                      Zelka::MeasurementPreferredColorChangedEventArgs&>;
using DigitsDelegate = ZTwoArgDelegate<ZSensorMeasurement, ZSensorMeasurement, Zelka::IMeasurement&,
                                       Zelka::MeasurementNumFmtDigitsCountChangedEventArgs&>;

// The datasheet id of the custom sensor's user-defined measurement.
constexpr int kUserDefinedMeasurementID = 5;
// The photogate timer's datasheet id.
// Output format modes the number formatter knows; others fall back to fixed decimals.
constexpr int kOutputFormatModeCount = 4;
// Stands in for modes of 4 and above: ResetDefaults passes 3 on unchanged, while 4 or 7 becomes 1.
constexpr int kFixedDecimalsMode = 1;

} // namespace

// Leaves mDataGroup as the base class sets it, whereas the other two constructors put it in the
// Run group.
ZSensorMeasurement::ZSensorMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID) {}

ZSensorMeasurement::ZSensorMeasurement(const ExperimentUID& id) : ZDataMeasurementInterfaceOf(id)
{
    mDataGroup = ZData::DataParameter::DataGroup::Run;
}

// IsVirtual tests only whether realSensorMeasurementID is null, so a null one here would make the
// object count as a real measurement and take the hardware's names.
ZSensorMeasurement::ZSensorMeasurement(const ExperimentUID& id, const ExperimentUID& realSensorMeasurementID)
    : ZDataMeasurementInterfaceOf(id), mRealSensorMeasurementID(realSensorMeasurementID)
{
    mDataGroup = ZData::DataParameter::DataGroup::Run;
}

ZSensorMeasurement::~ZSensorMeasurement()
{
    // The listeners of the sets hear of their removal now, not after the source is gone.
    mEventFiringSuspended = false;
    // Has to run in this destructor, while the members and overrides of this class still exist for
    // listeners that call back.
    ClearDataSetList();
}

double ZSensorMeasurement::GetResolution() const
{
    return mMeasurement ? mMeasurement->GetResolution() : ZData::MaxMeasurementResolution;
}

// Binding and connection

bool ZSensorMeasurement::ConnectToMeasurement(Zelka::IMeasurement* measurement)
{
    // Refusing a second binding also keeps the two handlers from being subscribed twice.
    if (!measurement || mMeasurement)
        return false;
    const ZData::IRepository* repository = ZData::Repository();
    const ZData::UnitFormat::Enum format =
        repository ? repository->GetUnitFormatForDefaultUnits() : ZData::UnitFormat::Enum(-1);
    // Set before the rest because ResetDefaults, called further down, skips the hardware values
    // while this is null.
    mMeasurement = measurement;

    mBaseUnit = measurement->GetUnitType();
    // Unit type 0 is the hardware's "no unit"; -1 has none either.
    if (mBaseUnit == ZData::UnitType::Unitless || mBaseUnit == ZData::UnitType::None)
        SetShowUnits(false);
    ZData::UnitType::Enum defaultUnit = measurement->GetDefaultUnitType();
    // The hardware's default unit stands when there is no sensor or the format is neither of the
    // two below; otherwise the lookup for this sensor and measurement replaces it.
    if (const Zelka::ISensor* sensor = measurement->GetSensor()) {
        if (format == ZData::UnitFormat::USCustomary)
            defaultUnit = ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(sensor->GetSensorID(),
                                                                                   measurement->GetID(), defaultUnit);
        else if (format == ZData::UnitFormat::Metric)
            defaultUnit = ZUnitManager::GetDefaultMetricSensorMeasurementUnit(sensor->GetSensorID(),
                                                                             measurement->GetID(), defaultUnit);
    }
    mDefaultUnit = defaultUnit;
    mGenericMeasurementType = measurement->GetGenericMeasurementType();

    if (!IsVirtual()) {
        // Names the user or a document gave are kept.
        if (mLongName.isEmpty()) {
            mMeasurementName = measurement->GetName();
            mLongName = mMeasurementName;
        }
        // Each name is tested by itself, so a document that gave only a long name still gets the
        // hardware's short name and symbol. Names taken in an earlier binding count as given too,
        // and survive a reconnect.
        if (mShortName.isEmpty())
            mShortName = measurement->GetShortName();
        if (mSymbolName.isEmpty())
            mSymbolName = measurement->GetSymbol();
        mVisible = measurement->IsVisible();
        mNameQualifier = measurement->GetUniqueChannelIDString();
    } else {
        mVisible = true;
        mNameQualifier.clear();
    }
    SetMinimumTypicalValue(measurement->GetTypicalMinimum());
    SetMaximumTypicalValue(measurement->GetTypicalMaximum());
    // Stored as they are: no data set takes the colour here.
    mUsePreferredColor = measurement->HasPreferredColor();
    mPreferredColor = measurement->GetPreferredColor();
    ResetDefaults();

    measurement->MeasurementPreferredColorChanged.Subscribe(
        ColorDelegate(this, &ZSensorMeasurement::OnMeasurementPreferredColorChanged));
    measurement->MeasurementNumFmtDigitsCountChanged.Subscribe(
        DigitsDelegate(this, &ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged));
    mQualifyWithInterface = ShouldQualifyWithInterfaceIDSansChannel();
    return true;
}

void ZSensorMeasurement::DisconnectFromMeasurement()
{
    if (!mMeasurement)
        return;
    // An equal delegate, built from the same object and method as in ConnectToMeasurement,
    // identifies the subscription to remove. This needs the pointer, so it is cleared last.
    mMeasurement->MeasurementPreferredColorChanged.Unsubscribe(
        ColorDelegate(this, &ZSensorMeasurement::OnMeasurementPreferredColorChanged));
    mMeasurement->MeasurementNumFmtDigitsCountChanged.Unsubscribe(
        DigitsDelegate(this, &ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged));
    mMeasurement = nullptr;
}

void ZSensorMeasurement::CheckConnection()
{
    ZData::ISensorMeasurement& self = *this;
    ZData::ZSensorMeasurementEventArgs args(&self);
    // The state is read afresh and no previous one is kept, so each call raises an event even if
    // nothing has changed.
    auto& event = IsSensorConnected() ? MeasurementConnectedEvent : MeasurementDisconnectedEvent;
    if (event.HasDelegates())
        event.Raise(self, args);
}

bool ZSensorMeasurement::IsSensorConnected() const
{
    const Zelka::ISensor* sensor = GetSensor();
    return sensor && sensor->IsSensorConnected();
}

bool ZSensorMeasurement::IsTimerBased(bool& isPhotogateTimerSensor) const
{
    // Written before the early return, so the caller gets a defined value without a sensor too.
    isPhotogateTimerSensor = false;
    const Zelka::ISensor* sensor = GetSensor();
    if (!sensor)
        return false;
    // The flag compares the sensor's ID, while the return value is the sensor's own answer; the
    // two can differ.
    isPhotogateTimerSensor = sensor->GetSensorID() == ZData::SensorID::CustomTimer;
    return sensor->IsPhotogateTimer();
}

bool ZSensorMeasurement::IsUserDefinedCustomMeasurement() const
{
    const Zelka::ISensor* sensor = GetSensor();
    // A sensor can only come from a bound measurement, so mMeasurement needs no null test of its
    // own here.
    return sensor && sensor->GetSensorID() == ZData::SensorID::CustomMeasurementSensor
           && mMeasurement->GetID() == kUserDefinedMeasurementID;
}

Zelka::ISensor* ZSensorMeasurement::GetSensor() const
{
    return mMeasurement ? mMeasurement->GetSensor() : nullptr;
}

bool ZSensorMeasurement::IsReadyToCollect() const
{
    const Zelka::ISensor* sensor = GetSensor();
    return sensor && sensor->IsSensorConnected() && sensor->IsSensorEnabledAndOn() && mMeasurement->IsValid()
        && mMeasurement->IsEnabled();
}

bool ZSensorMeasurement::IsISEMeasurement() const
{
    return mMeasurement && mMeasurement->IsISE();
}

void ZSensorMeasurement::ResetDefaults()
{
    // The base defaults go first so that the hardware's values overwrite them; unbound, they are
    // all that is set.
    ZDataMeasurement::ResetDefaults();
    if (!mMeasurement)
        return;
    mDefaultAccuracy = mMeasurement->GetAccuracy();
    mMinimumTypicalValue = mMeasurement->GetTypicalMinimum();
    mMaximumTypicalValue = mMeasurement->GetTypicalMaximum();
    const int mode = mMeasurement->GetOutputFormatMode();
    mNumberFormatter.SetNumericOutputFormatMode(mode < kOutputFormatModeCount ? mode : kFixedDecimalsMode);
    mNumberFormatter.SetDisplayDigitsCount(int(mMeasurement->GetPrecision()));
}

void ZSensorMeasurement::OnMeasurementPreferredColorChanged(Zelka::IMeasurement&,
                                                            Zelka::MeasurementPreferredColorChangedEventArgs& args)
{
    // While the measurement shows its preferred colour it keeps the one it has.
    if (args.mMeasurement != mMeasurement || mUsePreferredColor)
        return;
    // These go through the setters, unlike the plain assignments made on connecting.
    SetUsePreferredColor(args.mNewHasColor);
    SetPreferredColor(args.mNewColor);
}

void ZSensorMeasurement::OnMeasurementNumFmtDigitsCountChanged(
    Zelka::IMeasurement&, Zelka::MeasurementNumFmtDigitsCountChangedEventArgs& args)
{
    // The user's own format wins over the hardware's.
    if (mUserChangedOutputFormatMode || mUserChangedDigitsCount)
        return;
    // Either flag alone blocks this: a user who changed just the output mode keeps the present
    // digits as well.
    mNumberFormatter.SetDisplayDigitsCount(args.mDigitsCount);
}
