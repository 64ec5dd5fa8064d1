#pragma once

#include <atomic>
#include <string>

// The zip service of the file layer: packs a file or a folder tree into an
// archive, unpacks an archive, one named entry of it or a workbook's first
// cover image, and keeps one completion fraction (0.0 to 1.0) for the whole
// process that the page polls. Every operation returns when it is done;
// packing and unpacking share their entries out to threads of their own, one
// per usable core and entry at most. Paths are UTF-8. Archives may carry
// bytes in front (the workbook prefix).
class ZipManager
{
public:
    static ZipManager* sharedInstance();

    // Packs source into a new archive at archive, the prefix bytes first.
    // The archive is written beside the target and renamed over it only when
    // complete, so a failure leaves the old file; false then. A missing
    // source is no error: nothing is written, the answer is true. The
    // archive is byte for byte what deflating the files one after another
    // in minizip at level 9 gives, but for the ZIP64 end record that 65,535
    // files or more get, which minizip 1.1 leaves out.
    bool zipFileAtPath(const std::string& source, const std::string& archive, const std::string& prefix = std::string());
    // Unpacks every entry below destination, all or nothing: an entry whose
    // name is absolute or holds "..", a damaged entry, one compressed by a
    // method other than stored or deflated, an entry holding more than it
    // declares or a failed write leaves destination as it was and answers
    // false. So does an archive whose entries declare more than the
    // destination's file system has free, less a small reserve (4 MiB, or 5 %
    // of the free room when that is less), before anything is written.
    // Otherwise files named in the archive replace what is there and folders
    // merge. ZIP64 archives are read. On a refusal reason, when given, gets a
    // sentence for the user saying why (empty when there is none to give).
    bool unzipFileAtPath(const std::string& archive, const std::string& destination, std::string* reason = nullptr);
    // Unpacks the first entry named exactly targetName below destination;
    // the same checks of room and length hold for it.
    bool unzipSpecificFileAtPath(const std::string& archive, const std::string& targetName,
                                 const std::string& destination);
    // Unpacks the first entry holding "EPUB/covers/" (any case) whose name
    // has an extension; its full path, or empty text.
    std::string unzipFirstPageImageForEpubAtPath(const std::string& archive, const std::string& destination);

    double getZipCompletionPercentage() const { return mZipCompletionPercentage.load(); }

    // True when an entry name stays below the folder it is unpacked into.
    static bool isSafeEntryName(const std::string& name);

    // At start: removes what killed saves and unpacking of earlier runs left
    // in the folders they worked in (the system's own temporary names only);
    // the number removed. A save also clears its own folder first.
    static int removeStaleTemporaries();

    static ZipManager* sInstance;

private:
    ZipManager() = default;
    bool Unpack(const std::string& archive, const std::string& destination, std::string& why);

    std::atomic<double> mZipCompletionPercentage{0.0};
};
