#pragma once

#include <string>

// Opens a URL with the desktop's default application.
class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;

    virtual bool openUrl(const std::string& url) = 0;
};
