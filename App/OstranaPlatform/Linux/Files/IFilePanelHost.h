#pragma once

#include <string>

class FileAdapter;

// The program's open and save panels, installed into FileAdapter. Both
// calls block until the user has closed the panel and answer the chosen
// path, or empty text when the user cancelled.
class IFilePanelHost
{
public:
    virtual ~IFilePanelHost() = default;

    // The adapter that last asked for a panel.
    virtual void setDelegate(FileAdapter* adapter) = 0;
    virtual std::string displayMediaPicker(double x, double y, const std::string& type) = 0;
    virtual std::string openSavePanel(double x, double y, const std::string& type) = 0;
};
