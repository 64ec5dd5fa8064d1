#include "Strings/CredentialMask.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

struct Case
{
    const char* text;
    const char* masked;
};

TEST(CredentialMaskTest, EveryFormOfCredentialIsMasked)
{
    const Case cases[] = {
        // User information, with and without a password.
        {"http://user:secret@proxy.example:3128", "http://***@proxy.example:3128"},
        {"https://ghp_token123@git.example/repo.git", "https://***@git.example/repo.git"},
        {"postgres://app:p@ss@db.example/data", "postgres://***@db.example/data"},
        {"http://@host/", "http://@host/"},
        // A password holding "/", "@" or ":": the user information ends at the last "@" before the host.
        {"https://user:pa/ss@host/path", "https://***@host/path"},
        {"https://user:a/b@c:d/e@proxy.example:3128/x?y=1", "https://***@proxy.example:3128/x?y=1"},
        {"https://user:/secret@host", "https://***@host"},
        // A port, an "@" in the path or the query: no user information.
        {"https://host:8080/@alice/post", "https://host:8080/@alice/post"},
        {"https://medium.example/@alice", "https://medium.example/@alice"},
        {"https://host/api?email=a@b.example", "https://host/api?email=a@b.example"},
        {"https://[::1]:8080/@x", "https://[::1]:8080/@x"},
        // Query members by name, in any case.
        {"https://h/api?token=abc", "https://h/api?token=***"},
        {"https://h/api?Access_Token=abc&page=2", "https://h/api?Access_Token=***&page=2"},
        {"https://h/?api_key=1&apiKey=2&APIKEY=3&key=4", "https://h/?api_key=***&apiKey=***&APIKEY=***&key=***"},
        {"https://h/?password=a&passwd=b&pwd=c", "https://h/?password=***&passwd=***&pwd=***"},
        {"https://h/?secret=a&client_secret=b;clientSecret=c",
         "https://h/?secret=***&client_secret=***;clientSecret=***"},
        {"https://h/?auth=a&Authorization=b&oauth_token=c", "https://h/?auth=***&Authorization=***&oauth_token=***"},
        {"https://s3.example/f?X-Amz-Credential=AK%2F1&X-Amz-Signature=ff&sig=ee",
         "https://s3.example/f?X-Amz-Credential=***&X-Amz-Signature=***&sig=***"},
        {"https://h/cb#access_token=abc&state=1", "https://h/cb#access_token=***&state=1"},
        {"https://h/?session=s1&user_session=s2&PHPSESSID=s3&session_id=s4&sessionType=web",
         "https://h/?session=***&user_session=***&PHPSESSID=***&session_id=***&sessionType=web"},
        {"https://h/?MYSQL_PWD=a&X-Auth=b&pass=c&passphrase=d",
         "https://h/?MYSQL_PWD=***&X-Auth=***&pass=***&passphrase=***"},
        // Names that only look like them stay.
        {"https://h/?monkey=1&keyword=2&author=3&authority=4&signed=5&filename=6",
         "https://h/?monkey=1&keyword=2&author=3&authority=4&signed=5&filename=6"},
        // An empty value or a name without one has nothing to hide.
        {"https://h/?token=&key", "https://h/?token=&key"},
        // Both at once, inside running text, the URL quoted.
        {"FileTransfer: \"https://u:p@h/up?key=K&filename=a.csv\": refused",
         "FileTransfer: \"https://***@h/up?key=***&filename=a.csv\": refused"},
        // Several URLs in one value, with and without blanks between them.
        {"http://a:b@h1,http://c:d@h2", "http://***@h1,http://***@h2"},
        {"mirror https://h/?token=1 and ftp://x:y@h2/f", "mirror https://h/?token=*** and ftp://***@h2/f"},
        {"http://h1/p?x=1,https://h2/?token=t", "http://h1/p?x=1,https://h2/?token=***"},
        // Without a scheme, as curl takes a proxy: user information with a
        // password, or before a host with a port.
        {"user:secret@host and key=value", "***@host and key=value"},
        {"user:password@proxy.example:3128", "***@proxy.example:3128"},
        {"user:p@ss@proxy.example:8080", "***@proxy.example:8080"},
        {"ghp_token123@proxy.example:8080", "***@proxy.example:8080"},
        {"proxy=u:pw@[::1]:3128/", "proxy=***@[::1]:3128/"},
        {"Proxy refused: \"app:pw@10.0.0.1:3128\"", "Proxy refused: \"***@10.0.0.1:3128\""},
        {"a:b@h1,c:d@h2", "***@h2"},
        {"u:p@h http://v:q@h2", "***@h http://***@h2"},
        {"user:pa/ss@proxy.example:3128", "***@proxy.example:3128"},
        {"proxy=u:p/w@h:3128", "proxy=***@h:3128"},
        // Names at hosts without a port are e-mail addresses, or no secret.
        {"admin@localhost", "admin@localhost"},
        {"Users/DefaultEmail = first.last@example.org", "Users/DefaultEmail = first.last@example.org"},
        {"git@git.example:group/repo.git", "git@git.example:group/repo.git"},
        {"/home/u/a:b@c", "/home/u/a:b@c"},
        {"@proxy:3128 u:p@ :@h", "@proxy:3128 u:p@ :@h"},
        // No URL, or one without credentials: as it was.
        {"", ""},
        {"/usr/bin:/bin", "/usr/bin:/bin"},
        {"https://h/path?page=2#top", "https://h/path?page=2#top"},
        {"://u:p@h", "://u:p@h"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(CredentialMask::Masked(text).toStdString(), std::string(c.masked)) << c.text;
    }
}

TEST(CredentialMaskTest, NamesThatSaySecretAreTold)
{
    const QStringList secret =
        QStringLiteral(
            "password PASSWD pwd MYSQL_PWD pass DB_PASS passphrase GPG_PASSPHRASE token GITHUB_TOKEN accessToken "
            "secret client_secret SECRET_KEY_BASE key api_key APIKEY SSH_KEY session user_session session_id "
            "sessionId JSESSIONID PHPSESSID auth X-Auth SSH_AUTH_SOCK credential MY_CREDENTIALS session_cookie "
            "X-Amz-Signature sig API_KEYS secrets Passwords cookies sessions")
            .split(QLatin1Char(' '));
    const QStringList plain =
        QStringLiteral(
            "PATH HOME KEYBOARD keyword MONKEY author XAUTHORITY SUDO_ASKPASS bypass OLDPWD XDG_SESSION_TYPE "
            "DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER signed filename keyfile user proxy-user HOTKEYS ADDRESS "
            "PROCESS STATUS ids")
            .split(QLatin1Char(' '));
    for (const QString& name : secret)
        EXPECT_TRUE(CredentialMask::IsSecretName(name)) << name.toStdString();
    for (const QString& name : plain)
        EXPECT_FALSE(CredentialMask::IsSecretName(name)) << name.toStdString();
    EXPECT_FALSE(CredentialMask::IsSecretName(QString()));
}

TEST(CredentialMaskTest, EveryFormOfArgumentIsMasked)
{
    const Case cases[][2] = {
        {{"token=abc", "token=***"}, {"lesson=2", "lesson=2"}},
        {{"password=a/b@c", "password=***"}, {"-OPEN:/tmp/a.ostr", "-OPEN:/tmp/a.ostr"}},
        {{"--proxy-user=user:pw", "--proxy-user=***"}, {"--user=alice", "--user=alice"}},
        {{"--password", "--password"}, {"hunter2", "***"}},
        {{"--proxy-user", "--proxy-user"}, {"bob:pw", "***"}},
        {{"--token", "--token"}, {"--verbose", "--verbose"}},
        {{"--password", "--password"}, {"a=b", "***"}},
        {{"--output", "--output"}, {"token=t", "token=***"}},
        {{"--output", "--output"}, {"https://u:p/w@h/", "https://***@h/"}},
        {{"request-update-url=https://u:pw@h/b/", "request-update-url=https://***@h/b/"},
         {"--proxy=user:pw@proxy.example:3128", "--proxy=***@proxy.example:3128"}},
        {{"https://page.example/start?session=s&lesson=2", "https://page.example/start?session=***&lesson=2"},
         {"admin@localhost", "admin@localhost"}},
    };
    for (const auto& pair : cases) {
        const QStringList arguments = {QString::fromUtf8(pair[0].text), QString::fromUtf8(pair[1].text)};
        const QStringList expected = {QString::fromUtf8(pair[0].masked), QString::fromUtf8(pair[1].masked)};
        EXPECT_EQ(CredentialMask::MaskedArguments(arguments), expected) << pair[0].text << " " << pair[1].text;
    }
}

TEST(CredentialMaskTest, ATextWithNothingToHideComesBackUnchanged)
{
    // Byte for byte, odd characters and unpaired surrogates included.
    QString text = QStringLiteral("PATH=/bin LANG=C.UTF-8 http://example.org/a?b=c\t");
    text.append(QChar(0xD800));
    text.append(QChar(0));
    text.append(QStringLiteral(" end"));
    const QString masked = CredentialMask::Masked(text);
    EXPECT_EQ(masked.size(), text.size());
    EXPECT_EQ(masked, text);
}

TEST(CredentialMaskTest, AnAddressShowsItsMaskedForm)
{
    const QUrl address(QStringLiteral("https://user:pw@updates.example/app 1.dmg?Signature=abc&v=2"));
    const QUrl masked = CredentialMask::Masked(address);
    EXPECT_EQ(masked.toDisplayString(), QStringLiteral("https://***@updates.example/app 1.dmg?Signature=***&v=2"));
    const QUrl plain(QStringLiteral("https://updates.example/meta.xml?v=2"));
    EXPECT_EQ(CredentialMask::Masked(plain), plain);
}

} // namespace
