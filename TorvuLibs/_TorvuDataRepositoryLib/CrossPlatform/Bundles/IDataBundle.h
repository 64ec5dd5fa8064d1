#pragma once

#include "Identifiers/ExperimentUID.h"

namespace ZData {

// A bundle of aligned inputs as its owners see it. Only what the repository
// asks of every bundle is declared here; the bundle kinds add the rest.
class IDataBundle
{
public:
    virtual ~IDataBundle() = default;
    virtual ExperimentUID GetBundleID() const = 0;
};

} // namespace ZData
