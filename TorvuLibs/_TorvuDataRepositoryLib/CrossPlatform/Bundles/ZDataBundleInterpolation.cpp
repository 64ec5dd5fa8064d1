#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"

// The bundle makes no interpolation controller by itself; these act on the one a request made.

void ZDataBundle::ReleaseInterpolationController()
{
    if (!mInterpolationController)
        return;
}

void ZDataBundle::CancelInterpolationForInput(ZDataInput*)
{
    if (!mInterpolationController)
        return;
}

void ZDataBundle::OnInterpolationCompleted(ZInterpolationController&, ZData::ZInterpolatedValuesResultArgs& args)
{
    RaiseInterpolationCompletedEvent(args);
}

void ZDataBundle::OnInterpolationControllerRequestDeletion(ZInterpolationController&)
{
    AddBundleTask(BundleTask::DeleteInterpolationController, nullptr);
}

ZData::DataError::Enum ZDataBundle::InterpolateForAlignment(ZDataInput&, const ZDataValue&, ZDataValue& value)
{
    value = ZDataValue();
    return ZData::DataError::ValueNotFound;
}
