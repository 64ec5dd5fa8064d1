#pragma once

#include "Identifiers/ExperimentUID.h"

// The narrow view of a bundle that frame control uses.
class IBundleDetail
{
public:
    virtual ~IBundleDetail() = default;
    virtual ExperimentUID GetBundleID() const = 0;
};
