/*
 * Plays the owner of a data set, so that a set can be tested without a real measurement. Control
 * runs both ways: the set asks questions, answered straight from the public fields, and gives
 * notices, which are recorded. Each notice raises its own counter and adds a word to a shared
 * list, so a test can check both how often a notice came and in what order the different kinds
 * arrived. Nothing is cached, so a changed field shows in the next answer.
 */
#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Sources/IDataSetContainer.h"

#include <QStringList>
#include <QUuid>

// The measurement that owns a data set, as the set sees it: every answer is a
// public field, and every notice the set gives is counted.
class FakeDataSetContainer : public IDataSetContainer
{
public:
    ZDataToken GetDataToken() const override
    {
        // The token is built anew from the current fields on each call and carries the null set
        // id, so it names the measurement and not one of its sets.
        return ZDataToken(mID, ZData::NullSetID, mSourceType, mUnit);
    }
    ExperimentUID GetID() const override { return mID; }
    double GetRegularInterval() const override { return mRegularInterval; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return mStartValueOnInterval; }
    bool IsSampled() const override { return mSampled; }
    double GetSampleRate(const ExperimentUID&) const override { return mSampleRate; }
    ZNumberFormatter GetNumberFormatter() const override { return mFormatter; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return mDataGroup; }
    ZData::IDataMeasurement* GetDataMeasurementInterface() override { return mMeasurement; }
    void _NotifyStorageOverflow() override
    {
        ++mOverflowNotices;
        mCalls.append(QStringLiteral("overflow"));
    }
    void _NotifyDataReadFilterChanged(const ExperimentUID& id) override
    {
        ++mFilterNotices;
        // Just the id of the latest notice is kept; after several notices the counter tells how
        // many there were, but the earlier ids are gone.
        mFilterSetID = id;
        mCalls.append(QStringLiteral("filter"));
    }
    // Answers from mPreviewing, which is independent of mSwitching; a test that needs both states
    // has to set both fields.
    bool IsReplayingInRecordingMode() const override { return mPreviewing; }
    bool _IsSwitchingFromPreStartMode() const override { return mSwitching; }
    void _NotifyReceivedStopTime() override
    {
        ++mStopTimeNotices;
        mCalls.append(QStringLiteral("stop time"));
    }
    bool GetUsePreferredColor() const override { return mUsePreferredColor; }
    // The preferred color is given out only while mUsePreferredColor is set; otherwise the set
    // gets a default-constructed color, whatever mPreferredColor holds.
    ZColor GetNewDataSetColor() const override { return mUsePreferredColor ? mPreferredColor : ZColor(); }

    // Answers
    ExperimentUID mID = QUuid::createUuid();
    ZData::DataSourceType::Enum mSourceType = ZData::DataSourceType::SensorMeasurement;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
    double mRegularInterval = 0.0;
    bool mStartValueOnInterval = false;
    bool mSampled = false;
    double mSampleRate = 0.0;
    ZNumberFormatter mFormatter;
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::Run;
    // Held but not owned: a test that sets it keeps the measurement alive while the container may
    // be asked for it.
    ZData::IDataMeasurement* mMeasurement = nullptr;
    // The latest set collects in manual or pre-start recording.
    bool mPreviewing = false;
    bool mSwitching = false;
    bool mUsePreferredColor = false;
    ZColor mPreferredColor = ZColor(0xFF123456u);

    // What the set told, in order: "overflow", "filter", "stop time".
    QStringList mCalls;
    int mOverflowNotices = 0;
    int mFilterNotices = 0;
    ExperimentUID mFilterSetID;
    int mStopTimeNotices = 0;
};
