#include "Strings/ZStringBuilder.h"

ZStringBuilder::ZStringBuilder()
{
    setString(&mText, QIODevice::ReadWrite);
}

ZStringBuilder::~ZStringBuilder()
{
    // Detach before the text goes, so the stream's own destructor has nothing to flush into it.
    flush();
    setDevice(nullptr);
}

QString ZStringBuilder::toString()
{
    flush();
    return mText;
}
