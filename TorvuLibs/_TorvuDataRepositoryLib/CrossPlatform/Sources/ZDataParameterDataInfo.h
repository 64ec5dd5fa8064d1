#pragma once

#include "Adapters/ZDataParameterBaseAdapter.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZEventHandlerHost.h"
#include "Sources/ITrialInfo.h"

namespace ZData {
class IDataParameterControl;
class IDataParameterReferenceMeasurementAccess;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// What the run and trial informations of a data parameter share: the
// parameter's access, the run's or trial's identifier and number, and a plot
// symbol made on first use. The value itself is always read through the access.
class ZDataParameterDataInfo
{
public:
    ZDataParameterDataInfo(ZData::IDataParameterReferenceMeasurementAccess* access, ExperimentUID setID,
                           quint32 number);
    virtual ~ZDataParameterDataInfo();
    ZDataParameterDataInfo(const ZDataParameterDataInfo&) = delete;
    ZDataParameterDataInfo& operator=(const ZDataParameterDataInfo&) = delete;

    // Read by the tests; the core never asks.
    ExperimentUID GetSetID() const { return mSetID; }
    unsigned int GetDataGroupNumber() const { return mNumber; }
    ZData::IDataMeasurement* GetContainingMeasurement() const;
    ZDataToken GetDataToken() const;
    bool IsSameSet(const ZDataToken& token) const;
    // The default colour while there is no symbol; none is made for asking.
    ZColor GetDataSetColor() const;
    // The next shape and colour of the sequence on first use.
    ZDataSymbol* GetDataSetSymbol();

protected:
    // False when the symbol held already equals the given one.
    bool StoreSymbol(const ZDataSymbol& symbol);

    ZData::IDataParameterReferenceMeasurementAccess* mAccess;
    ExperimentUID mSetID;
    quint32 mNumber;
    ZDataSymbol* mSymbol = nullptr;
};

// The IDataInfo answers that runs and trials give alike.
template <class Interface>
class ZDataParameterInfoOf : public ZDataParameterDataInfo, public Interface, public ZEventHandlerHost
{
public:
    using ZDataParameterDataInfo::ZDataParameterDataInfo;

    ExperimentUID GetSetID() const override { return mSetID; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetReadOnly() const override { return false; }
    bool IsDataSetARun() const override { return true; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetVisible() const override { return true; }
    ZData::IDataMeasurement* GetContainingMeasurement() const override
    {
        return ZDataParameterDataInfo::GetContainingMeasurement();
    }
    ZData::IDataReadFilter* GetDataFilter() override { return nullptr; }
    ZDataToken GetDataToken() const override { return ZDataParameterDataInfo::GetDataToken(); }
    bool IsSameSet(const ZDataToken& token) const override { return ZDataParameterDataInfo::IsSameSet(token); }
    ZColor GetDataSetColor() override { return ZDataParameterDataInfo::GetDataSetColor(); }
    ZDataSymbol* GetDataSetSymbol() override { return ZDataParameterDataInfo::GetDataSetSymbol(); }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Index;
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return true; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return true; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate() const override { return 0.0; }
    bool IsCollectingData() const override { return false; }
    bool IsDataSetUpdating() const override { return false; }
    bool IsReplayingData() const override { return false; }
    bool IsCollectingPreviewData() const override { return false; }
    unsigned int GetDataGroupNumber() const override { return mNumber; }
    // Part of the operations this class offers; only the tests call it today.
    quint64 GetFrameCount() const override { return 0; }
    bool HasData() const override { return true; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return true; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }
};

// One run of a run parameter as a data set of one point. Renaming writes the
// run's name into the parameter manager; the name event follows the manager.
class ZRunParameterDataInfo : public ZDataParameterInfoOf<ZData::IDataInfo>
{
public:
    ZRunParameterDataInfo(ZData::IDataParameterReferenceMeasurementAccess* access, ExperimentUID setID, quint32 run);
    ~ZRunParameterDataInfo() override;

    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTimeToUse(const ZDateTime& time) override;
    ZDateTime GetStartTime() const override;
    // Part of the operations this class offers; only the tests call it today.
    ZDateTime GetStopTime() const override;
    ZData::IDataRead* GetDataRead() override { return &mAdapter; }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override;
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Run;
    }

    void OnRunNameChanged(ZData::IDataParameterControl& control, ZData::ZDataParameterValueChangedEventArgs& args);

private:
    ZDataParameterMeasurementRunAdapter mAdapter;
};

// One trial of a trial parameter as a data set of one point.
class ZTrialParameterTrialInfo : public ZDataParameterInfoOf<ZData::ITrialInfo>
{
public:
    ZTrialParameterTrialInfo(ZData::IDataParameterReferenceMeasurementAccess* access, ExperimentUID trialID,
                             quint32 trial);
    ~ZTrialParameterTrialInfo() override;

    QString GetName() const override;
    // Raises TrialNameChanged at once, and again when the manager reports the change.
    void SetName(const QString& name) override;
    void SetStartTimeToUse(const ZDateTime&) override {}
    ZDateTime GetStartTime() const override { return ZDateTime(); }
    // Part of the operations this class offers; only the tests call it today.
    ZDateTime GetStopTime() const override { return ZDateTime(); }
    ZData::IDataRead* GetDataRead() override { return &mAdapter; }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override;
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Trial;
    }

    // Part of the operations this class offers; only the tests call it today.
    ZData::ITrialMeasurement* GetTrialMeasurement() const override;
    bool ContainsRun(quint32 run) const override;
    // Part of the operations this class offers; only the tests call it today.
    bool HasValidValue() const override;

    void OnTrialNameChanged(ZData::IDataParameterControl& control, ZData::ZDataParameterValueChangedEventArgs& args);

private:
    ZDataParameterMeasurementTrialAdapter mAdapter;
};
