/*
 * Stands in for the measuring hardware with in-memory classes: a test fills public fields, the
 * code under test reads them through the Zelka interfaces, and many of its commands are kept as
 * texts, lists or counters for the test to inspect. FakeHardware owns interfaces and sensors, an
 * interface owns its channels, a sensor owns its measurements, and the links back up are raw
 * pointers. Accessories, outputs and video measurements enter themselves in their owner's list
 * when built and leave it when destroyed, so that owner has to outlive them.
 */
#pragma once

#include "Trigger/TorvuTriggerState.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IDataStreamProvider.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"
#include "Zelka/IZelka.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace OstranaTest {

// FakeMeasurement points to its sensor and FakeSensor to its interface before those classes are
// defined. Turning such a pointer into its Zelka base needs the full class, so the getters that do
// so are declared here without a body.
class FakeInterface;
class FakeSensor;

// A reference count a test reads.
class FakeHardwareAsset : public Zelka::IHardwareAsset
{
public:
    int AddReference() override { return ++mReferences; }
    // The count stops at zero instead of going negative: from 1, two calls answer 0 and 0. A test
    // that has to notice one release too many must compare the count before and after.
    int RemoveReference() override { return mReferences > 0 ? --mReferences : 0; }
    int GetReferenceCount() const override { return mReferences; }

    int mReferences = 0;
};

// A calibration that records what it is told, one text per call.
class FakeCalibration : public Zelka::ICalibration
{
public:
    // The type is written as its number. The custom type goes in last, so a percent sign in it is
    // not taken for a placeholder, and trimming drops the space left when there is none: type 3
    // without a custom type is recorded as "type 3".
    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType) override
    {
        mCalls << QString("type %1 %2").arg(type).arg(customType).trimmed();
    }
    void SetCalibrationUnitType(ZData::UnitType::Enum unit) override { mCalls << QString("unit %1").arg(unit); }
    void SetCustomCalibrationUnit(const QString& unit) override { mCalls << "custom unit " + unit; }

    // A calibration of no kind: the queries find nothing and the changes are refused.
    int GetSupportedCalibrationFlags() const override { return 0; }
    // These fixed answers leave mCalls alone, as do the refused changes further down. The texts
    // come from the three setters above, so a test cannot see here that a point or a stored
    // calibration was attempted.
    int GetPreferredCalibrationType() const override { return 0; }
    // The two points only once a test gave them.
    bool GetCalibrationPoint1(double& raw, double& calibrated) const override
    {
        // Both outputs are written even when the answer is false, so a caller finds 0.0 in them
        // rather than its own values. Index 0 is the raw reading and index 1 the calibrated one:
        // {1.2, 25.0} gives raw 1.2 and calibrated 25.0.
        raw = mPoint1[0];
        calibrated = mPoint1[1];
        return mHasPoints;
    }
    bool GetCalibrationPoint2(double& raw, double& calibrated) const override
    {
        // Shares mHasPoints with the first point, so a test cannot offer one point without the
        // other; the second reads 0.0 and 0.0 if only mPoint1 was filled.
        raw = mPoint2[0];
        calibrated = mPoint2[1];
        return mHasPoints;
    }
    bool GetStandardCalibrationPoints(double&, double&, double&, double&) const override { return false; }
    bool CanStoreCalibration() const override { return false; }
    double ReadMeasurementValue() override { return 0.0; }
    // Null until a test sets the pointer. The calibration does not own the measurement, so whoever
    // sets it keeps it alive while the calibration is in use.
    Zelka::IMeasurement* GetMeasurement() override { return mMeasurement; }
    QString GetMeasurementUnitName(bool) const override { return QString(); }
    int GetCurrentInstrumentCalibration() const override { return 0; }
    bool CalibrationCoefficientsDisabled() const override { return false; }
    int EnumerateInstrumentCalibrations(QList<int>&) const override { return 0; }
    int EnumerateExperimentCalibrations(QList<int>& ids) const override
    {
        // The list is emptied here, while EnumerateInstrumentCalibrations leaves its argument as
        // it came. Callers that reuse one list therefore see old ids after the instrument query
        // but not after this one.
        ids.clear();
        return 0;
    }
    bool GetCalibrationName(int, QString&) const override { return false; }
    bool GetCalibrationCoefficients(int, QList<double>&) const override { return false; }
    bool GetCalibrationUnits(int, ZData::UnitType::Enum&, ZData::UnitType::Enum&) const override { return false; }
    bool GetCalibrationCreationTime(int, QDateTime&) const override { return false; }
    bool HasSelectedInputCalibration() const override { return false; }
    QString GetSelectedInputRangeString() const override { return QString(); }
    Zelka::ICalibration* GetSelectedInputCalibration() const override { return nullptr; }
    // Refused without touching mPoint1, so GetCalibrationPoint1 goes on giving what the test put
    // there.
    bool SetCalibrationPoint1(double, double) override { return false; }
    bool SetCalibrationPoint2(double, double) override { return false; }
    bool RestoreFactoryDefault() override { return false; }
    bool StoreCalibration() override { return false; }
    bool DeleteCalibration() override { return false; }
    bool DisableCalibrationCoefficients() override { return false; }
    bool RestoreCalibrationCoefficients() override { return false; }
    int AddExperimentCalibration(const QString&, const QList<double>&, ZData::UnitType::Enum, ZData::UnitType::Enum,
                                 const QDateTime&, bool, int) override
    {
        return 0;
    }
    bool ChooseInstrumentCalibration(int) override { return false; }
    bool RenameInstrumentCalibration(int, const QString&) override { return false; }
    bool DeleteInstrumentCalibration(int) override { return false; }
    bool StoreInstrumentCalibration(int, int) override { return false; }

    // Grows in call order and is not emptied by the class; a test that checks one step alone
    // clears it first.
    QStringList mCalls;
    Zelka::IMeasurement* mMeasurement = nullptr;
    // Switches the answers of both point queries. Filling mPoint1 and mPoint2 is not enough
    // without it.
    bool mHasPoints = false;
    double mPoint1[2] = {0.0, 0.0};
    double mPoint2[2] = {0.0, 0.0};
};

// A hardware measurement whose answers a test sets directly.
class FakeMeasurement : public Zelka::IMeasurement
{
public:
    // The short name starts as a copy of the name. Changing mName later leaves mShortName as it
    // was, so a test that renames a measurement sets both when they have to agree.
    FakeMeasurement(const ExperimentUID& id, const QString& name, FakeSensor* sensor)
        : mExperimentUID(id), mName(name), mShortName(name), mSensor(sensor)
    {
    }

    QString GetName() const override { return mName; }
    QString GetShortName() const override { return mShortName; }
    QString GetSymbol() const override { return mSymbol; }
    QString GetUniqueChannelIDString() const override { return mChannelIDString; }
    bool IsUniqueChannelIDStringATitle() const override { return mChannelIDStringIsTitle; }
    int GetID() const override { return mID; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override { return mGenericType; }
    ExperimentUID GetExperimentUID() const override { return mExperimentUID; }
    // The stream is a member, so the pointer is never null and stays good for as long as the
    // measurement lives.
    Zelka::IDataStreamProvider* GetDataStreamProvider() override { return &mStream; }
    Zelka::ISensor* GetSensor() const override;
    ZData::UnitType::Enum GetUnitType() const override { return mUnit; }
    ZData::UnitType::Enum GetDefaultUnitType() const override { return mDefaultUnit; }
    // Changes the default unit alone; mUnit, which GetUnitType answers, keeps its value until a
    // test changes it.
    void SetDefaultUnitType(ZData::UnitType::Enum unit) override { mDefaultUnit = unit; }
    bool IsVisible() const override { return mVisible; }
    bool IsValid() const override { return mValid; }
    bool IsEnabled() const override { return mEnabled; }
    bool IsISE() const override { return mISE; }
    double GetResolution() const override { return mResolution; }
    double GetTypicalMinimum() const override { return mTypicalMinimum; }
    double GetTypicalMaximum() const override { return mTypicalMaximum; }
    double GetPrecision() const override { return mPrecision; }
    double GetAccuracy() const override { return mAccuracy; }
    int GetOutputFormatMode() const override { return mOutputFormatMode; }
    bool HasPreferredColor() const override { return mHasPreferredColor; }
    ZColor GetPreferredColor() const override { return mPreferredColor; }

    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mIndependentType; }
    bool HasRegularTimeInterval() const override { return mHasRegularInterval; }
    double GetRegularTimeInterval() const override { return mRegularInterval; }
    bool IsFirstValueOnInterval() const override { return mFirstValueOnInterval; }
    double GetIndependentVariableDefaultAccuracy() const override { return mIndependentAccuracy; }
    double GetMinimum() const override { return mMinimum; }
    double GetMaximum() const override { return mMaximum; }
    // Both calibration getters lead to the same object, so a change made through one shows in the
    // other. It belongs to the measurement and must not be deleted by the caller.
    Zelka::ICalibration* GetCalibration() const override { return &mCalibration; }
    Zelka::ICalibrationInfo* GetCalibrationInfo() const override { return &mCalibration; }
    // A plain constant holding what it is given.
    void SetConstantValue(double value) override { mConstantValue = value; }
    double GetConstantValue() override { return mConstantValue; }
    // Has to stay the same number as the one RestoreConstantValue writes, or restoring would no
    // longer bring back the reported default.
    double GetDefaultConstantValue() override { return 0.0; }
    int GetConstantType() const override { return 0; }
    void RestoreConstantValue() override { mConstantValue = 0.0; }
    // The named choices the test gives (mConstantNames, mConstantChoices); false without names.
    bool GetConstantValues(QStringList& names, QVector<double>& values, bool& hasCustom) const override
    {
        // The lists are overwritten even when the answer is false. Names and values belong
        // together by position, so a test keeps mConstantNames and mConstantChoices equally long:
        // names {"A", "B"} with values {1.0, 2.0} make 2.0 the value of "B".
        names = mConstantNames;
        values = mConstantChoices;
        hasCustom = false;
        return !mConstantNames.isEmpty();
    }
    bool IsRange() const override { return false; }
    bool IsConstantEditable() const override { return true; }
    bool IsConstantHidden() const override { return false; }
    bool GetSupportsHardwareTrigger(bool* out) const override
    {
        // The output may be null. When given, it is set to false even if the answer is true, so
        // the two results are independent and mSupportsHardwareTrigger shows in the return value
        // alone.
        if (out)
            *out = false;
        return mSupportsHardwareTrigger;
    }
    QString GetDescription() const override { return mDescription; }
    // Falls back to the name, so the answer is empty only if both are. Unlike mShortName this
    // follows later changes of mName, because the choice is made at each call.
    QString GetCustomName() const override { return mCustomName.isEmpty() ? mName : mCustomName; }
    int GetTrelisMeasType() const override { return mTrelisMeasType; }
    bool IsDefaultMeasurement() const override { return mDefaultMeasurement; }
    // Kept in mEnabled; every call is recorded in mDisabledSet.
    void SetDisabled(bool disabled) override
    {
        // Holds the argument, not the resulting state: true in this list means a request to
        // disable, the opposite sense of FakeSensor::mEnabledSet. A repeated request is recorded
        // again although mEnabled does not change.
        mDisabledSet.push_back(disabled);
        mEnabled = !disabled;
    }
    bool IsInternal() const override { return mInternal; }
    // The reading a test sets, counted in mReadOneValueCalls.
    double ReadOneValue() override
    {
        // Counted before the value is returned, so a test can tell a reading that was really asked
        // for from a value it happened to set to the same number.
        ++mReadOneValueCalls;
        return mOneValue;
    }
    Zelka::IMeasurement* GetInputMeasurement() const override { return mInputMeasurement; }
    bool GetCanSupportHardwareTrigger() const override { return mCanSupportHardwareTrigger; }

    // Delivers one block of (time, value) points on the measurement's data stream.
    void SendPoints(const std::vector<std::pair<double, double>>& points);
    // Times first, first + step, ... with the value 1.0 each.
    void SendSeries(double first, double step, unsigned int count);

    // Changes the colour preference and raises its event.
    void ChangePreferredColor(bool hasColor, ZColor color);
    // Raises the digits-count event with the measurement's output format mode.
    void ChangeDigitsCount(int digits);

    // Public and not const, so a test can change the id after building. Code that stored the old
    // id will then no longer match this measurement.
    ExperimentUID mExperimentUID;
    QString mName;
    QString mShortName;
    QString mSymbol;
    QString mChannelIDString;
    bool mChannelIDStringIsTitle = false;
    int mID = 1;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::None;
    // Visible, valid, enabled and internal are four separate flags. Setting one does not move the
    // others here, so a test that wants a measurement fully hidden or switched off sets each that
    // matters.
    bool mVisible = true;
    bool mValid = true;
    bool mEnabled = true;
    bool mISE = false;
    double mResolution = 1e-6;
    bool mInternal = false;
    double mTypicalMinimum = -10.0;
    double mTypicalMaximum = 10.0;
    double mPrecision = 2.0;
    double mAccuracy = 1.0;
    int mOutputFormatMode = 1;
    bool mHasPreferredColor = false;
    ZColor mPreferredColor;
    // A back link, not ownership: the sensor holds its measurements by unique_ptr and this pointer
    // leads back to it.
    FakeSensor* mSensor;
    Zelka::IDataStreamProvider mStream;
    ZData::IndependentVariableType::Enum mIndependentType = ZData::IndependentVariableType::Time;
    // Goes with mRegularInterval. The getters do not compare the two, so turning this off leaves
    // GetRegularTimeInterval answering 0.1 until a test changes that too.
    bool mHasRegularInterval = true;
    double mRegularInterval = 0.1;
    bool mFirstValueOnInterval = true;
    double mIndependentAccuracy = 0.0;
    double mMinimum = 0.0;
    double mMaximum = 5.0;
    // Mutable because the const calibration getters hand out a pointer through which the
    // calibration can be changed.
    mutable FakeCalibration mCalibration;
    double mConstantValue = 0.0;
    // A constant of its sensor (listed by Constants, not by MeasurementsInfo) and its named choices.
    bool mConstant = false;
    QStringList mConstantNames;
    // The value at index i is the one named by mConstantNames at index i.
    QVector<double> mConstantChoices;
    bool mSupportsHardwareTrigger = false;
    QString mDescription;
    QString mCustomName;
    int mTrelisMeasType = -1;
    bool mDefaultMeasurement = false;
    // One entry per SetDisabled call, in order; enabling and then disabling leaves {false, true}.
    std::vector<bool> mDisabledSet;
    double mOneValue = 0.0;
    int mReadOneValueCalls = 0;
    // Null means there is no input measurement. The pointer is not owned, so its target has to
    // live at least as long as it is read.
    Zelka::IMeasurement* mInputMeasurement = nullptr;
    bool mCanSupportHardwareTrigger = false;
};

// A sensor owning the measurements a test gives it.
class FakeSensor : public Zelka::ISensor
{
public:
    // The default id is made anew at each call that leaves it out, so sensors built without one do
    // not share an id. The sensor number has no such help: it is 0 for all of them unless given.
    explicit FakeSensor(const QString& name, const ExperimentUID& id = ExperimentUID(QUuid::createUuid()),
                        int sensorID = 0)
        : mName(name), mUniqueID(id), mSensorID(sensorID)
    {
    }

    void SetName(const QString& name) override { mName = name; }
    QString GetName() const override { return mName; }
    int GetSensorID() const override { return mSensorID; }
    ExperimentUID GetUniqueID() const override { return mUniqueID; }
    bool IsSensorConnected() const override { return mConnected; }
    // Two switches have to be on together: turned on but with sampling disabled answers false, and
    // so does sampling enabled on a sensor that is turned off. IsSensorTurnedOn looks at the first
    // switch alone.
    bool IsSensorEnabledAndOn() const override { return mEnabledAndOn && mSamplingEnabled; }
    bool IsPhotogateTimer() const override { return mPhotogateTimer; }
    // mHostInterface when a test set one (an interface of another class), else mInterface.
    Zelka::IInterface* GetInterface() const override;
    Zelka::MeasurementCollection Measurements(bool includeInternal) const override;
    // The argument is ignored, so the same period is answered whatever the caller asks for.
    double GetSamplePeriod(bool) const override { return mSamplePeriod; }
    double GetFastestSamplePeriod(bool, bool) const override { return mFastestPeriod; }
    double GetSlowestSamplePeriod() const override { return mSlowestPeriod; }
    bool IsOnboardSensor() const override { return mOnboard; }
    bool IsQuentaExpansionPortSensor() const override { return mExpansionPort; }
    // Follows mName, even after SetName, until a test gives a qualified name of its own.
    QString GetQualifiedName() const override { return mQualifiedName.isEmpty() ? mName : mQualifiedName; }
    QString GetUniqueChannelIDString() const override { return mChannelIDString; }
    QString GetModel() const override { return mModel; }
    QString GetIconFileName() const override { return mIconFileName; }
    double GetDefaultSamplePeriod() const override { return mDefaultPeriod; }
    bool CanChangeSampleRate() const override { return mCanChangeSampleRate; }
    Zelka::SensorCollection GetSensorsWithAssociatedSampleRates() const override { return mAssociated; }
    int GetSampleCount() const override { return mSampleCount; }
    bool SupportsTrigger() const override { return mSupportsTrigger; }
    bool IsSensorEnabled() const override { return mEnabledAndOn && mSamplingEnabled; }
    bool IsSensorTurnedOn() const override { return mEnabledAndOn; }
    // The plain opposite of IsSensorConnected. There is no separate mark, so a sensor cannot be
    // both disconnected and unmarked here.
    bool IsSensorMarkedAsDisconnected() const override { return !mConnected; }
    bool IsDefaultSensorForInterface() const override { return mDefaultForInterface; }
    int GetSensorDisplayOrder() const override { return mDisplayOrder; }
    // This list is the sensor's own view of its channels. It is separate from the sensor pointer
    // each channel holds, so a test that wires them by hand keeps both sides in step.
    Zelka::InterfaceChannelCollection GetInputChannels() const override { return mInputChannels; }
    int GetNumInputs() const override { return 1; }
    bool IsDigitalAdapter() const override { return mDigitalAdapter; }
    bool IsAnalogAdapter() const override { return mAnalogAdapter; }
    bool IsDatasheetPhotogateTimer() const override { return mPhotogateTimer; }
    bool IsJXAnalogSensor() const override { return mJXAnalog; }
    bool IsTrelisSensor() const override { return mTrelis; }
    bool SupportsCalibration() const override { return mSupportsCalibration; }
    bool SupportsExtendedCalibration() const override { return false; }
    // The gain list decides all the gain answers: without entries there are no settings, no gain
    // channel and a maximum of 0, while one entry or more gives one channel.
    bool HasGainSettings() const override { return !mGains.isEmpty(); }
    int GetGainIndex() const override { return mGainIndex; }
    int GetSecondGainIndex() const override { return mSecondGainIndex; }
    // Takes the last entry and does not search, so mGains has to be in ascending order: {1, 10,
    // 100} answers 100, but {100, 10, 1} would answer 1.
    int GetMaximumGain() const override { return mGains.isEmpty() ? 0 : mGains.last(); }
    int GetGainChannelCount() const override { return mGains.isEmpty() ? 0 : 1; }
    QList<int> GetGainList() const override { return mGains; }
    bool HasResolutionSettings() const override { return mResolution != 0; }
    int GetResolution() const override { return mResolution; }
    // Worked out from the distance, so SetRotationDistance(0.0) also takes the linear scale
    // settings away.
    bool HasLinearScaleSettings() const override { return mRotationDistance != 0.0; }
    int GetCurrentLinearScaleType() const override { return mLinearScaleType; }
    double GetRotationDistance() const override { return mRotationDistance; }
    ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const override { return mUKTimingType; }
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMask() const override
    {
        return mUKTimingMask;
    }
    bool SupportsZeroOnStart() const override { return mSupportsZeroOnStart; }
    bool GetZeroOnStart() const override { return mZeroOnStart; }
    bool HasChangeSign() const override { return mHasChangeSign; }
    bool GetChangeSign() const override { return mChangeSign; }
    // Kept as given, or as mValidatePeriod gives it back (mRefusePeriod: refused, as while sampling).
    bool SetSamplePeriod(double seconds) override
    {
        // Recorded first, so refused and adjusted requests are in the list as the caller made
        // them.
        mPeriodsSet.push_back(seconds);
        // The return value is true for a refusal and false when the period was taken. A refused
        // request leaves mSamplePeriod as it was.
        if (mRefusePeriod)
            return true;
        // With a function that raises periods to at least 0.001, a request for 0.0004 records
        // 0.0004 in mPeriodsSet while mSamplePeriod becomes 0.001. Without a function the request
        // is kept unchanged, with no check against mFastestPeriod or mSlowestPeriod.
        mSamplePeriod = mValidatePeriod ? mValidatePeriod(seconds) : seconds;
        return false;
    }
    // Sets mSamplingEnabled; every call is recorded in mEnabledSet.
    void SetSensorEnabled(bool enabled) override
    {
        // Repeated values are recorded too, so the list shows the number of calls and not the
        // number of changes.
        mEnabledSet.push_back(enabled);
        mSamplingEnabled = enabled;
    }
    // Turns it on or off and, on a change, raises the manager's SensorTurnedOn or SensorTurnedOff.
    void SetSensorTurnedOn(bool on) override;
    Zelka::MeasurementCollection Constants() const override;
    Zelka::MeasurementInfoCollection MeasurementsInfo() const override;
    // Its measurements with mISE set, and its constants as Constants lists them.
    Zelka::MeasurementCollection ISEMeasurements() const override;
    Zelka::MeasurementInfoCollection GetConstants() const override { return Constants(); }
    // The measurement with that mID takes the enabled flag and is internal unless visible; false without one.
    bool ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool, bool) override;
    // Each old input, position by position, gives way to the new one (a fake channel's sensor moves with it);
    // false, changing nothing, when the lists differ in length or an old channel is no input.
    bool ReassignInputChannels(Zelka::InterfaceChannelCollection& oldChannels,
                               Zelka::InterfaceChannelCollection& newChannels) override;
    // The index is kept without a check against mGains, so an index beyond the list comes back
    // from GetGainIndex as it was given.
    void SetGainIndex(int index) override { mGainIndex = index; }
    void SetRotationDistance(double distance) override { mRotationDistance = distance; }
    void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                  ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) override
    {
        mUKTimingType = type;
        mUKTimingMask = mask;
    }
    // Counted in mZeroCalls.
    bool ZeroSensor() override
    {
        // Counts the request and reports success. No measurement value is changed by it, so a test
        // that needs a zeroed reading sets one itself.
        ++mZeroCalls;
        return true;
    }
    void SetChangeSign(bool changeSign) override { mChangeSign = changeSign; }
    void SetZeroOnStart(bool zeroOnStart) override { mZeroOnStart = zeroOnStart; }
    void SetResolution(int counts) override
    {
        // Zero and negative counts are ignored, because 0 stands for having no resolution
        // settings. Once a resolution is set, only direct access to mResolution can bring that
        // state back.
        if (counts > 0)
            mResolution = counts;
    }
    // Keeps the bytes and answers mCapCoefficientError (success when it is 0).
    bool SetODOCapCoefficients(const QByteArray& data, Zelka::ODOCapCoeffErrorCode::Enum& error) override
    {
        // The bytes are kept even when an error is scripted, so a test can check what was sent in
        // the failing case as well.
        mCapCoefficients = data;
        error = mCapCoefficientError;
        return error == Zelka::ODOCapCoeffErrorCode::Success;
    }
    // "ID", "EUID" and "Name"; false, writing nothing, with mSaveFails.
    bool Save(QDomElement& element) override
    {
        // Checked before the first attribute is written, so a failed save leaves the element
        // exactly as the caller passed it.
        if (mSaveFails)
            return false;
        element.setAttribute(QStringLiteral("ID"), mSensorID);
        // The id is written in its text form beside the plain sensor number: the number may be
        // shared by several sensors, while the text tells one from another.
        element.setAttribute(QStringLiteral("EUID"), mUniqueID.toString());
        element.setAttribute(QStringLiteral("Name"), mName);
        return true;
    }
    // The asset is a member, so this is never null, unlike the same kind of getter on interfaces
    // and outputs, which answer null until a test supplies one.
    Zelka::IHardwareAsset* GetHardwareAsset() override { return &mAsset; }

    // The pointer handed back is for use, not for deletion; ownership lies with mMeasurements.
    FakeMeasurement* AddMeasurement(const ExperimentUID& id, const QString& name);

    QString mName;
    ExperimentUID mUniqueID;
    int mSensorID;
    bool mConnected = true;
    // Turned on (and, with mSamplingEnabled, enabled); mSamplingEnabled alone is what SetSensorEnabled sets.
    bool mEnabledAndOn = true;
    bool mSamplingEnabled = true;
    bool mPhotogateTimer = false;
    FakeInterface* mInterface = nullptr;
    // Held by unique_ptr so that a measurement keeps its address when the vector grows. Erasing an
    // entry destroys the measurement and with it the stream and calibration others may still point
    // to.
    std::vector<std::unique_ptr<FakeMeasurement>> mMeasurements;
    double mSamplePeriod = 0.1;
    double mFastestPeriod = 0.001;
    double mSlowestPeriod = 0.0;
    bool mOnboard = false;
    bool mExpansionPort = false;
    QString mQualifiedName;
    QString mChannelIDString;
    QString mModel;
    QString mIconFileName;
    double mDefaultPeriod = 0.1;
    bool mCanChangeSampleRate = true;
    Zelka::SensorCollection mAssociated;
    int mSampleCount = 0;
    bool mSupportsTrigger = false;
    bool mDefaultForInterface = false;
    int mDisplayOrder = -1;
    Zelka::InterfaceChannelCollection mInputChannels;
    bool mDigitalAdapter = false;
    bool mAnalogAdapter = false;
    bool mJXAnalog = false;
    bool mTrelis = false;
    bool mSupportsCalibration = false;
    // Selectable gains; none: no gain settings.
    QList<int> mGains;
    int mGainIndex = 0;
    int mSecondGainIndex = 0;
    int mResolution = 0;        // 0: no resolution settings
    double mRotationDistance = 0.0; // 0: no linear scale
    int mLinearScaleType = 0;
    ZData::UKTimingConfigurationType::Enum mUKTimingType = ZData::UKTimingConfigurationType::Enum(32);
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum mUKTimingMask =
        ZData::UKTimingConfigurationEnableMeasurementMask::Enum(0);
    bool mSupportsZeroOnStart = false;
    bool mZeroOnStart = true;
    bool mHasChangeSign = false;
    bool mChangeSign = false;
    // The requested periods, not the ones that took effect; mSamplePeriod holds the latter.
    std::vector<double> mPeriodsSet;
    bool mRefusePeriod = false;
    int mZeroCalls = 0;
    // Receives the requested seconds and returns the ones to keep. It is not called while
    // mRefusePeriod is set.
    std::function<double(double)> mValidatePeriod;
    std::vector<bool> mEnabledSet;
    // Needed because mInterface can hold nothing but a FakeInterface. It is not owned.
    Zelka::IInterface* mHostInterface = nullptr;
    QByteArray mCapCoefficients;
    Zelka::ODOCapCoeffErrorCode::Enum mCapCoefficientError = Zelka::ODOCapCoeffErrorCode::Success;
    bool mSaveFails = false;
    FakeHardwareAsset mAsset;
};

// Ties one sensor to one numbered place on an interface. The links to the owner, sensor, adapter
// and output are plain pointers answered as they stand, so the channel does not keep their targets
// alive or notice when they go. Whether something is detected is a flag of its own and does not
// follow from a sensor being present.
class FakeInterfaceChannel : public Zelka::IInterfaceChannel
{
public:
    FakeInterfaceChannel(FakeInterface* owner, FakeSensor* sensor, int id) : mInterface(owner), mSensor(sensor), mID(id)
    {
    }
    Zelka::IInterface* GetInterface() const override;
    // Can be written here because FakeSensor is complete by now; the owner's class is not, so
    // GetInterface has no body in this place.
    Zelka::ISensor* GetSensor() const override { return mSensor; }
    int GetChannelID() const override { return mID; }
    QString GetUniqueIDString() const override { return mIDString; }
    Zelka::ChannelType::Enum GetChannelType() const override { return mChannelType; }
    // Reads mDetected, not mSensor. A channel with a sensor still answers false until a test sets
    // the flag.
    bool IsChannelConnected() const override { return mDetected; }
    bool IsVisibleAnalogChannel() const override { return mVisibleAnalog; }
    Zelka::ISensor* GetDigitalAdapter(int& position) override
    {
        // The position is written even when there is no adapter, in which case the pointer is null
        // and the position is whatever the test left, 0 by default.
        position = mAdapterPosition;
        return mDigitalAdapter;
    }
    // A fake channel builds no sensor; the ids asked for are kept.
    bool AddSensor(int sensorId) override
    {
        // The false answer tells the caller that no sensor was made, and mSensor is left alone. A
        // test that wants a sensor on the channel supplies one itself.
        mRequestedSensorIDs.append(sensorId);
        return false;
    }
    Zelka::IOutput* GetOutput() const override { return mOutput; }

    FakeInterface* mInterface;
    FakeSensor* mSensor;
    int mID;
    QString mIDString;
    Zelka::ChannelType::Enum mChannelType = Zelka::ChannelType::None;
    bool mDetected = false;
    bool mVisibleAnalog = false;
    Zelka::ISensor* mDigitalAdapter = nullptr;
    int mAdapterPosition = 0;
    QList<int> mRequestedSensorIDs;
    // The output an output channel holds (GetChannelForOutput finds it here).
    Zelka::IOutput* mOutput = nullptr;
};

// An interface whose channels hold the sensors a test plugs in.
class FakeInterface : public Zelka::IInterface
{
public:
    // The qualifier serves as device id string and qualified name as well. The name used for
    // GetName and the serial port is separate and stays empty until a test sets it.
    FakeInterface(ZData::InterfaceType::Enum type, const QString& qualifier) : mType(type), mQualifier(qualifier) {}

    ZData::InterfaceType::Enum GetInterfaceType() const override { return mType; }
    // A flag of its own, not derived from the qualifier: GetQualifiedName answers the qualifier
    // even while this is false.
    bool HasQualifiedName() const override { return mHasQualifiedName; }
    bool HasVirtualDeviceName() const override { return mHasVirtualDeviceName; }
    QString GetQualifierString() const override { return mQualifier; }
    Zelka::InterfaceChannelCollection Channels() const override;
    qint64 GetLoggingTimeStamp() const override { return mLoggingTimeStamp; }

    // The rest answers as an interface without a device of its own.
    ZData::InterfaceSubType::Enum GetSubType() const override { return ZData::InterfaceSubType::Enum(mSubtype); }
    ExperimentUID GetInterfaceEUID() const override { return mEUID; }
    QString GetName() const override { return mName; }
    // The text form of the interface's id, so it differs between interfaces unless a test gives
    // two of them the same id.
    QString GetDeviceKey() const override { return mEUID.toString(); }
    QString GetDeviceIDString() const override { return mQualifier; }
    QString GetQualifiedName() const override { return mQualifier; }
    QString GetSerialPortName() const override { return mName; }
    bool HasSensorDisplayOrder() const override { return mHasSensorDisplayOrder; }
    // None unless a test gives one.
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return mAsset; }
    Zelka::OutputCollection Outputs() const override { return mOutputs; }
    Zelka::SensorCollection GetSensors() const override;
    // The accessories a test gives it (owned by the test) of that type.
    Zelka::HardwareAccessoryCollection GetAccessories(Zelka::AccessoryDeviceType::Enum type) const override;
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return mAccessoryType; }
    bool HasAccessoryConnected() const override { return mAccessoryConnected; }
    bool IsConnectedToHardware() const override { return mConnected; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }
    TorvuBLEDriver* GetBLEDriver() const override { return nullptr; }
    QString GetFirmwareVersion() const override { return QString(); }
    // The two optional outputs are not written, so a caller's variables keep the values they had.
    int GetBatteryPercent(bool*, bool*) override { return 0; }
    bool GetIsBatteryLow() override { return false; }
    bool HasLoggingSupport() const override { return false; }
    void PollForConnections() override {}
    // A fake interface builds no sensor; the ids asked for are kept.
    Zelka::ISensor* AddSensor(const Zelka::InterfaceChannelCollection&, int sensorId, bool, bool) override
    {
        // This overload keeps the id alone and does not run mOnAddSensor; the hook belongs to the
        // single-channel overload below.
        mRequestedSensorIDs.append(sensorId);
        return nullptr;
    }
    // On one channel: the ids asked for are kept with the channel's index ("2501@1"); mOnAddSensor, when set,
    // may build the sensor.
    Zelka::ISensor* AddSensor(Zelka::IInterfaceChannel* channel, int sensorId, bool) override
    {
        mRequestedSensorIDs.append(sensorId);
        // The channel may be null and is then written as -1, so a request for 2501 without a
        // channel is recorded as "2501@-1". Both lists get an entry, which keeps
        // mRequestedSensorIDs complete for the two overloads together.
        mChannelSensorRequests << QStringLiteral("%1@%2").arg(sensorId).arg(channel ? channel->GetChannelID() : -1);
        // The hook runs after the request has been recorded and its result goes back to the caller
        // unchanged. The interface does not take ownership of it or put it on a channel, so the
        // hook does that if the test needs it.
        return mOnAddSensor ? mOnAddSensor(channel, sensorId) : nullptr;
    }
    bool RemoveSensor(Zelka::IInterfaceChannel*, bool, bool, Zelka::IInterfaceChannel*) override { return false; }
    bool UpdateStoredSensorProperties() override { return false; }
    void SetTriggerSettings(double, double, ZData::TriggerMode::Enum, double) override {}
    bool ConnectToHardware(const QString&) override { return false; }
    // Recorded in mLoggingCalls ("StartDataLogging(0.1,0.5;false)").
    bool StartDataLogging(const QVector<double>& rates, bool defer) override
    {
        QStringList texts;
        // QString::number writes six significant digits by default, so an expected text for
        // 0.1234567 has to say 0.123457. Without rates the text reads "StartDataLogging(;false)".
        for (double rate : rates)
            texts << QString::number(rate);
        mLoggingCalls << QStringLiteral("StartDataLogging(%1;%2)").arg(texts.join(QLatin1Char(',')), Bool(defer));
        // The answer is false although the call was recorded, so callers take their failure path
        // after a request to start logging.
        return false;
    }
    bool ExportLoggedData(bool) override { return false; }
    qint64 GetLoggingDuration(const QVector<double>&) override { return 0; }
    // Logged data: the deletions succeed with mDeleteLoggedDataOk; each call is recorded in mLoggingCalls.
    bool DeleteLoggedData() override
    {
        mLoggingCalls << QStringLiteral("DeleteLoggedData");
        // False until a test sets the flag, so the failing deletion is what a test gets without
        // any set-up.
        return mDeleteLoggedDataOk;
    }
    bool ClearLoggingZero(bool deleted) override
    {
        // Succeeds whatever mDeleteLoggedDataOk says. The text keeps the argument, which lets a
        // test see what the caller reported about the deletion before it.
        mLoggingCalls << QStringLiteral("ClearLoggingZero(%1)").arg(deleted ? "true" : "false");
        return true;
    }
    bool CO2ProbeCalZero() override { return false; }
    bool SetMeltTempProfile(const QString&) override { return false; }
    bool ResumeMeltTempProfile() override { return false; }
    bool SetGMCounterProfile(bool, double, double) override { return false; }
    bool SetGMCounterBeeperEnabled(bool enabled) override
    {
        // Goes through DeviceCall and so can be scripted; the matching getter below neither
        // records anything nor writes its output.
        return DeviceCall(QStringLiteral("SetGMCounterBeeperEnabled(%1)").arg(Bool(enabled)));
    }
    bool GetGMCounterBeeperEnabled(bool&) override { return false; }
    bool SetVectrolMode(Zelka::VectrolMode::Enum, double) override { return false; }
    // The device operations are recorded in mDeviceCalls as text, e.g.
    // "SetPrognaLEDs(0x00100010,255)", and answer their scripted result.
    bool FireLobrex() override { return DeviceCall(QStringLiteral("FireLobrex()")); }
    bool SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum, double) override { return false; }
    bool SetPrognaLED(int x, int y, int value) override
    {
        return DeviceCall(QStringLiteral("SetPrognaLED(%1,%2,%3)").arg(x).arg(y).arg(value));
    }
    bool SetPrognaLEDs(int mask, int brightness) override
    {
        // The cast keeps the bit pattern, so a mask with the top bit set still gives eight digits:
        // -1 is written 0xffffffff. A mask of 1048592 becomes 0x00100010.
        return DeviceCall(QStringLiteral("SetPrognaLEDs(%1,%2)").arg(Hex(unsigned(mask))).arg(brightness));
    }
    bool StopActunaAccessories() override { return DeviceCall(QStringLiteral("StopActunaAccessories()")); }
    bool SetActunaServo(int port, double value) override
    {
        return DeviceCall(QStringLiteral("SetActunaServo(%1,%2)").arg(port).arg(value));
    }
    bool SetActunaStepper(bool e1, double s1, double a1, double d1, bool e2, double s2, double a2, double d2,
                          int unit) override
    {
        // The nine values are filled in by position, two motors of four values each and then the
        // unit. Whole numbers lose their decimals, so (true, 10.0, 2.5, 2.5, false, 0.0, 0.0, 0.0,
        // 1) is recorded as "SetActunaStepper(true,10,2.5,2.5,false,0,0,0,1)".
        return DeviceCall(QStringLiteral("SetActunaStepper(%1,%2,%3,%4,%5,%6,%7,%8,%9)")
                                  .arg(Bool(e1)).arg(s1).arg(a1).arg(d1).arg(Bool(e2)).arg(s2).arg(a2).arg(d2)
                                  .arg(unit));
    }
    bool SetActunaSignals(int mask, int value, unsigned char* levels) override
    {
        QStringList bytes;
        // Reads eight bytes whatever the mask says, so the caller has to pass a non-null array of
        // at least that length. Two hex digits per byte keep the text aligned: 0 and 255 are
        // written 00 and ff.
        for (int i = 0; i < 8; ++i)
            bytes << QStringLiteral("%1").arg(uint(levels[i]), 2, 16, QLatin1Char('0'));
        // The mask is padded to two digits, but that is a minimum width: 5 becomes 0x05 and 256
        // becomes 0x100. The value is written in decimal and the bytes are joined by spaces.
        return DeviceCall(QStringLiteral("SetActunaSignals(%1,%2,%3)")
                                  .arg(QStringLiteral("0x%1").arg(mask, 2, 16, QLatin1Char('0')))
                                  .arg(value)
                                  .arg(bytes.join(QLatin1Char(' '))));
    }
    bool GetActunaStepperInfo(int& first, int& second, int& third, int& fourth) override
    {
        // Recorded like the other operations, but the scripted result is not used. What decides
        // success is whether mStepperStatus still has an entry.
        DeviceCall(QStringLiteral("GetActunaStepperInfo()"));
        if (mStepperStatus.isEmpty())
            return false;
        // The entry is taken off the list before its size is checked, so one with the wrong number
        // of values is used up and makes just this read fail. On failure the four outputs are not
        // written.
        const QVector<int> status = mStepperStatus.takeFirst();
        if (status.size() != 4)
            return false;
        first = status[0];
        second = status[1];
        third = status[2];
        fourth = status[3];
        return true;
    }
    bool ExecuteActunaCode(bool run, bool flag) override
    {
        return DeviceCall(QStringLiteral("ExecuteActunaCode(%1,%2)").arg(Bool(run), Bool(flag)));
    }
    // The bytes of each upload are kept in mUploads.
    bool UploadActunaCode(const void* program, int size) override
    {
        // The constructor copies the bytes, so the caller may free its buffer afterwards. A null
        // program or a size of zero or less adds an empty entry, which keeps mUploads in step with
        // the recorded upload calls.
        mUploads.append(program && size > 0 ? QByteArray(static_cast<const char*>(program), size) : QByteArray());
        return DeviceCall(QStringLiteral("UploadActunaCode(%1)").arg(size));
    }
    // A successful read gives mCodeRunning, mCodePosition and mCodeUploaded.
    bool GetActunaCodeStatus(bool& running, int& position, bool& uploaded) override
    {
        // Device results are false by default, so a test has to script this read before the three
        // outputs are filled. A failed read leaves them untouched.
        if (!DeviceCall(QStringLiteral("GetActunaCodeStatus()")))
            return false;
        running = mCodeRunning;
        position = mCodePosition;
        uploaded = mCodeUploaded;
        return true;
    }

    // Records the call, runs mOnDeviceCall and answers the scripted result:
    // mDeviceResults under the operation's name, else mDeviceResult.
    bool DeviceCall(const QString& call)
    {
        // Recorded before the hook runs, so the hook finds the call already in the list.
        mDeviceCalls.append(call);
        // The result is looked up after the hook returns, so a hook can change mDeviceResults or
        // mDeviceResult for the very call it is told about.
        if (mOnDeviceCall)
            mOnDeviceCall(call);
        // The key is the text before the first bracket and has to match in full: an entry for
        // "SetPrognaLED" answers "SetPrognaLED(1,2,255)" but not "SetPrognaLEDs(0x00100010,255)".
        // The arguments play no part, so two calls of one operation can differ in result only if
        // something changes the script between them.
        return mDeviceResults.value(call.left(call.indexOf(QLatin1Char('('))), mDeviceResult);
    }
    // At least eight digits in lower case, padded with zeros after the prefix, so 255 is written
    // 0x000000ff. Expected texts in tests depend on this form.
    static QString Hex(unsigned int value) { return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')); }
    // Static and public because FakeOutput uses it for its own texts, which keeps the spelling of
    // flags the same in the shared call list.
    static QString Bool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    // Nothing of it is kept in a document.
    void OpenChannelInfo(unsigned int, QDomElement&) override {}
    void SaveChannelInfo(unsigned int, QDomElement&) override {}
    void BasicOpen(QDomElement&) override {}
    bool Open(QDomElement&) override { return false; }
    bool Save(QDomElement&) override { return false; }

    // A new channel holding the sensor (may be null); the sensor moves to this interface.
    FakeInterfaceChannel* AddChannel(FakeSensor* sensor);

    ZData::InterfaceType::Enum mType;
    QString mQualifier;
    bool mHasQualifiedName = false;
    bool mHasVirtualDeviceName = false;
    bool mHasSensorDisplayOrder = false;
    int mSubtype = 0;
    qint64 mLoggingTimeStamp = 0;
    // Made anew for each interface, because a member initialiser runs for every object built.
    ExperimentUID mEUID{QUuid::createUuid()};
    QString mName;
    bool mConnected = true;
    // Each channel is held by unique_ptr, so pointers to channels remain good when more are added.
    std::vector<std::unique_ptr<FakeInterfaceChannel>> mChannels;
    Zelka::AccessoryDeviceType::Enum mAccessoryType{};
    bool mAccessoryConnected = false;
    // The outputs a test gives it (owned by the test), in channel order.
    Zelka::OutputCollection mOutputs;
    // Filled and emptied by the constructor and destructor of FakeAccessory, so tests do not have
    // to add to it by hand.
    Zelka::HardwareAccessoryCollection mAccessories;
    // None: an interface without USB.
    UsbDriver* mUsbDriver = nullptr;
    // Shared between the interface and its outputs, so a test can check the order of calls across
    // both.
    QStringList mDeviceCalls;
    // Keys are bare operation names without brackets or arguments. An entry wins over
    // mDeviceResult, so a test can let everything succeed and make a single operation fail.
    QMap<QString, bool> mDeviceResults;
    // With the default of false, a device operation fails unless the test has scripted it.
    bool mDeviceResult = false;
    // Gets the full text with arguments. It also runs for reads such as GetActunaCodeStatus, but
    // not for calls recorded by FakeOutput.
    std::function<void(const QString&)> mOnDeviceCall;
    // The stepper status reads answered in order (four values each); none left: the read fails.
    QList<QVector<int>> mStepperStatus;
    bool mDeleteLoggedDataOk = false;
    QStringList mLoggingCalls;
    QList<int> mRequestedSensorIDs;
    QStringList mChannelSensorRequests;
    // Gets the channel as the caller passed it, null included, and the sensor id.
    std::function<Zelka::ISensor*(Zelka::IInterfaceChannel*, int)> mOnAddSensor;
    Zelka::IHardwareAsset* mAsset = nullptr;
    bool mCodeRunning = false;
    int mCodePosition = 0;
    bool mCodeUploaded = false;
    QList<QByteArray> mUploads;
};

// An accessory of an interface with a reference count a test sets.
class FakeAccessory : public Zelka::IHardwareAccessory, public Zelka::IHardwareAsset
{
public:
    // Enters itself with the owner, so it shows up among the interface's accessories as soon as it
    // is built. A null owner is allowed and gives an accessory that stands alone.
    FakeAccessory(FakeInterface* owner, Zelka::AccessoryDeviceType::Enum type) : mOwner(owner), mType(type)
    {
        if (mOwner)
            mOwner->mAccessories.append(this);
    }
    ~FakeAccessory() override
    {
        // Leaving the list keeps the interface from holding a dead pointer. The owner is touched
        // here, so it has to be still alive.
        if (mOwner)
            mOwner->mAccessories.removeAll(this);
    }

    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return mType; }
    // The accessory is its own asset: counting references through the returned pointer changes the
    // accessory's own mReferences.
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return this; }
    Zelka::IOutput* GetOutputInterface() override { return nullptr; }
    Zelka::IInterface* GetAccessoryOwner() const override { return mOwner; }
    bool IsAccessoryConnected() const override { return true; }
    int AddReference() override { return ++mReferences; }
    // Stops at zero like FakeHardwareAsset. The object is not deleted when the count gets there;
    // its lifetime stays with the test.
    int RemoveReference() override { return mReferences > 0 ? --mReferences : 0; }
    int GetReferenceCount() const override { return mReferences; }

    FakeInterface* mOwner;
    Zelka::AccessoryDeviceType::Enum mType;
    // Starts at one, where FakeHardwareAsset starts at zero, so the first release brings it to 0
    // and one added reference gives 2.
    int mReferences = 1;
};

// An output that keeps what it is set to and records each change in its
// interface's mDeviceCalls ("SetOutputVoltage(0)", "SetOutputEnabled(false)").
class FakeOutput : public Zelka::IOutput
{
public:
    FakeOutput(FakeInterface* owner, Zelka::OutputDeviceType::Enum type) : mInterface(owner), mType(type)
    {
        // Outputs are listed in the order they are built, so a test that needs channel order
        // creates them in that order.
        if (mInterface)
            mInterface->mOutputs.append(this);
    }
    ~FakeOutput() override
    {
        // Takes the output off the list before it disappears. The interface must still exist at
        // this point.
        if (mInterface)
            mInterface->mOutputs.removeAll(this);
    }

    // None unless a test gives one.
    Zelka::IHardwareAsset* GetHardwareAsset() override { return mAsset; }
    Zelka::IInterface* Interface() const override { return mInterface; }
    ExperimentUID GetExperimentUID() const override { return mEUID; }
    Zelka::OutputDeviceType::Enum GetOutputDeviceType() const override { return mType; }
    QString GetOutputName() const override { return mName; }
    QString GetQualifiedName() const override { return mQualifiedName.isEmpty() ? mName : mQualifiedName; }
    // Depends on the text being set, while GetQualifiedName falls back to the plain name; a false
    // answer here therefore does not mean that getter is empty.
    bool HasQualifiedName() const override { return !mQualifiedName.isEmpty(); }
    bool GetAccessoryConnected() const override { return false; }
    bool IsOutputEnabled() const override { return mEnabled; }
    Zelka::OutputEnabledType::Enum GetOutputEnabledType() const override { return {}; }
    double GetOutputVoltage() const override { return mVoltage; }
    double GetOutputFrequency() const override { return mFrequency; }
    // The list and index a test gives; false unless mWaveformsSupported.
    bool GetOutputWaveformsSupported(QVector<Zelka::OutputWaveType::Enum>& list, int& index) const override
    {
        // Returns before touching the list or the index, so both keep the caller's values when
        // waveforms are not supported.
        if (!mWaveformsSupported)
            return false;
        list.clear();
        for (int waveform : mWaveforms)
            list.append(Zelka::OutputWaveType::Enum(waveform));
        // Kept as the test gave it, without a check against the list, so the test sees to it that
        // the index fits mWaveforms.
        index = mDefaultWaveformIndex;
        return true;
    }
    bool GetOutputParameterSupported(Zelka::OutputParameter::Enum) const override { return false; }
    // The frequency range (parameter 1) once a test gave one.
    bool GetOutputParameterInfo(Zelka::OutputParameter::Enum parameter, double& min, double& max, int&,
                                int&) const override
    {
        // Needs both the right parameter and a range given by the test. In the successful case the
        // two integer outputs are still not written, so callers cannot rely on them.
        if (int(parameter) != 1 || !mHasFrequencyRange)
            return false;
        min = mFrequencyMinimum;
        max = mFrequencyMaximum;
        return true;
    }
    // Parameter 0 is the waveform.
    bool GetOutputParameterValue(Zelka::OutputParameter::Enum parameter, double& value) const override
    {
        if (int(parameter) != 0)
            return false;
        // The waveform number is handed out as a double, because this query has one output type
        // for its parameters. It is the number last given to SetOutputWaveform, or 0 before that.
        value = mWaveform;
        return true;
    }
    bool GetOutputParameterPlaceValue(Zelka::OutputParameter::Enum, int&) const override { return false; }
    bool GetOutputParameterDefaults(Zelka::OutputParameter::Enum, double&, int&) const override { return false; }
    bool GetOutputStatusValue(Zelka::OutputStatus::Enum, double&) override { return false; }
    void SetOutputName(const QString& name) override { mName = name; }
    bool SetOutputEnabled(bool enable) override
    {
        // The new state is stored before the call is recorded, and the other recorded setters do
        // the same. None compares with the old value, so setting the same state twice gives two
        // entries.
        mEnabled = enable;
        return Log(QStringLiteral("SetOutputEnabled(%1)").arg(FakeInterface::Bool(enable)));
    }
    // Refused without being kept or recorded, like the other setters here that just answer false;
    // a test cannot see from mDeviceCalls that they were called.
    bool SetOutputEnabledType(Zelka::OutputEnabledType::Enum) override { return false; }
    bool SetOutputWaveform(Zelka::OutputWaveType::Enum waveform) override
    {
        mWaveform = int(waveform);
        return Log(QStringLiteral("SetOutputWaveform(%1)").arg(int(waveform)));
    }
    bool SetOutputFrequency(double hertz) override
    {
        mFrequency = hertz;
        return Log(QStringLiteral("SetOutputFrequency(%1)").arg(hertz));
    }
    bool SetOutputScale(double) override { return false; }
    bool SetOutputPhase(double) override { return false; }
    bool SetOutputDutyCycle(double) override { return false; }
    bool SetOutputVoltage(double volts) override
    {
        // No range check is made, so negative or very large voltages are kept and recorded as
        // given. A setting of 2.5 is recorded as "SetOutputVoltage(2.5)".
        mVoltage = volts;
        return Log(QStringLiteral("SetOutputVoltage(%1)").arg(volts));
    }
    bool SetOutputVoltageOffset(double) override { return false; }
    bool SetOutputVoltageLimit(double) override { return false; }
    bool SetOutputCurrentLimitType(Zelka::OutputCurrentLimitType::Enum) override { return false; }
    bool SetOutputSweepType(Zelka::OutputSweepType::Enum) override { return false; }
    bool SetOutputSweepInitialFrequency(double) override { return false; }
    bool SetOutputSweepFinalFrequency(double) override { return false; }
    bool SetOutputSweepStepFrequency(double) override { return false; }
    bool SetOutputSweepDuration(double) override { return false; }
    void SetZeroOnAutoEnable(bool) override {}
    bool GetZeroOnAutoEnable() const override { return false; }
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return {}; }
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return nullptr; }
    Zelka::IOutput* GetOutputInterface() override { return this; }
    Zelka::IInterface* GetAccessoryOwner() const override { return nullptr; }
    bool IsAccessoryConnected() const override { return false; }
    // Fixed answers with no count behind them. A test that wants to follow references gives the
    // output an asset in mAsset, which GetHardwareAsset hands out.
    int AddReference() override { return 1; }
    int RemoveReference() override { return 0; }
    int GetReferenceCount() const override { return 1; }

    FakeInterface* mInterface;
    Zelka::OutputDeviceType::Enum mType;
    ExperimentUID mEUID{QUuid::createUuid()};
    QString mName;
    bool mEnabled = false;
    double mVoltage = 0.0;
    double mFrequency = 0.0;
    int mWaveform = 0;
    QString mQualifiedName;
    Zelka::IHardwareAsset* mAsset = nullptr;
    bool mWaveformsSupported = false;
    QVector<int> mWaveforms;
    int mDefaultWaveformIndex = 0;
    bool mHasFrequencyRange = false;
    double mFrequencyMinimum = 0.0;
    double mFrequencyMaximum = 0.0;

private:
    bool Log(const QString& call)
    {
        // Writes straight into the interface's list and does not go through DeviceCall, so neither
        // mOnDeviceCall nor the scripted results apply to outputs.
        if (mInterface)
            mInterface->mDeviceCalls.append(call);
        // Success is reported even without an interface, when nothing is recorded at all; the
        // field is still updated in that case.
        return true;
    }
};

// A camera that records every call made on it, in order, as text
// ("SetRecordingPaused(true)", "StartRecordingToFile(<name>)", ...). The
// queries answer the fields the test sets.
class FakeVideoSensor : public Zelka::IVideoSensor
{
public:
    explicit FakeVideoSensor(const QString& name) : mName(name) {}
    QString GetName() const override { return mName; }
    ExperimentUID GetSensorID() const override { return mSensorID; }
    bool IsConnected() const override { return mConnected; }
    bool CanRecordVideo() const override { return mCanRecord; }
    bool TakesSnapshots() const override { return mTakesSnapshots; }
    // Hands out a copy of the list, so a caller can loop over it while measurements are added to
    // or removed from the camera.
    QList<Zelka::IVideoMeasurement*> GetVideoMeasurements() const override { return mMeasurements; }
    void SetRecordingPaused(bool paused) override { Log(QStringLiteral("SetRecordingPaused"), paused); }
    void SetPreStartRecording(bool preStart) override { Log(QStringLiteral("SetPreStartRecording"), preStart); }
    void MarkKeepStart() override { mCalls.append(QStringLiteral("MarkKeepStart")); }
    void StartRecordingToFile(const QString& fileName) override
    {
        // The name is written as given, without any change to its path or extension, so a test
        // compares it with the exact text it expects.
        mCalls.append(QStringLiteral("StartRecordingToFile(%1)").arg(fileName));
    }
    QString GetRecordingFileExtension() const override { return mExtension; }
    double GetSyncOffset() const override { return mSyncOffset; }

    QString mName;
    ExperimentUID mSensorID;
    bool mConnected = true;
    bool mCanRecord = true;
    bool mTakesSnapshots = false;
    // Includes the leading dot, so code that joins it to a base name must not add another.
    QString mExtension = QStringLiteral(".mp4");
    double mSyncOffset = 0.0;
    QList<Zelka::IVideoMeasurement*> mMeasurements;
    // Holds the recording commands in one sequence, which lets a test check, for instance, that
    // the pause was lifted before MarkKeepStart. The queries do not appear in it.
    QStringList mCalls;

private:
    void Log(const QString& call, bool value)
    {
        mCalls.append(call + (value ? QStringLiteral("(true)") : QStringLiteral("(false)")));
    }
};

// A camera's video measurement; it adds itself to its camera's list.
class FakeVideoMeasurement : public Zelka::IVideoMeasurement
{
public:
    FakeVideoMeasurement(const ExperimentUID& id, const QString& name, FakeVideoSensor* sensor)
        : mID(id), mName(name), mSensor(sensor)
    {
        // Registers at once, so the camera lists the measurement before any event about it is
        // raised. A null camera is accepted and leaves it unlisted.
        if (mSensor)
            mSensor->mMeasurements.append(this);
    }
    ~FakeVideoMeasurement() override
    {
        // Reaches into the camera, so a test declares the camera first and the measurement after
        // it; locals are destroyed in reverse order.
        if (mSensor)
            mSensor->mMeasurements.removeAll(this);
    }
    QString GetMeasurementName() const override { return mName; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override { return mGenericType; }
    ZData::UnitType::Enum GetUnitType() const override { return mUnit; }
    ExperimentUID GetMeasurementID() const override { return mID; }
    Zelka::IVideoSensor* GetVideoSensor() const override { return mSensor; }

    ExperimentUID mID;
    QString mName;
    FakeVideoSensor* mSensor;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::Enum(0);
    ZData::UnitType::Enum mUnit = ZData::UnitType::Enum(0);
};

// A hardware manager holding the interfaces and sensors a test gives it and
// raising its events in the orders the real manager does. While it lives it is
// the one Zelka::Hardware() returns, and it reports itself running; the
// manager it replaced comes back when it goes.
class FakeHardware : public Zelka::IZelka
{
public:
    FakeHardware();
    ~FakeHardware() override;
    // Copying is forbidden because a copy would also hold the replaced manager and bring it back a
    // second time, and because the lists of owned objects cannot be copied.
    FakeHardware(const FakeHardware&) = delete;
    FakeHardware& operator=(const FakeHardware&) = delete;

    // Three overloads share this name: this one takes the id and name from the test, the one with
    // an element reads a saved sensor. The pointer returned stays owned by the manager.
    FakeSensor* AddSensor(const ExperimentUID& id, const QString& name, int sensorID = 0);
    void RemoveSensor(const ExperimentUID& id);
    FakeInterface* AddInterface(ZData::InterfaceType::Enum type, const QString& qualifier);
    // Takes the interface off the manager's list and hands it to the caller; null when it is not listed.
    std::unique_ptr<FakeInterface> TakeInterface(FakeInterface* hardwareInterface);

    Zelka::ISensor* GetSensor(ExperimentUID id) const override;
    Zelka::ISensor* GetSensor(int sensorID) const override;
    Zelka::SensorCollection GetSensors() const override;
    // A plain flag, not worked out from the trigger state, so a test sets both when they have to
    // agree.
    bool IsUsingHardwareTrigger() const override { return mUsingHardwareTrigger; }
    Zelka::InterfaceChannelCollection FindSensorChannel(Zelka::ISensor* sensor) const override;
    bool CheckForDuplicateSensorInOtherInterface(const int& sensorID) const override;
    // Counts the connected sensors with that id (no alternate ids here).
    bool CheckForDuplicateSensors(const int& sensorID) const override;
    // Replaces what the caller had in the list, whereas GetSerialPortStrings appends to it.
    void GetSoundSupportedSampleRates(QVector<int>& rates) override { rates = mSoundRates; }
    QList<Zelka::IVideoSensor*> GetAllVideoSensors() const override { return mVideoSensors; }
    QList<Zelka::IVideoSensor*> GetConnectedVideoSensors() const override;
    // Every camera is visible here.
    QList<Zelka::IVideoSensor*> GetVisibleVideoSensors() const override { return mVideoSensors; }
    Zelka::SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const override;
    bool CheckDuplicateSensorName(const QString& name) const override;
    bool RegisterCalibratableDevice(const QString& key) override;
    // Answers whether the key was registered. A second call with the same key finds nothing and
    // answers false.
    bool UnregisterCalibratableDevice(const QString& key) override { return mCalibratableDevices.removeAll(key) > 0; }
    bool IsCalibratableDeviceRegistered(const QString& key) const override
    {
        return mCalibratableDevices.contains(key);
    }
    // The texts are only kept.
    void SetDefaultUnitsName(const QString& name) override { mDefaultUnitsName = name; }
    void SetEmptyCalibrationNameFormat(const QString& format) override { mEmptyCalibrationNameFormat = format; }
    void SetPholexFormatString(const QString& format) override { mPholexFormatString = format; }

    // Sampling and polling only keep their state here; each start and stop is recorded in mSamplingCalls.
    int StartSampling(bool) override
    {
        // Recorded even if sampling is already on, so "start" twice in a row points to a repeated
        // start and not to a stop in between.
        mSamplingCalls << QStringLiteral("start");
        mSampling = true;
        return 0;
    }
    int StopSampling(bool, bool) override
    {
        // The entry is made whether or not sampling was running, and no data or events are
        // produced here.
        mSamplingCalls << QStringLiteral("stop");
        mSampling = false;
        return 0;
    }
    bool IsSampling() const override { return mSampling; }
    // Records the sensors' names, runs mOnExport (the logged data arriving) and answers mExportOk.
    bool ExportLoggedData(const Zelka::SensorCollection& sensors, bool) override
    {
        // Names are added in the order given and the list is not cleared between exports. A null
        // entry is written as "null", so the number of names still matches the number of sensors
        // passed.
        for (Zelka::ISensor* sensor : sensors)
            mExported << (sensor ? sensor->GetName() : QStringLiteral("null"));
        // Runs before the result is read, so the hook can deliver points and also set mExportOk
        // for this same export.
        if (mOnExport)
            mOnExport();
        return mExportOk;
    }
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    // mTriggerStateInUse when a test gives one, else mTriggerState.
    Zelka::IFrameMode* GetTriggerState() override
    {
        // The test keeps ownership of a state it puts in place and has to leave it alive while it
        // is in use. Setting the pointer back to null returns to the manager's own state.
        return mTriggerStateInUse ? mTriggerStateInUse : &mTriggerState;
    }
    void SetIgnoreIncomingData(bool ignore) override { mIgnoreIncomingData = ignore; }
    // The one-interval measurement is only kept, in mRecordOneIntervalMeasurement.
    bool SetRecordOneIntervalMeasurement(ExperimentUID id) override
    {
        mRecordOneIntervalMeasurement = id;
        return true;
    }
    bool ClearRecordOneIntervalMeasurement() override
    {
        // A default-constructed id stands for having no such measurement. Success is reported even
        // when none was set.
        mRecordOneIntervalMeasurement = ExperimentUID();
        return true;
    }
    Zelka::SensorCollection GetConnectedSensors() const override;
    Zelka::IMeasurement* GetMeasurement(ExperimentUID id) const override;
    Zelka::MeasurementCollection GetMeasurements() const override;
    // Counts the request and looks for nothing. New devices appear only through the methods a test
    // calls.
    void PollForConnections() override { ++mConnectionPolls; }
    void StartPolling() override { mPolling = true; }
    void StopPolling() override { mPolling = false; }
    // No hardware section is kept here.
    void SetOpenFileConfiguration(bool, bool) override {}
    void SetSaveFileConfiguration(bool) override {}
    void ClearOpenSaveFileConfiguration() override {}
    // Keeps the request to suspend but does not act on it: mPolling stays as it was, so a test
    // checks the two separately.
    void SetOpenFileFlag(bool suspendPolling) override { mOpenFileFlag = suspendPolling; }
    // The element is not read, and Save below writes nothing to it; both answer 0.
    int Open(QDomElement&) override { return 0; }
    int Save(QDomElement&) override { return 0; }
    // Resetting is counted and nothing is cleared, so interfaces, sensors and recorded calls
    // survive it.
    void ResetZelka() override { ++mResetCount; }
    bool IsZelkaPolling() const override { return mPolling; }
    // Touches this one flag. Sampling and polling keep their state through a sleep and a resume.
    void Sleep() override { mAsleep = true; }
    void Resume() override { mAsleep = false; }
    Zelka::InterfaceCollection GetInterfaces() const override;
    Zelka::IInterface* GetInterface(ExperimentUID id) const override;
    Zelka::IOutput* GetOutput(ExperimentUID id) const override;
    // Decided by the number alone and not by the interfaces in the manager's list: every type but
    // 23 is supported.
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override { return int(type) != 23; }
    // The registry moves: a removed sensor leaves the list (kept ones can come back).
    bool RemoveSensor(Zelka::ISensor* sensor, bool keep, Zelka::IInterfaceChannel*) override;
    bool DisconnectSensor(Zelka::ISensor* sensor, bool, Zelka::IInterfaceChannel*) override;
    bool DeleteRemovedSensor(ExperimentUID id) override;
    bool RestoreSensor(Zelka::ISensor* sensor) override;
    bool AllSensorsTurnedOff() const override;
    bool ValidateSensorExistence(ExperimentUID id, Zelka::ISensor* sensor) const override;
    // No custom timers or digital adapters here.
    Zelka::IDigitalInterface* GetDigitalInterface() const override { return nullptr; }
    bool IsTimerConstantEditable(QVector<Zelka::IInterfaceChannel*>, int, int, double&) override { return true; }
    Zelka::InterfaceChannelCollection GetChannelsForCustomTimer(Zelka::ICustomTimer*) override { return {}; }
    bool RemoveSensorAndClearAllChannels(Zelka::ISensor*, bool) override { return false; }
    bool RemoveTimersFromDigitalAdapter(Zelka::IInterfaceChannel*) override { return false; }

    // Creation: each call is recorded in mCreationCalls ("AddInterfaceIfNotExists(1057,0)",
    // "AddAccessoryToInterface(2)", "AddOutputToInterface(7)", "AddUnconnectedSensor(2501)").
    // A new interface is unconnected and has no channels; accessories 2 and 3 and outputs 7 and 12 go on
    // carts (1029) only, an output on a cart without one; an unconnected sensor is made for every id but
    // those in mSensorIDsWithoutDatasheet.
    Zelka::IInterface* AddInterfaceIfNotExists(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                               const QString& name) override;
    bool AddAccessoryToInterface(Zelka::AccessoryDeviceType::Enum type, Zelka::IInterface* hardwareInterface) override;
    Zelka::IOutput* AddOutputToInterface(Zelka::OutputDeviceType::Enum type,
                                         Zelka::IInterface* hardwareInterface) override;
    Zelka::ISensor* AddUnconnectedSensor(int sensorID) override;
    Zelka::IInterfaceChannel* GetChannelForOutput(Zelka::IOutput* output) const override;
    Zelka::OutputCollection GetOutputsForDeviceType(Zelka::OutputDeviceType::Enum type,
                                                    Zelka::InterfaceCollection& interfaces) const override;
    // The sensors of mUnconnectedSensors that are still listed.
    Zelka::SensorCollection GetUnconnectedSensors() const override;
    // Marks a sensor of this manager as one without an interface on the unconnected list.
    void MarkUnconnected(FakeSensor* sensor) { mUnconnectedSensors.append(sensor); }
    // A sensor named by the element's "ID", listed as unconnected; recorded in mCreationCalls ("AddSensor(2047)").
    Zelka::ISensor* AddSensor(QDomElement& element) override;
    // The Bluetooth searches are recorded in mBluetoothCalls ("start", "stop"); the devices offered are
    // mConnections, whatever the interface.
    bool HasBluetoothDongle() const override { return mHasBluetoothDongle; }
    bool IsBLEOnAndAuthorized() const override { return mBLEOnAndAuthorized; }
    bool StartBluetoothDiscovery() override
    {
        // Reports success without regard to mHasBluetoothDongle or mBLEOnAndAuthorized, which are
        // separate answers for the test to set.
        mBluetoothCalls << QStringLiteral("start");
        return true;
    }
    bool StopBluetoothDiscovery() override
    {
        mBluetoothCalls << QStringLiteral("stop");
        return true;
    }
    bool RequiresBluetoothDiscoveryWhenNotSampling() const override { return mRequiresBluetoothDiscovery; }
    void GetSerialPortStrings(Zelka::IInterface*, QVector<Zelka::NamedConnection>& connections) override
    {
        // Adds to what the caller already has, so asking twice with the same list gives each
        // offered connection twice.
        connections += mConnections;
    }

    // SensorAdded, BeginAddingMeasurements, MeasurementAdded for each visible
    // measurement (not re-added), EndAddingMeasurements.
    void AnnounceSensor(FakeSensor* sensor);
    void AddMeasurement(FakeMeasurement* measurement, bool reAdded);
    // BeginRemovingMeasurements, MeasurementRemoved for each measurement, EndRemovingMeasurements.
    void RemoveMeasurements(FakeSensor* sensor, bool recoverable);
    void RemoveMeasurement(FakeMeasurement* measurement, bool recoverable);
    void RestoreMeasurement(FakeMeasurement* measurement);
    // Sets the measurement's validity and raises MeasurementValid or MeasurementInvalid.
    void SetMeasurementValid(FakeMeasurement* measurement, bool valid);
    // The answer starts true; the listeners may refuse.
    bool AskCanRemoveMeasurement(FakeMeasurement* measurement);
    // The answer starts false; the listeners must allow it.
    bool AskCanRemoveSensor(FakeSensor* sensor);
    void SetSensorConnected(FakeSensor* sensor, bool connected);
    void ChangeChannelIDName(FakeSensor* sensor);
    void ChangeInterfaceSubtype(FakeInterface* hardwareInterface, int subtype);

    // The camera joins (or leaves) the manager's list before the event is raised; the caller keeps it.
    void AddVideoSensor(Zelka::IVideoSensor* sensor);
    void RemoveVideoSensor(Zelka::IVideoSensor* sensor, bool recoverable);
    void RestoreVideoSensor(Zelka::IVideoSensor* sensor);
    void SetVideoSensorConnected(Zelka::IVideoSensor* sensor, bool connected);
    // The answer starts false; the listeners must allow it.
    bool AskCanRemoveVideoSensor(Zelka::IVideoSensor* sensor);
    void AddVideoMeasurement(Zelka::IVideoMeasurement* measurement);
    void RemoveVideoMeasurement(Zelka::IVideoMeasurement* measurement, bool recoverable);
    void RestoreVideoMeasurement(Zelka::IVideoMeasurement* measurement);

    // Delegates held in all 25 repository-facing events together.
    int CountListeners() const;

    QString mDefaultUnitsName;
    QString mEmptyCalibrationNameFormat;
    QString mPholexFormatString;
    // Read by IsUsingHardwareTrigger as it stands.
    bool mUsingHardwareTrigger = false;
    bool mSampling = false;
    QStringList mSamplingCalls;
    // True by default, so exports succeed without set-up, unlike the interface's device
    // operations, which start out failing.
    bool mExportOk = true;
    QStringList mExported;
    std::function<void()> mOnExport;
    QDateTime mSamplingStartTime;
    TorvuTriggerState mTriggerState;
    // Not owned, and null for the normal case.
    Zelka::IFrameMode* mTriggerStateInUse = nullptr;
    bool mIgnoreIncomingData = false;
    ExperimentUID mRecordOneIntervalMeasurement;
    int mConnectionPolls = 0;
    bool mPolling = false;
    bool mOpenFileFlag = false;
    int mResetCount = 0;
    bool mAsleep = false;
    QVector<int> mSoundRates;
    QStringList mCalibratableDevices;
    QStringList mCreationCalls;
    // Ids for which AddUnconnectedSensor makes no sensor, so a test lists one here to exercise the
    // failing case.
    QList<int> mSensorIDsWithoutDatasheet;
    QList<FakeSensor*> mUnconnectedSensors;
    // Outputs made by AddOutputToInterface.
    std::vector<std::unique_ptr<FakeOutput>> mCreatedOutputs;
    bool mHasBluetoothDongle = false;
    bool mBLEOnAndAuthorized = false;
    bool mRequiresBluetoothDiscovery = false;
    QStringList mBluetoothCalls;
    QVector<Zelka::NamedConnection> mConnections;

private:
    // The manager that was in place before this one, kept so it can be put back. Nested fakes
    // therefore have to end in the reverse order of their creation.
    Zelka::IZelka* mPrevious;
    bool mPreviousRunning;
    std::vector<std::unique_ptr<FakeSensor>> mSensors;
    // Sensors that left the list but can still come back. Moving a unique_ptr between this list
    // and mSensors does not move the sensor itself, so its address stays the same throughout.
    std::vector<std::unique_ptr<FakeSensor>> mRemovedSensors;
    std::vector<std::unique_ptr<FakeInterface>> mInterfaces;
    // Cameras are the one kind of device here that is not owned, which is why these are bare
    // pointers beside the unique_ptr lists.
    QList<Zelka::IVideoSensor*> mVideoSensors;
};

} // namespace OstranaTest
