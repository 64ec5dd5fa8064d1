/*
 * Glues two separate base classes with like-named operations into one object. A call through
 * either base enters the override here and continues by qualified name into the implementation
 * chain. In the other direction, shared code in ZDataSource calls its pure virtual raisers, which
 * land here and fire the event objects that live in the interface base. The template carries no
 * fields of its own, and questions such as GetSourceFamily are left to the family base or the
 * concrete source.
 */
#pragma once

#include "Sources/ZDataSource.h"

// Joins an implementation chain (ZDataSource or a family base) with the
// interface the rest of the system sees: every IDataSource operation forwards
// to the implementation of the same name, and every event is raised with the
// interface as sender, only when it has subscribers. A concrete source derives
// from ZDataSourceInterfaceOf<ImplementationBase, Interface> and overrides what
// it answers differently; an override replaces both sides at once.
template <class Impl, class Interface>
class ZDataSourceInterfaceOf : public Impl, public Interface
{
public:
    using Impl::Impl;

    // The body runs before the two bases are destroyed, so the event object and the shared state
    // are still usable here. The concrete source's own part is already gone, though: a handler
    // that calls back through the pointer gets the answers of this class and its bases, not those
    // of the concrete overrides. Handlers should use the pointer to let go of the source, not to
    // query it.
    ~ZDataSourceInterfaceOf() override
    {
        // Every holder drops the source.
        if (Interface::SourceDeletedEvent.HasDelegates()) {
            // The false says that this deletion is not recoverable. The event is fired directly,
            // so an override of RaiseSourceDeletedEvent in a concrete source plays no part at this
            // point.
            ZData::ZDataSourceDeletedEventArgs args(Self(), false);
            Interface::SourceDeletedEvent.Raise(*Self(), args);
        }
    }

    // This declaration hides the const overload of ZDataSource. A caller with a const source has
    // to go through a reference or pointer to const ZDataSource to reach it.
    ZData::IDataSource* GetDataSourceInterface() override { return Self(); }

    // The Impl:: prefix is essential in these forwarders. Without it the name would resolve to
    // this very override, and the call would recurse without end.
    void Save(QDomElement& element) override { Impl::Save(element); }
    void Open(QDomElement& element) override { Impl::Open(element); }
    ZDataToken GetDataToken() const override { return Impl::GetDataToken(); }
    ExperimentUID GetID() const override { return Impl::GetID(); }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override
    {
        return Impl::GetGenericMeasurementType();
    }
    bool IsUserDefined() const override { return Impl::IsUserDefined(); }
    bool IsVisible() const override { return Impl::IsVisible(); }
    void SetVisible(bool visible) override { Impl::SetVisible(visible); }
    // ZDataSource declares this method and SetInternal non-virtual, so the override serves calls
    // through the interface only. A call through a ZDataSource pointer goes straight to the base
    // version, whatever a concrete source overrides.
    bool IsInternal() const override { return Impl::IsInternal(); }
    void SetInternal(bool internal) override { Impl::SetInternal(internal); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return Impl::GetDataGroup(); }

    QString GetCustomGenericMeasurementTypeString() const override
    {
        return Impl::GetCustomGenericMeasurementTypeString();
    }
    void SetCustomGenericMeasurementTypeString(const QString& text) override
    {
        Impl::SetCustomGenericMeasurementTypeString(text);
    }
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override
    {
        return Impl::GetQualifiedName(convention, mask);
    }
    QString GetGenericName() const override { return Impl::GetGenericName(); }
    QString GetMeasurementName() const override { return Impl::GetMeasurementName(); }
    QString GetLongName() const override { return Impl::GetLongName(); }
    // With ZDataSource as Impl this ends in the virtual GetLongName. A concrete source that
    // overrides only GetLongName to return "Force 2" therefore answers "Force 2" here as well.
    QString GetQualifiedLongName() const override { return Impl::GetQualifiedLongName(); }
    void SetLongName(const QString& name) override { Impl::SetLongName(name); }
    QString GetShortName() const override { return Impl::GetShortName(); }
    QString GetQualifiedShortName() const override { return Impl::GetQualifiedShortName(); }
    void SetShortName(const QString& name) override { Impl::SetShortName(name); }
    QString GetSymbolName() const override { return Impl::GetSymbolName(); }
    QString GetQualifiedSymbolName() const override { return Impl::GetQualifiedSymbolName(); }
    void SetSymbolName(const QString& name) override { Impl::SetSymbolName(name); }
    void SetShowMeasurementSymbol(bool show) override { Impl::SetShowMeasurementSymbol(show); }
    bool GetShowMeasurementSymbol() const override { return Impl::GetShowMeasurementSymbol(); }
    QString GetDataSourceNameQualifier() const override { return Impl::GetDataSourceNameQualifier(); }
    bool GetShowDataSourceNameQualifier() const override { return Impl::GetShowDataSourceNameQualifier(); }
    void SetShowDataSourceNameQualifier(bool show) override { Impl::SetShowDataSourceNameQualifier(show); }

    ZData::NamingConventionID::Enum GetNamingConvention() const override { return Impl::GetNamingConvention(); }
    void SetNamingConvention(ZData::NamingConventionID::Enum convention) override
    {
        Impl::SetNamingConvention(convention);
    }
    void SetShowUnits(bool show) override { Impl::SetShowUnits(show); }
    bool GetShowUnits() const override { return Impl::GetShowUnits(); }
    QString GetDefaultUnitString() const override { return Impl::GetDefaultUnitString(); }
    ZData::UnitType::Enum GetBaseUnit() const override { return Impl::GetBaseUnit(); }
    ZData::UnitType::Enum GetDefaultUnit() const override { return Impl::GetDefaultUnit(); }
    void SetDefaultUnit(ZData::UnitType::Enum unit) override { Impl::SetDefaultUnit(unit); }
    void SetCustomUnit(const QString& text, bool callerFlag) override { Impl::SetCustomUnit(text, callerFlag); }
    void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const override { Impl::GetListOfValidUnits(units); }
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool setDefaultToo, bool callerFlag) override
    {
        Impl::SetGenericTypeAndBaseUnit(type, unit, setDefaultToo, callerFlag);
    }
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                     bool callerFlag) override
    {
        Impl::SetGenericTypeAndCustomUnit(type, text, callerFlag);
    }
    // The non-const reference means a caller needs a named formatter object; a temporary does not
    // bind.
    void SetNumberFormatter(ZNumberFormatter& formatter) override { Impl::SetNumberFormatter(formatter); }
    ZNumberFormatter GetNumberFormatter() const override { return Impl::GetNumberFormatter(); }

    void AddMeasurementReference() override { Impl::AddMeasurementReference(); }
    void RemoveMeasurementReference() override { Impl::RemoveMeasurementReference(); }
    int GetMeasurementReferenceCount() const override { return Impl::GetMeasurementReferenceCount(); }

    // The cast keeps the lookup on the implementation side but leaves the call virtual. Writing
    // Impl::GetSourceFamily() instead would switch off dispatch and, with ZDataSource as Impl,
    // name a pure virtual function.
    bool HoldsDataSets() const override { return static_cast<const Impl*>(this)->GetSourceFamily() != 0; }
    bool HoldsRecordedDataSets() const override
    {
        // Family 1 or 2 is required, and the kind is asked only then. Family 1 with an ordinary
        // kind gives true, while family 1 with ModelRangeMeasurement gives false although
        // HoldsDataSets is true. Family 3 gives false here but true there, and family 0 gives
        // false in both.
        const int family = static_cast<const Impl*>(this)->GetSourceFamily();
        return (family == 1 || family == 2)
            && static_cast<const Impl*>(this)->GetDataSourceType() != ZData::DataSourceType::ModelRangeMeasurement;
    }

    double GetDefaultAccuracy() const override { return Impl::GetDefaultAccuracy(); }
    void SetDefaultAccuracy(double accuracy) override { Impl::SetDefaultAccuracy(accuracy); }
    double GetMinimumTypicalValue() const override { return Impl::GetMinimumTypicalValue(); }
    void SetMinimumTypicalValue(double value) override { Impl::SetMinimumTypicalValue(value); }
    double GetMaximumTypicalValue() const override { return Impl::GetMaximumTypicalValue(); }
    void SetMaximumTypicalValue(double value) override { Impl::SetMaximumTypicalValue(value); }
    void ResetDefaults() override { Impl::ResetDefaults(); }

    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const override
    {
        return Impl::GetErrorUncertaintyType();
    }
    void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type) override
    {
        Impl::SetErrorUncertaintyType(type);
    }
    void SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) override
    {
        Impl::SetMinimumErrorUncertainty(value, type);
    }
    void SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type) override
    {
        Impl::SetMaximumErrorUncertainty(value, type);
    }
    double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const override
    {
        return Impl::GetMinimumErrorUncertainty(type);
    }
    double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const override
    {
        return Impl::GetMaximumErrorUncertainty(type);
    }
    ZDataToken GetMinimumErrorUncertaintyDataToken() const override
    {
        return Impl::GetMinimumErrorUncertaintyDataToken();
    }
    void SetMininumErrorUncertaintyDataToken(ZDataToken token) override
    {
        Impl::SetMininumErrorUncertaintyDataToken(token);
    }
    ZDataToken GetMaximumErrorUncertaintyDataToken() const override
    {
        return Impl::GetMaximumErrorUncertaintyDataToken();
    }
    void SetMaximumErrorUncertaintyDataToken(ZDataToken token) override
    {
        Impl::SetMaximumErrorUncertaintyDataToken(token);
    }
    void DefaultErrorValuesChanged() override { Impl::DefaultErrorValuesChanged(); }

    // Only the getters of the two replacement IDs are forwarded; the setters are reached through
    // ZDataSource.
    ExperimentUID GetReplacedByDataSourceID() const override { return Impl::GetReplacedByDataSourceID(); }
    ExperimentUID GetReplacesDataSourceID() const override { return Impl::GetReplacesDataSourceID(); }

    bool GetUsePreferredColor() const override { return Impl::GetUsePreferredColor(); }
    void SetUsePreferredColor(bool use) override { Impl::SetUsePreferredColor(use); }
    ZColor GetPreferredColor() const override { return Impl::GetPreferredColor(); }
    void SetPreferredColor(ZColor color) override { Impl::SetPreferredColor(color); }

    // Each raiser pairs one pure virtual of ZDataSource with one event of the interface. A new
    // event needs all three pieces: the event object, the pure virtual and an override here.
    void RaiseDataSourceTypeChangingEvent(ZData::ZDataSourceTypeChangingArgs& args) override
    {
        RaiseOn(Interface::DataSourceTypeChangingEvent, args);
    }
    // Only notifies; it neither sets the deleted flag nor destroys the source. A handler that
    // stays subscribed hears the event again from the destructor, so it has to cope with two
    // notices for one source.
    void RaiseSourceDeletedEvent(ZData::ZDataSourceDeletedEventArgs& args) override
    {
        RaiseOn(Interface::SourceDeletedEvent, args);
    }
    void RaiseSourceUndeletedEvent(ZData::ZDataSourceUndeletedEventArgs& args) override
    {
        RaiseOn(Interface::SourceUndeletedEvent, args);
    }
    void RaiseBaseUnitChangedEvent(ZData::ZUnitChangedEventArgs& args) override
    {
        RaiseOn(Interface::BaseUnitChangedEvent, args);
    }
    void RaiseDefaultUnitChangedEvent(ZData::ZUnitChangedEventArgs& args) override
    {
        RaiseOn(Interface::DefaultUnitChangedEvent, args);
    }
    void RaiseDefaultNumberFormatterEvent(ZData::ZNumberFormatterChangedEventArgs& args) override
    {
        RaiseOn(Interface::DefaultNumberFormatterEvent, args);
    }
    void RaiseNameChangedEvent(ZData::ZNameChangedEventArgs& args) override
    {
        RaiseOn(Interface::NameChangedEvent, args);
    }
    void RaiseVisibilityChangedEvent(ZData::ZVisibilityChangedEventArgs& args) override
    {
        RaiseOn(Interface::VisibilityChangedEvent, args);
    }
    // ZNamingConventionEventArgs takes the new value first and the old one second, the reverse of
    // the unit and name args. Both are ints, so swapped arguments would compile unnoticed.
    void RaiseNamingConventionChangedEvent(ZData::ZNamingConventionEventArgs& args) override
    {
        RaiseOn(Interface::NamingConventionChangedEvent, args);
    }
    void RaiseShowUnitsChangedEvent(ZData::ZMeasurementShowUnitsArgs& args) override
    {
        RaiseOn(Interface::ShowUnitsChangedEvent, args);
    }
    void RaiseShowMeasurementChangedEvent(ZData::ZShowMeasurementSymbolArgs& args) override
    {
        RaiseOn(Interface::ShowMeasurementChangedEvent, args);
    }
    // There is no args object to pass on, so RaiseOn does not fit and the subscriber check is
    // written out.
    void RaiseQualifierNameChangedEvent() override
    {
        if (Interface::QualifierNameChangedEvent.HasDelegates())
            Interface::QualifierNameChangedEvent.Raise(*Self());
    }
    // The args class adds no fields, so a handler has to read the new error values from the
    // sender.
    void RaiseDefaultErrorChangedEvent(ZData::ZErrorChangedEventArgs& args) override
    {
        RaiseOn(Interface::DefaultErrorChangedEvent, args);
    }

protected:
    // With two bases, the interface part may lie at a different address than the ZDataSource part.
    // The static_cast applies that offset, which a reinterpret_cast would not, so pointers must be
    // converted here or through GetDataSourceInterface.
    ZData::IDataSource* Self() { return static_cast<Interface*>(this); }

    // Templated on the event type so that one body serves events with different args. The args
    // object is passed on by reference, so the raising code can read back what a handler wrote,
    // and a handler must not keep a reference to it after returning.
    template <class Event, class Args>
    void RaiseOn(Event& event, Args& args)
    {
        if (event.HasDelegates())
            event.Raise(*Self(), args);
    }
};
