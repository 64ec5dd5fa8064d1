#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"
#include "Language/ZCalcFunctionInfo.h"

#include <QList>
#include <QString>

namespace ZCalcParserLib {

// Another name under which an importer's documents call a calculator function.
struct FunctionAlias
{
    QString name;
    FuncType funcType = FuncAdd;
    unsigned short languageId = 0;
};

// An outside provider of data sources that the repository does not hold (yet), e.g. while a document of an
// older format is converted. The calculator registers none itself.
class IImportRepository
{
public:
    virtual ~IImportRepository() = default;

    virtual bool GetDataSourceType(const ExperimentUID& id, ZData::DataSourceType::Enum& type) = 0;
    virtual bool FindMeasurementUnitID(const ExperimentUID& id, const char* unitName, int& unit) = 0;
    virtual bool FindMeasurementRunID(const ExperimentUID& id, const char* runName, ExperimentUID& dataSetID) = 0;
    virtual bool GetDataSetGroupNumberFromID(const ExperimentUID& sourceID, const ExperimentUID& dataSetID,
                                             ZData::DataParameter::DataGroup::Enum& group,
                                             unsigned& groupNumber) = 0;
    virtual bool GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID,
                                             ZData::DataParameter::DataGroup::Enum group, unsigned groupNumber,
                                             ExperimentUID& dataSetID) = 0;
    virtual bool GetNumDataSourceSets(const ExperimentUID& id, int& count, bool& tracksRuns) = 0;
    virtual bool GetFunctionAliases(QList<FunctionAlias>& aliases) = 0;
    virtual bool DelayComputation(const ExperimentUID& id) = 0;
};

} // namespace ZCalcParserLib
