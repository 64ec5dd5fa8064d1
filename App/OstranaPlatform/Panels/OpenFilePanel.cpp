/*
 * Shows the open and save dialogs for a request type and returns the chosen path as UTF-8 text.
 * The two public calls put the type into a map, run the matching show method on the GUI thread and
 * read the answer from the same map. Open requests pick their filters in a chain of comparisons,
 * while save requests take names, extensions and formats from a table. For data exports, the
 * format chosen in the dialog decides the final extension.
 */
#include "Panels/OpenFilePanel.h"

#include "Files/FileAdapter.h"
#include "Panels/ExportSavePanel.h"
#include "Panels/GuiHandOver.h"
#include "Strings/Utf8Text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include "Threads/ZMutex.h"

#include <cstdio>

using Utf8Text::FromUtf8;
using Utf8Text::ToUtf8;

OpenFilePanel* OpenFilePanel::sInstance = nullptr;

namespace {

// Builds one filter without a description, so {"otk", "zip"} becomes "(*.otk *.zip)".
QString Patterns(const QStringList& types)
{
    QStringList patterns;
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type;
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

// What one save type needs: the string id of its default name, its extensions, its pop-up titles
// and the export type that goes with the first title. An empty popup means a fixed format, and
// exportType is then not used.
struct SaveRow
{
    const char* type;
    int nameId;
    QStringList allowed;
    QStringList popup;
    int exportType;
};

const SaveRow* FindSaveRow(const QString& type)
{
    // Static, so the row pointer returned stays valid after the call. In rows with a pop-up,
    // allowed, popup and exportType must agree on the first format: SAVE_GPS starts with KML,
    // which is type 3.
    static const SaveRow rows[] = {
            {"SAVE", 31002, {QStringLiteral("otklab")}, {}, 0},
            {"SAVE_JOURNAL", 31003, {QStringLiteral("png"), QStringLiteral("jpeg")}, {}, 0},
            {"SAVE_IMAGES", 31004, {QStringLiteral("png"), QStringLiteral("jpeg")}, {}, 0},
            {"SAVE_DATA",
             30530,
             {QStringLiteral("CSV"), QStringLiteral("TXT")},
             {QStringLiteral("CSV (*.CSV)"), QStringLiteral("ASCII (*.TXT)")},
             1},
            {"SAVE_GPS",
             30530,
             {QStringLiteral("KML"), QStringLiteral("GPX"), QStringLiteral("CSV"), QStringLiteral("TXT")},
             {QStringLiteral("KML (*.KML)"), QStringLiteral("GPX (*.GPX)"), QStringLiteral("CSV (*.CSV)"),
              QStringLiteral("ASCII (*.TXT)")},
             3},
            {"SAVE_CSV", 30530, {QStringLiteral("csv")}, {}, 0},
            {"SAVE_BLOCKS", 42114, {QStringLiteral("vkbx")}, {}, 0},
    };
    for (const SaveRow& row : rows)
        if (type == QLatin1String(row.type))
            return &row;
    return nullptr;
}

// The numbers are those ExportSavePanel records; type 2 and any unlisted value give ".TXT".
QString ExportExtension(int exportType)
{
    switch (exportType) {
    case 1:
        return QStringLiteral(".CSV");
    case 3:
        return QStringLiteral(".KML");
    case 4:
        return QStringLiteral(".GPX");
    default:
        return QStringLiteral(".TXT");
    }
}

// The path without the extension of its last component.
QString WithoutExtension(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie beyond the first character of the last component. "/a/run.KML" becomes
    // "/a/run", while "/a/.KML" and "/a.b/run" stay whole.
    return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace

OpenFilePanel* OpenFilePanel::sharedInstance()
{
    // The lock keeps two threads that ask at the same time from each creating a panel object.
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new OpenFilePanel;
    return sInstance;
}

QString OpenFilePanel::labFolder()
{
    const QString folder = FromUtf8(FileAdapter::getInstance()->getApplicationDocumentsPath())
                           + QStringLiteral("/My OSTRA Data/Saved Work");
    // Makes missing parent folders as well, and leaves an existing folder as it is.
    QDir().mkpath(folder);
    return folder;
}

std::string OpenFilePanel::displayMediaPicker(double, double, const std::string& type)
{
    QVariantMap request;
    request.insert(QStringLiteral("type"), FromUtf8(type));
    // The lambda can hold the request by reference because RunOnGuiThread returns only after the
    // work has run. Without an application the map gets no "selectedFile", so the caller receives
    // the same empty text as after a cancel.
    if (!RunOnGuiThread([this, &request] { showOpenPanel(request); }))
        std::fprintf(stderr, "OpenFilePanel: no application to show the open panel\n");
    return ToUtf8(request.value(QStringLiteral("selectedFile")).toString());
}

std::string OpenFilePanel::openSavePanel(double, double, const std::string& type)
{
    QVariantMap request;
    request.insert(QStringLiteral("type"), FromUtf8(type));
    if (!RunOnGuiThread([this, &request] { showSavePanel(request); }))
        std::fprintf(stderr, "OpenFilePanel: no application to show the save panel\n");
    return ToUtf8(request.value(QStringLiteral("selectedFile")).toString());
}

// Must run on the GUI thread, as exec() blocks there in its own event loop. A type not listed sets
// no filter and still opens the dialog for one existing file.
void OpenFilePanel::showOpenPanel(QVariantMap& request)
{
    const QString type = request.value(QStringLiteral("type")).toString();
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    const QStringList images = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("gif"),
                                QStringLiteral("jpeg")};
    const QStringList videos = {QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("m4v"),
                                QStringLiteral("mp4"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
                                QStringLiteral("mpe")};
    if (type == QLatin1String("IMAGE")) {
        panel.setNameFilter(Patterns(images));
    } else if (type == QLatin1String("VIDEO")) {
        panel.setNameFilter(Patterns(videos));
    } else if (type == QLatin1String("IMAGEVIDEO")) {
        panel.setNameFilter(Patterns(videos + images));
    } else if (type == QLatin1String("OPEN_LAB")) {
        panel.setNameFilter(Patterns({QStringLiteral("otk"), QStringLiteral("otk2"), QStringLiteral("otklab"),
                                      QStringLiteral("zip")}));
        panel.setDirectory(labFolder());
    } else if (type == QLatin1String("EXPORT_DATA")) {
        // The answer for this type is a folder, not a file.
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
    } else if (type == QLatin1String("OPEN_CSV")) {
        panel.setNameFilter(Patterns({QStringLiteral("csv")}));
    } else if (type == QLatin1String("OPEN_BLOCKS")) {
        panel.setNameFilter(Patterns({QStringLiteral("vkbx")}));
    }
    QString selected;
    if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
        selected = panel.selectedFiles().first();
    request.insert(QStringLiteral("selectedFile"), selected);
}

// Must run on the GUI thread. Every save starts in the lab folder, whatever the type; a type
// without a table row gets no default name, filter or suffix.
void OpenFilePanel::showSavePanel(QVariantMap& request)
{
    const QString type = request.value(QStringLiteral("type")).toString();
    ExportSavePanel panel;
    panel.setDirectory(labFolder());
    const SaveRow* row = FindSaveRow(type);
    if (row) {
        if (mStringLookup)
            panel.selectFile(mStringLookup(row->nameId));
        if (!row->popup.isEmpty()) {
            panel.addDropDownWithFileTypes(row->popup);
            // The first title is selected without the handler running, so its type is set here.
            // Otherwise it would stay 0 and an untouched CSV choice would end in ".TXT".
            panel.setExportType(row->exportType);
        }
        // Comes after the pop-up is added: then only the default suffix changes, to the first
        // format. Without a pop-up, the extensions also become the filter.
        panel.setAllowedFileTypes(row->popup.isEmpty() ? row->allowed
                                                       : QStringList{row->allowed.first()});
    }
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        request.insert(QStringLiteral("selectedFile"), QString());
        std::fprintf(stderr, "OpenFilePanel: the returned string is empty\n");
        return;
    }
    QString path = panel.selectedFiles().first();
    // The format chosen in the pop-up wins over a typed extension: "/a/run.KML" saved with type 1
    // returns "/a/run.CSV". Other types return the path as the dialog gave it.
    if (type == QLatin1String("SAVE_DATA") || type == QLatin1String("SAVE_GPS"))
        path = WithoutExtension(path) + ExportExtension(panel.getExportType());
    request.insert(QStringLiteral("selectedFile"), path);
    std::fprintf(stderr, "OpenFilePanel: the returned string is %s\n", path.toUtf8().constData());
}
