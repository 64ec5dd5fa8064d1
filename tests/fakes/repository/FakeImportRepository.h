/*
 * Answers import questions from preset fields and records that each question was asked. The log
 * belongs to the caller, and several fakes can write into the same one; the name in front of each
 * entry then shows which was asked and in what order. Questions about type, unit, run, group and
 * data set are answered for one claimed id and refused for others. The remaining ones ignore the
 * id and follow their own switches.
 */
#pragma once

#include "Model/IImportRepository.h"

#include <QStringList>

namespace OstranaTest {

// An import repository that answers from its fields and writes every question into a shared log.
class FakeImportRepository : public ZCalcParserLib::IImportRepository
{
public:
    FakeImportRepository(const QString& name, QStringList& log) : mName(name), mLog(log) {}

    bool GetDataSourceType(const ExperimentUID& id, ZData::DataSourceType::Enum& type) override
    {
        // The entry is written before the id is checked, so a refused question leaves a trace too.
        // If fakes named "a" and "b" share a log and are asked in turn, it reads "a:type",
        // "b:type".
        mLog << mName + ":type";
        // On refusal the output argument is left untouched, so the caller still has its own
        // initial value.
        if (id != mClaimedID)
            return false;
        type = mType;
        return true;
    }
    bool FindMeasurementUnitID(const ExperimentUID& id, const char*, int& unit) override
    {
        mLog << mName + ":unit";
        if (id != mClaimedID)
            return false;
        // The claimed id gets true even while mUnit is at its default of -1, so a caller can see
        // success together with a negative unit.
        unit = mUnit;
        return true;
    }
    bool FindMeasurementRunID(const ExperimentUID& id, const char*, ExperimentUID& dataSetID) override
    {
        mLog << mName + ":run";
        if (id != mClaimedID)
            return false;
        dataSetID = mDataSetID;
        return true;
    }
    bool GetDataSetGroupNumberFromID(const ExperimentUID& id, const ExperimentUID&,
                                     ZData::DataParameter::DataGroup::Enum& group, unsigned& number) override
    {
        mLog << mName + ":group";
        if (id != mClaimedID)
            return false;
        // The group is Run whatever the fields say; only the number can be set.
        group = ZData::DataParameter::DataGroup::Run;
        number = mGroupNumber;
        return true;
    }
    bool GetDataSetIDFromDataGroupID(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum, unsigned,
                                     ExperimentUID& dataSetID) override
    {
        mLog << mName + ":dataset";
        if (id != mClaimedID)
            return false;
        dataSetID = mDataSetID;
        return true;
    }
    bool GetNumDataSourceSets(const ExperimentUID&, int& count, bool& tracksRuns) override
    {
        mLog << mName + ":sets";
        // Both outputs are written even when mSetsAnswer is false, so a test can check that a
        // caller goes by the result and not by the filled values.
        count = mCount;
        tracksRuns = mTracksRuns;
        return mSetsAnswer;
    }
    bool GetFunctionAliases(QList<ZCalcParserLib::FunctionAlias>& aliases) override
    {
        mLog << mName + ":aliases";
        // As with the set count, the list is replaced before the answer is given, even if that
        // answer is false.
        aliases = mAliases;
        return mAliasesAnswer;
    }
    bool DelayComputation(const ExperimentUID&) override
    {
        mLog << mName + ":delay";
        return mDelay;
    }

    QString mName;
    // A reference to the caller's list, which must outlive this object.
    QStringList& mLog;
    ExperimentUID mClaimedID {QStringLiteral("{f00d0000-0000-4000-8000-000000000001}")};
    ZData::DataSourceType::Enum mType = ZData::DataSourceType::SensorMeasurement;
    int mCount = 0;
    bool mTracksRuns = false;
    bool mSetsAnswer = true;
    QList<ZCalcParserLib::FunctionAlias> mAliases;
    bool mAliasesAnswer = true;
    bool mDelay = false;
    // Answers for the claimed id.
    int mUnit = -1;
    ExperimentUID mDataSetID {QStringLiteral("{f00d0000-0000-4000-8000-0000000000d5}")};
    unsigned mGroupNumber = 1;
};

} // namespace OstranaTest
