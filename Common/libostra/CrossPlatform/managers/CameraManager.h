#pragma once

#include <string>
#include <vector>

// The application's entry to the computer's cameras.
class CameraManager
{
public:
    static CameraManager* getInstance();

    // Appends the current camera names (UTF-8), in device order; the list is not cleared first.
    void getCameraList(std::vector<std::string>& names);
};
