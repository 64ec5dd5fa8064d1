/*
 * Sets up a save dialog whose name filters can double as a choice of export format. Choosing a
 * filter runs the handler, which records the export type and passes the matching extension to
 * setAllowedFileTypes. Once the pop-up exists, that method leaves the filters alone and changes
 * only the default suffix.
 */
#include "Panels/ExportSavePanel.h"

ExportSavePanel::ExportSavePanel(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

void ExportSavePanel::addDropDownWithFileTypes(const QStringList& titles)
{
    mHasPopup = true;
    setLabelText(QFileDialog::FileType, QStringLiteral("Format:"));
    setNameFilters(titles);
    if (!titles.isEmpty())
        selectNameFilter(titles.first());
    // Connected after the first title is selected, so the handler does not run for it; the caller
    // sets the starting type with setExportType.
    connect(this, &QFileDialog::filterSelected, this, &ExportSavePanel::onAccessoryPopupButtonChanged);
}

void ExportSavePanel::setAllowedFileTypes(const QStringList& types)
{
    mAllowedFileTypes = types;
    const QString first = types.isEmpty() ? QString() : types.first();
    setDefaultSuffix(first);
    // Setting a name filter here would replace the pop-up's titles.
    if (mHasPopup)
        return;
    QStringList patterns;
    for (const QString& type : types)
        if (!type.isEmpty())
            patterns << QStringLiteral("*.") + type;
    // For example, png and jpeg become "(*.png *.jpeg)".
    if (patterns.isEmpty())
        setNameFilter(QString());
    else
        setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
}

void ExportSavePanel::onAccessoryPopupButtonChanged(const QString& title)
{
    if (title.contains(QLatin1String("TXT"))) {
        mExportType = 2;
        setAllowedFileTypes({QStringLiteral("TXT")});
    } else if (title.contains(QLatin1String("CSV"))) {
        mExportType = 1;
        setAllowedFileTypes({QStringLiteral("CSV")});
    } else if (title.contains(QLatin1String("KML"))) {
        mExportType = 3;
        setAllowedFileTypes({QStringLiteral("KML")});
    } else if (title.contains(QLatin1String("GPX"))) {
        mExportType = 4;
        setAllowedFileTypes({QStringLiteral("GPX")});
    } else {
        // A title with none of the four names clears the suffix but keeps the earlier export type.
        setAllowedFileTypes({QString()});
    }
}
