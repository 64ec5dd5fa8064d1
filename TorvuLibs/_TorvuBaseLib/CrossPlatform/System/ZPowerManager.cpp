#include "System/ZPowerManager.h"

QString ZPowerManager::mReasonReplayingText;
QString ZPowerManager::mReasonRecordingText;

// Offered with ZPowerManager's interface; only the tests ask for it.
void ZPowerManager::SetPowerMode(PowerMode::Enum) {}
