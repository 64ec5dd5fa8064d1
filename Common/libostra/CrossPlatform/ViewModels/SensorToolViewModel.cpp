/*
 * Holds the one definition of the shared atomic beeper flag.
 */
#include "ViewModels/SensorToolViewModel.h"

std::atomic<bool> SensorToolViewModel::sGMCounterBeepsEnabled{true};
