#include "System/ZPowerManager.h"

QString ZPowerManager::mReasonReplayingText;
QString ZPowerManager::mReasonRecordingText;

void ZPowerManager::SetPowerMode(PowerMode::Enum) {}
