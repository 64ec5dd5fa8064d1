#pragma once

#include "viewmodels/ViewModelBase.h"

#include "Identifiers/ExperimentUID.h"

#include <QString>

namespace ZData {
class IDataRead;
class IVideoDataSource;
class ZDataChangedEventArgs;
} // namespace ZData

class ZVideoSnapshotSet;

// The snapshot viewer's request functions: the page's "Function" codes.
enum class VideoSnapshotViewModelFunction : int
{
    ConnectToFirstSource = 1,
    ConnectToData = 2,
    ReadVideoSnapshot = 3,
    ReadPreviousSnapshot = 4,
    ReadNextSnapshot = 5,
    ReadLastSnapshot = 6
};

// The page's snapshot viewer (view-model kind 17): it follows one camera
// snapshot source of the repository and one of its runs, steps through that
// run's snapshots with their image size, path and time code, and tells the
// page of each new snapshot and of the run it shows changing. The images are
// files in the repository's staging "images" folder; only names inside that
// folder are read. Lives on the data-engine thread.
class VideoSnapshotViewModel : public ViewModelBase
{
public:
    explicit VideoSnapshotViewModel(ExperimentUID id);
    ~VideoSnapshotViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args) override;
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args) override;

    void OnDataValuesHaveChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args);

    // The pixel size of the image file; false when it cannot be loaded.
    static bool GetImageDimensions(const QString& path, int& width, int& height);
    // The full path of a snapshot's file in the images folder, backslashes turned into slashes when asked;
    // empty for a name that would lead outside the folder (absolute, or with a ".." part).
    static QString ImagePath(const QString& fileName, bool forwardSlashes);
    // [h]h:mm:ss.ff of the seconds, rounded half away from zero to whole milliseconds; false when the time is
    // no finite number.
    static bool TimeCode(double seconds, QString& text);

    // Read by the tests; the core never asks.
    ExperimentUID GetSourceID() const { return mSourceID; }
    ExperimentUID GetSnapshotSetID() const { return mSetID; }
    int GetRunNumber() const { return mRunNumber; }
    int GetIndex() const { return mIndex; }

    static const char* const JSONKey_Snapshot;
    static const char* const JSONKey_width;
    static const char* const JSONKey_height;
    static const char* const JSONKey_fileName;
    static const char* const JSONKey_TimeCode;
    static const char* const JSONKey_isFirst;
    static const char* const JSONKey_isLast;
    static const char* const JSONKey_hasSnapshot;
    static const char* const JSEvent_DataInterfaceDataSetChanged;
    static const char* const JSEvent_NewVideoSnapshotAdded;

private:
    // False when the request's parameters are refused.
    bool Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool HandleConnectToFirstSource(rapidjson::Value& result, JSONDocument& reply);
    bool HandleConnectToData(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool HandleReadVideoSnapshot(rapidjson::Value& result, JSONDocument& reply);
    bool HandleReadPreviousSnapshot(rapidjson::Value& result, JSONDocument& reply);
    bool HandleReadNextSnapshot(rapidjson::Value& result, JSONDocument& reply);
    bool HandleReadLastSnapshot(rapidjson::Value& result, JSONDocument& reply);
    // The first snapshot source of the repository's list; the null id when there is none.
    static ExperimentUID FindSnapshotSource();
    void ConnectToData(const ExperimentUID& sourceID, int runNumber, rapidjson::Value& result, JSONDocument& reply);
    void ReadVideoSnapshot(rapidjson::Value& result, JSONDocument& reply);
    ZVideoSnapshotSet* ShownSet() const;
    void ShowSet(ZData::IDataInfo* set);
    void RaiseDataSetChanged(unsigned int runNumber);
    // The value changes of one set at a time are followed.
    void FollowValues(ZData::IDataInfo* set);
    void StopFollowingValues();

    ExperimentUID mSourceID;
    ExperimentUID mSetID;
    int mRunNumber = 0;
    int mIndex = -1;
    // The set whose value changes reach OnDataValuesHaveChanged, and its source.
    ExperimentUID mValuesSourceID;
    ExperimentUID mValuesSetID;
};
