#pragma once

#include "Sources/IDataMeasurement.h"

namespace ZData {

// The kinds of independent axis.
struct IndependentMeasurementType
{
    enum Enum : qint32 { Undefined = 0, Time = 1, DateTime = 2, Index = 3, Wavelength = 4 };
};

// An axis whose values follow the measurements associated with it: the time,
// date-time, index and wavelength masters and the private axes of bundles.
class IIndependentMeasurement : public IDataMeasurement
{
public:
    virtual IndependentMeasurementType::Enum GetIndependentMeasurementType() const = 0;
    // The token's data-set id restricts the association to that set; ZData::NullSetID follows them all.
    virtual void AddAssociation(const ZDataToken& token) = 0;
    virtual void RemoveAssociation(const ZDataToken& token) = 0;
    virtual void UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& newID) = 0;
    // Association changes between the two are evaluated once, at the end.
    virtual void BeginBatchAddRemove() = 0;
    virtual void EndBatchAddRemove() = 0;
    // An information-only axis keeps its associations but derives no data sets.
    virtual void SetInformationOnly(bool informationOnly) = 0;
    virtual bool IsInformationOnly() const = 0;
    // False for the private axis of a bundle.
    virtual bool IsMaster() const = 0;
};

} // namespace ZData
