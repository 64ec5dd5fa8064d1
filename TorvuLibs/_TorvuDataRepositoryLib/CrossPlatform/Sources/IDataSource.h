/*
 * Gives callers one contract for a data source, so they can read and change its names, units,
 * number format, accuracy, error bounds and colour without knowing the concrete class. State lives
 * in the implementing classes, since the interface declares no storage besides its events. A few
 * methods have bodies with default answers, which a class overrides where its own differ; the pure
 * virtual ones must be supplied. Changes reach observers through the public event members, which
 * pass the source itself as sender. IDataMeasurement builds on this contract and adds the data
 * sets.
 */
#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZGenericMeasurementType.h"
#include "Events/ZEvent.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Sources/ZDataSourceTypes.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QString>

namespace ZData {

// A data source as the rest of the system sees it. The events are members, so
// any holder of the interface subscribes without a virtual call.
class IDataSource : public ISavable
{
public:
    // Overrides a virtual destructor inherited through ISavable, so deleting a source through
    // either interface runs the concrete class's destructor.
    ~IDataSource() override = default;

    virtual ZDataToken GetDataToken() const = 0;
    virtual DataSourceType::Enum GetDataSourceType() const = 0;
    // 0 single values, 1 measurements, 2 media sources, 3 the index measurement, 4 a frequency axis.
    virtual int GetSourceFamily() const = 0;
    virtual DataType::Enum GetDataType() const = 0;

    virtual ExperimentUID GetID() const = 0;
    virtual GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    virtual bool IsUserDefined() const = 0;

    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsInternal() const = 0;
    // An internal source is never offered to the user.
    virtual void SetInternal(bool internal) = 0;

    virtual bool IsDiscreteData() const { return true; }
    // Whether a user may edit the values; data-parameter sources and constants decide for themselves.
    virtual bool IsDataEditable() const
    {
        // The type comes from a virtual call, so this default follows whatever the concrete class
        // reports. A SnapshotMeasurement matches the third comparison and gives true, while a type
        // outside these three gives false. A further editable type has to be added here or
        // override the method.
        const DataSourceType::Enum type = GetDataSourceType();
        return type == DataSourceType::UserEnteredDataMeasurement || type == DataSourceType::ConfigurableMeasurement
            || type == DataSourceType::SnapshotMeasurement;
    }
    // This default returns false without writing to the reference, so the caller's bool keeps its
    // earlier value. Initialise it before the call.
    virtual bool IsTimerBased(bool&) const { return false; }
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;

    virtual QString GetCustomGenericMeasurementTypeString() const = 0;
    virtual void SetCustomGenericMeasurementTypeString(const QString& text) = 0;
    virtual QString GetQualifiedName(NamingConventionID::Enum convention, NamingQualifierMask::Enum mask) const = 0;
    virtual QString GetGenericName() const = 0;
    virtual QString GetMeasurementName() const = 0;

    virtual QString GetLongName() const = 0;
    virtual QString GetQualifiedLongName() const = 0;
    virtual void SetLongName(const QString& name) = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetQualifiedShortName() const = 0;
    virtual void SetShortName(const QString& name) = 0;
    virtual QString GetSymbolName() const = 0;
    virtual QString GetQualifiedSymbolName() const = 0;
    virtual void SetSymbolName(const QString& name) = 0;

    virtual void SetShowMeasurementSymbol(bool show) = 0;
    virtual bool GetShowMeasurementSymbol() const = 0;
    // Together these three defaults describe a source without a qualifier: the text is empty and
    // the setter discards its argument, so the flag still reads false after being set to true. A
    // class that stores the flag has to override both getter and setter.
    virtual QString GetDataSourceNameQualifier() const { return QString(); }
    virtual bool GetShowDataSourceNameQualifier() const { return false; }
    virtual void SetShowDataSourceNameQualifier(bool) {}

    virtual NamingConventionID::Enum GetNamingConvention() const = 0;
    virtual void SetNamingConvention(NamingConventionID::Enum convention) = 0;
    virtual void SetShowUnits(bool show) = 0;
    virtual bool GetShowUnits() const = 0;
    virtual QString GetDefaultUnitString() const = 0;
    // The base unit has no setter of its own, unlike the default unit. It is passed together with
    // the generic type in SetGenericTypeAndBaseUnit.
    virtual UnitType::Enum GetBaseUnit() const = 0;
    virtual UnitType::Enum GetDefaultUnit() const = 0;
    virtual void SetDefaultUnit(UnitType::Enum unit) = 0;

    // SetCustomUnit returns nothing, so a caller cannot learn from it whether the text was
    // accepted. Ask here first; CanSetGenericType and CanSetBaseUnit play the same part for the
    // combined setters below.
    virtual bool CanSetCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString& text, bool callerFlag) = 0;
    virtual void GetListOfValidUnits(QList<UnitInfo>& units) const = 0;
    virtual bool CanSetGenericType() const = 0;
    virtual bool CanSetBaseUnit() const = 0;
    virtual void SetGenericTypeAndBaseUnit(GenericMeasurementType::Enum type, UnitType::Enum unit,
                                           bool setDefaultToo, bool callerFlag) = 0;
    virtual void SetGenericTypeAndCustomUnit(GenericMeasurementType::Enum type, const QString& text,
                                             bool callerFlag) = 0;

    // The non-const reference means a temporary cannot be passed, and an implementation is free to
    // alter the caller's object. The getter returns by value, not a reference into the source.
    virtual void SetNumberFormatter(ZNumberFormatter& formatter) = 0;
    virtual ZNumberFormatter GetNumberFormatter() const = 0;

    // No scoped holder pairs these calls, so whoever adds a reference must also remove it, on
    // early returns too.
    virtual void AddMeasurementReference() = 0;
    virtual void RemoveMeasurementReference() = 0;
    virtual int GetMeasurementReferenceCount() const = 0;

    // True for measurements and media sources, false for single values.
    virtual bool HoldsDataSets() const = 0;
    // As HoldsDataSets, but also false for the index and model-range measurements and a frequency axis.
    virtual bool HoldsRecordedDataSets() const = 0;
    virtual bool ExpectsOneValuePerDataSet() const { return false; }
    // Whether the source keeps one data set per run.
    virtual bool DataSetsTrackRuns() const = 0;
    // True for calculations, immediate calculations and model ranges.
    virtual bool IsComputedSource() const = 0;

    // Without an override the result is a shared constant and says nothing about the particular
    // source.
    virtual double GetResolution() const { return MaxMeasurementResolution; }

    virtual double GetDefaultAccuracy() const = 0;
    virtual void SetDefaultAccuracy(double accuracy) = 0;
    virtual double GetMinimumTypicalValue() const = 0;
    virtual void SetMinimumTypicalValue(double value) = 0;
    virtual double GetMaximumTypicalValue() const = 0;
    virtual void SetMaximumTypicalValue(double value) = 0;
    virtual void ResetDefaults() = 0;

    virtual ErrorUncertaintyType::Enum GetErrorUncertaintyType() const = 0;
    virtual void SetErrorUncertaintyType(ErrorUncertaintyType::Enum type) = 0;
    // The error type travels with the value, so a bound can be addressed for a type other than the
    // current one.
    virtual void SetMinimumErrorUncertainty(double value, ErrorUncertaintyType::Enum type) = 0;
    virtual void SetMaximumErrorUncertainty(double value, ErrorUncertaintyType::Enum type) = 0;
    virtual double GetMinimumErrorUncertainty(ErrorUncertaintyType::Enum type) const = 0;
    virtual double GetMaximumErrorUncertainty(ErrorUncertaintyType::Enum type) const = 0;
    virtual ZDataToken GetMinimumErrorUncertaintyDataToken() const = 0;
    virtual void SetMininumErrorUncertaintyDataToken(ZDataToken token) = 0;
    virtual ZDataToken GetMaximumErrorUncertaintyDataToken() const = 0;
    virtual void SetMaximumErrorUncertaintyDataToken(ZDataToken token) = 0;
    // A direct call on the source, not a subscription point; observers attach to
    // DefaultErrorChangedEvent instead.
    virtual void DefaultErrorValuesChanged() = 0;

    // Both directions of a replacement are given as ids, not pointers, so the caller has to look
    // the other source up and must allow for finding none.
    virtual ExperimentUID GetReplacedByDataSourceID() const = 0;
    virtual ExperimentUID GetReplacesDataSourceID() const = 0;

    // The flag and the colour are set separately, so a caller that wants a colour in use has to
    // set both.
    virtual bool GetUsePreferredColor() const = 0;
    virtual void SetUsePreferredColor(bool use) = 0;
    virtual ZColor GetPreferredColor() const = 0;
    virtual void SetPreferredColor(ZColor color) = 0;

    ZEvent<IDataSource&, ZDataSourceTypeChangingArgs&> DataSourceTypeChangingEvent;
    ZEvent<IDataSource&, ZNameChangedEventArgs&> NameChangedEvent;
    // The only event here without an argument object: a handler has to read the new text from the
    // sender.
    ZEvent<IDataSource&> QualifierNameChangedEvent;
    ZEvent<IDataSource&, ZVisibilityChangedEventArgs&> VisibilityChangedEvent;
    // A subscriber that drops its state on deletion needs the undeleted event as well to build it
    // up again.
    ZEvent<IDataSource&, ZDataSourceDeletedEventArgs&> SourceDeletedEvent;
    ZEvent<IDataSource&, ZDataSourceUndeletedEventArgs&> SourceUndeletedEvent;
    // Both unit events carry the same argument type, so a handler shared between them cannot tell
    // from that type which unit changed.
    ZEvent<IDataSource&, ZUnitChangedEventArgs&> BaseUnitChangedEvent;
    ZEvent<IDataSource&, ZUnitChangedEventArgs&> DefaultUnitChangedEvent;
    ZEvent<IDataSource&, ZNumberFormatterChangedEventArgs&> DefaultNumberFormatterEvent;
    ZEvent<IDataSource&, ZNamingConventionEventArgs&> NamingConventionChangedEvent;
    ZEvent<IDataSource&, ZMeasurementShowUnitsArgs&> ShowUnitsChangedEvent;
    ZEvent<IDataSource&, ZShowMeasurementSymbolArgs&> ShowMeasurementChangedEvent;
    ZEvent<IDataSource&, ZErrorChangedEventArgs&> DefaultErrorChangedEvent;
};

} // namespace ZData
