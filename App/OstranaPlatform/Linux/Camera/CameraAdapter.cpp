#include "CameraAdapter.h"

#include <QCameraInfo>

CameraAdapter* CameraAdapter::getInstance()
{
    static CameraAdapter cameraAdapter;
    return &cameraAdapter;
}

void CameraAdapter::getCameraList(std::vector<std::string>& names)
{
    if (mLister) {
        for (const std::string& name : mLister())
            names.push_back(name);
        return;
    }
    for (const QCameraInfo& camera : QCameraInfo::availableCameras())
        names.push_back(camera.description().toUtf8().toStdString());
}
