/*
 * Answers requests that create, fill, list, restore and delete user-entered data columns and their
 * per-run data sets. New columns and runs are made by DataEngineHelper, and the handlers turn the
 * outcome into reply members. GetNonProtectedUEDMeasurements supplies the columns for listing,
 * restoring and run deletion, and it admits just those whose data sets are deleted along with
 * their runs. Once restoring or deleting finds such a column without a data set,
 * RestoreNonProtectedUEDRun gives the listed columns a data set for run 1 again.
 */
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineSummaries.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataParameter.h"
#include "Repository/IRepository.h"
#include "Repository/IRepositoryRunControl.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Values/ZStringValue.h"
#include "engine/DataEngineHelper.h"

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Casts across from one interface to the other, so the result is null for a null column or an
// object that does not implement both. Callers check for that.
ZData::IDataMeasurement* AsMeasurement(ZData::IUserEnteredDataMeasurement* column)
{
    return dynamic_cast<ZData::IDataMeasurement*>(column);
}

// A column that cannot be cast to a measurement counts as having data sets, so it does not set off
// a restore by itself.
bool HasNoDataSet(ZData::IUserEnteredDataMeasurement* column)
{
    ZData::IDataMeasurement* measurement = AsMeasurement(column);
    return measurement && measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) == 0;
}

bool SomeHasNoDataSet(const QList<ZData::IUserEnteredDataMeasurement*>& list)
{
    for (ZData::IUserEnteredDataMeasurement* column : list)
        if (HasNoDataSet(column))
            return true;
    return false;
}

// The detailed profile of a column, with "has runs" from its data sets.
rapidjson::Value ColumnProfile(ZData::IDataMeasurement* measurement, Allocator& allocator)
{
    rapidjson::Value profile(rapidjson::kObjectType);
    // The measurement is dereferenced here without a check, so callers must have ruled out null
    // first.
    DataEngineHelper::ConstructDataSourceProfile(
            profile, measurement, true, measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) != 0,
            allocator);
    return profile;
}

void DeleteRun(unsigned int run)
{
    // Without a run control the call does nothing and reports nothing.
    if (ZData::IRepositoryRunControl* runControl = ZData::RepositoryRunControl())
        runControl->DeleteDataRun(ZData::DataParameter::DataGroup::Run, run, false,
                                  ZData::DeleteRunReason::UserDeletedRun);
}

} // namespace

// On failure the reply is left without a "result" member. On success the run list sits inside
// "result", whereas CreateNextUEDRun puts it beside "result".
void DataEngineHandler::CreateUED(const QString& name, const QString& unit, bool newSetGetsPriorData,
                                  bool protectFromRunDeletion, const ExperimentUID& id, JSONDocument& reply)
{
    ZData::IDataMeasurement* measurement =
            DataEngineHelper::CreateUEDMeasurement(name, unit, newSetGetsPriorData, protectFromRunDeletion, id);
    if (!measurement)
        return;
    Allocator& allocator = reply.GetAllocator();
    // Built after the helper has set up the column's first run, so the "has runs" flag takes that
    // run into account.
    rapidjson::Value result = ColumnProfile(measurement, allocator);
    rapidjson::Value runs(rapidjson::kArrayType);
    ConstructMeasurementRunList(runs, measurement, allocator);
    // AddMember moves its value and leaves the source null, so the run list must go into the
    // result before the result goes into the reply.
    result.AddMember("runList", runs, allocator);
    reply.AddMember("result", result, allocator);
}

void DataEngineHandler::GetDefaultUEDMeasurement(ExperimentUID id, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    // Both the declared source type and the actual interface must match. Otherwise the reply gets
    // no "result".
    if (!measurement || measurement->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement
        || !dynamic_cast<ZData::IUserEnteredDataMeasurement*>(measurement))
        return;
    Allocator& allocator = reply.GetAllocator();
    reply.AddMember("result", ColumnProfile(measurement, allocator), allocator);
}

void DataEngineHandler::CreateNextUEDRun(ExperimentUID id, JSONDocument& reply)
{
    const unsigned int run = DataEngineHelper::CreateNextUEDRun(id);
    // Run numbers start at 1, so 0 is free to mean failure, and the reply then stays untouched.
    if (run == 0)
        return;
    Allocator& allocator = reply.GetAllocator();
    ZData::IRepository* repository = ZData::Repository();
    rapidjson::Value runs(rapidjson::kArrayType);
    ConstructMeasurementRunList(runs, repository ? repository->GetDataMeasurement(id) : nullptr, allocator);
    reply.AddMember("runList", runs, allocator);
    reply.AddMember("result", run, allocator);
}

// Finds the cell in steps: measurement by id, data set by run number, editor by set id, then
// index. A miss at any step leaves ok false, and the reply carries a boolean "result" in every
// case.
void DataEngineHandler::SetUserEnteredDataValue(ExperimentUID id, int run, int index, const QString& text,
                                                JSONDocument& reply)
{
    bool ok = false;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    if (measurement && measurement->GetDataSourceType() == ZData::DataSourceType::UserEnteredDataMeasurement
        && index >= 0) {
        ZData::IDataInfo* set =
                measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, static_cast<unsigned int>(run));
        ZData::IDataEdit* edit = set ? measurement->GetDataEdit(set->GetSetID()) : nullptr;
        if (edit) {
            const auto cell = static_cast<unsigned int>(index);
            // Empty text clears the cell instead of storing an empty string. Error code 0 from
            // either call counts as success.
            const ZData::DataError::Enum error =
                    text.isEmpty() ? edit->ClearDataAtIndex(cell)
                                   : edit->SetDataAtIndex(cell, ZDataValue(static_cast<double>(index)),
                                                          ZStringValue(text));
            ok = error == 0;
        }
    }
    reply.AddMember("result", ok, reply.GetAllocator());
}

// Replaces the list's content with the columns that follow run deletion. The list holds plain
// pointers and owns nothing. They are used after the local summary is gone, so the sources must be
// owned elsewhere.
void DataEngineHandler::GetNonProtectedUEDMeasurements(QList<ZData::IUserEnteredDataMeasurement*>& list)
{
    list.clear();
    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    DataEngineSummaries::Summarize(summary, definition);
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* node = summary.GetChildAtIndex(i);
        ZData::IDataSource* source = node ? node->GetDataSource() : nullptr;
        if (!source || source->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement)
            continue;
        auto* column = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source);
        // CreateUEDMeasurement sets this flag to the opposite of its keepDataSetsOfDeletedRuns
        // argument, so columns created as protected are left out here.
        if (column && column->DataSetDeletionFollowsRuns())
            list << column;
    }
}

void DataEngineHandler::GetNonProtectedUEDList(rapidjson::Value& array, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    // Discards whatever the caller's value held. The strings are allocated from the reply, so the
    // array must end up in that same document.
    array.SetArray();
    QList<ZData::IUserEnteredDataMeasurement*> list;
    GetNonProtectedUEDMeasurements(list);
    for (ZData::IUserEnteredDataMeasurement* column : list) {
        ZData::IDataMeasurement* measurement = AsMeasurement(column);
        if (!measurement)
            continue;
        const QByteArray id = measurement->GetID().toString().toUtf8();
        // This constructor copies the bytes into the allocator, which is needed because the id
        // buffer dies at the end of each pass.
        array.PushBack(rapidjson::Value(id.constData(), static_cast<rapidjson::SizeType>(id.size()), allocator),
                       allocator);
    }
}

void DataEngineHandler::GetNonProtectedUEDList(JSONDocument& reply)
{
    rapidjson::Value array(rapidjson::kArrayType);
    GetNonProtectedUEDList(array, reply);
    reply.AddMember("result", array, reply.GetAllocator());
}

void DataEngineHandler::RestoreNonProtectedUEDRun(QList<ZData::IUserEnteredDataMeasurement*>& list)
{
    if (list.isEmpty())
        return;
    QString name = DataEngineHelper::GetRunNumberFormat();
    // QString::arg warns when there is no marker to fill, so a text without "%1" is used as it
    // stands. A pattern like "Run %1" becomes "Run 1".
    if (name.contains(QStringLiteral("%1")))
        name = name.arg(1);
    for (ZData::IUserEnteredDataMeasurement* column : list) {
        ExperimentUID set;
        column->CreateUEDDataSet(set, name, 1);
    }
}

void DataEngineHandler::RestoreUEDDataSets(JSONDocument& reply)
{
    QList<ZData::IUserEnteredDataMeasurement*> list;
    GetNonProtectedUEDMeasurements(list);
    // One column without data sets is enough to run the restore over the whole list. The run list
    // is sent whether or not anything was restored.
    if (SomeHasNoDataSet(list))
        RestoreNonProtectedUEDRun(list);
    GetMeasurementsRunList(reply);
}

// A run of 0 with a positive highestRun means all runs: with highestRun 3, runs 3, 2 and 1 go. Any
// other non-zero run, or a highestRun of 0, deletes the single run given. Run 0 with a negative
// highestRun deletes nothing, yet still replies true.
void DataEngineHandler::DeleteNonProtectedUEDRuns(int run, int highestRun, JSONDocument& reply)
{
    QList<ZData::IUserEnteredDataMeasurement*> list;
    GetNonProtectedUEDMeasurements(list);
    if (run != 0 || highestRun == 0) {
        DeleteRun(static_cast<unsigned int>(run));
        if (SomeHasNoDataSet(list))
            RestoreNonProtectedUEDRun(list);
    } else if (highestRun > 0) {
        for (int number = highestRun; number >= 1; --number)
            DeleteRun(static_cast<unsigned int>(number));
        for (ZData::IUserEnteredDataMeasurement* column : list) {
            ZData::IDataMeasurement* measurement = AsMeasurement(column);
            if (!measurement)
                continue;
            // Removes the data sets still left in the column after the runs are gone. The ids are
            // gathered in a local list first, so deleting sets does not disturb the loop.
            QList<ExperimentUID> ids;
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
            for (const ExperimentUID& id : ids)
                column->DeleteUEDDataSet(id, false);
        }
        // No check is needed in this branch, as the loop above has just asked for the deletion of
        // each set it found.
        RestoreNonProtectedUEDRun(list);
    }
    reply.AddMember("result", true, reply.GetAllocator());
}
