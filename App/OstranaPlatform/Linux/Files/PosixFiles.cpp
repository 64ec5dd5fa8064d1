/*
 * Repeats and collects low-level POSIX calls so callers get one plain yes or no for a whole buffer
 * or a whole folder.
 */
#include "Files/PosixFiles.h"

#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace PosixFiles {

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked: with 10 given and 4 taken, the next round
        // offers the remaining 6.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        return false;
    while (dirent* item = ::readdir(handle)) {
        // Names are appended, so whatever the caller's vector already held stays in front.
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(handle);
    return true;
}

} // namespace PosixFiles
