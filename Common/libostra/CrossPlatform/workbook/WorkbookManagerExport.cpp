/*
 * Exports the experiment's data to a file and turns the exporter's progress callbacks into percent
 * events. exportData stays in the exporter's call until the export ends; meanwhile
 * OnExportProgressChanged keeps the step and item counters and raises "ExportDataProgressUpdate".
 * Cancelling only sets a flag, which the next progress callback passes on to the exporter.
 */
#include "workbook/WorkbookManager.h"

#include "Events/ZDelegate.h"
#include "Export/ZDataExport.h"
#include "support/LocaleManager.h"
#include "request/EventManager.h"

#include <QtDebug>

namespace {

using ProgressDelegate = ZOneArgDelegate<WorkbookManager, WorkbookManager, ZData::ZExportProgressEventArgs&>;

// A string table without the text keeps the export's own.
void SetFromStrings(QString& text, int key)
{
    const QString localized = LocaleManager::getInstance()->getQStringForKey(key);
    if (!localized.isEmpty())
        text = localized;
}

// Keeps a percentage at 0 when a stage was announced with no steps or no items.
uint32_t Divide(uint32_t numerator, uint32_t denominator)
{
    return denominator == 0 ? 0 : numerator / denominator;
}

} // namespace

bool WorkbookManager::exportData(const std::string& filePath)
{
    if (filePath.empty())
        return false;
    const QString path = QString::fromUtf8(filePath.data(), static_cast<int>(filePath.size()));
    qDebug().noquote() << QStringLiteral("WorkbookManager: Exporting data : File = \"%1\"").arg(path);

    ZDataExport exporter(false, true);
    // Cleared for each run, or a cancel asked for during an earlier export would stop this one at
    // its first callback.
    mCancelExport = false;
    // These texts are static members of the exporter class, so they must be in place before the
    // export starts, and they keep their value after it.
    SetFromStrings(ZDataExport::sTagExportHeader, 31098);
    SetFromStrings(ZDataExport::sTagPointNumFormat, 31099);
    SetFromStrings(ZDataExport::sKMLFolderName, 31100);
    SetFromStrings(ZDataExport::sKMLRouteName, 31101);
    SetFromStrings(ZDataExport::sKMLPathName, 31102);

    const ProgressDelegate progress(this, &WorkbookManager::OnExportProgressChanged);
    exporter.ExportProgressChangedEvent.Subscribe(progress);
    const bool result = exporter.ExportAllDataToFile(path, ZData::ZAlignmentMode::Time_Interleaved);
    exporter.ExportProgressChangedEvent.Unsubscribe(progress);
    return result;
}

void WorkbookManager::OnExportProgressChanged(ZData::ZExportProgressEventArgs& args)
{
    // args is a reference, so mCancel reaches the exporter when the handler returns. No progress
    // event is raised for a cancelled callback.
    if (mCancelExport) {
        args.mCancel = true;
        return;
    }
    const uint32_t count = static_cast<uint32_t>(args.mCount);
    uint32_t percent = 0;
    bool done = false;
    if (args.mStage == ZData::ZExportProgressEventArgs::WholeExport) {
        switch (args.mKind) {
        case ZData::ZExportProgressEventArgs::Start:
            mExportStepCount = count;
            mExportStepsDone = 0;
            // One item with none done stands in until an inner stage announces its own count.
            mExportItemCount = 1;
            mExportItemsDone = 0;
            break;
        case ZData::ZExportProgressEventArgs::Restart:
            mExportStepsDone = 0;
            break;
        case ZData::ZExportProgressEventArgs::Step:
            if (mExportStepsDone < mExportStepCount)
                ++mExportStepsDone;
            percent = Divide(mExportStepsDone * 100, mExportStepCount);
            break;
        case ZData::ZExportProgressEventArgs::Finished:
            mExportStepsDone = mExportStepCount;
            percent = 100;
            done = true;
            break;
        default:
            break;
        }
    } else if (args.mStage == ZData::ZExportProgressEventArgs::Alignment
               || args.mStage == ZData::ZExportProgressEventArgs::Rows) {
        // Inner progress is added to the share of the finished steps. With 4 steps, 1 of them
        // done, and 25 of 50 items, outer is 25 and the items add 2500 / 200 = 12, so 37 is
        // reported.
        const uint32_t outer = Divide(mExportStepsDone * 100, mExportStepCount);
        switch (args.mKind) {
        case ZData::ZExportProgressEventArgs::Start:
            mExportItemCount = count;
            mExportItemsDone = 0;
            return;
        case ZData::ZExportProgressEventArgs::Restart:
            mExportItemCount = count;
            mExportItemsDone = 0;
            percent = outer;
            break;
        case ZData::ZExportProgressEventArgs::Step:
            if (mExportItemsDone < mExportItemCount)
                ++mExportItemsDone;
            percent = outer + Divide(mExportItemsDone * 100, mExportItemCount * mExportStepCount);
            break;
        case ZData::ZExportProgressEventArgs::Finished:
            mExportItemsDone = mExportItemCount;
            // A finished stage is worth one whole step: with 4 steps and 50 items, 5000 / 200 = 25
            // on top of outer.
            percent = outer + Divide(mExportItemCount * 100, mExportStepCount * mExportItemCount);
            break;
        default:
            break;
        }
    }

    EventManager::RaiseFromCore(
        QStringLiteral("ExportDataProgressUpdate"),
        QStringLiteral("percent:%1, done:%2, cancelled:false, error:false").arg(percent).arg(done ? 1 : 0));
}

bool WorkbookManager::cancelExportData()
{
    mCancelExport = true;
    return true;
}

void WorkbookManager::exportToGoogleSheets() {}
