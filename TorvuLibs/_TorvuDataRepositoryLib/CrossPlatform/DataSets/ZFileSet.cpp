/*
 * Ties a video data set to one file in the videos staging folder, from the path chosen at
 * construction to the file's removal in the destructor. The absolute and the relative path are
 * kept side by side: Save writes only the relative one, and Open rebuilds both from the bare file
 * name. A set whose group is not None also listens for run name changes, which the base class
 * passes on as its own name event. Whoever wants the file to outlive the set must call DetachFile
 * first.
 */
#include "DataSets/ZFileSet.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/IDataParameterControl.h"
#include "Sources/IVideoDataSource.h"
#include "System/ZModuleInstance.h"
#include "Xml/DomUtils.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

using DataGroupValues = ZData::DataParameter::DataGroup;

namespace {

using RunNameDelegate = ZTwoArgDelegate<ZFileSet, ZFileSet, ZData::IDataParameterControl&,
                                        ZData::ZDataParameterValueChangedEventArgs&>;

// Save and Open share these names, so changing one makes that field unreadable in documents
// already saved.
const QString kName = QStringLiteral("Name");
const QString kFileSetID = QStringLiteral("FileSetID");
const QString kGroupNumber = QStringLiteral("FileSetDataGroupNumber");
const QString kFileName = QStringLiteral("FileName");
const QString kReadOnly = QStringLiteral("FileSetReadOnly");
const QString kSyncOffset = QStringLiteral("FileSetSyncOffset");
const QString kDataSymbol = QStringLiteral("DataSymbol");

QDir VideosFolder() { return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingVideos); }

// Whether path names a file directly inside the staging folder "videos".
bool IsInVideosFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Only the parent folder is compared, so the file need not exist, and one in a subfolder of
    // videos does not count.
    return QFileInfo(path).absoluteDir().absolutePath() == VideosFolder().absolutePath();
}

} // namespace

ZFileSet::ZFileSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
                   ZData::IVideoDataSource* source)
    : ZVideoSetBase(id, groupNumber, group, readOnly, source)
{
    QString name = QStringLiteral("TempFname");
    Zelka::IVideoSensor* sensor = source ? source->GetVideoSensor() : nullptr;
    if (sensor) {
        Zelka::IVideoMeasurement* measurement = source->GetVideoMeasurement();
        // Without a measurement a default ID fills the gap, so the name keeps the same shape. A
        // sensor named Cam gives Cam_mID_, the measurement ID, _rID_ and the set ID.
        const ExperimentUID measurementID = measurement ? measurement->GetMeasurementID() : ExperimentUID();
        name = sensor->GetName() + QStringLiteral("_mID_") + measurementID.toString(QUuid::WithoutBraces)
            + QStringLiteral("_rID_") + mSetID.toString(QUuid::WithoutBraces);
    }
    // The camera's name is outside input: only its file-name part is used.
    const QString fileName = QFileInfo(name).fileName();
    // A camera named a/b gives a file name that starts with b_mID_, because fileName() keeps only
    // what follows the last slash.
    mFilePath = VideosFolder().absoluteFilePath(fileName);
    mRelativePath = ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingVideos, fileName);
    if (mDataGroup != DataGroupValues::None)
        if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
            control->RunNameChanged.Subscribe(RunNameDelegate(this, &ZFileSet::OnRunParameterValueChanged));
}

ZFileSet::~ZFileSet()
{
    // Only a file of the staging folder "videos" is the set's to remove.
    const bool removed = IsInVideosFolder(mFilePath) && VideosFolder().remove(QFileInfo(mFilePath).fileName());
    // A file that was never written is logged too, since QDir::remove fails on it. After
    // DetachFile the path is empty, and nothing is removed or logged.
    if (!removed && !mFilePath.isEmpty())
        qDebug().noquote() << QStringLiteral("Failed deleting file %1 during destruction of ZFilesSet").arg(mFilePath);
    // Names the same object and method as the subscription in the constructor; a delegate left
    // behind would call into a destroyed set.
    if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
        control->RunNameChanged.Unsubscribe(RunNameDelegate(this, &ZFileSet::OnRunParameterValueChanged));
    mSetID = ZData::NullSetID;
}

void ZFileSet::SetFileName(const QString& path)
{
    if (!IsInVideosFolder(path))
        qDebug().noquote() << QStringLiteral(
            "Error: Attempt to set ZFileSet File Name outside of Experiment Staging Area!");
    if (path == mFilePath)
        return;
    // Only the stored paths change: the file named before is neither moved nor deleted, and the
    // destructor no longer knows of it.
    mFilePath = path;
    mRelativePath =
        ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingVideos, QFileInfo(path).fileName());
}

// The data group is not written, so a set filled by Open keeps the group its constructor was
// given.
void ZFileSet::Save(QDomElement& element)
{
    element.setAttribute(kName, mName);
    element.setAttribute(kFileSetID, mSetID.toString());
    DomUtils::WriteInt(element, kGroupNumber, mDataGroupNumber);
    element.setAttribute(kFileName, mRelativePath);
    DomUtils::WriteBool(element, kReadOnly, mReadOnly);
    // A zero offset is left out, and Open takes a missing attribute as 0.
    if (mSyncOffset != 0.0) {
        // The value is logged but still written; an offset of 2e12 is in the document, yet Open
        // turns it back into 0.
        if (IsSuspiciousOffset(mSyncOffset))
            qDebug().noquote() << QStringLiteral("Suspicious Sync offset in ZFileSet::Save!!!");
        DomUtils::WriteDouble(element, kSyncOffset, mSyncOffset);
    }
    QDomElement symbol = element.ownerDocument().createElement(kDataSymbol);
    mSymbol.Save(symbol);
    element.appendChild(symbol);
}

// Assigns the fields directly, so loading raises neither the name nor the symbol event of the set.
void ZFileSet::Open(QDomElement& element)
{
    mName = element.attribute(kName);
    mSetID = ExperimentUID(element.attribute(kFileSetID));
    mDataGroupNumber = 0;
    DomUtils::ReadInt(element, kGroupNumber, mDataGroupNumber);
    // A document without this attribute leaves the flag as the constructor set it.
    if (element.hasAttribute(kReadOnly))
        DomUtils::ReadBool(element, kReadOnly, mReadOnly);
    mSyncOffset = 0.0;
    if (element.hasAttribute(kSyncOffset)) {
        DomUtils::ReadDouble(element, kSyncOffset, mSyncOffset);
        if (IsSuspiciousOffset(mSyncOffset))
            mSyncOffset = 0.0;
    }
    // The document is outside input: its file name is taken only as a plain name inside "videos".
    QString relative = element.attribute(kFileName);
    // QFileInfo does not split at a backslash on every platform; after this step videos\a.mp4
    // gives a.mp4 everywhere.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString fileName = QFileInfo(relative).fileName();
    mRelativePath = ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingVideos, fileName);
    // An empty name would resolve to the folder itself and ".." to its parent. The path stays
    // empty instead, so the destructor has nothing to remove.
    mFilePath = fileName.isEmpty() || fileName == QLatin1String("..") ? QString()
                                                                       : VideosFolder().absoluteFilePath(fileName);
    QDomElement symbol = element.firstChildElement(kDataSymbol);
    // Without a symbol element the set keeps the symbol it got at construction.
    if (!symbol.isNull())
        mSymbol.Open(symbol);
}
