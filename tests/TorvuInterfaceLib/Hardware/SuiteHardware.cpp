#include "HardwareEnvironment.h"

// Every test of the suite finds a running hardware manager, as the program does.
[[maybe_unused]] static const bool kRegistered
        = (::testing::AddGlobalTestEnvironment(OstranaTest::NewHardwareEnvironment()), true);
