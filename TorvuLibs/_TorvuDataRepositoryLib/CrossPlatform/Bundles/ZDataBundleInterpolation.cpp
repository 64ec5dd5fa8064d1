#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationController.h"
#include "Events/ZDelegate.h"

namespace {

using CompletedDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController&,
                                          ZData::ZInterpolatedValuesResultArgs&>;
using DeletionDelegate = ZOneArgDelegate<ZDataBundle, ZDataBundle, ZInterpolationController&>;

} // namespace

void ZDataBundle::SubscribeInterpolationController()
{
    mInterpolationController->InterpolationCompleted.Subscribe(
        CompletedDelegate(this, &ZDataBundle::OnInterpolationCompleted));
    mInterpolationController->RequestDeletion.Subscribe(
        DeletionDelegate(this, &ZDataBundle::OnInterpolationControllerRequestDeletion));
}

void ZDataBundle::UnsubscribeInterpolationController()
{
    if (!mInterpolationController)
        return;
    mInterpolationController->InterpolationCompleted.Unsubscribe(
        CompletedDelegate(this, &ZDataBundle::OnInterpolationCompleted));
    mInterpolationController->RequestDeletion.Unsubscribe(
        DeletionDelegate(this, &ZDataBundle::OnInterpolationControllerRequestDeletion));
}

void ZDataBundle::RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method,
                                                      ZDataInput* valueInput, ZDataInput* positionInput,
                                                      const ZDataValue& position)
{
    if (!mInterpolationController) {
        mInterpolationController = new ZInterpolationController;
        SubscribeInterpolationController();
    } else if (!IsSubscribedTo(&mInterpolationController->RequestDeletion)) {
        // The controller asked to be deleted and its deletion is still
        // queued: it serves this request instead, so the page gets its answer.
        for (int i = mTasks.size() - 1; i >= 0; --i) {
            if (mTasks[i]->mType == BundleTask::DeleteInterpolationController)
                delete mTasks.takeAt(i);
        }
        SubscribeInterpolationController();
    }
    mInterpolationController->RequestListOfInterpolatedValues(method, valueInput, positionInput, position);
}

void ZDataBundle::CancelInterpolatedValuesRequest()
{
    if (mInterpolationController)
        mInterpolationController->CancelInterpolation();
}

void ZDataBundle::DeleteInterpolationController()
{
    // A request since the deletion was queued keeps the controller.
    if (!mInterpolationController || IsSubscribedTo(&mInterpolationController->RequestDeletion))
        return;
    delete mInterpolationController;
    mInterpolationController = nullptr;
}

void ZDataBundle::ReleaseInterpolationController()
{
    if (!mInterpolationController)
        return;
    mInterpolationController->CancelInterpolation();
    UnsubscribeInterpolationController();
    // The destructor waits for a running job.
    delete mInterpolationController;
    mInterpolationController = nullptr;
}

void ZDataBundle::CancelInterpolationForInput(ZDataInput* input)
{
    if (!mInterpolationController || !input)
        return;
    InterpolationParameters parameters;
    parameters.mValueInput = nullptr;
    parameters.mPositionInput = nullptr;
    mInterpolationController->GetInterpolationParameters(parameters);
    // Cancelling waits for a running job, so the input may be deleted next.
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
    AddBundleTask(BundleTask::DeleteInterpolationController, nullptr);
}
