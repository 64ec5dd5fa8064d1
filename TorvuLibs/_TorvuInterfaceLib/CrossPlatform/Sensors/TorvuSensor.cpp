/*
 * Builds a sensor from its datasheet element and then stands between the hardware interface, the
 * macro manager that computes values, and the listeners on TorvuHardware. Building creates the
 * measurements, hands them to the macro manager and picks a default and a preferred one.
 * StartSampling resets the counters for a run; ProcessData then passes records on, dated by the
 * shared sample count and period. Validity polling compares the interface's bits with the stored
 * ones and raises events for the differences. The remaining queries mostly walk the same
 * measurement and channel lists.
 */
#include "Sensors/TorvuSensor.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Interfaces/TorvuInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuMeasurement.h"
#include "Strings/QStringHelper.h"

#include <QDomElement>

namespace {

const int kGroupTrelis = 3;
const int kGroupJXAnalog = 6;
const int kGroupPholex = 13;
const int kGroupPhotogateTimer = 16;
const int kGroupOnboard = 22;
const int kGroupPreferredColor = 25;
const int kGenericDigitalState = 76;

bool InGroup(int sensorId, int group)
{
    return DatasheetManager::instance()->IsSensorInGroup(sensorId, group);
}

// The fallback applies only when the attribute is absent. An attribute that is present but blank
// or not a number reads as 0, even where a fallback such as 1 was given.
int IntAttr(const QDomElement& element, const char* name, const char* absent = "")
{
    const QString key = QLatin1String(name);
    return (element.hasAttribute(key) ? element.attribute(key) : QString::fromLatin1(absent)).toInt();
}

// Flags are numbers: a text such as "true" parses as 0 and counts as not set.
bool FlagAttr(const QDomElement& element, const char* name)
{
    return IntAttr(element, name) != 0;
}

QString RateText(const QDomElement& element, const char* name, const char* absent)
{
    const QString key = QLatin1String(name);
    return element.hasAttribute(key) ? element.attribute(key) : QString::fromLatin1(absent);
}

TorvuHardware* Hw()
{
    return TorvuHardware::Instance();
}

} // namespace

TorvuSensor::TorvuSensor() : mUniqueID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()) {}

// Removes the measurements, with their events, before the hardware is told that the sensor goes,
// so listeners hear of the parts first.
TorvuSensor::~TorvuSensor()
{
    RemoveAllMeasurements(false);
    if (TorvuHardware* hardware = Hw())
        hardware->OnSensorDeleted(this);
}

// Turns a rate text into seconds per sample. "50Hz" loses its last two characters and gives 1 / 50
// = 0.02, "2s" loses one and gives 2, and "0Hz" gives 0 instead of dividing by zero. Text with
// neither letter, including an empty one, gives 0.1.
double TorvuSensor::PeriodFromRateText(const QString& text)
{
    const int z = text.indexOf(QLatin1Char('z'));
    if (z > 0) {
        const int rate = text.left(text.size() - 2).toInt();
        return rate == 0 ? 0.0 : 1.0 / rate;
    }
    const int s = text.indexOf(QLatin1Char('s'));
    if (s > 0)
        return double(text.left(text.size() - 1).toInt());
    return 0.1;
}

bool TorvuSensor::BuildFromDatasheet(QDomElement& element)
{
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    // The ID has to be set first, since the name, icon, group and adapter checks below look it up.
    mSensorID = IntAttr(element, "ID");
    mName = strings->GetLocalizedSensorName(mSensorID);
    if ((mName.isEmpty() || mName.startsWith(QLatin1Char('?'))) && !element.attribute(QStringLiteral("Name")).isEmpty())
        mName = element.attribute(QStringLiteral("Name"));
    mIconFileName = strings->GetSensorIconFileName(mSensorID);

    mSensorClass = IntAttr(element, "Class");
    mNumInputs = IntAttr(element, "NumInputs", "1");
    mIsDigitalCounter = FlagAttr(element, "IsDigitalCounter");
    mSupportsTareCommand = FlagAttr(element, "SupportsTareCmd");
    mIsPhotogateTimer = FlagAttr(element, "IsPhotogateTimer");
    mIsTrelisFamily = InGroup(mSensorID, kGroupTrelis);
    mSupportsZeroOnStart = FlagAttr(element, "SupportsZeroOnStart");
    mFirstSampleAtT1 = FlagAttr(element, "FirstSampleAtT1");
    mSupportsRange = FlagAttr(element, "SupportsRange");

    // A missing DefaultRate or MaxRate is read as empty text and so becomes 0.1 s, while a missing
    // MinRate or MaxBurstRate becomes 0.
    mDefaultSamplePeriod = PeriodFromRateText(RateText(element, "DefaultRate", ""));
    mSamplePeriod = mDefaultSamplePeriod;
    mFastestSamplePeriod = PeriodFromRateText(RateText(element, "MaxRate", ""));
    mSlowestSamplePeriod = PeriodFromRateText(RateText(element, "MinRate", "0s"));
    mFastestBurstSamplePeriod = PeriodFromRateText(RateText(element, "MaxBurstRate", "0s"));
    // A burst period of 0 stands for no burst rate in the datasheet, so the fastest normal period
    // is used for bursts too.
    if (mFastestBurstSamplePeriod == 0.0)
        mFastestBurstSamplePeriod = mFastestSamplePeriod;
    mRequestedSamplePeriod = mSamplePeriod;

    mMaxBurstSamples = IntAttr(element, "MaxBurstSamples");
    mModel = element.attribute(QStringLiteral("Model"));
    // Stores the power of ten: gains of 10, 100 and 1000 become 1, 2 and 3, and another or missing
    // gain becomes 0.
    switch (IntAttr(element, "Gain")) {
    case 10: mGainIndex = 1; break;
    case 100: mGainIndex = 2; break;
    case 1000: mGainIndex = 3; break;
    default: mGainIndex = 0; break;
    }
    mSendResetCommand = FlagAttr(element, "SendResetCmd");
    mZeroOnRead = FlagAttr(element, "ZeroOnRead");

    mHasOffsetZeroMeasurement = false;
    RemoveAllMeasurements(false);
    // Digital adapters, except the four-input kind, mark their measurements internal. The mark
    // must be in place before a default or preferred measurement is picked, because a new pick is
    // made among the others.
    const bool internalAdapter = IsDigitalAdapter() && !ZData::SensorID::IsFourInputDigitalAdapter(mSensorID);
    for (QDomElement child = element.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        auto* measurement = new TorvuMeasurement();
        measurement->mSensor = this;
        measurement->BuildFromDatasheet(child);
        mMeasurements.append(measurement);
        ApplyCalibrationSupport(measurement);
        if (internalAdapter)
            measurement->mInternal = true;
        if (measurement->mOffsetZero)
            mHasOffsetZeroMeasurement = true;
    }

    mZeroOnStart = FlagAttr(element, "ZeroOnStart");
    mSupportsTrigger = RateText(element, "SupportsTrigger", "0").toUInt();

    mValidMeasurementsSize = 0;
    mSupportsSampleRateCommand = false;
    for (QDomElement cmd = element.firstChildElement(QStringLiteral("SupportedCmd")); !cmd.isNull();
         cmd = cmd.nextSiblingElement(QStringLiteral("SupportedCmd"))) {
        const int id = IntAttr(cmd, "ID");
        // Command 64 announces validity bits: its Size, cut to one byte, enables
        // PollForConnections, and the measurements start invalid until those bits show otherwise.
        // This pass has to follow the creation loop, or there would be nothing to mark.
        if (id == 64) {
            mValidMeasurementsSize = static_cast<unsigned char>(IntAttr(cmd, "Size"));
            for (TorvuMeasurement* measurement : qAsConst(mMeasurements))
                measurement->mValid = false;
        } else if (id == 65) {
            mSupportsSampleRateCommand = true;
        }
    }

    // Needs the finished measurement list. The raw sample size it yields is the record length by
    // which ProcessData divides incoming bytes; at 0 that method refuses data.
    mMacroManager.BuildMacroList(mMeasurements);
    mRawSampleSize = mMacroManager.GetRawSampleSize();

    if (InGroup(mSensorID, kGroupJXAnalog)) {
        mHasGainSettings = true;
        mGainChannelCount = 1;
        mMaximumGain = 100;
    } else if (TrelisSensorHasGain()) {
        mHasGainSettings = true;
        mGainChannelCount = 2;
        mMaximumGain = 100;
    }
    if (InGroup(mSensorID, kGroupOnboard))
        mTurnedOn = false;

    IdentifyDefaultMeasurement(FlagAttr(element, "NoDefaultMeas"));
    IdentifyPreferredMeasurement();
    return true;
}

// Only adds support, so one measurement with a matching flag is enough for the sensor. Bit 0x10
// grants extended calibration as well as the plain kind; 0x387 covers bits 0 to 2 and 7 to 9.
void TorvuSensor::ApplyCalibrationSupport(TorvuMeasurement* measurement)
{
    const int flags = measurement->GetSupportedCalibrationFlags();
    if (flags & 0x387)
        mSupportsCalibration = true;
    if (flags & 0x10) {
        mSupportsCalibration = true;
        mSupportsExtendedCalibration = true;
    }
}

// Clears both flags first, because ApplyCalibrationSupport cannot withdraw support that the
// measurements no longer offer.
void TorvuSensor::DetermineCalibrationSupport()
{
    mSupportsCalibration = false;
    mSupportsExtendedCalibration = false;
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements))
        ApplyCalibrationSupport(measurement);
}

// Raises one removal event per measurement before the list itself is touched. With keep set, the
// measurements stay and listeners only hear of the removal; the event carries the flag so they can
// tell the cases apart.
void TorvuSensor::RemoveAllMeasurements(bool keep)
{
    TorvuHardware* hardware = Hw();
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        Zelka::MeasurementRemovedEventArgs args(measurement, keep);
        hardware->MeasurementRemoved.Raise(*hardware, args);
    }
    if (!keep)
        RemoveAllMeasurementsForOpening();
}

// Offered with TorvuSensor's interface; only the tests ask for it.
void TorvuSensor::SetName(const QString& name)
{
    if (name == mName)
        return;
    mName = name;
    Zelka::SensorEventArgs args(this);
    Hw()->SensorNameChanged.Raise(*Hw(), args);
}

QString TorvuSensor::GetUniqueChannelIDString() const
{
    return GetUniqueChannelIDString(nullptr);
}

namespace {
// Position in the manager's unconnected-sensor list, -1 when the sensor is not there.
int UnconnectedPosition(const TorvuSensor* sensor)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    return hardware ? hardware->mUnconnectedSensors.indexOf(const_cast<TorvuSensor*>(sensor)) : -1;
}
} // namespace

// The unconnected list is asked first, so a sensor found there gets its position counted from 1,
// even if it still has channels. With no channel at all the text is empty, and GetQualifiedName
// then uses the interface's qualifier or the bare name.
QString TorvuSensor::GetUniqueChannelIDString(const TorvuMeasurement* measurement) const
{
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    const int unconnected = UnconnectedPosition(this);
    if (unconnected >= 0)
        return strings->GetLocalizedInterfaceName(QStringLiteral("NoChannelID")).arg(unconnected + 1);
    if (mChannels.isEmpty())
        return QString();
    // A measurement of a multi-input sensor names the input it reads (its ordinal, from 1).
    if (measurement && mChannels.size() > 1 && measurement->mOrdinal >= 1 && measurement->mOrdinal <= mChannels.size())
        return mChannels[measurement->mOrdinal - 1]->GetUniqueIDString();
    // Joins the channel texts from left to right, each result becoming the first argument of the
    // next join: three channels give join(join(a, b), c). A measurement whose ordinal is out of
    // range also ends up here.
    QString text = mChannels.first()->GetUniqueIDString();
    for (int i = 1; i < mChannels.size(); ++i)
        text = strings->GetLocalizedInterfaceName(QStringLiteral("MultiChanJoin"))
                   .arg(text, mChannels[i]->GetUniqueIDString());
    return text;
}

// Follows the choices of GetUniqueChannelIDString, so that the answer describes the text it
// returns. A joined text or an unconnected sensor's number is not a title.
bool TorvuSensor::IsUniqueChannelIDStringATitle(const TorvuMeasurement* measurement) const
{
    if (UnconnectedPosition(this) >= 0)
        return false;
    if (measurement && mChannels.size() > 1) {
        if (measurement->mOrdinal < 1 || measurement->mOrdinal > mChannels.size())
            return false;
        return mChannels[measurement->mOrdinal - 1]->IsUniqueIDStringATitle();
    }
    return mChannels.size() == 1 && mChannels.first()->IsUniqueIDStringATitle();
}

// The first matching case decides: the interface's subtype, then the motor rule, then an interface
// with a qualified name, and last the plain form. A motor gains the interface qualifier only when
// the hardware reports a duplicate of its sensor ID in another interface.
QString TorvuSensor::GetQualifiedName() const
{
    const QString suffix = GetUniqueChannelIDString();
    if (!suffix.isEmpty()) {
        if (mInterface && mInterface->GetSubType() != ZData::InterfaceSubType::None)
            return QStringHelper::BuildDataName(mName, suffix, true, false);
        if (mInterface && ZData::SensorID::IsActunaMotor(mSensorID)) {
            QString r = QStringHelper::BuildDataName(mName, suffix, false, true);
            Zelka::IZelka* hardware = Zelka::Hardware();
            if (hardware && hardware->CheckForDuplicateSensorInOtherInterface(mSensorID))
                r = QStringHelper::BuildDataName(r, mInterface->GetInterfaceQualifier(), true, false);
            return r;
        }
        if (mInterface && mInterface->HasQualifiedName())
            return QStringHelper::BuildDataName(mName, suffix, true, false);
        return QStringHelper::BuildDataName(mName, suffix, false, false);
    }
    if (mInterface && mInterface->HasQualifiedName())
        return QStringHelper::BuildDataName(mName, mInterface->GetQualifierString(), true, false);
    return mName;
}

// The pointer is stored even when null, which detaches the sensor and leaves the colors as they
// were. A color is passed on only for the preferred-color group and only if the interface supplies
// one.
void TorvuSensor::SetInterface(TorvuInterface* hardwareInterface)
{
    mInterface = hardwareInterface;
    if (!hardwareInterface || !InGroup(mSensorID, kGroupPreferredColor))
        return;
    ZColor color;
    if (!hardwareInterface->GetPreferredMeasurementColor(color))
        return;
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mInternal)
            continue;
        measurement->SetPreferredColor(color);
        measurement->SetHasColorPreference(true);
    }
}

Zelka::IInterface* TorvuSensor::GetInterface() const
{
    return mInterface;
}

Zelka::MeasurementCollection TorvuSensor::Measurements(bool includeInternal) const
{
    Zelka::MeasurementCollection result;
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (includeInternal || !measurement->mInternal)
            result.append(measurement);
    }
    return result;
}

void TorvuSensor::GetMeasurements(TorvuMeasurementVector& measurements) const
{
    measurements.clear();
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (!measurement->mInternal)
            measurements.append(measurement);
    }
}

namespace {

template <typename Pred>
Zelka::MeasurementCollection Select(const TorvuMeasurementVector& all, Pred pred)
{
    Zelka::MeasurementCollection result;
    for (TorvuMeasurement* measurement : all) {
        if (pred(measurement))
            result.append(measurement);
    }
    return result;
}

bool IsConstantMacro(const TorvuMeasurement* measurement)
{
    return measurement->mMacro && measurement->mMacro->GetKind() == TorvuMeasurementMacro::Kind::Constant;
}

} // namespace

Zelka::MeasurementCollection TorvuSensor::ISEMeasurements() const
{
    return Select(mMeasurements, [](TorvuMeasurement* m) { return m->mISE; });
}

// Offered with TorvuSensor's interface; nothing here asks for it yet.
Zelka::MeasurementCollection TorvuSensor::DefaultMeasurements() const
{
    return Select(mMeasurements, [](TorvuMeasurement* m) { return m->mDefaultMeasurement; });
}

// Offered with TorvuSensor's interface; nothing here asks for it yet.
Zelka::MeasurementCollection TorvuSensor::PreferredMeasurements() const
{
    return Select(mMeasurements, [](TorvuMeasurement* m) { return m->mPreferredMeasurement; });
}

// Hidden constants are left out but internal ones are not, because mInternal is not looked at
// here.
Zelka::MeasurementCollection TorvuSensor::Constants() const
{
    return Select(mMeasurements, [](TorvuMeasurement* m) { return IsConstantMacro(m) && !m->mConstantHidden; });
}

Zelka::MeasurementInfoCollection TorvuSensor::GetConstants() const
{
    return Constants();
}

Zelka::MeasurementInfoCollection TorvuSensor::MeasurementsInfo() const
{
    return Select(mMeasurements, [](TorvuMeasurement* m) { return !m->mInternal && !IsConstantMacro(m); });
}

TorvuMeasurement* TorvuSensor::GetMeasurement(const ExperimentUID& id) const
{
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mExperimentUID == id)
            return measurement;
    }
    return nullptr;
}

TorvuMeasurement* TorvuSensor::GetMeasurement(int measurementId) const
{
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mID == measurementId)
            return measurement;
    }
    return nullptr;
}

// ConstantTypeFromText gives 0 for a text it does not know, so a search for 0 could return an
// ordinary measurement instead of a constant.
TorvuMeasurement* TorvuSensor::FindMeasurementByConstType(int constType) const
{
    if (constType == 0)
        return nullptr;
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mConstantType == constType)
            return measurement;
    }
    return nullptr;
}

TorvuMeasurement* TorvuSensor::FindRangeMeasurement() const
{
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mIsRange)
            return measurement;
    }
    return nullptr;
}

// Offered with TorvuSensor's interface; nothing here asks for it yet.
TorvuMeasurement* TorvuSensor::FindDigitalStateMeasurement(TorvuInterfaceChannel* channel) const
{
    // Pairs channels and digital-state measurements by position: the channel at index 1 gets the
    // second such measurement. The counter moves only on entries of that type, since && skips its
    // right side for the others.
    const int k = mChannels.indexOf(channel);
    if (k < 0)
        return nullptr;
    int seen = 0;
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (int(measurement->mGenericType) == kGenericDigitalState && seen++ == k)
            return measurement;
    }
    return nullptr;
}

// Counts only measurements whose macro works on raw data, so the result is a position among those
// and not in mMeasurements. With entries raw, computed, raw, the third one has index 1. A
// measurement that is not raw, or not in the list, gives -1.
int TorvuSensor::GetRawMeasurementIndex(TorvuMeasurement* measurement) const
{
    int index = 0;
    for (TorvuMeasurement* m : mMeasurements) {
        if (!m->mMacro || !m->mMacro->IsRawDataMacro())
            continue;
        if (m == measurement)
            return index;
        ++index;
    }
    return -1;
}

// A default flagged earlier is respected, and true also covers a sensor that is meant to have
// none. False says that there was no visible measurement to choose.
bool TorvuSensor::IdentifyDefaultMeasurement(bool noDefault)
{
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mDefaultMeasurement)
            return true;
    }
    if (noDefault)
        return true;
    TorvuMeasurementVector visible;
    GetMeasurements(visible);
    if (visible.isEmpty())
        return false;
    const bool secondIsDefault = ZData::SensorID::DefaultsToSecondMeasurement(mSensorID);
    visible[secondIsDefault && visible.size() > 1 ? 1 : 0]->mDefaultMeasurement = true;
    return true;
}

// Keeps an existing choice; otherwise the first measurement that is not internal is taken. False
// means that there are only internal ones or none.
bool TorvuSensor::IdentifyPreferredMeasurement()
{
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mPreferredMeasurement)
            return true;
    }
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (!measurement->mInternal) {
            measurement->mPreferredMeasurement = true;
            return true;
        }
    }
    return false;
}

// Has to run before the first ProcessData of a run, since it restarts the counters that date the
// samples and rearms the limit warning.
void TorvuSensor::StartSampling()
{
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements))
        measurement->StartSampling();
    mTriggerDataComplete = false;
    mMacroManager.SetZeroOnStart(mZeroOnStart);
    mMacroManager.Reset();
    // Starting at 1 dates the first sample one period in: at 0.5 s and no offset it lands on 0.5
    // instead of 0.
    mSampleCount = mFirstSampleAtT1 ? 1 : 0;
    mSubSampleCounter = 0;
    mLimitWarningSent = false;
}

bool TorvuSensor::ProcessData(unsigned char* data, int length, bool oneShot)
{
    const int size = mRawSampleSize;
    if (size == 0)
        return false;
    // Only whole records advance the count: with a size of 4, a length of 10 holds 2.
    const int records = length > 0 ? length / size : 0;
    const double period = mSamplePeriod;
    // Without subsampling the whole block goes to the macros in one call, dated by its first
    // sample. The count moves on afterwards, so the next block continues the time line.
    if (mSubSampleFactor == 0) {
        mMacroManager.ComputeMacros(data, length, period, mSampleCount * period + mStartTimeOffset, oneShot);
        mSampleCount += records;
        return true;
    }
    // Keeps one record in every mSubSampleFactor. With a factor of 4 and the counter at 0, a block
    // of 10 computes records 0, 4 and 8 and leaves the counter at 2, so the next block skips its
    // first two. The counter therefore has to survive between calls, and only computed records
    // advance mSampleCount and the time.
    for (int i = 0; i < records; ++i) {
        if (mSubSampleCounter == 0) {
            mMacroManager.ComputeMacros(data + i * size, size, period, mSampleCount * period + mStartTimeOffset,
                                        oneShot);
            ++mSampleCount;
        }
        if (++mSubSampleCounter >= mSubSampleFactor)
            mSubSampleCounter = 0;
    }
    return true;
}

bool TorvuSensor::ProcessDigitalEvent(DigitalEventRecord& event)
{
    mMacroManager.ComputeMacros(event);
    return true;
}

void TorvuSensor::ClearMeasurementHasReceivedDataFlags()
{
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements))
        measurement->mHasReceivedData = false;
}

double TorvuSensor::ReadOneValue(TorvuMeasurement* measurement)
{
    // A single reading is taken only between runs; while sampling, or without an interface, the
    // answer is 0, which a caller cannot tell from a measured 0.
    if (mInterface && !Hw()->IsSampling())
        return mInterface->ReadOneValue(measurement);
    return 0.0;
}

void TorvuSensor::InitMeasurementValidity()
{
    if (mValidMeasurementsSize == 0 || !mInterface)
        return;
    // Stores the opposite of the current bits so that PollForConnections sees a change in each
    // one. For current bits 01, the lowest bit counts as gained and the rest as lost, which gives
    // the affected measurements their first state and event.
    mValidityBits = ~mInterface->GetValidityBits(this);
    PollForConnections();
}

void TorvuSensor::RaiseMeasurementValidity(TorvuMeasurement* measurement, bool valid)
{
    if (measurement->mInternal)
        return;
    TorvuHardware* hardware = Hw();
    Zelka::MeasurementEventArgs args(measurement);
    if (valid)
        hardware->MeasurementValid.Raise(*hardware, args);
    else
        hardware->MeasurementInvalid.Raise(*hardware, args);
}

// Works on the differences only: going from 011 to 110, old & ~new gives 001 as lost and ~old &
// new gives 100 as gained. A disconnected sensor returns before the stored bits are updated, so
// the change is still found later.
void TorvuSensor::PollForConnections()
{
    if (!mInterface || mValidMeasurementsSize == 0 || !IsSensorConnected())
        return;
    const int bits = mInterface->GetValidityBits(this);
    if (bits == mValidityBits)
        return;
    TorvuMeasurementVector affected;
    mMacroManager.GetAffectedMacrosFromValidityBits(mValidityBits & ~bits, affected);
    for (TorvuMeasurement* measurement : qAsConst(affected)) {
        measurement->mVisible = false;
        measurement->mValid = false;
        RaiseMeasurementValidity(measurement, false);
    }
    mMacroManager.GetAffectedMacrosFromValidityBits(~mValidityBits & bits, affected);
    for (TorvuMeasurement* measurement : qAsConst(affected)) {
        measurement->mVisible = true;
        measurement->mValid = true;
        RaiseMeasurementValidity(measurement, true);
    }
    mValidityBits = bits;
}

// One plug-detecting channel without a probe makes all the sensor's measurements invalid, while
// channels without plug detection do not count. Events go out even if the state stays the same.
void TorvuSensor::UpdateTimerMeasurementValidity()
{
    bool valid = true;
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        if (channel->mPlugDetect && !channel->IsSensorOrProbeConnected())
            valid = false;
    }
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        measurement->mValid = valid;
        RaiseMeasurementValidity(measurement, valid);
    }
}

int TorvuSensor::GetNumFactoryCalibrations() const
{
    int count = 0;
    for (TorvuMeasurement* measurement : mMeasurements) {
        if (measurement->mMacro && measurement->mMacro->GetKind() == TorvuMeasurementMacro::Kind::SimpleCal
            && measurement->mMacro->UsesFactoryCalibration())
            ++count;
    }
    return count;
}

// The array must hold count * 4 numbers, in the order of the matching measurements: the second one
// takes entries 4 to 7. False means fewer matching macros than sets; the sets already placed stay
// in force.
bool TorvuSensor::ApplyFactoryCalibrations(int count, double* coefficients)
{
    int applied = 0;
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (applied >= count)
            break;
        TorvuMeasurementMacro* macro = measurement->mMacro;
        if (!macro || macro->GetKind() != TorvuMeasurementMacro::Kind::SimpleCal || !macro->UsesFactoryCalibration())
            continue;
        for (int i = 0; i < 4; ++i)
            macro->mParams[i] = coefficients[applied * 4 + i];
        ++applied;
    }
    return applied == count;
}

// The sensor is announced before its measurements, and the begin and end events bracket them, so
// listeners can treat the group as one change.
void TorvuSensor::SendSensorAndMeasurementAddedEvents()
{
    TorvuHardware* hardware = Hw();
    Zelka::SensorEventArgs args(this);
    hardware->SensorAdded.Raise(*hardware, args);
    hardware->BeginAddingMeasurements.Raise(*hardware, args);
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mInternal)
            continue;
        Zelka::MeasurementAddedEventArgs added(measurement, false);
        hardware->MeasurementAdded.Raise(*hardware, added);
    }
    hardware->EndAddingMeasurements.Raise(*hardware, args);
    if (!IsDigitalAdapter() && mSensorID != ZData::SensorID::AnalogAdapter)
        return;
    // While a document is read its probes may still come; the reader decides once everything is back.
    if (hardware->mIsOpeningDocument)
        hardware->OnAdapterOpened(this);
    else if (IsUnconfiguredAdapter())
        hardware->UnconfiguredAdapterAdded.Raise(*hardware, args);
}

void TorvuSensor::RestoreAllMeasurements()
{
    TorvuHardware* hardware = Hw();
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->mInternal)
            continue;
        Zelka::MeasurementEventArgs args(measurement);
        hardware->MeasurementRestored.Raise(*hardware, args);
    }
}

// Goes out at most once per run, because only StartSampling rearms it here. Without an interface
// the flag stays clear, so a later call can still warn.
void TorvuSensor::SendLimitWarning()
{
    if (mLimitWarningSent || !mInterface)
        return;
    mLimitWarningSent = true;
    const ZData::InterfaceType::Enum type = mInterface->GetInterfaceType();
    const int errorType = type == ZData::InterfaceType::WirelessForcePlatform        ? 7
                          : type == ZData::InterfaceType::WirelessForcePlatform2Axis ? 8
                                                                                     : 1;
    Zelka::ErrorEventArgs args(errorType, int(type), false);
    Hw()->Error.Raise(*Hw(), args);
}

// Without an interface only a custom timer counts as connected. Channels held by another sensor
// are ignored, but at least one must still belong to this one, and each of those must report a
// connection.
bool TorvuSensor::IsSensorConnected() const
{
    if (mMarkedAsDisconnected)
        return false;
    if (!mInterface)
        return mSensorID == ZData::SensorID::CustomTimer;
    int holding = 0;
    for (TorvuInterfaceChannel* channel : mChannels) {
        if (channel->mSensor != this)
            continue;
        ++holding;
        if (!mInterface->IsSensorConnected(channel))
            return false;
    }
    return holding > 0;
}

bool TorvuSensor::IsSampling() const
{
    return IsSensorConnected() && Hw()->IsSampling();
}

bool TorvuSensor::IsTrelisSensorPhysicallyConnected() const
{
    return IsSensorConnected() && IsTrelisSensor() && mInterface && mInterface->IsTrelisInterface();
}

// A block or an outstanding reference ends the question before an event is raised. After that the
// listeners' answer can only be narrowed: the adapter and photogate timer checks may turn true
// into false, not the reverse.
bool TorvuSensor::CanRemoveSensor()
{
    if (mRemovalBlocked || mReferenceCount != 0)
        return false;
    TorvuHardware* hardware = Hw();
    Zelka::SensorQueryEventArgs args(this, false);
    hardware->CanRemoveSensor.Raise(*hardware, args);
    bool result = args.mAnswer;
    // A digital adapter still holding a probe stays.
    if (IsDigitalAdapter()) {
        if (TrelisDigitalInterface* digital = hardware->GetTrelisDigitalInterface())
            result = result && digital->CanRemoveAdapter(this);
    }
    if (!IsQuentaExpansionPortSensor() && IsDatasheetPhotogateTimer())
        result = false;
    return result;
}

bool TorvuSensor::IsPhotogateTimer() const
{
    return InGroup(mSensorID, kGroupPhotogateTimer);
}

bool TorvuSensor::IsOnboardSensor() const
{
    return InGroup(mSensorID, kGroupOnboard);
}

bool TorvuSensor::IsTrelisSensor() const
{
    return InGroup(mSensorID, kGroupTrelis);
}

bool TorvuSensor::IsJXAnalogSensor() const
{
    return InGroup(mSensorID, kGroupJXAnalog);
}

// Offered with TorvuSensor's interface; nothing here asks for it yet.
bool TorvuSensor::IsPholex() const
{
    return InGroup(mSensorID, kGroupPholex);
}

bool TorvuSensor::IsDigitalAdapter() const
{
    return ZData::SensorID::IsDigitalAdapter(mSensorID);
}

// Offered with TorvuSensor's interface; only the tests ask for it.
bool TorvuSensor::IsOutputVoltageSensor() const
{
    return ZData::SensorID::IsOutputVoltage(mSensorID);
}

bool TorvuSensor::TrelisSensorHasGain() const
{
    return ZData::SensorID::HasTwoGainChannels(mSensorID) && IsTrelisSensor();
}

// Besides the adapter's own ID, a JX analog sensor on a Trelis interface counts too, unless its
// first channel is a Quenta expansion port analog one.
bool TorvuSensor::IsAnalogAdapter() const
{
    if (mSensorID == ZData::SensorID::AnalogAdapter)
        return true;
    if (mChannels.isEmpty() || !mInterface)
        return false;
    return mInterface->IsTrelisInterface() && IsJXAnalogSensor()
        && !mChannels.first()->IsQuentaExpansionPortAnalogChannel();
}

bool TorvuSensor::IsUnconfiguredAdapter() const
{
    // The analog adapter is unconfigured while its first channel still points to it; once another
    // sensor holds that channel, it counts as configured.
    if (mSensorID == ZData::SensorID::AnalogAdapter)
        return !mChannels.isEmpty() && mChannels.first()->mSensor == this;
    if (!IsDigitalAdapter())
        return false;
    TorvuInterface* digital = Hw()->GetTrelisDigitalInterface();
    if (!digital)
        return true;
    // Looks for a sensor on one of this adapter's positions 0 to 3. The position starts at -1 so
    // that a channel for which none is reported is left out.
    for (TorvuInterfaceChannel* channel : digital->mChannels) {
        int position = -1;
        if (digital->GetDigitalAdapterForSensor(channel, position) == this && position >= 0 && position < 4
            && channel->mSensor)
            return false;
    }
    return true;
}

bool TorvuSensor::IsQuentaExpansionPortSensor() const
{
    return !mChannels.isEmpty() && mChannels.first()->IsQuentaExpansionPortChannel();
}

bool TorvuSensor::IsQuentaExpansionPortDigitalSensor() const
{
    return !mChannels.isEmpty() && mChannels.first()->IsQuentaExpansionPortDigitalChannel();
}

// Without an interface the result is an empty collection, not one holding this sensor.
Zelka::SensorCollection TorvuSensor::GetSensorsWithAssociatedSampleRates() const
{
    return mInterface ? mInterface->GetSensorsWithAssociatedSampleRates(const_cast<TorvuSensor*>(this))
                      : Zelka::SensorCollection();
}

Zelka::InterfaceChannelCollection TorvuSensor::GetInputChannels() const
{
    Zelka::InterfaceChannelCollection channels;
    for (TorvuInterfaceChannel* channel : mChannels)
        channels.append(channel);
    return channels;
}
