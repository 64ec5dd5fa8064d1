#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Identifiers/ExperimentUID.h"

namespace ZCalculationSupport {

class IUserCurveFitExpression;

// Makes and takes back the user curve-fit models of the curve fit.
class IUserCurveFitExpressionService
{
public:
    virtual ~IUserCurveFitExpressionService() = default;
    virtual IUserCurveFitExpression* CreateUserCurveFitExpression() = 0;
    // Deletes a model this service made; anything else is ignored.
    virtual void ReleaseUserCurveFitExpression(IUserCurveFitExpression* expression) = 0;
};

// What the calculator offers the data repository while it runs.
class ICalculationServices
{
public:
    virtual ~ICalculationServices() = default;
    virtual IUserCurveFitExpressionService* GetUserCurveFitExpressionService() = 0;
    virtual bool GetImportRepositoryDataSourceInfo(const ExperimentUID& id, ZData::DataSourceType::Enum& type,
                                                   int& dataSetCount, bool& tracksRuns) = 0;
    virtual bool GetDelayComputation(const ExperimentUID& id) const = 0;
};

} // namespace ZCalculationSupport
