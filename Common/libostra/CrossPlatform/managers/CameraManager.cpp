/*
 * Hands out one process-wide object that passes camera queries on to the platform's CameraAdapter.
 */
#include "managers/CameraManager.h"

#include "CameraAdapter.h"

CameraManager* CameraManager::getInstance()
{
    static CameraManager cameraManager;
    return &cameraManager;
}

void CameraManager::getCameraList(std::vector<std::string>& names)
{
    CameraAdapter::getInstance()->getCameraList(names);
}
