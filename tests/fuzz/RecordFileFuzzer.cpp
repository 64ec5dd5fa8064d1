// Oldest-format record files: bytes through the copying and the in-memory
// opens, every record through every typed read, children to depth 16; the
// same bytes through the by-path open; and the value buffers on their own.
#include "Colors/ZColor.h"
#include "RecordFile/Compartment.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZImage.h"
#include "RecordFile/ZRect.h"
#include "RecordFile/ZString.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Kept at file scope because the exit handler is a lambda without captures, and the by-path open
// needs the folder for each input.
QString gFolder;

// Reads one compartment and then, through recursion, its children. The values are thrown away: the
// reads only have to survive whatever the bytes claim.
void ReadEverything(Compartment& c, int depth)
{
    // The tag and occurrence pairs are gathered first, so no read runs while the index is being
    // iterated. Occurrences count from 1 and stop at 64, which bounds the work when a file claims
    // many: one with 1000 gives reads 1 to 64.
    std::vector<std::pair<short, int>> records;
    for (const CacheReadRecord& entry : c.GetIndex())
        for (std::int64_t n = 1; n <= entry.Occurrences() && n <= 64; ++n)
            records.emplace_back(entry.mTag, static_cast<int>(n));
    for (const auto& r : records) {
        const short tag = r.first;
        const int n = r.second;
        // The error is cleared between reads so that a failure in one does not influence the next.
        c.SetLastError(0);
        bool b;
        short s;
        int i;
        unsigned short us;
        unsigned int u;
        double d;
        float f;
        c.GetRecord(tag, &b, n);
        c.SetLastError(0);
        c.GetRecord(tag, &s, n);
        c.SetLastError(0);
        c.GetRecord(tag, &i, n);
        c.SetLastError(0);
        c.GetRecord(tag, &us, n);
        c.SetLastError(0);
        c.GetRecord(tag, &u, n);
        c.SetLastError(0);
        c.GetRecord(tag, &d, n);
        c.SetLastError(0);
        c.GetRecord(tag, &f, n);
        c.SetLastError(0);
        std::vector<unsigned char> buffer(4096);
        // The last count is the largest int. Times eight bytes for a double it makes 17179869176,
        // far beyond 32 bits, which puts the size arithmetic of the array reads to the test.
        for (int count : {1, 2, 8, 0x7FFFFFFF}) {
            c.GetRecord(tag, count, reinterpret_cast<short*>(buffer.data()), n);
            c.SetLastError(0);
            c.GetRecord(tag, count, reinterpret_cast<int*>(buffer.data()), n);
            c.SetLastError(0);
            c.GetRecord(tag, count, reinterpret_cast<unsigned int*>(buffer.data()), n);
            c.SetLastError(0);
            c.GetRecord(tag, count, reinterpret_cast<double*>(buffer.data()), n);
            c.SetLastError(0);
            c.GetRecord(tag, count, reinterpret_cast<float*>(buffer.data()), n);
            c.SetLastError(0);
        }
        c.GetRecord(tag, 4096, reinterpret_cast<char*>(buffer.data()), n);
        c.SetLastError(0);
        // With the four-byte wchar_t of Linux, 1024 characters are exactly the 4096 bytes of the
        // buffer.
        c.GetRecord(tag, 1024, reinterpret_cast<wchar_t*>(buffer.data()), n);
        c.SetLastError(0);
        ZString text;
        c.GetRecord(tag, text, n);
        c.SetLastError(0);
        // The cast picks the pointer overload, to try a read that has no destination.
        c.GetRecord(tag, static_cast<ZString*>(nullptr), n);
        c.SetLastError(0);
        int length = 0;
        c.GetRecord(tag, 4096, buffer.data(), n, &length);
        c.SetLastError(0);
        // The same read with a limit of 16 bytes and no length asked for, to meet records longer
        // than the caller's limit.
        c.GetRecord(tag, 16, buffer.data(), n);
        c.SetLastError(0);
        ZColor color;
        c.GetRecord(tag, color, n);
        ZRect rect;
        c.GetRecord(tag, rect, n);
        ZDataValueImport value;
        c.GetRecord(tag, value, n);
        c.SetLastError(0);
        ZImage* image = nullptr;
        c.GetRecord(tag, &image, n);
        // The image belongs to the caller. Its file is removed too, or files would pile up in the
        // folder from input to input.
        if (image != nullptr) {
            QFile::remove(image->mImageFilePath.mString);
            delete image;
        }
        c.SetLastError(0);
        Compartment* child = nullptr;
        // The child belongs to the caller and is deleted whether or not it was read. The root has
        // depth 0, so compartments down to depth 16 are read; children found there are opened and
        // deleted unread, which bounds the recursion on deeply nested input.
        if (c.GetRecord(tag, &child, n) == 0 && child != nullptr) {
            if (depth < 16)
                ReadEverything(*child, depth + 1);
            delete child;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char folder[] = "/tmp/ostra-recordfile-fuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    gFolder = QString::fromLocal8Bit(folder);
    // Temporary and image files go below the fuzzer's own folder.
    setenv("TMPDIR", folder, 1);
    // Registered after gFolder was constructed, so it runs before that string is destroyed.
    std::atexit([] { QDir(gFolder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    {
        Compartment c;
        if (c.Initialize(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(bytes.size())) == 0)
            ReadEverything(c, 0);
    }
    {
        Compartment c;
        // This open takes over a vector, so it gets a copy; the blocks below still need the bytes.
        if (c.Initialize(std::vector<unsigned char>(bytes)) == 0)
            ReadEverything(c, 0);
    }
    {
        const QString path = gFolder + QStringLiteral("/input.otk");
        QFile file(path);
        // The same path serves each input. Truncating keeps the tail of a longer earlier input out
        // of a shorter one, and the close writes out buffered bytes before the path is opened
        // again.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
            file.close();
            Compartment c;
            if (c.Initialize(path, false) == 0)
                ReadEverything(c, 0);
        }
    }
    {
        ZDataValueImport value;
        // The result is not looked at, so the save also runs on a value whose open failed.
        value.OpenFromBuffer(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
        std::vector<unsigned char> out(2048);
        value.SaveToBuffer(out.data(), static_cast<int>(out.size()));
        ZRect rect;
        rect.OpenFromBuffer(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    }
    return 0;
}
