/*
 * Defines the shared controller pointer, which starts out as null.
 */
#include "util/DataEngineController.h"

DataEngineController* DataEngineController::sInstance = nullptr;
