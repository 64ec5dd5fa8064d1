#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QString>

namespace ZData {

// What owns a bundle: view models, recording conditions, calculated
// measurements, exports and the bundles built on other bundles. Never
// deleted through this interface.
class IDataBundleOwner
{
public:
    // The owner's class name, for bundle diagrams.
    virtual QString GetBundleOwnerDescription() const = 0;
    // Asked before snapshot data are shifted to the snapshot's zero, which
    // happens only on a non-null answer; owners answer null.
    virtual void* GetBundleOwnerContext() const = 0;
    // Whether the bundle may move the inputs bound to oldID to newID.
    virtual bool AcceptDataSourceReplacement(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) = 0;

protected:
    ~IDataBundleOwner() = default;
};

} // namespace ZData
