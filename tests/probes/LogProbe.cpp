// A program that opens the log, then works through its arguments in order:
//   log:<text>    a Qt debug message
//   print:<text>  text printed to standard output, no line feed
//   close         CloseLog
//   state         "open" or "closed" on standard error
// The log tests run it as a child process with their own data folder.
#include "support/CreateLog.h"

#include <QString>
#include <QtDebug>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    CreateLog();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "log:", 4) == 0)
            qDebug().noquote() << QString::fromUtf8(arg + 4);
        else if (std::strncmp(arg, "print:", 6) == 0)
            std::printf("%s", arg + 6);
        else if (std::strcmp(arg, "close") == 0)
            CloseLog();
        else if (std::strcmp(arg, "state") == 0)
            std::fprintf(stderr, "%s\n", LogIsOpen() ? "open" : "closed");
    }
    CloseLog();
    return 0;
}
