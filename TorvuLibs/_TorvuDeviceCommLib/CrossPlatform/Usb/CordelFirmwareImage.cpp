/*
 * Locates the link firmware in the common resource folder and reads it whole into memory. Load
 * accepts only a file of exactly kImageSize bytes, and its caller gets either the full image or an
 * empty array.
 */
#include "Usb/CordelFirmwareImage.h"

#include "Files/TorvuFirmwareFile.h"
#include "System/ZModuleInstance.h"

#include <QFile>
#include <QtDebug>

const QString CordelFirmwareImage::kFileName = QStringLiteral("CordelLinkFirmware.bin");

QString CordelFirmwareImage::GetPath()
{
    return ZModuleInstance::GetCommonResourcePath() + QStringLiteral("/Firmware/") + kFileName;
}

bool CordelFirmwareImage::Load(QByteArray& image)
{
    image.clear();
    QFile file(TorvuFirmwareFile::ResolvePath(GetPath()));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("CordelFirmwareImage: cannot open %s", qPrintable(file.fileName()));
        return false;
    }
    // Read one byte more than the image so that an oversized file is noticed.
    image = file.read(kImageSize + 1);
    if (image.size() != kImageSize) {
        qWarning("CordelFirmwareImage: %s holds %d bytes, expected %d", qPrintable(file.fileName()),
                 image.size(), kImageSize);
        // A short or oversized read is dropped here so that no partial image can reach the chip.
        image.clear();
        return false;
    }
    return true;
}
