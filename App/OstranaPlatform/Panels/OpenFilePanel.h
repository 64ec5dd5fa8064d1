#pragma once

#include "Files/IFilePanelHost.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// The open and save panels the page asks for by type (non-native file
// dialogs on the GUI thread). Requests from other threads wait there until
// the user has closed the panel. The request map carries "type" in and
// "selectedFile" (empty after a cancel) out.
class OpenFilePanel : public IFilePanelHost
{
public:
    static OpenFilePanel* sharedInstance();

    void setDelegate(FileAdapter* adapter) override { delegate = adapter; }
    std::string displayMediaPicker(double x, double y, const std::string& type) override;
    std::string openSavePanel(double x, double y, const std::string& type) override;

    // GUI thread.
    void showOpenPanel(QVariantMap& request);
    void showSavePanel(QVariantMap& request);

    // The localized text of a string id (the save panels' default names);
    // without one there are no default names.
    void setStringLookup(std::function<QString(int)> lookup) { mStringLookup = std::move(lookup); }

    // Documents, "My OSTRA Data", "Saved Work"; created when missing.
    static QString labFolder();

    FileAdapter* delegate = nullptr;

    static OpenFilePanel* sInstance;

private:
    OpenFilePanel() = default;

    std::function<QString(int)> mStringLookup;
};
