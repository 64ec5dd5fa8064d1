#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Small POSIX file steps the file adapter and the zip service share.
namespace PosixFiles {

// Writes every byte, going on after an interrupted call; false on an error.
bool WriteAll(int fd, const char* data, size_t size);

// The names in the folder except "." and "..", in the order the system gives
// them; false when the folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

} // namespace PosixFiles
