// The STAPL player's port layer and its command-line entry.
#include "Stapl/jamstub.h"

#include "Stapl/StaplPlayer.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtGlobal>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// JAMmain reports a status above this, or below 0, by its number alone and does not pass it to
// StatusText.
constexpr int kLastKnownStatus = 22;

// The player's console lines go to the log, without their line ends.
void Print(bool warning, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts the text to 1023 characters plus the terminator, so an overlong line is
    // shortened instead of running past the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    QByteArray line(text);
    // Both characters of "\r\n" go, one per pass. A line feed inside the text stays, as in the
    // "Error on line" message of JAMmain.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (warning)
        qWarning("%s", line.constData());
    else
        qInfo("%s", line.constData());
}

void PrintUsage()
{
    static const char* const kLines[] = {
        "Usage:  jam [-h] [-v] [-d<var=val>] [-m<mem>] <filename>\r\n",
        "        -h : help message\r\n",
        "        -v : verbose messages\r\n",
        "        -a : action name\r\n",
        "        -d : initialize variable to specified value\r\n",
        "        -m : fixed memory buffer size in bytes\r\n",
        "             (by default, memory is allocated dynamically)\r\n",
    };
    for (const char* line : kLines)
        Print(false, "%s", line);
}

const char* ExitCodeText(int code)
{
    static const char* const kTexts[] = {
        "Success",
        "Illegal initialization values",
        "Unrecognized device",
        "Device revision is not supported",
        "Device programming failure",
        "Device is not blank",
        "Device verify failure",
        "SRAM configuration failure",
    };
    // The count is cast to int so that a negative code compares as negative and gets the fallback
    // text. The table covers 0 to 7.
    return code >= 0 && code < int(sizeof kTexts / sizeof kTexts[0]) ? kTexts[code] : "Unknown exit code";
}

// A decimal number above 0, else 0.
long ParseWorkspaceSize(const char* text)
{
    if (!*text)
        return 0;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        // The limit is 214748363, so the next step gives at most 2147483639 and cannot overflow a
        // 32-bit long. "4096" gives 4096, while "64k", "-5" and "2147483640" all give 0.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || value > (0x7FFFFFFFL - 9) / 10)
            return 0;
        value = value * 10 + (*p - '0');
    }
    return value;
}

} // namespace

CJAM::CJAM() = default;

CJAM::~CJAM()
{
    jam_free_jtag_padding_buffers(0);
    // std::free accepts null, so this also holds after JAMmain has released both buffers and
    // cleared the pointers.
    jam_free(mImage);
    jam_free(mWorkspace);
}

int CJAM::jam_getc()
{
    // The position does not move at the end, so further reads keep giving -1. Image bytes are
    // unsigned and come back as 0 to 255, which keeps them apart from -1.
    if (!mImage || mReadPosition >= mImageSize)
        return -1;
    return mImage[mReadPosition++];
}

int CJAM::jam_seek(long offset)
{
    // An offset equal to the size is refused too, so an empty image refuses even offset 0. On
    // refusal the read position stays where it was.
    if (offset < 0 || offset >= mImageSize)
        return -1;
    mReadPosition = offset;
    return 0;
}

// Offered with CJAM's interface; nothing here asks for it yet.
void CJAM::jam_message(const char*) {}

// Offered with CJAM's interface; nothing here asks for it yet.
void CJAM::jam_export(const char* key, long value)
{
    if (mVerbose)
        Print(false, "Export: key = \"%s\", value = %ld\r\n", key, value);
}

void CJAM::jam_delay(long) {}

// Offered with CJAM's interface; nothing here asks for it yet.
int CJAM::jam_set_frequency(long hertz)
{
    if (mVerbose)
        Print(false, "Frequency: %ld Hz\r\n", hertz);
    // -1 and 0 are special values; other rates are divided into the calibrated delay. With
    // mOneMsDelay at 1000, 100000 Hz gives 10, and rates above 1000000 Hz round down to 0, the
    // same as -1.
    if (hertz == -1)
        mTckDelay = 0;
    else if (hertz == 0)
        mTckDelay = -1;
    else
        mTckDelay = mOneMsDelay * 1000 / hertz;
    return 0;
}

void CJAM::calibrate_delay()
{
    // A fixed figure, not a measurement. The field starts at 0, which would make jam_set_frequency
    // compute 0 for any positive rate, so JAMmain calls this before it runs the program.
    mOneMsDelay = 1000;
}

void* CJAM::jam_malloc(unsigned int size)
{
    return std::malloc(size);
}

void CJAM::jam_free(void* pointer)
{
    std::free(pointer);
}

// Offered with CJAM's interface; nothing here asks for it yet.
long CJAM::get_tick_count()
{
    return long(std::clock() / 1000);
}

// Offered with CJAM's interface; nothing here asks for it yet.
void CJAM::close_jtag_hardware() {}

void CJAM::jam_add_bit(long n, unsigned char* tmsBuffer, unsigned char* tdiBuffer, int tms, int tdi)
{
    // Bit 10, for example, is mask 0x04 in byte 1.
    const auto mask = static_cast<unsigned char>(1u << (n % 8));
    for (auto [buffer, value] : {std::pair<unsigned char*, int>{tmsBuffer, tms}, {tdiBuffer, tdi}}) {
        // A null buffer is skipped, so a caller can fill just one of the two. Zero bits are
        // cleared explicitly, which lets a buffer be reused without wiping it first.
        if (!buffer)
            continue;
        if (value)
            buffer[n / 8] |= mask;
        else
            buffer[n / 8] &= static_cast<unsigned char>(~mask);
    }
}

// Parses the whole command line, loads the program into mImage, checks its CRC, runs it and frees
// the image and workspace again, so neither outlives the call.
std::pair<int, int> CJAM::JAMmain(int argc, char** argv)
{
    mVerbose = false;
    Print(false, "Jam (STAPL) Player Version 2.12\r\n");
    Print(false, "Stand-in player: runs a subset of the STAPL text form\r\n");
    if (argc < 2 || !argv) {
        PrintUsage();
        return {1, 0};
    }

    const char* action = nullptr;
    QList<QByteArray> initList;
    const char* path = nullptr;
    long workspaceSize = 0;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry counts as an empty string. That does not start with '-', so it is taken as
        // the path and fails later at the file check.
        const char* argument = argv[i] ? argv[i] : "";
        bool legal = true;
        if (argument[0] == '-') {
            // For a bare "-" this points one past the terminator. The switch then takes the
            // default branch, which does not read it.
            const char* rest = argument + 2;
            switch (std::toupper(static_cast<unsigned char>(argument[1]))) {
            case 'A':
                // The value follows the letter directly, and an opening quote is skipped. action
                // points into argv, so argv must stay valid until Execute returns.
                action = *rest == '"' ? rest + 1 : rest;
                break;
            case 'D':
                initList.append(QByteArray(*rest == '"' ? rest + 1 : rest));
                break;
            case 'H':
                help = true;
                break;
            case 'M':
                workspaceSize = ParseWorkspaceSize(rest);
                legal = workspaceSize > 0;
                break;
            case 'V':
                mVerbose = true;
                break;
            default:
                legal = false;
                break;
            }
        } else if (!path) {
            path = argument;
        } else {
            legal = false;
        }
        if (!legal) {
            Print(true, "Illegal argument: \"%s\"\r\n", argument);
            // Parsing goes on after a bad argument, so each one gets its own log line before the
            // usage text.
            help = true;
        }
    }
    if (help || !path) {
        PrintUsage();
        return {1, 0};
    }

    auto freeAll = [this]() {
        jam_free(mImage);
        mImage = nullptr;
        mImageSize = 0;
        mReadPosition = 0;
        jam_free(mWorkspace);
        mWorkspace = nullptr;
        mWorkspaceSize = 0;
    };
    // The buffers are public members, so whatever they still hold is released before the pointers
    // are overwritten.
    freeAll();
    if (workspaceSize > 0) {
        mWorkspace = static_cast<char*>(jam_malloc(static_cast<unsigned int>(workspaceSize)));
        if (!mWorkspace) {
            Print(true, "Error: can't allocate memory (%d Kbytes)\r\n", int(workspaceSize / 1024));
            return {1, 0};
        }
        mWorkspaceSize = workspaceSize;
    }

    // Paths travel in the file system's encoding, so that any folder name works.
    const QString fileName = QFile::decodeName(QByteArray(path));
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isReadable() || info.isDir()) {
        Print(true, "Error: can't access file \"%s\"\r\n", path);
        freeAll();
        return {1, 0};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Print(true, "Error: can't open file \"%s\"\r\n", path);
        freeAll();
        return {1, 0};
    }
    const qint64 size = file.size();
    // The size must fit a 32-bit long, the type of mImageSize. An empty file still asks for one
    // byte, because malloc(0) may return null and would look like a lack of memory.
    if (size < 0 || size > 0x7FFFFFFF
        || !(mImage = static_cast<unsigned char*>(jam_malloc(static_cast<unsigned int>(size > 0 ? size : 1))))) {
        Print(true, "Error: can't allocate memory (%d Kbytes)\r\n", int(size / 1024));
        freeAll();
        return {1, 0};
    }
    if (file.read(reinterpret_cast<char*>(mImage), size) != size) {
        Print(true, "Error reading file \"%s\"\r\n", path);
        freeAll();
        return {1, 0};
    }
    // Set only after the full read; until then the size is 0 and jam_getc reports the end of the
    // image.
    mImageSize = long(size);
    mReadPosition = 0;

    calibrate_delay();
    unsigned short expected = 0;
    unsigned short actual = 0;
    // A mismatch is logged as a warning even without -v, and the run goes on. The other outcomes
    // are logged only with -v.
    const int crc = StaplPlayer::CheckCrc(*this, &expected, &actual);
    if (crc == StaplPlayer::CrcError) {
        Print(true, "CRC mismatch: expected %04X, actual %04X\r\n", expected, actual);
    } else if (mVerbose) {
        if (crc == StaplPlayer::UnexpectedEnd)
            Print(false, "Expected CRC not found, actual CRC value = %04X\r\n", actual);
        else if (crc != StaplPlayer::Success)
            Print(false, "CRC function returned error code %d\r\n", crc);
        else
            Print(false, "CRC matched: CRC value = %04X\r\n", actual);
    }
    if (mVerbose) {
        long offset = 0;
        QByteArray key;
        QByteArray value;
        while (StaplPlayer::GetNote(*this, &offset, key, value))
            Print(false, "NOTE \"%s\" = \"%s\"\r\n", key.constData(), value.constData());
    }

    const std::time_t start = std::time(nullptr);
    long errorLine = 0;
    int exitCode = 0;
    const int status = StaplPlayer::Execute(*this, action, initList, &errorLine, &exitCode);
    const std::time_t end = std::time(nullptr);

    // A program can run to its end and still report a failure through its exit code, which is then
    // logged as a warning.
    if (status == StaplPlayer::Success)
        Print(exitCode != 0, "Exit code = %d ... %s\r\n", exitCode, ExitCodeText(exitCode));
    else if (status > kLastKnownStatus || status < 0)
        Print(true, "Unknown error code %d\r\n", status);
    else
        Print(true, "Error on line %ld: %s.\nProgram terminated.\r\n", errorLine, StaplPlayer::StatusText(status));
    if (mVerbose) {
        // A clock set back during the run gives 0 instead of a huge unsigned number. 3725 seconds
        // print as 01:02:05.
        const auto seconds = static_cast<unsigned>(end >= start ? end - start : 0);
        Print(false, "Elapsed time = %02u:%02u:%02u\r\n", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    }
    freeAll();

    // A player failure takes precedence over the exit code: status 10 gives 110. Only a successful
    // run with exit code 6 gives 206.
    if (status != StaplPlayer::Success)
        return {100 + status, exitCode};
    return {exitCode != 0 ? 200 + exitCode : 0, exitCode};
}
