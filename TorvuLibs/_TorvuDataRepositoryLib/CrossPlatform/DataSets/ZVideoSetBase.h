#pragma once

#include "DataSets/IDataInfo.h"
#include "Events/ZEventHandlerHost.h"
#include "Symbols/ZDataSymbol.h"
#include "Xml/ISavable.h"

#include <QString>

namespace ZData {
class IDataParameterControl;
class IVideoDataSource;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// What the per-run sets of a camera's sources share: the description of a data
// set without values, named after its run, and the offset between the camera
// and its run.
class ZVideoSetBase : public ZData::IDataInfo, public ISavable, public ZEventHandlerHost
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;

    ZVideoSetBase(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
                  ZData::IVideoDataSource* source);
    ZVideoSetBase(const ZVideoSetBase&) = delete;
    ZVideoSetBase& operator=(const ZVideoSetBase&) = delete;

    ExperimentUID GetSetID() const override { return mSetID; }
    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTimeToUse(const ZDateTime&) override {}
    ZDateTime GetStartTime() const override;
    // Part of the operations this class offers; only the tests call it today.
    ZDateTime GetStopTime() const override;
    bool IsDataSetReadOnly() const override { return mReadOnly; }
    bool IsDataSetARun() const override { return mDataGroup == ZData::DataParameter::DataGroup::Run; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetVisible() const override { return true; }
    ZData::IDataMeasurement* GetContainingMeasurement() const override { return nullptr; }
    ZData::IDataRead* GetDataRead() override { return nullptr; }
    ZData::IDataReadFilter* GetDataFilter() override { return nullptr; }
    ZDataToken GetDataToken() const override;
    bool IsSameSet(const ZDataToken& token) const override;
    ZColor GetDataSetColor() override { return mSymbol.GetColor(); }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override;
    ZDataSymbol* GetDataSetSymbol() override { return &mSymbol; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Undefined;
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return false; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return false; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate() const override { return 0.0; }
    bool IsCollectingData() const override { return false; }
    bool IsDataSetUpdating() const override { return false; }
    bool IsReplayingData() const override { return false; }
    bool IsCollectingPreviewData() const override { return false; }
    DataGroup GetDataGroup() const override { return mDataGroup; }
    unsigned int GetDataGroupNumber() const override { return mDataGroupNumber; }
    // Part of the operations this class offers; only the tests call it today.
    quint64 GetFrameCount() const override { return 0; }
    bool HasData() const override { return false; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

    // Read by the tests; the core never asks.
    double GetSyncOffset() const { return mSyncOffset; }
    void SetSyncOffset(double offset) { mSyncOffset = offset; }

    void OnRunParameterValueChanged(ZData::IDataParameterControl& control,
                                    ZData::ZDataParameterValueChangedEventArgs& args);

protected:
    // Whether a saved offset is too large to be a real one.
    static bool IsSuspiciousOffset(double offset);

    ExperimentUID mSetID;
    unsigned int mDataGroupNumber;
    DataGroup mDataGroup;
    QString mName;
    ZDataSymbol mSymbol;
    bool mReadOnly;
    double mSyncOffset = 0.0;
    ZData::IVideoDataSource* mVideoSource;
};
