#pragma once
// A standard stream sent to /dev/null while the object lives: the handlers
// print a line per request, the zip service one per entry.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace OstranaBench {

class QuietStream
{
public:
    // stdout with STDOUT_FILENO, or stderr with STDERR_FILENO.
    QuietStream(std::FILE* stream, int descriptor) : mStream(stream), mDescriptor(descriptor)
    {
        std::fflush(mStream);
        mSaved = ::dup(mDescriptor);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, mDescriptor);
        ::close(null);
    }
    ~QuietStream()
    {
        std::fflush(mStream);
        ::dup2(mSaved, mDescriptor);
        ::close(mSaved);
    }
    QuietStream(const QuietStream&) = delete;
    QuietStream& operator=(const QuietStream&) = delete;

private:
    std::FILE* mStream;
    int mDescriptor;
    int mSaved;
};

struct QuietStdout : QuietStream
{
    QuietStdout() : QuietStream(stdout, STDOUT_FILENO) {}
};

struct QuietStderr : QuietStream
{
    QuietStderr() : QuietStream(stderr, STDERR_FILENO) {}
};

} // namespace OstranaBench
