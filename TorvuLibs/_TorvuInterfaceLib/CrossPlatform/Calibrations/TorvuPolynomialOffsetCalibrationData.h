#pragma once

#include "Units/ZUnitType.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

class QDomElement;
class TorvuMeasurementMacro;

// The stored polynomial calibrations of one measurement: the active one
// subtracts a polynomial of a second measurement's value from every new
// value. Ids 0 to 3 are the instrument slots kept in the sensor; higher ids
// are experiment calibrations kept in the experiment document.
class TorvuPolynomialOffsetCalibrationData
{
public:
    static constexpr int kMaxActiveCoefficients = 8;
    static constexpr int kInstrumentSlots = 4;

    struct CalData
    {
        QString mName;
        QDateTime mCreationTime;
        // Unit of the second measurement the polynomial takes as input.
        ZData::UnitType::Enum mIndependentUnit = ZData::UnitType::None;
        // Unit of the offset the polynomial yields.
        ZData::UnitType::Enum mDependentUnit = ZData::UnitType::None;
        // Constant term first.
        QList<double> mCoefficients;
    };

    TorvuPolynomialOffsetCalibrationData(TorvuMeasurementMacro* owner, int inputMeasurementId);

    // A free requested id (0 or more) is taken as is; otherwise the first free id from the next id on.
    int AddCalData(const CalData& record, int requestedId);
    bool RemoveCalData(int id);
    void SetCalData(int id, const CalData& record);
    const CalData* GetCalData(int id) const;
    CalData* GetCalData(int id);
    // False (and nothing applied) without such a calibration, without both measurements or
    // when the units do not convert; the active id is taken in the last case.
    bool SetActiveCal(int id);
    // The value less the active polynomial of the input; unchanged while raw values are used.
    double DoCal(double value, double input) const;
    void ClearAllCals();

    void OpenCals(QDomElement& element);
    void SaveCals(QDomElement& element) const;

    int mNextID = 10;
    int mActiveID = 0;
    bool mUseRawValues = false;
    QMap<int, CalData> mCalibrations;
    int mActiveCount = 0;
    double mActiveCoefficients[kMaxActiveCoefficients] = {};
    double mOutputScale = 1.0;
    double mInputScale = 1.0;
    int mInputMeasurementID = 0;
    TorvuMeasurementMacro* mInputMacro = nullptr;
    TorvuMeasurementMacro* mOwnerMacro = nullptr;
};
