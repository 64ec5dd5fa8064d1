/*
 * Connects a bundle to its interpolation controller: it passes results on as bundle events,
 * cancels work for a given input and takes the controller down. Teardown is either immediate,
 * through ReleaseInterpolationController, or queued as a bundle task when the controller itself
 * asks for deletion. Both ways unsubscribe the bundle's two handlers first.
 */
#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationController.h"
#include "Bundles/ZInterpolationHelper.h"
#include "Events/ZDelegate.h"

namespace {

using CompletedDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController&,
                                          ZData::ZInterpolatedValuesResultArgs&>;
using DeletionDelegate = ZOneArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController&>;

} // namespace

void ZDataBundle::UnsubscribeInterpolationController()
{
    if (!mInterpolationController)
        return;
    mInterpolationController->InterpolationCompleted.Unsubscribe(
        CompletedDelegate(this, &ZDataBundle::OnInterpolationCompleted));
    mInterpolationController->RequestDeletion.Unsubscribe(
        DeletionDelegate(this, &ZDataBundle::OnInterpolationControllerRequestDeletion));
}

// The order matters: cancelling and unsubscribing come before the delete, so these handlers are no
// longer subscribed while the controller is being destroyed.
void ZDataBundle::ReleaseInterpolationController()
{
    if (!mInterpolationController)
        return;
    mInterpolationController->CancelInterpolation();
    UnsubscribeInterpolationController();
    // The controller waits for a running job before it goes.
    delete mInterpolationController;
    mInterpolationController = nullptr;
}

void ZDataBundle::CancelInterpolationForInput(ZDataInput* input)
{
    if (!mInterpolationController || !input)
        return;
    InterpolationParameters parameters;
    // Preset to null so that a field left unfilled cannot match the input, which is known to be
    // non-null.
    parameters.mValueInput = nullptr;
    parameters.mPositionInput = nullptr;
    mInterpolationController->GetInterpolationParameters(parameters);
    if (parameters.mValueInput == input || parameters.mPositionInput == input)
        mInterpolationController->CancelInterpolation();
}

void ZDataBundle::OnInterpolationCompleted(ZInterpolationController&, ZData::ZInterpolatedValuesResultArgs& args)
{
    RaiseInterpolationCompletedEvent(args);
}

void ZDataBundle::OnInterpolationControllerRequestDeletion(ZInterpolationController&)
{
    UnsubscribeInterpolationController();
    // The controller is still raising this event, so deleting it here would destroy an object
    // whose call is in progress. The task does it later.
    AddBundleTask(BundleTask::DeleteInterpolationController, nullptr);
}

ZData::DataError::Enum ZDataBundle::InterpolateForAlignment(ZDataInput& input, const ZDataValue& time,
                                                            ZDataValue& value)
{
    return ZInterpolationHelper::CalculateInterpolatedValueForAlignment(value, &input, time);
}
