// The firmware folder's files, apart from the readers so that these build
// without the resource catalogue.
#include "Files/TorvuFirmwareFile.h"

#include "Resources/ZHWResourceInfo.h"

QString TorvuFirmwareFile::GetFirmwareFilePath(const QString& name)
{
    return ResolvePath(ZHWResourceInfo::Instance()->GetFirmwarePath() + name);
}
