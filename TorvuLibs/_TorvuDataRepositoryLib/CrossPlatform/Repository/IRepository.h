#pragma once

#include "Identifiers/ExperimentUID.h"

namespace ZData {

class IDataMeasurement;
class IDataSource;

// The data repository as its clients reach it.
class IRepository
{
public:
    virtual ~IRepository() = default;
    virtual IDataSource* GetDataSource(const ExperimentUID& id) = 0;
    virtual IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const = 0;
};

// The running repository; null before it starts.
IRepository* Repository();
// The repository registers itself here while it runs (and null when it stops).
void RegisterRepository(IRepository* repository);

} // namespace ZData
