#include "ViewModels/ViewModelHandler.h"

ViewModelHandler* ViewModelHandler::sInstance = nullptr;

// The registry holds no view models: a reset finds nothing to delete and
// there is no experiment-control view model.

ViewModelHandler::ViewModelHandler() = default;

ViewModelHandler::~ViewModelHandler()
{
    _Reset();
}

void ViewModelHandler::Reset()
{
    if (sInstance)
        sInstance->_Reset();
}

void ViewModelHandler::ResetEventHandlers()
{
    if (sInstance)
        sInstance->_ResetEventHandlers();
}

void ViewModelHandler::DeleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

ExperimentUID ViewModelHandler::GetExperimentControlViewModelEUID() const
{
    return ExperimentUID();
}

void ViewModelHandler::_Reset() {}

void ViewModelHandler::_ResetEventHandlers() {}
