/*
 * Answers run questions in JSON: which runs a measurement has, which symbol and colour one run
 * uses, and the renaming of runs from the current name format. The repository and the parameter
 * control are looked up afresh in each call and may be null, in which case the replies fall back
 * to default values or an error. GetMeasurementRunList checks the measurement and leaves the array
 * to ConstructMeasurementRunList. All values are built with the reply's own allocator, because
 * RapidJSON moves them into the reply and they must live as long as it does.
 */
#include "engine/DataEngineHandler.h"

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataParameter.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Symbols/ZDataSymbol.h"
#include "viewmodels/ViewModelBase.h"
#include "lifecycle/DataEngineController.h"
#include "engine/DataEngineHelper.h"
#include "request/EventManager.h"
#include "request/JSONText.h"

#include <QVariant>

namespace {

using JSONText::Text;

// Run numbers the parameter control keeps for itself.
bool IsReservedRun(unsigned int run)
{
    // These are the two highest 32-bit values, so a signed run number of -2 or -1 cast to unsigned
    // matches here as well.
    return run == 4294967294u || run == 4294967295u;
}

} // namespace

void DataEngineHandler::ConstructMeasurementRunList(rapidjson::Value& array, ZData::IDataMeasurement* measurement,
                                                    rapidjson::Document::AllocatorType& allocator)
{
    // Emptied before the null check, so a missing measurement yields [] and earlier contents of
    // the value are dropped.
    array.SetArray();
    if (!measurement)
        return;
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
    for (ZData::IDataInfo* set : sets) {
        // The query returns sets of other groups too, and their group number would be mistaken for
        // a run number.
        if (!set || set->GetDataGroup() != ZData::DataParameter::DataGroup::Run)
            continue;
        ZDataSymbol* symbol = set->GetDataSetSymbol();
        rapidjson::Value item(rapidjson::kObjectType);
        item.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_RunNumber),
                       rapidjson::Value(static_cast<unsigned>(set->GetDataGroupNumber())), allocator);
        item.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_RunName), Text(set->GetName(), allocator),
                       allocator);
        // A set without a symbol is still listed, with NoShape, so each item carries the same four
        // keys.
        item.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_DataSymbol),
                       rapidjson::Value(static_cast<int>(symbol ? symbol->GetShape() : ZDataSymbol::NoShape)),
                       allocator);
        item.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_DataColor),
                       Text(set->GetDataSetColor().GetRGBHexString(), allocator), allocator);
        array.PushBack(item, allocator);
    }
}

void DataEngineHandler::GetMeasurementRunList(ExperimentUID id, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    DataEngineController* controller = DataEngineController::sInstance;
    // A measurement that cannot be found is an error unless the controller knows its source was
    // deleted; then the reply is a normal one with an empty run list. Without a controller it is
    // an error.
    if (!measurement && !(controller && controller->DataSourceWasDeleted(id))) {
        ViewModelBase::SetConnectError(reply, 0, ViewModelErrorCode::UnknownRunListMeasurement);
        return;
    }
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value runs(rapidjson::kArrayType);
    ConstructMeasurementRunList(runs, measurement, allocator);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_RunItems), runs, allocator);
    reply.AddMember("result", result, allocator);
}

// Raises no error for an unknown measurement or run: the reply then holds NoShape and the text of
// a default ZColor.
void DataEngineHandler::GetDataSymbolAndRunColor(ExperimentUID& id, int run, JSONDocument& reply)
{
    int shape = ZDataSymbol::NoShape;
    ZColor color;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (measurement && parameters) {
        ZData::IDataInfo* set = measurement->GetDataInfo(parameters->GetUniqueRunGroupID(static_cast<unsigned>(run)));
        if (ZDataSymbol* symbol = set ? set->GetDataSetSymbol() : nullptr) {
            shape = symbol->GetShape();
            // The colour is the symbol's own here, while the run list reads it from the data set.
            color = symbol->GetColor();
        }
    }
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("DataSymbolShape", shape, allocator);
    result.AddMember("DataSymbolColor", Text(color.GetRGBHexString(), allocator), allocator);
    reply.AddMember("result", result, allocator);
}

// Gives each run that is not reserved a name made from the current format, replacing the name it
// had, and announces each change. The reply is the same when there is no parameter control.
void DataEngineHandler::LocalizeRunNames(JSONDocument& reply)
{
    if (ZData::IDataParameterControl* parameters = ZData::DataParameterControl()) {
        const unsigned int count = parameters->GetNumberOfParameterSets();
        const QVector<unsigned int> runs = parameters->GetListOfRunParameterIDs();
        const QString format = DataEngineHelper::GetRunNumberFormat();
        // Whichever of the list and the set count is shorter ends the loop: five IDs with a count
        // of 3 handle the first three. A reserved run that is skipped still uses up one of these
        // places.
        for (int i = 0; i < runs.size() && static_cast<unsigned>(i) < count; ++i) {
            const unsigned int run = runs.at(i);
            if (IsReservedRun(run))
                continue;
            // "Run %1" with run 3 gives "Run 3". A format without the placeholder is used as it
            // is, since QString::arg would only print a warning.
            const QString name = format.contains(QStringLiteral("%1")) ? format.arg(run) : format;
            QVariant value(name);
            // Stored before the event is raised, so the new name is already in place when the
            // event goes out.
            parameters->SetRunParameterValue(run, ZData::DataParameter::RunName, value);
            // The name goes into a script literal: a quote in a translation must not end it.
            EventManager::RaiseFromCore(
                QStringLiteral("RunRenamed"),
                QStringLiteral("RunNumber: %1,RunName: '%2'").arg(run).arg(EventManager::EscapeJavascriptString(name)));
        }
    }
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // The flag sits one level down: {"result": {"result": true}}.
    result.AddMember("result", true, allocator);
    reply.AddMember("result", result, allocator);
}
