#pragma once

#include <QString>

// What the application bundle tells about itself; here the build stamps it in.
namespace ZBundleInfo {

QString GetBundleVersion();

} // namespace ZBundleInfo
