#pragma once

#include "Sources/IVideoDataSource.h"
#include "Sources/ZDataSourceInterfaceOf.h"
#include "Sources/ZSourceSetList.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMap>

// What the two sources of a camera share, the video file source and the
// snapshot source: they hold no values and answer the measurement interface
// with fixed answers, keep one set per run in a set list, bind to the
// camera's measurement and save each listed set as a child element. The
// concrete source names its set operations and does its own recording.
template <class Interface, class Set>
class ZCameraDataSourceOf : public ZDataSourceInterfaceOf<ZDataSource, Interface>
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;
    using Hooks = typename ZSourceSetList<Set>::Hooks;

    ZCameraDataSourceOf(const ExperimentUID& id, Hooks hooks) : mSets(std::move(hooks))
    {
        this->SetID(id);
        this->mBaseUnit = 0;
        this->mDefaultUnit = 0;
    }

    ZData::IDataSource* GetDataSourceInterface() override { return static_cast<Interface*>(this); }

    // ---- fixed answers of the data-source side ----
    int GetSourceFamily() const override { return 2; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Enum(4); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Run;
    }
    bool DataSetsTrackRuns() const override { return true; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool IsComputedSource() const override { return false; }
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(0.0); }
    void ResetDefaults() override {}
    void SetCustomUnit(const QString&, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString&, bool) override {}
    void SetNumberFormatter(ZNumberFormatter&) override {}
    // Only with a subscriber to MeasurementNameChangedEvent; the event carries name kind 4.
    void SetMeasurementName(const QString& name) override
    {
        if (name == this->mMeasurementName || !Interface::MeasurementNameChangedEvent.HasDelegates())
            return;
        ZData::ZNameChangedEventArgs args(this->mMeasurementName, name, 4);
        this->mMeasurementName = name;
        Interface::MeasurementNameChangedEvent.Raise(*this->Self(), args);
    }

    // ---- measurement side ----
    bool HasData() const override { return !mSets.IsEmpty(); }
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataRead* GetLatestData(DataGroup) const override { return nullptr; }
    ExperimentUID GetLatestDataSetID() const override
    {
        return GetLatestDataSetID(ZData::DataParameter::DataGroup::Run);
    }
    ExperimentUID GetLatestDataSetID(DataGroup) const override { return mSets.LastID(); }
    ZData::IDataEdit* GetDataEdit(const ExperimentUID&) override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override
    {
        return mSets.AtGroup(group, number);
    }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override { return mSets.Find(id); }
    // In group-number order; the filter is not read.
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const override { mSets.OrderedInfos(sets); }
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const override { mSets.IDs(ids, filter); }
    unsigned int GetNumberOfDataSets(DataSetFilter) const override { return unsigned(mSets.Count()); }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID&) override { return nullptr; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override
    {
        return ZData::BufferStorageType::Enum(0);
    }
    IndependentType GetIndependentVariableType() const override { return IndependentType(1); }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return false; }
    IndependentType GetNaturalIndependentVariableType() const override { return IndependentType(1); }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return IndependentType(1);
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    // A camera suggests no range: the values stay, and the answer is 17, outside the named codes.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::NotOffered;
    }
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    void RestorePreferredColorUse(ZColor) override {}
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>&) override {}
    bool GetOmitDataSetsOnSave() const override { return true; }

    // ---- video side ----
    // Part of the operations this class offers; only the tests call it today.
    void GetVideoDataSetList(QList<ZData::IDataInfo*>& sets) const override
    {
        GetDataSetList(sets, ZData::DataSetFilter::AllSets);
    }
    Zelka::IVideoSensor* GetVideoSensor() const override
    {
        return mVideoMeasurement ? mVideoMeasurement->GetVideoSensor() : nullptr;
    }
    Zelka::IVideoMeasurement* GetVideoMeasurement() const override { return mVideoMeasurement; }

    // ---- binding ----
    void DisconnectFromMeasurement() { mVideoMeasurement = nullptr; }
    bool IsSensorConnected() const
    {
        Zelka::IVideoSensor* sensor = GetVideoSensor();
        return sensor && sensor->IsConnected();
    }

    // Read by the tests; the core never asks.
    Set* GetReplaySet() const { return mSets.Replay(); }
    Set* GetRecordingSet() const { return mSets.Recording(); }

protected:
    // False for no measurement or when one is bound already; takes the
    // measurement's unit, type and name without raising events.
    bool BindMeasurement(Zelka::IVideoMeasurement* measurement)
    {
        if (!measurement || mVideoMeasurement)
            return false;
        mVideoMeasurement = measurement;
        this->mBaseUnit = measurement->GetUnitType();
        this->mDefaultUnit = measurement->GetUnitType();
        this->mGenericMeasurementType = measurement->GetGenericMeasurementType();
        this->mMeasurementName = measurement->GetMeasurementName();
        this->mLongName = this->mMeasurementName;
        return true;
    }

    // The recording ends: a listed recording set keeps the sensor's sync
    // offset, one never listed is destroyed.
    void StopRecordingWith(Zelka::IVideoSensor* sensor)
    {
        Set* recording = mSets.Recording();
        if (!recording)
            return;
        if (sensor)
            sensor->SetPreStartRecording(false);
        Set* listed = mSets.Value(recording->GetSetID());
        if (sensor && listed) {
            listed->SetSyncOffset(sensor->GetSyncOffset());
            mSets.SetRecording(nullptr);
            return;
        }
        if (!mSets.IsListed(recording))
            mSets.Discard(recording);
        mSets.SetRecording(nullptr);
    }

    // One child element per listed set, in data-group and group-number order.
    void SaveSets(QDomElement& element, const QString& tag)
    {
        QList<ExperimentUID> ids;
        mSets.IDs(ids, ZData::DataSetFilter::AllSets);
        for (const ExperimentUID& id : ids) {
            QDomElement child = element.ownerDocument().createElement(tag);
            mSets.Find(id)->Save(child);
            element.appendChild(child);
        }
    }

    // The sets there were go; each child element gives a set that is listed.
    void OpenSets(QDomElement& element, const QString& tag)
    {
        mSets.Clear();
        for (QDomElement child = element.firstChildElement(tag); !child.isNull();
             child = child.nextSiblingElement(tag)) {
            auto* set = new Set(ZData::NullSetID, 0, ZData::DataParameter::DataGroup::Run, false, this);
            set->Open(child);
            mSets.Add(set);
        }
    }

    ZSourceSetList<Set> mSets;
    Zelka::IVideoMeasurement* mVideoMeasurement = nullptr;
};
