#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QString>

namespace ZData {

// What owns a bundle: view models, recording conditions, calculated
// measurements, exports and the bundles built on other bundles.
class IDataBundleOwner
{
public:
    virtual ~IDataBundleOwner() = default;
    virtual QString GetBundleOwnerDescription() const = 0;
    // Whether the owner's bundle may move its inputs from oldID to newID.
    virtual bool AcceptsDataSourceReplacement(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) = 0;
};

} // namespace ZData
