#pragma once

#include "ExperimentControl/IExperimentControl.h"
#include "Settings/IExperimentSettings.h"

// Experiment control and its current settings as the experiment-control view
// model reaches them; the settings are null while experiment control has none.
namespace CurrentExperiment {

inline ExperimentControls::IExperimentControl* Control()
{
    return ExperimentControls::ExperimentControl();
}

inline ExperimentControls::IExperimentSettings* Current()
{
    ExperimentControls::IExperimentControl* control = Control();
    return control ? control->GetCurrentSettings() : nullptr;
}

} // namespace CurrentExperiment
