#pragma once

#include <QByteArray>
#include <QString>

// The link firmware image for the Cordel link's EZ-USB chip. It is product
// content shipped in the "Firmware" resource folder, loaded at address 0.
class CordelFirmwareImage
{
public:
    static constexpr int kImageSize = 5168;
    static const QString kFileName;

    // "<common resource path>/Firmware/<file name>".
    static QString GetPath();
    // False (with a log line) when the file is missing or not of the image's size.
    static bool Load(QByteArray& image);
};
