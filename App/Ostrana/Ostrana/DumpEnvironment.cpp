/*
 * Prepares the start of the program: it logs a banner with the arguments and environment, splits
 * the command line and raises the limit on open files. DumpEnvironment sends arguments and values
 * through CredentialMask before they are logged, and IsSecretVariable helps decide which values
 * are withheld whole. For the limit, OpenFileLimitToSet only calculates, while RaiseOpenFileLimit
 * makes the system calls.
 */
#include "Ostrana/DumpEnvironment.h"

#include "Strings/CredentialMask.h"
#include "System/ZVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLibraryInfo>
#include <QtDebug>

#include <algorithm>
#include <unistd.h>

// POSIX leaves this declaration to the program. The array ends with a null pointer, which stops
// the loop in DumpEnvironment.
extern char** environ;

namespace OstranaEntry {

namespace {
const rlim_t kOpenFileLimit = 10240;
const QString kUpdateUrlKey = QStringLiteral("request-update-url");
} // namespace

QString VersionText()
{
    // A missing or non-numeric piece is 0.
    const QStringList pieces = ZVersion::fromResource().split(QLatin1Char('.'));
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces[i].toInt(&ok, 10);
        numbers[i] = ok ? value : 0;
    }
    return QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

bool IsSecretVariable(const QString& name)
{
    // The shell's working folder and the desktop session's name and number.
    static const char* const kPlain[] = {"PWD", "DESKTOP_SESSION", "XDG_SESSION_ID", "GNOME_DESKTOP_SESSION_ID"};
    // The match is exact, letter case included, so a variable named "pwd" is not exempt and goes
    // on to the general name test.
    for (const char* plain : kPlain)
        if (name == QLatin1String(plain))
            return false;
    return CredentialMask::IsSecretName(name);
}

void DumpEnvironment(int argc, char** argv)
{
    const QString hyphens(48, QLatin1Char('-'));
    qDebug() << "";
    qDebug() << hyphens;
    qDebug() << "Ostrana version: " << VersionText();
    qDebug() << "Started " << QDateTime::currentDateTime().toString(Qt::TextDate);
    qDebug() << "";
    qDebug() << "";
    qDebug() << "Using Qt version " << qVersion();
    qDebug() << "";
    qDebug() << "Qt LibrariesPath: " << QCoreApplication::libraryPaths();
    qDebug() << "Qt PluginsPath  : " << QLibraryInfo::location(QLibraryInfo::PluginsPath);
    qDebug() << "";
    qDebug() << argc << " argument" << (argc == 1 ? "" : "s") << ":";
    // The update base, the page's arguments and options may carry credentials.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    for (const QString& argument : CredentialMask::MaskedArguments(arguments))
        qDebug().noquote() << "\t" << argument;
    qDebug() << "";
    qDebug() << "Environment:";
    for (char** entry = environ; entry && *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        // The first equals sign divides name from value: "A=b=c" is A with the value "b=c".
        const int equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = text.left(equals);
        // Proxy and database addresses carry their credentials in the value.
        QString value = text.mid(equals + 1);
        // The value is hidden entirely if either test says so; otherwise Masked treats the text.
        value = IsSecretVariable(name) || CredentialMask::HoldsUserAndPassword(name, value)
                    ? QStringLiteral("***")
                    : CredentialMask::Masked(value);
        // The split works on the value after masking, so the pieces can show no more than the
        // whole would.
        if (name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) {
            qDebug() << "\t" << name << " = ";
            for (const QString& piece : value.split(QLatin1Char(':')))
                qDebug() << "\t\t" << piece;
        } else {
            qDebug() << "\t" << name << " = " << value;
        }
    }
    qDebug() << "";
}

// Starts at 1 to pass over the program's name. The arguments "Request-Update-Url=X", "-v" and
// "doc" give the override "X" and the page text "-v doc".
CommandLine ScanArguments(int argc, char** argv)
{
    CommandLine line;
    bool first = true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLatin1(argv[i]);
        // The size test guards at(), which needs a valid index. The key alone, or a longer word
        // such as "request-update-urls=X", goes to the page text. Lower case serves the comparison
        // only; the override keeps its letters.
        if (argument.toLower().startsWith(kUpdateUrlKey) && argument.size() > kUpdateUrlKey.size()
            && argument.at(kUpdateUrlKey.size()) == QLatin1Char('=')) {
            line.updateBaseOverride = argument.mid(kUpdateUrlKey.size() + 1);
            continue;
        }
        // A flag rather than a test for empty text, so that an empty first argument still gets its
        // blank: "" and "a" give " a".
        if (!first)
            line.pageArguments += QLatin1Char(' ');
        line.pageArguments += argument;
        first = false;
    }
    return line;
}

rlim_t OpenFileLimitToSet(const rlimit& limits)
{
    // RLIM_INFINITY is the largest value, so an unlimited soft limit is left alone too.
    if (limits.rlim_cur >= kOpenFileLimit)
        return 0;
    // A soft limit of 1024 becomes 4096 under a hard limit of 4096, and 10240 under a hard limit
    // of 65536. Staying within the hard limit is what lets an ordinary process set it.
    return std::min(limits.rlim_max, kOpenFileLimit);
}

void RaiseOpenFileLimit()
{
    rlimit limits;
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0)
        return;
    const rlim_t wanted = OpenFileLimitToSet(limits);
    if (wanted == 0)
        return;
    // The hard limit goes back as it was read, since an ordinary process could not raise it again.
    limits.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limits) != 0)
        qDebug() << "Failed to set the resource limit for file descriptors.";
}

} // namespace OstranaEntry
