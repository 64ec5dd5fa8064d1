/*
 * Joins a user-entered measurement and the sense-and-control interface in one object, so a caller
 * holding either base pointer works on the same state. Both bases declare the same operations; a
 * single override here settles them for both and passes the call on to the user-entered
 * implementation with its arguments in the same order. The behaviour added here is the source type
 * and the flag that leaves data sets out of a save. An operation newly shared by both bases needs
 * a forward here as well.
 */
#pragma once

#include "Sources/ISenseAndControlMeasurement.h"
#include "Sources/ZUserEnteredDataMeasurement.h"

// A code output of a block program: a user-entered column that follows runs
// and whose values the running program appends. The block-coding side holds
// it through its second face, ZData::ISenseAndControlMeasurement; every
// operation there answers as on the user-entered face, which alone raises
// the events.
class ZSenseAndControlMeasurement : public ZUserEnteredDataMeasurement, public ZData::ISenseAndControlMeasurement
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    // A numeric type gets number storage and a text type gets string storage; with another type
    // the storage stays as the base class chose it.
    ZSenseAndControlMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                ZData::IndependentVariableType::Enum independentType,
                                ZData::IndependentVariableType::Enum naturalType);
    // Everything else comes from Open.
    ZSenseAndControlMeasurement();
    ~ZSenseAndControlMeasurement() override = default;

    // Answered here, not forwarded, so an output can be told from a plain user-entered column.
    // While the base constructor runs this override is not yet in force, and a call made there
    // gets the base's answer.
    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::SenseAndControlMeasurement;
    }
    // The reverse of the omit flag: with the flag at its initial false this is true, so an
    // ordinary save includes the data sets.
    bool ShouldSaveDataSets() const override { return !mOmitDataSetsOnSave; }
    // The block-program export writes the output without its values.
    bool GetOmitDataSetsOnSave() const override { return mOmitDataSetsOnSave; }
    // The flag stays set until it is cleared. An export that turns it on has to turn it off again,
    // or a later ordinary save leaves the data sets out too.
    void SetOmitDataSetsOnSave(bool omit) override { mOmitDataSetsOnSave = omit; }

    // The sense-and-control face answers through the user-entered implementation.
    void Save(QDomElement& a0) override { ZUserEnteredDataMeasurement::Save(a0); }
    // The omit flag is not restored from the document: an output made with the default constructor
    // and then opened starts with it off.
    void Open(QDomElement& a0) override { ZUserEnteredDataMeasurement::Open(a0); }
    // The qualified name in this and the following forwards is essential: a bare GetDataToken()
    // would pick this override again and recurse until the stack runs out.
    ZDataToken GetDataToken() const override { return ZUserEnteredDataMeasurement::GetDataToken(); }
    int GetSourceFamily() const override { return ZUserEnteredDataMeasurement::GetSourceFamily(); }
    ZData::DataType::Enum GetDataType() const override { return ZUserEnteredDataMeasurement::GetDataType(); }
    ExperimentUID GetID() const override { return ZUserEnteredDataMeasurement::GetID(); }
    // Both constructors start with None; a later change through either face shows up here.
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override
    {
        return ZUserEnteredDataMeasurement::GetGenericMeasurementType();
    }
    bool IsUserDefined() const override { return ZUserEnteredDataMeasurement::IsUserDefined(); }
    bool IsVisible() const override { return ZUserEnteredDataMeasurement::IsVisible(); }
    // A change made through the sense-and-control face takes the same path as one made on the
    // user-entered face, so listeners attached there hear of it in the same way.
    void SetVisible(bool a0) override { ZUserEnteredDataMeasurement::SetVisible(a0); }
    bool IsInternal() const override { return ZUserEnteredDataMeasurement::IsInternal(); }
    void SetInternal(bool a0) override { ZUserEnteredDataMeasurement::SetInternal(a0); }
    bool IsDiscreteData() const override { return ZUserEnteredDataMeasurement::IsDiscreteData(); }
    // The argument is an output: the caller's variable is passed on by reference, and the base
    // implementation may write to it.
    bool IsTimerBased(bool& a0) const override { return ZUserEnteredDataMeasurement::IsTimerBased(a0); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZUserEnteredDataMeasurement::GetDataGroup();
    }
    QString GetCustomGenericMeasurementTypeString() const override
    {
        return ZUserEnteredDataMeasurement::GetCustomGenericMeasurementTypeString();
    }
    void SetCustomGenericMeasurementTypeString(const QString& a0) override
    {
        ZUserEnteredDataMeasurement::SetCustomGenericMeasurementTypeString(a0);
    }
    QString GetQualifiedName(ZData::NamingConventionID::Enum a0, ZData::NamingQualifierMask::Enum a1) const override
    {
        return ZUserEnteredDataMeasurement::GetQualifiedName(a0, a1);
    }
    QString GetGenericName() const override { return ZUserEnteredDataMeasurement::GetGenericName(); }
    QString GetMeasurementName() const override { return ZUserEnteredDataMeasurement::GetMeasurementName(); }
    QString GetLongName() const override { return ZUserEnteredDataMeasurement::GetLongName(); }
    QString GetQualifiedLongName() const override { return ZUserEnteredDataMeasurement::GetQualifiedLongName(); }
    void SetLongName(const QString& a0) override { ZUserEnteredDataMeasurement::SetLongName(a0); }
    QString GetShortName() const override { return ZUserEnteredDataMeasurement::GetShortName(); }
    QString GetQualifiedShortName() const override { return ZUserEnteredDataMeasurement::GetQualifiedShortName(); }
    void SetShortName(const QString& a0) override { ZUserEnteredDataMeasurement::SetShortName(a0); }
    QString GetSymbolName() const override { return ZUserEnteredDataMeasurement::GetSymbolName(); }
    QString GetQualifiedSymbolName() const override { return ZUserEnteredDataMeasurement::GetQualifiedSymbolName(); }
    void SetSymbolName(const QString& a0) override { ZUserEnteredDataMeasurement::SetSymbolName(a0); }
    void SetShowMeasurementSymbol(bool a0) override { ZUserEnteredDataMeasurement::SetShowMeasurementSymbol(a0); }
    bool GetShowMeasurementSymbol() const override { return ZUserEnteredDataMeasurement::GetShowMeasurementSymbol(); }
    QString GetDataSourceNameQualifier() const override
    {
        return ZUserEnteredDataMeasurement::GetDataSourceNameQualifier();
    }
    bool GetShowDataSourceNameQualifier() const override
    {
        return ZUserEnteredDataMeasurement::GetShowDataSourceNameQualifier();
    }
    void SetShowDataSourceNameQualifier(bool a0) override
    {
        ZUserEnteredDataMeasurement::SetShowDataSourceNameQualifier(a0);
    }
    ZData::NamingConventionID::Enum GetNamingConvention() const override
    {
        return ZUserEnteredDataMeasurement::GetNamingConvention();
    }
    void SetNamingConvention(ZData::NamingConventionID::Enum a0) override
    {
        ZUserEnteredDataMeasurement::SetNamingConvention(a0);
    }
    void SetShowUnits(bool a0) override { ZUserEnteredDataMeasurement::SetShowUnits(a0); }
    bool GetShowUnits() const override { return ZUserEnteredDataMeasurement::GetShowUnits(); }
    QString GetDefaultUnitString() const override { return ZUserEnteredDataMeasurement::GetDefaultUnitString(); }
    // Unitless after construction, until Open or one of the unit setters changes it.
    ZData::UnitType::Enum GetBaseUnit() const override { return ZUserEnteredDataMeasurement::GetBaseUnit(); }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZUserEnteredDataMeasurement::GetDefaultUnit(); }
    void SetDefaultUnit(ZData::UnitType::Enum a0) override { ZUserEnteredDataMeasurement::SetDefaultUnit(a0); }
    bool CanSetCustomUnit() const override { return ZUserEnteredDataMeasurement::CanSetCustomUnit(); }
    void SetCustomUnit(const QString& a0, bool a1) override { ZUserEnteredDataMeasurement::SetCustomUnit(a0, a1); }
    // Fills the caller's list by reference. Passing an empty list avoids relying on whether
    // earlier entries are removed.
    void GetListOfValidUnits(QList<ZData::UnitInfo>& a0) const override
    {
        ZUserEnteredDataMeasurement::GetListOfValidUnits(a0);
    }
    bool CanSetGenericType() const override { return ZUserEnteredDataMeasurement::CanSetGenericType(); }
    bool CanSetBaseUnit() const override { return ZUserEnteredDataMeasurement::CanSetBaseUnit(); }
    // The constructors set the starting type and unit through the base versions by name and do not
    // pass through this override, so code added here would not run for them.
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum a0, ZData::UnitType::Enum a1, bool a2,
                                   bool a3) override
    {
        ZUserEnteredDataMeasurement::SetGenericTypeAndBaseUnit(a0, a1, a2, a3);
    }
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum a0, const QString& a1, bool a2) override
    {
        ZUserEnteredDataMeasurement::SetGenericTypeAndCustomUnit(a0, a1, a2);
    }
    // Takes a non-const reference, so a temporary cannot be passed; the caller needs a named
    // formatter, as the constructor has.
    void SetNumberFormatter(ZNumberFormatter& a0) override { ZUserEnteredDataMeasurement::SetNumberFormatter(a0); }
    // Returns a copy. Changing it has no effect on the measurement until it is handed back through
    // SetNumberFormatter.
    ZNumberFormatter GetNumberFormatter() const override { return ZUserEnteredDataMeasurement::GetNumberFormatter(); }
    // A reference added through one face may be removed through the other, since both reach the
    // same implementation. Keep the two calls in pairs.
    void AddMeasurementReference() override { ZUserEnteredDataMeasurement::AddMeasurementReference(); }
    void RemoveMeasurementReference() override { ZUserEnteredDataMeasurement::RemoveMeasurementReference(); }
    int GetMeasurementReferenceCount() const override
    {
        return ZUserEnteredDataMeasurement::GetMeasurementReferenceCount();
    }
    bool HoldsDataSets() const override { return ZUserEnteredDataMeasurement::HoldsDataSets(); }
    bool HoldsRecordedDataSets() const override { return ZUserEnteredDataMeasurement::HoldsRecordedDataSets(); }
    bool ExpectsOneValuePerDataSet() const override { return ZUserEnteredDataMeasurement::ExpectsOneValuePerDataSet(); }
    // Switched on by the constructor with arguments, so a new output follows runs from the start;
    // the default constructor leaves this to Open.
    bool DataSetsTrackRuns() const override { return ZUserEnteredDataMeasurement::DataSetsTrackRuns(); }
    bool IsComputedSource() const override { return ZUserEnteredDataMeasurement::IsComputedSource(); }
    double GetResolution() const override { return ZUserEnteredDataMeasurement::GetResolution(); }
    double GetDefaultAccuracy() const override { return ZUserEnteredDataMeasurement::GetDefaultAccuracy(); }
    void SetDefaultAccuracy(double a0) override { ZUserEnteredDataMeasurement::SetDefaultAccuracy(a0); }
    double GetMinimumTypicalValue() const override { return ZUserEnteredDataMeasurement::GetMinimumTypicalValue(); }
    // The two limits are set by separate calls. Moving from 0..10 to 20..30 and starting here asks
    // for a minimum of 20 while the maximum is still 10; setting the maximum first keeps the pair
    // in order.
    void SetMinimumTypicalValue(double a0) override { ZUserEnteredDataMeasurement::SetMinimumTypicalValue(a0); }
    double GetMaximumTypicalValue() const override { return ZUserEnteredDataMeasurement::GetMaximumTypicalValue(); }
    void SetMaximumTypicalValue(double a0) override { ZUserEnteredDataMeasurement::SetMaximumTypicalValue(a0); }
    void ResetDefaults() override { ZUserEnteredDataMeasurement::ResetDefaults(); }
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const override
    {
        return ZUserEnteredDataMeasurement::GetErrorUncertaintyType();
    }
    void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum a0) override
    {
        ZUserEnteredDataMeasurement::SetErrorUncertaintyType(a0);
    }
    // The number and its type belong together: the same figure means something else under another
    // type, so pass the type it was entered in.
    void SetMinimumErrorUncertainty(double a0, ZData::ErrorUncertaintyType::Enum a1) override
    {
        ZUserEnteredDataMeasurement::SetMinimumErrorUncertainty(a0, a1);
    }
    void SetMaximumErrorUncertainty(double a0, ZData::ErrorUncertaintyType::Enum a1) override
    {
        ZUserEnteredDataMeasurement::SetMaximumErrorUncertainty(a0, a1);
    }
    // The type is an argument here too and is not taken from GetErrorUncertaintyType, so the
    // caller decides which of the values it wants.
    double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum a0) const override
    {
        return ZUserEnteredDataMeasurement::GetMinimumErrorUncertainty(a0);
    }
    double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum a0) const override
    {
        return ZUserEnteredDataMeasurement::GetMaximumErrorUncertainty(a0);
    }
    ZDataToken GetMinimumErrorUncertaintyDataToken() const override
    {
        return ZUserEnteredDataMeasurement::GetMinimumErrorUncertaintyDataToken();
    }
    // The name has to match the base declaration letter for letter, since override refuses to
    // compile otherwise. A change of spelling must be made in the bases and here together.
    void SetMininumErrorUncertaintyDataToken(ZDataToken a0) override
    {
        ZUserEnteredDataMeasurement::SetMininumErrorUncertaintyDataToken(a0);
    }
    ZDataToken GetMaximumErrorUncertaintyDataToken() const override
    {
        return ZUserEnteredDataMeasurement::GetMaximumErrorUncertaintyDataToken();
    }
    void SetMaximumErrorUncertaintyDataToken(ZDataToken a0) override
    {
        ZUserEnteredDataMeasurement::SetMaximumErrorUncertaintyDataToken(a0);
    }
    void DefaultErrorValuesChanged() override { ZUserEnteredDataMeasurement::DefaultErrorValuesChanged(); }
    ExperimentUID GetReplacedByDataSourceID() const override
    {
        return ZUserEnteredDataMeasurement::GetReplacedByDataSourceID();
    }
    ExperimentUID GetReplacesDataSourceID() const override
    {
        return ZUserEnteredDataMeasurement::GetReplacesDataSourceID();
    }
    bool GetUsePreferredColor() const override { return ZUserEnteredDataMeasurement::GetUsePreferredColor(); }
    // Whether a preferred colour is used and which colour it is are set by separate calls; neither
    // forward calls the other.
    void SetUsePreferredColor(bool a0) override { ZUserEnteredDataMeasurement::SetUsePreferredColor(a0); }
    ZColor GetPreferredColor() const override { return ZUserEnteredDataMeasurement::GetPreferredColor(); }
    void SetPreferredColor(ZColor a0) override { ZUserEnteredDataMeasurement::SetPreferredColor(a0); }
    bool HasData() const override { return ZUserEnteredDataMeasurement::HasData(); }
    // The pointer is passed on exactly as the base returns it, so the rules for its lifetime are
    // those of the user-entered measurement.
    ZData::IDataRead* GetData(const ExperimentUID& a0) const override
    {
        return ZUserEnteredDataMeasurement::GetData(a0);
    }
    ZData::IDataRead* GetLatestData(DataGroup a0) const override
    {
        return ZUserEnteredDataMeasurement::GetLatestData(a0);
    }
    // Both forms are spelled out because declaring one name in this class hides the base's
    // overloads of it from callers that hold this class.
    ExperimentUID GetLatestDataSetID() const override { return ZUserEnteredDataMeasurement::GetLatestDataSetID(); }
    ExperimentUID GetLatestDataSetID(DataGroup a0) const override
    {
        return ZUserEnteredDataMeasurement::GetLatestDataSetID(a0);
    }
    // Not const, unlike the read queries around it, because it gives access for changing a data
    // set. The index measurement answers null here, so code that handles several kinds of source
    // has to test the result.
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& a0) override
    {
        return ZUserEnteredDataMeasurement::GetDataEdit(a0);
    }
    // Finds a set by its group and its number within the group; the overload below finds it by id.
    // Both must stay declared, or one would hide the other.
    ZData::IDataInfo* GetDataInfo(DataGroup a0, unsigned int a1) const override
    {
        return ZUserEnteredDataMeasurement::GetDataInfo(a0, a1);
    }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& a0) const override
    {
        return ZUserEnteredDataMeasurement::GetDataInfo(a0);
    }
    // This call, the id list and the count below each take a filter. Use the same one in all three
    // when the answers are to be compared.
    void GetDataSetList(QList<ZData::IDataInfo*>& a0, ZData::DataSetFilter::Enum a1) const override
    {
        ZUserEnteredDataMeasurement::GetDataSetList(a0, a1);
    }
    void GetDataSetIDList(QList<ExperimentUID>& a0, ZData::DataSetFilter::Enum a1) const override
    {
        ZUserEnteredDataMeasurement::GetDataSetIDList(a0, a1);
    }
    unsigned int GetNumberOfDataSets(ZData::DataSetFilter::Enum a0) const override
    {
        return ZUserEnteredDataMeasurement::GetNumberOfDataSets(a0);
    }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID& a0) override
    {
        return ZUserEnteredDataMeasurement::GetDataSetAdapter(a0);
    }
    // For a new output this reports what the constructor chose from the data type. The choice is
    // made before the sets for existing runs are created, so those sets match it.
    ZData::BufferStorageType::Enum GetBufferStorageType() const override
    {
        return ZUserEnteredDataMeasurement::GetBufferStorageType();
    }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZUserEnteredDataMeasurement::GetIndependentVariableType();
    }
    bool HasRegularInterval() const override { return ZUserEnteredDataMeasurement::HasRegularInterval(); }
    double GetRegularInterval() const override { return ZUserEnteredDataMeasurement::GetRegularInterval(); }
    bool IsStartValueOnInterval(const ExperimentUID& a0) const override
    {
        return ZUserEnteredDataMeasurement::IsStartValueOnInterval(a0);
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType() const override
    {
        return ZUserEnteredDataMeasurement::GetNaturalIndependentVariableType();
    }
    // The first id is input; the second is a non-const reference through which the base may return
    // an id, so the caller must supply a variable of its own.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID& a0,
                                                                           ExperimentUID& a1) const override
    {
        return ZUserEnteredDataMeasurement::GetNaturalIndependentVariableType(a0, a1);
    }
    double GetIndependentVariableDefaultAccuracy() const override
    {
        return ZUserEnteredDataMeasurement::GetIndependentVariableDefaultAccuracy();
    }
    bool IsSampled() const override { return ZUserEnteredDataMeasurement::IsSampled(); }
    double GetSampleRate(const ExperimentUID& a0) const override
    {
        return ZUserEnteredDataMeasurement::GetSampleRate(a0);
    }
    // Both limits are outputs and the result is an error code; check the code before using either
    // limit.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& a0, ZDataValue& a1) const override
    {
        return ZUserEnteredDataMeasurement::GetDefaultDataRange(a0, a1);
    }
    void SetNeverPreviews(bool a0) override { ZUserEnteredDataMeasurement::SetNeverPreviews(a0); }
    void SetExpectsFramedData(bool a0) override { ZUserEnteredDataMeasurement::SetExpectsFramedData(a0); }
    // The id comes first and is a non-const reference, so it can carry a result back. In
    // CreateReferenceDataSet below the same kind of argument comes last.
    void CreatePredictionDataSet(ExperimentUID& a0, const QString& a1, unsigned int a2,
                                 ZData::IndependentVariableType::Enum a3) override
    {
        ZUserEnteredDataMeasurement::CreatePredictionDataSet(a0, a1, a2, a3);
    }
    void CreateReferenceDataSet(DataGroup a0, unsigned int a1, ExperimentUID& a2) override
    {
        ZUserEnteredDataMeasurement::CreateReferenceDataSet(a0, a1, a2);
    }
    bool GetReservedFlag() const override { return ZUserEnteredDataMeasurement::GetReservedFlag(); }
    void RestorePreferredColorUse(ZColor a0) override { ZUserEnteredDataMeasurement::RestorePreferredColorUse(a0); }
    // Takes symbols keyed by data set id, where the overload above takes one colour for the
    // measurement.
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>& a0) override
    {
        ZUserEnteredDataMeasurement::RestorePreferredColorUse(a0);
    }
    ZData::IAggregateDataSetOwner* GetAggregateDataSetOwner() override
    {
        return ZUserEnteredDataMeasurement::GetAggregateDataSetOwner();
    }

private:
    // The one piece of state this class adds to the user-entered measurement. It starts off, so an
    // output keeps its values on saving unless a caller asks otherwise.
    bool mOmitDataSetsOnSave = false;
};
