#pragma once

// The JSON member helpers live with the experiment-file import, which needs
// them below this library; the application's sources keep this include.
#include "JSON/JSONHelper.h"
