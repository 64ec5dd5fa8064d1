#pragma once

#include <QFileDialog>
#include <QStringList>

// The save panel with a "Format:" pop-up (the dialog's name filters) that
// chooses the export type of a data export: 1 CSV, 2 TXT, 3 KML, 4 GPX.
class ExportSavePanel : public QFileDialog
{
    Q_OBJECT

public:
    explicit ExportSavePanel(QWidget* parent = nullptr);

    // The pop-up's items, in order; the first is selected.
    void addDropDownWithFileTypes(const QStringList& titles);
    int getExportType() const { return mExportType; }
    void setExportType(int type) { mExportType = type; }
    // The extensions the panel shows and applies ("" for none).
    void setAllowedFileTypes(const QStringList& types);
    // Used by the tests; nothing in the core calls it.
    QStringList allowedFileTypes() const { return mAllowedFileTypes; }

public Q_SLOTS:
    // The item with this title was chosen.
    void onAccessoryPopupButtonChanged(const QString& title);

private:
    int mExportType = 0;
    bool mHasPopup = false;
    QStringList mAllowedFileTypes;
};
