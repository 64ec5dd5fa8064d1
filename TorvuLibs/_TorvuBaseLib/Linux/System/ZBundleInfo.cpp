/*
 * Decodes the version macro the build defines as UTF-8 text.
 */
#include "System/ZBundleInfo.h"

#ifndef OSTRANA_VERSION
#define OSTRANA_VERSION ""
#endif

namespace ZBundleInfo {

QString GetBundleVersion()
{
    return QString::fromUtf8(OSTRANA_VERSION);
}

} // namespace ZBundleInfo
