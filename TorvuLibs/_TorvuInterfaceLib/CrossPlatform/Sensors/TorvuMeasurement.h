/*
 * Declares one class that is a measurement, its own calibration and its own data stream at once,
 * so the getters for those roles hand back the same object. Its state sits in fields whose
 * defaults hold until BuildFromDatasheet overwrites them, and many getters simply return a field.
 * Sample batches come in through OnReceiveData and go out as NewData events. The object owns its
 * macro but not its sensor; either pointer can be null, so methods have to check before using
 * them.
 */
#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZGenericMeasurementType.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Numerics/ZPointEx.h"
#include "Units/ZUnitType.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IDataStreamProvider.h"
#include "Zelka/IMeasurement.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Forward declarations are enough because the header uses these classes only through pointers and
// references. Code that calls into them needs their own headers.
class QDomElement;
class TorvuMeasurementMacro;
class TorvuPolynomialOffsetCalibrationData;
class TorvuSensor;

// One measured quantity of a sensor, built from a datasheet "Measurement"
// element. Owns the macro that computes its values and raises NewData for
// every batch its sample queue delivers.
class TorvuMeasurement : public Zelka::IMeasurement,
                         public Zelka::ICalibration,
                         public Zelka::IDataStreamProvider,
                         public ZEventHandlerHost
{
public:
    TorvuMeasurement();
    ~TorvuMeasurement() override;
    // The destructor deletes mMacro, so a copy that shared the pointer would delete it a second
    // time.
    TorvuMeasurement(const TorvuMeasurement&) = delete;
    TorvuMeasurement& operator=(const TorvuMeasurement&) = delete;

    // Call it before Open and before sampling: until then mMacro is null and the methods that need
    // it fall back to neutral answers.
    bool BuildFromDatasheet(QDomElement& measurementElement);

    // Zelka::IMeasurement
    QString GetName() const override { return mName; }
    QString GetShortName() const override { return mShortName; }
    QString GetSymbol() const override { return mSymbol; }
    QString GetUniqueChannelIDString() const override;
    bool IsUniqueChannelIDStringATitle() const override;
    int GetID() const override { return mID; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override { return mGenericType; }
    ExperimentUID GetExperimentUID() const override { return mExperimentUID; }
    // The stream is the measurement itself, so the pointer lives exactly as long as the
    // measurement does.
    Zelka::IDataStreamProvider* GetDataStreamProvider() override { return this; }
    Zelka::ISensor* GetSensor() const override;
    ZData::UnitType::Enum GetUnitType() const override { return mUnitType; }
    ZData::UnitType::Enum GetDefaultUnitType() const override { return mDefaultUnit; }
    // Changes the default alone; SetCalibrationUnitType and SetCustomCalibrationUnit change
    // mUnitType together with it.
    void SetDefaultUnitType(ZData::UnitType::Enum unit) override { mDefaultUnit = unit; }
    bool IsVisible() const override { return mVisible; }
    bool IsValid() const override { return mValid; }
    // Reflects mDisabled only. An enabled measurement can still hold back its data because it is
    // internal or not valid.
    bool IsEnabled() const override { return !mDisabled; }
    bool IsISE() const override { return mISE; }
    double GetResolution() const override { return mResolution; }
    double GetTypicalMinimum() const override { return mTypicalMinimum; }
    double GetTypicalMaximum() const override { return mTypicalMaximum; }
    double GetPrecision() const override { return double(mPrecision); }
    double GetAccuracy() const override { return mAccuracy; }
    int GetOutputFormatMode() const override { return mOutputFormatMode; }
    bool HasPreferredColor() const override { return mHasPreferredColor; }
    ZColor GetPreferredColor() const override { return mPreferredColor; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override;
    bool HasRegularTimeInterval() const override;
    double GetRegularTimeInterval() const override;
    bool IsFirstValueOnInterval() const override;
    double GetIndependentVariableDefaultAccuracy() const override;
    double GetMinimum() const override { return mMinimum; }
    double GetMaximum() const override { return mMaximum; }
    Zelka::ICalibration* GetCalibration() const override;
    Zelka::ICalibrationInfo* GetCalibrationInfo() const override;

    // Constants and range selectors.
    void SetConstantValue(double value) override;
    double GetConstantValue() override;
    double GetDefaultConstantValue() override;
    int GetConstantType() const override { return mConstantType; }
    void RestoreConstantValue() override;
    bool GetConstantValues(QStringList& names, QVector<double>& values, bool& hasCustom) const override;
    bool IsRange() const override { return mIsRange; }
    bool IsConstantEditable() const override;
    // Offered with TorvuMeasurement's interface; nothing here asks for it yet.
    bool IsConstantHidden() const override { return mConstantHidden; }
    // The position of the constant among the values of a range selector; -1 when absent or not a range.
    int GetRangeSettingsIndex();
    // The precision follows the range selector this measurement names.
    void NotifyRangeSettingsChanged(TorvuMeasurement* changed, int index, double value);
    // "Values": names and values alternate, separated by colons.
    void ReadConstantValues(const QString& text);
    // The code of a datasheet "ConstType" ("SpeedOfSound" 1 ... "Salinity" 6); 0 for any other text.
    static int ConstantTypeFromText(const QString& text);

    QString GetDescription() const override { return mDescription; }
    // Falls back to the ordinary name, so a measurement without a custom name tag still returns
    // its usual text.
    QString GetCustomName() const override { return mCustomName.isEmpty() ? mName : mCustomName; }
    QString GetMeasurementTypeName() const;
    void SetName(const QString& name);
    // Offered with TorvuMeasurement's interface; nothing here asks for it yet.
    ZData::UnitType::Enum GetIndependentUnitType() const { return mIndependentUnitType; }
    bool GetSelectableUnitTypes(QVector<ZData::UnitType::Enum>& units) const;
    bool SetSmoothing(int n);
    void SetDisabled(bool disabled) override { mDisabled = disabled; }
    bool IsInternal() const override { return mInternal; }
    bool IsDefaultMeasurement() const override { return mDefaultMeasurement; }
    // Offered with TorvuMeasurement's interface; only the tests ask for it.
    bool IsPreferredMeasurement() const { return mPreferredMeasurement; }
    double GetOffsetZeroValue() const;
    // The value lands in the macro's mZero, which GetOffsetZeroValue reads back.
    void SetOffsetZeroValue(double value);
    // Returns -1 as long as there is no macro.
    int GetTrelisMeasType() const override;
    double ReadOneValue() override;
    // Looks at the macro's first input only; null when there is no macro, no input or an empty
    // first entry.
    TorvuMeasurement* GetInputMeasurement() const override;
    bool GetSupportsHardwareTrigger(bool* out) const override;
    // The datasheet's word alone. GetSupportsHardwareTrigger also needs a sensor with an
    // interface, and then lets that interface decide.
    bool GetCanSupportHardwareTrigger() const override { return mSupportsTrigger; }

    // Zelka::ICalibrationInfo
    int GetSupportedCalibrationFlags() const override;
    int GetPreferredCalibrationType() const override;
    bool GetCalibrationPoint1(double& raw, double& calibrated) const override;
    bool GetCalibrationPoint2(double& raw, double& calibrated) const override;
    bool GetStandardCalibrationPoints(double& raw1, double& calibrated1, double& raw2,
                                      double& calibrated2) const override;
    bool CanStoreCalibration() const override;
    // Follows ReadOneValue, so during sampling it too gives the macro's current point instead of a
    // fresh reading.
    double ReadMeasurementValue() override { return ReadOneValue(); }
    // Offered with TorvuMeasurement's interface; only the tests ask for it.
    TorvuMeasurement* GetMeasurement() override { return this; }
    // With ofInput the question is about the macro's first input; if there is none, the shared
    // default units name is returned.
    QString GetMeasurementUnitName(bool ofInput) const override;
    int GetCurrentInstrumentCalibration() const override;
    bool CalibrationCoefficientsDisabled() const override;
    int EnumerateInstrumentCalibrations(QList<int>& ids) const override;
    int EnumerateExperimentCalibrations(QList<int>& ids) const override;
    bool GetCalibrationName(int id, QString& name) const override;
    bool GetCalibrationCoefficients(int id, QList<double>& coefficients) const override;
    bool GetCalibrationUnits(int id, ZData::UnitType::Enum& independent,
                             ZData::UnitType::Enum& dependent) const override;
    bool GetCalibrationCreationTime(int id, QDateTime& time) const override;
    bool HasSelectedInputCalibration() const override;
    QString GetSelectedInputRangeString() const override;
    Zelka::ICalibration* GetSelectedInputCalibration() const override;

    // Zelka::ICalibration
    bool SetCalibrationPoint1(double raw, double calibrated) override;
    bool SetCalibrationPoint2(double raw, double calibrated) override;
    bool RestoreFactoryDefault() override;
    bool StoreCalibration() override;
    bool DeleteCalibration() override;
    bool DisableCalibrationCoefficients() override;
    bool RestoreCalibrationCoefficients() override;
    int AddExperimentCalibration(const QString& name, const QList<double>& coefficients,
                                 ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                 const QDateTime& time, bool makeActive, int requestedId) override;
    bool ChooseInstrumentCalibration(int id) override;
    bool RenameInstrumentCalibration(int id, const QString& name) override;
    bool DeleteInstrumentCalibration(int id) override;
    bool StoreInstrumentCalibration(int sourceId, int slot) override;
    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType) override;
    void SetCalibrationUnitType(ZData::UnitType::Enum unit) override;
    void SetCustomCalibrationUnit(const QString& unit) override;

    // The four instrument slots to and from the sensor's 488-byte calibration block.
    bool StoreInstrumentCalibrationsToSensor();
    bool RetrieveInstrumentCalibrationsFromSensor();
    // The polynomial calibrations of the macro; null when it keeps none.
    TorvuPolynomialOffsetCalibrationData* PolynomialCalibrations() const;

    // Data path.
    bool StartSampling();
    // Called by the sample queue with a batch of points.
    void OnReceiveData(ZPointEx<double>* points, int count);
    // True once a batch with at least one point has passed the filters since the last
    // StartSampling.
    bool HasReceivedData() const { return mHasReceivedData; }

    // Colour; every call raises MeasurementPreferredColorChanged.
    void SetHasColorPreference(bool hasColor);
    void SetPreferredColor(ZColor color);
    // Changes both settings with one event, where calling the two setters above in turn raises
    // two.
    void SetPreferredColorPreference(bool hasColor, ZColor color);

    // Passed straight to the macro; without one the call has no effect.
    void SetHasRegularTimeInterval(bool regular);

    // Needs a built object: without a macro, the constant value, the sign setting and the
    // calibrations in the element are skipped.
    bool Open(QDomElement& element);
    bool Save(QDomElement& element);

    // Shared by all measurements; this text stands in for the unit name when the unit type is
    // None.
    static void SetDefaultUnitsName(const QString& name) { mDefaultUnitsName = name; }
    static void SetEmptyCalibrationNameFormat(const QString& format) { mEmptyCalibrationFormat = format; }

    int mID = 0;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
    // The default 1 makes GetIndependentVariableType answer Time.
    ZData::GenericMeasurementType::Enum mIndependentGenericType = ZData::GenericMeasurementType::Enum(1);
    ExperimentUID mExperimentUID;
    QString mName;
    QString mShortName;
    QString mSymbol;
    QString mDescription;
    // Used only while mGenericType is 1000; with another type the localized name applies.
    QString mCustomTypeName;
    QString mCustomName;
    // Not owned, and the destructor leaves it alone. While it is null, sample periods read as 0
    // and the channel id as empty text.
    TorvuSensor* mSensor = nullptr;
    // Owned: replaced by each BuildFromDatasheet and deleted with the measurement.
    TorvuMeasurementMacro* mMacro = nullptr;
    // The number that takes the place of "%1" in the name, the short name and the symbol.
    int mOrdinal = 0;
    // When false, batches raise no NewData, though the limit check still runs on them.
    bool mValid = true;
    bool mISE = false;
    bool mDefaultMeasurement = false;
    bool mPreferredMeasurement = false;
    // Comes from the datasheet, but for an ISE the saved state overrides it in Open.
    bool mInternal = false;
    bool mVisible = false;
    bool mOffsetZero = false;
    // Written to the saved element only for an ISE; for other measurements it is lost when the
    // experiment is saved and opened again.
    bool mDisabled = false;
    bool mHasReceivedData = false;
    // Set when UserCalType is exactly "Ysi", and the next flag when it is exactly "Constant". Case
    // matters, and one text cannot set both.
    bool mYsiCalibration = false;
    bool mConstantCalibration = false;
    bool mConstantHidden = false;
    bool mPhotogateSpacing = false;
    // When true, Save leaves out the constant's value and Open ignores one it finds.
    bool mStoreValueOnSensor = false;
    // This default range holds only until the build, which reads an absent Minimum or Maximum as
    // 0.
    double mMinimum = -10.0;
    double mMaximum = 10.0;
    double mTypicalMinimum = -10.0;
    double mTypicalMaximum = 10.0;
    bool mIsRange = false;
    int mConstantType = 0;
    QStringList mValueNames;
    QVector<double> mValues;
    QVector<int> mDigitCounts;
    // -1 stands for "no range selector named".
    int mRangeMeasurementID = -1;
    bool mHasCustomValue = false;
    int mCalibrationID = 0;
    // BuildFromDatasheet does not touch the resolution, so this default outlives the build.
    double mResolution = 1e-6;
    double mAccuracy = 1.0;
    int mPrecision = 2;
    int mOutputFormatMode = 1;
    ZData::UnitType::Enum mUnitType = ZData::UnitType::None;
    ZData::UnitType::Enum mIndependentUnitType = ZData::UnitType::None;
    // Several writers, the latest wins: the datasheet's units, then SetDefaultUnitType or a
    // calibration unit set later.
    ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::None;
    QVector<ZData::UnitType::Enum> mSelectableUnits;
    QString mCustomUnitName;
    // Kept apart from the colour, so switching the preference off and on again brings back the
    // same colour.
    bool mHasPreferredColor = false;
    ZColor mPreferredColor;
    // True when the datasheet gives at least one limit; otherwise OnReceiveData does not scan the
    // batch at all.
    bool mLimitCheck = false;
    double mWarningMinimum = -1e+50;
    double mWarningMaximum = 1e+50;
    bool mSupportsTrigger = false;

    static QString mDefaultUnitsName;
    static QString mEmptyCalibrationFormat;

private:
    void RaiseColorChanged(bool oldHasColor, ZColor oldColor);
    void RaisePolynomialCalibrationChanged(int kind, int firstId, int secondId);
    // The channel id of the sensor's first channel; -1 without a sensor, an interface or a channel.
    int FirstChannelID() const;

    static bool sIgnoreIncomingData;
};
