// Program entry's helpers: the command line, the environment dump and the
// open-file limit.
#include "LogCapture.h"
#include "Ostrana/DumpEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using OstranaEntry::CommandLine;

namespace {

CommandLine Scan(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "Ostrana");
    return OstranaEntry::ScanArguments(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data()));
}

} // namespace

TEST(EntryTest, TheUpdateKeyIsTakenAndEverythingElseGoesToThePage)
{
    struct Case
    {
        std::vector<const char*> arguments;
        QString page;
        QString base;
    };
    const Case cases[] = {
        {{"a", "REQUEST-UPDATE-URL=x/", "b"}, QStringLiteral("a b"), QStringLiteral("x/")},
        {{"request-update-url=Http://A/", "request-update-url=Http://B/"}, QString(), QStringLiteral("Http://B/")},
        {{"request-update-url"}, QStringLiteral("request-update-url"), QString()},
        {{"request-update-urls=x"}, QStringLiteral("request-update-urls=x"), QString()},
        {{}, QString(), QString()},
    };
    for (const Case& c : cases) {
        const CommandLine line = Scan(c.arguments);
        EXPECT_EQ(line.pageArguments, c.page);
        EXPECT_EQ(line.updateBaseOverride, c.base);
    }
}

TEST(EntryTest, OpenFileLimit)
{
    struct Case
    {
        rlim_t soft;
        rlim_t hard;
        rlim_t set;
    };
    const Case cases[] = {
        {256, 8192, 8192},
        {256, RLIM_INFINITY, 10240},
        {10239, 20000, 10240},
        {10240, 20000, 0},
        {RLIM_INFINITY, RLIM_INFINITY, 0},
    };
    for (const Case& c : cases) {
        rlimit limits;
        limits.rlim_cur = c.soft;
        limits.rlim_max = c.hard;
        EXPECT_EQ(OstranaEntry::OpenFileLimitToSet(limits), c.set) << c.soft << " " << c.hard;
    }
}

TEST(EntryTest, SecretVariablesAreMasked)
{
    for (const char* name : {"DB_PASSWORD", "client_secret", "GITHUB_TOKEN", "SSH_AUTH_SOCK", "API_KEY",
                             "MY_CREDENTIALS", "session_cookie", "MYSQL_PWD", "PGPASSWORD", "AWS_SESSION_TOKEN"})
        EXPECT_TRUE(OstranaEntry::IsSecretVariable(QString::fromLatin1(name))) << name;
    // The working folder and the desktop session's name and number are what a diagnosis needs.
    for (const char* name : {"PATH", "HOME", "LANG", "DISPLAY", "PWD", "OLDPWD", "DESKTOP_SESSION", "XDG_SESSION_ID",
                             "XDG_SESSION_TYPE", "XAUTHORITY", "SUDO_ASKPASS"})
        EXPECT_FALSE(OstranaEntry::IsSecretVariable(QString::fromLatin1(name))) << name;
}

TEST(EntryTest, TheDumpListsArgumentsAndEnvironment)
{
    setenv("OSTRANA_DUMP_SECRET_TOKEN", "hunter2", 1);
    setenv("OSTRANA_DUMP_PLAIN", "b=c", 1);
    setenv("Path", "/x::/y", 1);
    const char* arguments[] = {"Ostrana"};
    LogCapture log;
    OstranaEntry::DumpEnvironment(1, const_cast<char**>(arguments));
    const QStringList lines = log.Lines();
    unsetenv("OSTRANA_DUMP_SECRET_TOKEN");
    unsetenv("OSTRANA_DUMP_PLAIN");
    unsetenv("Path");

    EXPECT_EQ(lines.value(1), QLatin1Char('"') + QString(48, QLatin1Char('-')) + QLatin1Char('"'));
    EXPECT_TRUE(lines.contains(QStringLiteral("1  argument  :"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("\t Ostrana")));
    EXPECT_TRUE(lines.contains(QStringLiteral("\t \"OSTRANA_DUMP_SECRET_TOKEN\"  =  \"***\"")));
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("\t \"OSTRANA_DUMP_PLAIN\"  =  \"b=c\"")));
    const int path = lines.indexOf(QStringLiteral("\t \"Path\"  = "));
    ASSERT_GE(path, 0);
    EXPECT_EQ(lines.value(path + 1), QStringLiteral("\t\t \"/x\""));
    EXPECT_EQ(lines.value(path + 2), QStringLiteral("\t\t \"\""));
    EXPECT_EQ(lines.value(path + 3), QStringLiteral("\t\t \"/y\""));
}

// Variables whose names give nothing away may hold addresses with credentials.
TEST(EntryTest, TheDumpMasksTheCredentialsOfAddressesInValues)
{
    struct Variable
    {
        const char* name;
        const char* value;
        const char* written;
    };
    const Variable variables[] = {
        {"OSTRANA_DUMP_https_proxy", "http://user:hunter3@proxy.example:3128",
         "\t \"OSTRANA_DUMP_https_proxy\"  =  \"http://***@proxy.example:3128\""},
        {"OSTRANA_DUMP_DATABASE_URL", "postgres://app:hunter4@db.example/data?sslmode=require",
         "\t \"OSTRANA_DUMP_DATABASE_URL\"  =  \"postgres://***@db.example/data?sslmode=require\""},
        {"OSTRANA_DUMP_MIRRORS", "https://a.example/?token=hunter5 ftp://anon:hunter6@b.example/",
         "\t \"OSTRANA_DUMP_MIRRORS\"  =  \"https://a.example/?token=*** ftp://***@b.example/\""},
        {"OSTRANA_DUMP_http_proxy", "user:hunter7@proxy.example:3128",
         "\t \"OSTRANA_DUMP_http_proxy\"  =  \"***@proxy.example:3128\""},
        {"OSTRANA_DUMP_HOMEPAGE", "https://example.org/start?page=2",
         "\t \"OSTRANA_DUMP_HOMEPAGE\"  =  \"https://example.org/start?page=2\""},
        {"OSTRANA_DUMP_MYSQL_PWD", "hunter11", "\t \"OSTRANA_DUMP_MYSQL_PWD\"  =  \"***\""},
        {"OSTRANA_DUMP_SLASHED_proxy", "http://user:hun/ter12@proxy.example:3128/",
         "\t \"OSTRANA_DUMP_SLASHED_proxy\"  =  \"http://***@proxy.example:3128/\""},
        {"OSTRANA_DUMP_LESSON", "https://a.example/?session=hunter13&page=1",
         "\t \"OSTRANA_DUMP_LESSON\"  =  \"https://a.example/?session=***&page=1\""},
        {"OSTRANA_DUMP_PROXY_USER", "user:hunter14", "\t \"OSTRANA_DUMP_PROXY_USER\"  =  \"***\""},
        {"OSTRANA_DUMP_XDG_SESSION_TYPE", "wayland", "\t \"OSTRANA_DUMP_XDG_SESSION_TYPE\"  =  \"wayland\""},
    };
    for (const Variable& v : variables)
        setenv(v.name, v.value, 1);
    const char* arguments[] = {"Ostrana"};
    LogCapture log;
    OstranaEntry::DumpEnvironment(1, const_cast<char**>(arguments));
    const QStringList lines = log.Lines();
    for (const Variable& v : variables)
        unsetenv(v.name);

    for (const Variable& v : variables)
        EXPECT_TRUE(lines.contains(QString::fromLatin1(v.written))) << v.written;
    const QString all = lines.join('\n');
    for (const char* secret :
         {"hunter3", "hunter4", "hunter5", "hunter6", "hunter7", "hunter11", "ter12", "hunter13", "hunter14"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}

// The program's own arguments, the update base and page addresses among them.
TEST(EntryTest, TheDumpMasksTheCredentialsOfArguments)
{
    struct Argument
    {
        const char* text;
        const char* written;
    };
    const Argument arguments[] = {
        {"Ostrana", "\t Ostrana"},
        {"request-update-url=https://user:hunter8@updates.example/base/",
         "\t request-update-url=https://***@updates.example/base/"},
        {"https://page.example/start?token=hunter9&lesson=2", "\t https://page.example/start?token=***&lesson=2"},
        {"--proxy=user:hunter10@proxy.example:3128", "\t --proxy=***@proxy.example:3128"},
        {"caf\xc3\xa9 \"quoted\" admin@localhost", "\t caf\xc3\xa9 \"quoted\" admin@localhost"},
        {"token=hunter15", "\t token=***"},
        {"password=hunter16", "\t password=***"},
        {"--proxy-user=user:hunter17", "\t --proxy-user=***"},
        {"https://page.example/start?session=hunter18", "\t https://page.example/start?session=***"},
        {"https://user:hun/ter19@page.example/", "\t https://***@page.example/"},
        {"--password", "\t --password"},
        {"hunter20", "\t ***"},
        {"lesson=2", "\t lesson=2"},
    };
    std::vector<const char*> argv;
    for (const Argument& a : arguments)
        argv.push_back(a.text);
    LogCapture log;
    OstranaEntry::DumpEnvironment(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
    const QStringList lines = log.Lines();

    EXPECT_TRUE(lines.contains(QStringLiteral("13  argument s :"))) << lines.join('\n').toStdString();
    const int first = lines.indexOf(QStringLiteral("\t Ostrana"));
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    for (size_t i = 0; i < argv.size(); ++i)
        EXPECT_EQ(lines.value(first + int(i)).toStdString(), std::string(arguments[i].written));
    const QString all = lines.join('\n');
    for (const char* secret :
         {"hunter8", "hunter9", "hunter10", "hunter15", "hunter16", "hunter17", "hunter18", "ter19", "hunter20"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
}
