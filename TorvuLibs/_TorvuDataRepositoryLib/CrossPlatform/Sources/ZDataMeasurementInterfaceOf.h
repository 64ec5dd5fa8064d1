/*
 * Puts a measurement implementation behind the virtual measurement interface. Calls made through
 * the interface land in thin overrides here, which name Impl explicitly and so bind to the
 * implementation without another virtual dispatch. Events go the opposite way: the Raise functions
 * pick the event out of Interface and hand it to one protected template, which looks for
 * subscribers and supplies the sender. No state is added; data lives in Impl and the subscriber
 * lists live in Interface.
 */
#pragma once

#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataSourceInterfaceOf.h"

// ZDataSourceInterfaceOf for measurements: also forwards every measurement
// operation of the interface to the implementation of the same name, and
// raises the data-set events with the interface as sender, only with
// subscribers. Interface is ZData::IDataMeasurement or one derived from it.
template <class Impl, class Interface>
class ZDataMeasurementInterfaceOf : public ZDataSourceInterfaceOf<Impl, Interface>
{
public:
    using ZDataSourceInterfaceOf<Impl, Interface>::ZDataSourceInterfaceOf;
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    // The sets go while the interface they report to still exists.
    ~ZDataMeasurementInterfaceOf() override { Impl::ReleaseDataSets(); }

    // Converting this to the measurement interface happens here, where the full type is known, so
    // a caller that holds only the data-source interface needs no cast of its own.
    ZData::IDataMeasurement* GetDataMeasurementInterface() override { return this; }

    // The Impl:: qualifier is essential in these forwarders: the override has the same name as its
    // target, so an unqualified call would find the override again and recurse without end.
    bool HasData() const override { return Impl::HasData(); }
    ZData::IDataRead* GetData(const ExperimentUID& id) const override { return Impl::GetData(id); }
    ZData::IDataRead* GetLatestData(DataGroup group) const override { return Impl::GetLatestData(group); }
    ExperimentUID GetLatestDataSetID() const override { return Impl::GetLatestDataSetID(); }
    // Both overloads have to be declared, because declaring just one would hide the other from
    // code that calls through this class.
    ExperimentUID GetLatestDataSetID(DataGroup group) const override { return Impl::GetLatestDataSetID(group); }
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override { return Impl::GetDataEdit(id); }
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override
    {
        return Impl::GetDataInfo(group, number);
    }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override { return Impl::GetDataInfo(id); }
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const override
    {
        Impl::GetDataSetList(sets, filter);
    }
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const override
    {
        Impl::GetDataSetIDList(ids, filter);
    }
    unsigned int GetNumberOfDataSets(DataSetFilter filter) const override { return Impl::GetNumberOfDataSets(filter); }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id) override { return Impl::GetDataSetAdapter(id); }

    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return Impl::GetBufferStorageType(); }
    IndependentType GetIndependentVariableType() const override { return Impl::GetIndependentVariableType(); }
    bool HasRegularInterval() const override { return Impl::HasRegularInterval(); }
    double GetRegularInterval() const override { return Impl::GetRegularInterval(); }
    bool IsStartValueOnInterval(const ExperimentUID& id) const override { return Impl::IsStartValueOnInterval(id); }
    IndependentType GetNaturalIndependentVariableType() const override
    {
        return Impl::GetNaturalIndependentVariableType();
    }
    // source is an output as well: the reference goes straight to the implementation, which may
    // write a source id to it beside the returned type.
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& id, ExperimentUID& source) const override
    {
        return Impl::GetNaturalIndependentVariableType(id, source);
    }
    double GetIndependentVariableDefaultAccuracy() const override
    {
        return Impl::GetIndependentVariableDefaultAccuracy();
    }
    bool IsSampled() const override { return Impl::IsSampled(); }
    double GetSampleRate(const ExperimentUID& id) const override { return Impl::GetSampleRate(id); }
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        return Impl::GetDefaultDataRange(minimum, maximum);
    }
    void SetNeverPreviews(bool never) override { Impl::SetNeverPreviews(never); }
    void SetExpectsFramedData(bool expects) override { Impl::SetExpectsFramedData(expects); }
    // Here id comes first, while in CreateReferenceDataSet it comes last. Both take it by
    // non-const reference, so the implementation can change the caller's id.
    void CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                 IndependentType type) override
    {
        Impl::CreatePredictionDataSet(id, name, number, type);
    }
    void CreateReferenceDataSet(DataGroup group, unsigned int number, ExperimentUID& id) override
    {
        Impl::CreateReferenceDataSet(group, number, id);
    }
    bool GetReservedFlag() const override { return Impl::GetReservedFlag(); }
    void RestorePreferredColorUse(ZColor color) override { Impl::RestorePreferredColorUse(color); }
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>& symbols) override
    {
        Impl::RestorePreferredColorUse(symbols);
    }

    void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs& args) override
    {
        // The event is a member of a base that depends on a template parameter. Without the
        // Interface:: prefix, standard name lookup would not search that base.
        this->RaiseMeasurementEvent(Interface::DataSetAddedEvent, args);
    }
    void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args) override
    {
        this->RaiseMeasurementEvent(Interface::DataSetRemovedEvent, args);
    }
    void RaiseDataSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args) override
    {
        this->RaiseMeasurementEvent(Interface::DataSetRecoveredEvent, args);
    }
    void RaiseDataSetsTrackRunsChangedEvent(ZData::ZDataSetsTrackRunsChangedEventArgs& args) override
    {
        this->RaiseMeasurementEvent(Interface::DataSetsTrackRunsChangedEvent, args);
    }

protected:
    // Event and argument types are both deduced, so one body serves the added, removed, recovered
    // and track-runs events although their argument classes differ.
    template <class Event, class Args>
    void RaiseMeasurementEvent(Event& event, Args& args)
    {
        // The cast fixes the sender type at IDataMeasurement even when Interface is a derived one,
        // so handlers see the same sender type whichever interface was used.
        if (event.HasDelegates())
            event.Raise(*static_cast<ZData::IDataMeasurement*>(this), args);
    }
};
