#pragma once
// A home of its own for a fuzzer of the application layer: HOME and the XDG
// data and configuration folders point into a fresh folder that goes with the
// process, and standard output goes to /dev/null (handlers print there;
// libFuzzer reports on standard error). The folder is in memory (/dev/shm)
// where there is one: the inputs' files are written, synced and removed by
// the thousand, and on a disk each of those waits for the device.
#include <QDir>
#include <QString>

#include <string>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace OstranaFuzz {

inline QString MakeHome()
{
    char memory[] = "/dev/shm/ostra-fuzz-XXXXXX";
    char disk[] = "/tmp/ostra-fuzz-XXXXXX";
    char* folder = ::access("/dev/shm", W_OK) == 0 && mkdtemp(memory) ? memory : mkdtemp(disk);
    if (!folder)
        std::abort();
    static const QString root = QString::fromLocal8Bit(folder);
    static const std::string bytes = folder;
    // By bytes: inputs make names that are no valid text, which a QDir walk
    // cannot name again to remove.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(bytes, ignored);
    });
    setenv("HOME", folder, 1);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    return root;
}

} // namespace OstranaFuzz
