#pragma once

#include "Enumerations/ZGenericMeasurementType.h"
#include "Events/ZEventArgs.h"
#include "Units/ZUnitType.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Zelka {

class ICalibration;
class IMeasurement;

// What a measurement's calibration is and holds, for the calibration screens.
// Ids 0 to 3 are the instrument calibrations kept in the sensor; higher ids
// are experiment calibrations.
class ICalibrationInfo
{
public:
    virtual ~ICalibrationInfo() = default;

    // Bits of the calibration kinds the measurement takes (0 for none).
    virtual int GetSupportedCalibrationFlags() const = 0;
    // 1 offset and slope, 2 offset only, 3 slope only, 0 none.
    virtual int GetPreferredCalibrationType() const = 0;
    virtual bool GetCalibrationPoint1(double& raw, double& calibrated) const = 0;
    virtual bool GetCalibrationPoint2(double& raw, double& calibrated) const = 0;
    virtual bool GetStandardCalibrationPoints(double& raw1, double& calibrated1, double& raw2,
                                              double& calibrated2) const = 0;
    virtual bool CanStoreCalibration() const = 0;
    virtual double ReadMeasurementValue() = 0;
    virtual IMeasurement* GetMeasurement() = 0;
    virtual QString GetMeasurementUnitName(bool ofInput) const = 0;
    virtual int GetCurrentInstrumentCalibration() const = 0;
    virtual bool CalibrationCoefficientsDisabled() const = 0;
    virtual int EnumerateInstrumentCalibrations(QList<int>& ids) const = 0;
    virtual int EnumerateExperimentCalibrations(QList<int>& ids) const = 0;
    virtual bool GetCalibrationName(int id, QString& name) const = 0;
    virtual bool GetCalibrationCoefficients(int id, QList<double>& coefficients) const = 0;
    virtual bool GetCalibrationUnits(int id, ZData::UnitType::Enum& independent,
                                     ZData::UnitType::Enum& dependent) const = 0;
    virtual bool GetCalibrationCreationTime(int id, QDateTime& time) const = 0;
    virtual bool HasSelectedInputCalibration() const = 0;
    virtual QString GetSelectedInputRangeString() const = 0;
    virtual ICalibration* GetSelectedInputCalibration() const = 0;
};

// The calibration of a measurement: what its values measure, in which unit,
// and the operations that change its calibration points and stored calibrations.
class ICalibration : public ICalibrationInfo
{
public:
    virtual bool SetCalibrationPoint1(double raw, double calibrated) = 0;
    virtual bool SetCalibrationPoint2(double raw, double calibrated) = 0;
    virtual bool RestoreFactoryDefault() = 0;
    virtual bool StoreCalibration() = 0;
    virtual bool DeleteCalibration() = 0;
    virtual bool DisableCalibrationCoefficients() = 0;
    virtual bool RestoreCalibrationCoefficients() = 0;
    // The id used, 0 when the measurement keeps no such calibrations.
    virtual int AddExperimentCalibration(const QString& name, const QList<double>& coefficients,
                                         ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                         const QDateTime& time, bool makeActive, int requestedId) = 0;
    virtual bool ChooseInstrumentCalibration(int id) = 0;
    virtual bool RenameInstrumentCalibration(int id, const QString& name) = 0;
    virtual bool DeleteInstrumentCalibration(int id) = 0;
    virtual bool StoreInstrumentCalibration(int sourceId, int slot) = 0;
    // A custom type (1000) carries its own text.
    virtual void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType) = 0;
    virtual void SetCalibrationUnitType(ZData::UnitType::Enum unit) = 0;
    virtual void SetCustomCalibrationUnit(const QString& unit) = 0;
};

// A stored calibration of a measurement was added (0), deleted (1), renamed
// (2), chosen (3) or copied into an instrument slot (5).
class PolynomialCalibrationChangedEventArgs : public ZEventArgs
{
public:
    PolynomialCalibrationChangedEventArgs(ICalibration* calibration, int kind, int firstId, int secondId)
        : mCalibration(calibration), mKind(kind), mFirstID(firstId), mSecondID(secondId)
    {
    }
    ICalibration* mCalibration;
    int mKind;
    int mFirstID;
    int mSecondID;
};

} // namespace Zelka
