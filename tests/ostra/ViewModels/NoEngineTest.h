#pragma once

#include "ExperimentControl/ZExperimentControl.h"

#include <gtest/gtest.h>

// View models without a running engine. A view model asks experiment control
// for its state, which makes the control on the test thread; it goes at the
// end so that a later engine makes its own on its thread.
class NoEngineTest : public ::testing::Test
{
protected:
    void TearDown() override { ExperimentControls::ZExperimentControl::DestroyInstance(); }
};
