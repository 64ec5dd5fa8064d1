// The crash-handler program. The application's crash layer starts it at
// start-up and again whenever it ends:
//   crashpad_handler --database=<folder> --metrics-dir=<folder>
//       [--annotation=<key>=<value>]... [--attachment=<path>]...
//       [<more arguments>...] --client-fd=<n>
// It reads crash datagrams on socket <n> (CrashHandOver.h), writes one report
// per crashed process into the database (CrashReportWriter.h) and answers on
// the socket that came with the datagram. It ends when every process that
// holds the other end of its socket is gone. The application uploads the
// reports itself and keeps the upload address to itself; the metrics folder
// and the switches "--no-rate-limit" and "--no-upload-gzip" are taken and not
// used, and so is an address given with "--url=", which is never echoed.
#include "CrashReports/CrashHandOver.h"
#include "CrashReports/CrashReportWriter.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Options
{
    QString database;
    QMap<QString, QString> annotations;
    QStringList attachments;
    int socket = -1;
};

bool TakeValue(const char* argument, const char* name, QByteArray& value)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0)
        return false;
    value = QByteArray(argument + length);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        QByteArray value;
        if (TakeValue(argv[i], "--database=", value)) {
            options.database = QFile::decodeName(value);
        } else if (TakeValue(argv[i], "--annotation=", value)) {
            const int equals = value.indexOf('=');
            if (equals > 0)
                options.annotations.insert(QString::fromUtf8(value.left(equals)), QString::fromUtf8(value.mid(equals + 1)));
        } else if (TakeValue(argv[i], "--attachment=", value)) {
            options.attachments.append(QFile::decodeName(value));
        } else if (TakeValue(argv[i], CrashHandOver::kClientFdArgument, value)) {
            bool ok = false;
            options.socket = value.toInt(&ok);
            if (!ok)
                options.socket = -1;
        } else if (!TakeValue(argv[i], "--metrics-dir=", value) && !TakeValue(argv[i], "--url=", value)
                   && std::strcmp(argv[i], "--no-rate-limit") != 0 && std::strcmp(argv[i], "--no-upload-gzip") != 0) {
            qWarning() << "Crash handler: unknown argument ignored:" << argv[i];
        }
    }
    return !options.database.isEmpty() && options.socket >= 0;
}

// One datagram: its sender and the answer socket, when it came with both.
struct Received
{
    CrashHandOver::Message message;
    pid_t sender = 0;
    int answer = -1;
    bool valid = false;
};

// False once the socket has no peer left (or fails).
bool Receive(int socket, Received& received)
{
    iovec part{&received.message, sizeof received.message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr header;
    std::memset(&header, 0, sizeof header);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET)
            continue;
        if (item->cmsg_type == SCM_CREDENTIALS && item->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(item), sizeof credentials);
            received.sender = credentials.pid;
        } else if (item->cmsg_type == SCM_RIGHTS) {
            const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int descriptor;
                std::memcpy(&descriptor, CMSG_DATA(item) + i * sizeof(int), sizeof descriptor);
                if (received.answer < 0)
                    received.answer = descriptor;
                else
                    ::close(descriptor);
            }
        }
    }
    received.valid = got == ssize_t(sizeof received.message) && !(header.msg_flags & MSG_TRUNC)
                     && received.message.magic == CrashHandOver::kMagic && received.sender > 0;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A crashed process that is gone before the answer must not end the handler.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --database=<folder> %s<n> [--annotation=<key>=<value>]... "
                             "[--attachment=<path>]...\n",
                     argv[0], CrashHandOver::kClientFdArgument);
        return 2;
    }
    const CrashReportWriter writer(options.database, options.annotations, options.attachments);
    for (;;) {
        Received received;
        if (!Receive(options.socket, received))
            return 0;
        if (!received.valid)
            qWarning() << "Crash handler: a datagram that is no crash was ignored";
        else if (writer.Write(received.sender, received.message).isEmpty())
            qWarning() << "Crash handler: the report of process" << received.sender << "could not be written";
        if (received.answer >= 0) {
            const char done = 1;
            ::send(received.answer, &done, 1, MSG_NOSIGNAL);
            ::close(received.answer);
        }
    }
}
