#pragma once

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEventHandlerHost.h"
#include "Symbols/ZDataSymbol.h"
#include "Xml/ISavable.h"

#include <QSet>
#include <QString>

class IDataStorage;
class ZRecursiveReadWriteLock;

namespace ZData {
class IDataParameterControl;
class IDataReplayControl;
class IVideoDataSource;
class ZDataParameterValueChangedEventArgs;
class ZDataReplayTimeUpdatedEventArgs;
} // namespace ZData

// The snapshots a camera took during one run: the independent values are the
// snapshot times, the dependent values the image file names in the staging
// folder "images". During a replay only the snapshots up to the replay time
// are visible. Destroying the set removes its image files.
class ZVideoSnapshotSet : public ZData::IDataInfo, public ZData::IDataRead, public ISavable, public ZEventHandlerHost
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataError = ZData::DataError::Enum;

    ZVideoSnapshotSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
                      ZData::IVideoDataSource* source);
    ~ZVideoSnapshotSet() override;
    ZVideoSnapshotSet(const ZVideoSnapshotSet&) = delete;
    ZVideoSnapshotSet& operator=(const ZVideoSnapshotSet&) = delete;

    // ---- IDataInfo ----
    ExperimentUID GetSetID() const override { return mSetID; }
    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTimeToUse(const ZDateTime&) override {}
    ZDateTime GetStartTime() const override;
    ZDateTime GetStopTime() const override;
    bool IsDataSetReadOnly() const override { return mReadOnly; }
    bool IsDataSetARun() const override { return mDataGroup == ZData::DataParameter::DataGroup::Run; }
    bool IsDataSetVisible() const override { return true; }
    ZData::IDataMeasurement* GetContainingMeasurement() const override { return nullptr; }
    ZData::IDataRead* GetDataRead() override { return this; }
    ZData::IDataReadFilter* GetDataFilter() override { return nullptr; }
    ZDataToken GetDataToken() const override;
    bool IsSameSet(const ZDataToken& token) const override;
    ZColor GetDataSetColor() override { return mSymbol.GetColor(); }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override;
    ZDataSymbol* GetDataSetSymbol() override { return &mSymbol; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Enum(0);
    }
    bool IndependentDataHasRegularInterval() const override { return false; }
    bool IndependentDataIsEverIncreasing() const override { return false; }
    double GetIndependentDataInterval() const override { return 0.0; }
    bool IsDependentDataSortedAscending() const override { return false; }
    bool DependentDataHasRegularInterval() const override { return false; }
    double GetDependentDataInterval() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate() const override { return 0.0; }
    bool IsCollectingData() const override { return mCollecting; }
    bool IsDataSetUpdating() const override { return mUpdating; }
    bool IsReplayingData() const override { return mReplaying; }
    bool IsCollectingPreviewData() const override { return false; }
    DataGroup GetDataGroup() const override { return mDataGroup; }
    unsigned int GetDataGroupNumber() const override { return mDataGroupNumber; }
    quint64 GetFrameCount() const override { return 0; }
    bool HasData() const override { return false; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::Enum(0); }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

    // ---- IDataRead ----
    ZData::IDataInfo* GetDataInfo() override { return this; }
    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override { return 0; }
    void GetPreviewDataInfo(unsigned int&, unsigned int&) override {}
    DataError GetDataAtIndex(unsigned int, ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    DataError GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    DataError GetDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZDataValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    DataError GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZStringValue>& values) override;
    DataError GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    DataError GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& value) override;
    DataError GetCurrentDataValue(ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    DataError GetCurrentDataValue(ZStringValue& value) override;
    DataError GetCurrentPreviewDataValue(ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    DataError GetCurrentPreviewDataValue(ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    DataError GetDefaultDataValue(ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    DataError EvaluateAt(const ZDataValue&, ZDataValue&) override { return DataError(17); }
    DataError GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    DataError GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                             QVector<ZDataValue>& values) override;
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool next, bool mustExist) override;
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override;
    void TransformAttributeValueOut(ZDataValue&) override {}
    DataError GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override
    {
        return GetIndependentValueAtIndex(index, value);
    }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Appends a snapshot taken at time (experiment seconds) saved as fileName in "images".
    void AddSnapshot(double time, const QString& fileName);
    void StartDataReplay(ZData::IDataReplayControl* control);
    void StopDataReplay();
    double GetSyncOffset() const { return mSyncOffset; }
    void SetSyncOffset(double offset) { mSyncOffset = offset; }
    unsigned int _GetDataSize(bool fullAccess) const;
    // Destroying this set leaves the images that other names on disk (other still shows them).
    void KeepImagesOf(const ZVideoSnapshotSet& other);

    void OnReplayTimeUpdated(ZData::IDataReplayControl& control, ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnRunParameterValueChanged(ZData::IDataParameterControl& control,
                                    ZData::ZDataParameterValueChangedEventArgs& args);

private:
    unsigned int NameCount() const;
    void ReportReplayChange(unsigned int first, unsigned int last, ZData::DataValueChangeAction::Enum action);

    ExperimentUID mSetID;
    unsigned int mDataGroupNumber;
    DataGroup mDataGroup;
    QString mName;
    ZDataSymbol mSymbol;
    bool mReadOnly;
    bool mCollecting = false;
    bool mUpdating = false;
    bool mReplaying = false;
    double mSyncOffset = 0.0;
    ZData::IVideoDataSource* mVideoSource;
    ZRecursiveReadWriteLock* mLock;
    ZData::IDataReplayControl* mReplayControl = nullptr;
    unsigned int mVisibleCount = 0;
    ZDataValue mReplayTime;
    IDataStorage* mNames = nullptr;
    IDataStorage* mTimes = nullptr;
    QSet<QString> mKeptImages;
};
