#pragma once

#include "DataSets/IDataRead.h"
#include "DataSets/ZVideoSetBase.h"
#include "Enumerations/ZDataNotifications.h"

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
class ZVideoSnapshotSet : public ZVideoSetBase, public ZData::IDataRead
{
public:
    using DataError = ZData::DataError::Enum;

    ZVideoSnapshotSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
                      ZData::IVideoDataSource* source);
    ~ZVideoSnapshotSet() override;
    ZVideoSnapshotSet(const ZVideoSnapshotSet&) = delete;
    ZVideoSnapshotSet& operator=(const ZVideoSnapshotSet&) = delete;

    // ---- IDataInfo ----
    ZData::IDataRead* GetDataRead() override { return this; }
    bool IsCollectingData() const override { return mCollecting; }
    bool IsDataSetUpdating() const override { return mUpdating; }
    bool IsReplayingData() const override { return mReplaying; }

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
    // Used by the tests; nothing in the core calls it.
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
    unsigned int _GetDataSize(bool fullAccess) const;
    // Destroying this set leaves the images that other names on disk (other still shows them).
    void KeepImagesOf(const ZVideoSnapshotSet& other);

    void OnReplayTimeUpdated(ZData::IDataReplayControl& control, ZData::ZDataReplayTimeUpdatedEventArgs& args);

private:
    unsigned int NameCount() const;
    void ReportReplayChange(unsigned int first, unsigned int last, ZData::DataValueChangeAction::Enum action);

    bool mCollecting = false;
    bool mUpdating = false;
    bool mReplaying = false;
    ZRecursiveReadWriteLock* mLock;
    ZData::IDataReplayControl* mReplayControl = nullptr;
    unsigned int mVisibleCount = 0;
    ZDataValue mReplayTime;
    IDataStorage* mNames = nullptr;
    IDataStorage* mTimes = nullptr;
    QSet<QString> mKeptImages;
};
