#pragma once

#include <functional>
#include <string>
#include <vector>

// The platform side of the camera service: the names of the cameras the
// system reports, in device order.
class CameraAdapter
{
public:
    using Lister = std::function<std::vector<std::string>()>;

    static CameraAdapter* getInstance();

    // Appends the names (UTF-8); the list is not cleared first.
    void getCameraList(std::vector<std::string>& names);

    // Replaces the system's listing (tests); an empty lister restores it.
    void setLister(Lister lister) { mLister = std::move(lister); }

private:
    Lister mLister;
};
