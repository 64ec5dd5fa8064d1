#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZGenericMeasurementType.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Zelka {

class ICalibration;
class ICalibrationInfo;
class IDataStreamProvider;
class IMeasurement;
class ISensor;

// The measurement's colour preference changed.
class MeasurementPreferredColorChangedEventArgs : public ZEventArgs
{
public:
    MeasurementPreferredColorChangedEventArgs(IMeasurement* measurement, bool oldHasColor, bool newHasColor,
                                              ZColor oldColor, ZColor newColor)
        : mMeasurement(measurement), mOldHasColor(oldHasColor), mNewHasColor(newHasColor), mOldColor(oldColor),
          mNewColor(newColor)
    {
    }
    IMeasurement* mMeasurement;
    bool mOldHasColor;
    bool mNewHasColor;
    ZColor mOldColor;
    ZColor mNewColor;
};

// The number of digits the measurement shows changed.
class MeasurementNumFmtDigitsCountChangedEventArgs : public ZEventArgs
{
public:
    MeasurementNumFmtDigitsCountChangedEventArgs(IMeasurement* measurement, int outputFormatMode, int digitsCount)
        : mMeasurement(measurement), mOutputFormatMode(outputFormatMode), mDigitsCount(digitsCount)
    {
    }
    IMeasurement* mMeasurement;
    int mOutputFormatMode;
    int mDigitsCount;
};

// A measurement a sensor channel delivers, as the data repository binds to it.
class IMeasurement
{
public:
    virtual ~IMeasurement() = default;

    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetSymbol() const = 0;
    // The text that tells this measurement's channel apart; may be empty.
    virtual QString GetUniqueChannelIDString() const = 0;
    virtual bool IsUniqueChannelIDStringATitle() const = 0;
    // The datasheet measurement id.
    virtual int GetID() const = 0;
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    // The identity the repository's data source for it takes as its own.
    virtual ExperimentUID GetExperimentUID() const = 0;
    virtual IDataStreamProvider* GetDataStreamProvider() = 0;
    // Null when the measurement has no sensor.
    virtual ISensor* GetSensor() const = 0;
    virtual ZData::UnitType::Enum GetUnitType() const = 0;
    virtual ZData::UnitType::Enum GetDefaultUnitType() const = 0;
    // Stores the current unit as it is, raising no event.
    virtual void SetDefaultUnitType(ZData::UnitType::Enum unit) = 0;
    virtual bool IsVisible() const = 0;
    // Whether its readings are currently trustworthy.
    virtual bool IsValid() const = 0;
    // Whether it passes data on: false once the user disabled it.
    virtual bool IsEnabled() const = 0;
    // An ion-selective electrode measurement.
    virtual bool IsISE() const = 0;
    virtual double GetResolution() const = 0;
    virtual double GetTypicalMinimum() const = 0;
    virtual double GetTypicalMaximum() const = 0;
    virtual double GetPrecision() const = 0;
    virtual double GetAccuracy() const = 0;
    virtual int GetOutputFormatMode() const = 0;
    virtual bool HasPreferredColor() const = 0;
    virtual ZColor GetPreferredColor() const = 0;

    // 1 for data against time.
    virtual ZData::IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool HasRegularTimeInterval() const = 0;
    // Seconds between samples of a regular series.
    virtual double GetRegularTimeInterval() const = 0;
    virtual bool IsFirstValueOnInterval() const = 0;
    virtual double GetIndependentVariableDefaultAccuracy() const = 0;
    // The datasheet's range of the measurement.
    virtual double GetMinimum() const = 0;
    virtual double GetMaximum() const = 0;
    // What turns the raw readings into values; null when there is none.
    virtual ICalibration* GetCalibration() const = 0;
    // The same object's calibration queries.
    virtual ICalibrationInfo* GetCalibrationInfo() const = 0;

    // Constants and range selectors: values the user sets that other measurements of the sensor follow.
    virtual void SetConstantValue(double value) = 0;
    virtual double GetConstantValue() = 0;
    virtual double GetDefaultConstantValue() = 0;
    virtual int GetConstantType() const = 0;
    virtual void RestoreConstantValue() = 0;
    // The named choices; hasCustom says whether a value outside them may be entered. False without choices.
    virtual bool GetConstantValues(QStringList& names, QVector<double>& values, bool& hasCustom) const = 0;
    virtual bool IsRange() const = 0;
    virtual bool IsConstantEditable() const = 0;
    virtual bool IsConstantHidden() const = 0;

    // Whether its interface detects a trigger on it in hardware; out, when given, gets the interface's detail.
    virtual bool GetSupportsHardwareTrigger(bool* out) const = 0;
    // A disabled measurement passes no data on (IsEnabled answers false); an oscilloscope switches them.
    virtual void SetDisabled(bool disabled) = 0;
    // The datasheet's "Internal" flag.
    virtual bool IsInternal() const = 0;

    // What the hardware shim shows of it: the datasheet's description and custom name (else the name), the kind
    // of its computing macro (7 the user-calibration macro, -1 without macro) and its default flag.
    virtual QString GetDescription() const = 0;
    virtual QString GetCustomName() const = 0;
    virtual int GetTrelisMeasType() const = 0;
    virtual bool IsDefaultMeasurement() const = 0;

    // What the calibrations and the remote-logging screen read: the current value read from the device now,
    // the raw measurement a calibrated one is computed from (null when none), and whether a trigger in the
    // device can be set on it.
    virtual double ReadOneValue() = 0;
    virtual IMeasurement* GetInputMeasurement() const = 0;
    virtual bool GetCanSupportHardwareTrigger() const = 0;

    ZEvent<IMeasurement&, MeasurementPreferredColorChangedEventArgs&> MeasurementPreferredColorChanged;
    ZEvent<IMeasurement&, MeasurementNumFmtDigitsCountChangedEventArgs&> MeasurementNumFmtDigitsCountChanged;
};

} // namespace Zelka
