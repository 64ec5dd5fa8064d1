#pragma once

#include "Identifiers/ExperimentUID.h"

// The registry of the page's view models (the request object
// "ViewModelHandler"), living on the data-engine thread. Core page events that
// belong to no view model are raised only while the handler exists, with the
// experiment-control view model's id as their source.
class ViewModelHandler
{
public:
    ViewModelHandler();
    ~ViewModelHandler();

    // The handler, or null; other subsystems do nothing while it is null.
    static ViewModelHandler* sInstance;

    // Deletes the view models a data-engine reset removes; nothing without a handler.
    static void Reset();
    // Has every view model renew its event subscriptions; nothing without a handler.
    static void ResetEventHandlers();
    // Destroys the handler and sets sInstance to null.
    static void DeleteInstance();

    // The experiment-control view model's id; the null id without one.
    ExperimentUID GetExperimentControlViewModelEUID() const;

private:
    void _Reset();
    void _ResetEventHandlers();
};
