#pragma once

#include "DataSets/IDataInfo.h"

namespace ZData {

// The information of one trial of a trial-parameter measurement: a data set's
// information whose trial operations come with the trial informations.
class ITrialInfo : public IDataInfo
{
};

} // namespace ZData
