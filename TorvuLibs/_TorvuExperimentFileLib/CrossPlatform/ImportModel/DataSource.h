#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"

#include <QDomElement>
#include <QList>
#include <QString>

struct UnitTypeInfo;

// The import model: what a converted older experiment holds, written straight
// into the sections of the new experiment document instead of being built as
// live objects.
namespace ImportHelper {

// A data source of the DataRepository section. The converters fill the fields
// and call the WriteToDOM of the object's own class.
class DataSource
{
public:
    struct RangeAndAccuracy
    {
        double mRangeMinimum = 0.0;
        double mRangeMaximum = 10.0;
        double mAccuracy = 0.0;
    };

    DataSource() = default;
    virtual ~DataSource() = default;

    virtual void WriteExtraDataSourceElementInfo(QDomElement& element);

    void WriteToDOM(QDomElement& parent);
    void WriteCommonDataSourceElement(QDomElement& element);
    // Part of the operations this class offers; only the tests call it today.
    void SetUnitsName(const QString& text);
    QString GetName() const { return mName; }

    int mDataSourceType = 0;
    QString mName;
    int mDefaultUnit = -1;
    int mBaseUnit = -1;
    ExperimentUID mEUID;
    QString mCustomUnitString;
    int mGenericMeasurementType = 0;
    bool mVisible = true;
    bool mHasNumberFormat = false;
    ZNumberFormatter mNumberFormatter;
    bool mHasRangeAndAccuracy = false;
    RangeAndAccuracy mRangeAndAccuracy;

protected:
    // The "DataSource" element with the common and the class's own attributes.
    QDomElement AppendDataSourceElement(QDomElement& parent);
};

// Looks a unit text up in the hardware strings' unit map; "degC" is found as "°C".
bool ImportedUnitNameFound(const QString& text, UnitTypeInfo& info);

class ExperimentalConstantDataSource : public DataSource
{
public:
    void WriteExtraDataSourceElementInfo(QDomElement& element) override;
    // Offered with the source's interface; nothing here asks for it yet.
    void WriteToDOM(QDomElement& parent) { DataSource::WriteToDOM(parent); }

    double mValue = 0.0;
};

class ImmediateCalculationDataSource : public DataSource
{
public:
    void WriteExtraDataSourceElementInfo(QDomElement& element) override;
    // Offered with the source's interface; nothing here asks for it yet.
    void WriteToDOM(QDomElement& parent) { DataSource::WriteToDOM(parent); }

    double mValue = 0.0;
};

// A measurement with its data sets, one per run; it owns them.
class DataMeasurement : public DataSource
{
public:
    class DataSet;

    DataMeasurement() = default;
    ~DataMeasurement() override;
    DataMeasurement(const DataMeasurement&) = delete;
    DataMeasurement& operator=(const DataMeasurement&) = delete;

    void WriteExtraDataSourceElementInfo(QDomElement& element) override;
    virtual void WriteDataSets(QDomElement& element);

    void WriteToDOM(QDomElement& parent);
    void AddDataSet(DataSet* set);
    // Null for a position outside the list.
    // Part of the operations this class offers; only the tests call it today.
    DataSet* GetDataSetAt(int index) const { return mDataSets.value(index, nullptr); }
    // Read by the tests; the core never asks.
    int GetDataSetCount() const { return mDataSets.size(); }

    QList<DataSet*> mDataSets;
};

class UserEnteredMeasurement : public DataMeasurement
{
public:
    UserEnteredMeasurement();

    void WriteExtraDataSourceElementInfo(QDomElement& element) override;
    void SetIndividualFieldsForRunTracking(bool creationFollowsRuns, bool deletionFollowsRuns,
                                           bool copiesPriorDataSet);

    int mUserDataType = 1;
    bool mAutoDetectNumberFormat = true;
    bool mDataSetsTrackRuns = false;
    bool mIndividualRunTracking = false;
    bool mDataSetCreationFollowsRuns = false;
    bool mDataSetDeletionFollowsRuns = false;
    bool mNewDataSetCopiesPriorDataSet = false;
};

// Its data is computed again when the experiment opens: only the sets' attributes are written.
class CalculationMeasurement : public DataMeasurement
{
public:
    void WriteExtraDataSourceElementInfo(QDomElement& element) override;
    void WriteDataSets(QDomElement& element) override;
    void SetDataGroupType(ZData::DataParameter::DataGroup::Enum group);

    int mDataGroup = ZData::DataParameter::DataGroup::Run;
};

} // namespace ImportHelper
