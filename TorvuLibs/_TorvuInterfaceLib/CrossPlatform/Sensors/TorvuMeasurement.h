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

class QDomElement;
class TorvuMeasurementMacro;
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
    TorvuMeasurement(const TorvuMeasurement&) = delete;
    TorvuMeasurement& operator=(const TorvuMeasurement&) = delete;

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
    Zelka::IDataStreamProvider* GetDataStreamProvider() override { return this; }
    Zelka::ISensor* GetSensor() const override;
    ZData::UnitType::Enum GetUnitType() const override { return mUnitType; }
    ZData::UnitType::Enum GetDefaultUnitType() const override { return mDefaultUnit; }
    bool IsVisible() const override { return mVisible; }
    bool IsValid() const override { return mValid; }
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

    QString GetDescription() const { return mDescription; }
    QString GetCustomName() const { return mCustomName.isEmpty() ? mName : mCustomName; }
    QString GetMeasurementTypeName() const;
    void SetName(const QString& name);
    ZData::UnitType::Enum GetIndependentUnitType() const { return mIndependentUnitType; }
    bool GetSelectableUnitTypes(QVector<ZData::UnitType::Enum>& units) const;
    int GetConstantType() const { return mConstantType; }
    bool IsRange() const { return mIsRange; }
    bool SetSmoothing(int n);
    void SetDisabled(bool disabled) { mDisabled = disabled; }
    bool IsInternal() const { return mInternal; }
    bool IsDefaultMeasurement() const { return mDefaultMeasurement; }
    bool IsPreferredMeasurement() const { return mPreferredMeasurement; }
    double GetOffsetZeroValue() const;
    void SetOffsetZeroValue(double value);
    int GetTrelisMeasType() const;
    double ReadOneValue();
    TorvuMeasurement* GetInputMeasurement() const;
    bool GetSupportsHardwareTrigger(bool* out) const;
    bool GetCanSupportHardwareTrigger() const { return mSupportsTrigger; }
    bool IsConstantHidden() const { return mConstantHidden; }

    // Zelka::ICalibration
    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType) override;
    void SetCalibrationUnitType(ZData::UnitType::Enum unit) override;
    void SetCustomCalibrationUnit(const QString& unit) override;
    QString GetMeasurementUnitName(bool ofInput) const;
    // What kinds of calibration the measurement takes (0 for none).
    int GetSupportedCalibrationFlags() const;

    // Data path.
    bool StartSampling();
    // Called by the sample queue with a batch of points.
    void OnReceiveData(ZPointEx<double>* points, int count);
    bool HasReceivedData() const { return mHasReceivedData; }

    // Colour; every call raises MeasurementPreferredColorChanged.
    void SetHasColorPreference(bool hasColor);
    void SetPreferredColor(ZColor color);
    void SetPreferredColorPreference(bool hasColor, ZColor color);

    void SetHasRegularTimeInterval(bool regular);
    double ReadMeasurementValue() { return ReadOneValue(); }
    TorvuMeasurement* GetMeasurement() { return this; }

    bool Open(QDomElement& element);
    bool Save(QDomElement& element);

    static void SetDefaultUnitsName(const QString& name) { mDefaultUnitsName = name; }
    static void SetEmptyCalibrationNameFormat(const QString& format) { mEmptyCalibrationFormat = format; }
    static bool IgnoringIncomingData() { return sIgnoreIncomingData; }

    int mID = 0;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
    ZData::GenericMeasurementType::Enum mIndependentGenericType = ZData::GenericMeasurementType::Enum(1);
    ExperimentUID mExperimentUID;
    QString mName;
    QString mShortName;
    QString mSymbol;
    QString mDescription;
    QString mCustomTypeName;
    QString mCustomName;
    TorvuSensor* mSensor = nullptr;
    TorvuMeasurementMacro* mMacro = nullptr;
    int mOrdinal = 0;
    bool mValid = true;
    bool mISE = false;
    bool mDefaultMeasurement = false;
    bool mPreferredMeasurement = false;
    bool mInternal = false;
    bool mVisible = false;
    bool mOffsetZero = false;
    bool mDisabled = false;
    bool mHasReceivedData = false;
    bool mYsiCalibration = false;
    bool mConstantCalibration = false;
    bool mConstantHidden = false;
    bool mPhotogateSpacing = false;
    bool mStoreValueOnSensor = false;
    double mMinimum = -10.0;
    double mMaximum = 10.0;
    double mTypicalMinimum = -10.0;
    double mTypicalMaximum = 10.0;
    bool mIsRange = false;
    int mConstantType = 0;
    QStringList mValueNames;
    QVector<double> mValues;
    QVector<int> mDigitCounts;
    int mRangeMeasurementID = -1;
    bool mHasCustomValue = false;
    int mCalibrationID = 0;
    double mResolution = 1e-6;
    double mAccuracy = 1.0;
    int mPrecision = 2;
    int mOutputFormatMode = 1;
    ZData::UnitType::Enum mUnitType = ZData::UnitType::None;
    ZData::UnitType::Enum mIndependentUnitType = ZData::UnitType::None;
    ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::None;
    QVector<ZData::UnitType::Enum> mSelectableUnits;
    QString mCustomUnitName;
    bool mHasPreferredColor = false;
    ZColor mPreferredColor;
    bool mLimitCheck = false;
    double mWarningMinimum = -1e+50;
    double mWarningMaximum = 1e+50;
    bool mSupportsTrigger = false;

    static QString mDefaultUnitsName;
    static QString mEmptyCalibrationFormat;

private:
    void RaiseColorChanged(bool oldHasColor, ZColor oldColor);

    static bool sIgnoreIncomingData;
};
