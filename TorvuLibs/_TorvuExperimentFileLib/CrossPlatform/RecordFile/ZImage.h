#pragma once

#include "RecordFile/ZString.h"

// An image taken out of an image record: its bytes live in a file of the
// "ImageCache" folder of the temporary folder, which outlives the object.
class ZImage
{
public:
    ZImage();
    virtual ~ZImage();

    // Writes the bytes to a new image file and keeps its path; false when
    // the file could not be made or written whole.
    bool SetImageFileBuffer(char* bytes, unsigned int count, const ZString& extension);
    // Images are never written back: no bytes.
    bool GetImageFileBuffer(unsigned int& count, ZString& extension);

    // The folder, made when missing; empty when it is unusable.
    static QString ImageCacheFolder();

    ZString mImageFilePath;
};
