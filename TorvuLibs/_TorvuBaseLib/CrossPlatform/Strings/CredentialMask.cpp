#include "Strings/CredentialMask.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace CredentialMask {

namespace {

const QLatin1String kMask("***");
const QLatin1String kSchemeEnd("://");

struct Range
{
    int start;
    int end;
};

bool IsAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsSchemeChar(QChar c)
{
    const ushort u = c.unicode();
    return IsAsciiLetter(c) || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// What ends a URL in running text. An apostrophe does not: it may stand in a
// query, and a credential after it would be missed.
bool EndsUrl(QChar c)
{
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
           || c == QLatin1Char('`');
}

bool EndsAuthority(QChar c)
{
    return EndsUrl(c) || c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

// Whether the authority from..end, which holds no "@", ends inside a password that holds a "/": it has a
// ":" followed by something other than a port number. A password may hold every character but a blank,
// "?" and "#".
bool PasswordGoesOn(const QString& text, int from, int end)
{
    if (end >= text.size() || text[end] != QLatin1Char('/') || text[from] == QLatin1Char('['))
        return false;
    int colon = from + 1;
    while (colon < end && text[colon] != QLatin1Char(':'))
        ++colon;
    // A scheme's "://" is no password.
    if (colon >= end || text.midRef(colon + 1, 2) == QLatin1String("//"))
        return false;
    for (int i = colon + 1; i < end; ++i)
        if (text[i].unicode() < '0' || text[i].unicode() > '9')
            return true;
    // "user:/secret@host" as well; "host:8080/" is a port.
    return colon + 1 == end;
}

// The last "@" from `from` on before the query, the fragment or the end of the word; -1 when none.
int LastAtBeforeQuery(const QString& text, int from, int to)
{
    int atSign = -1;
    for (int i = from; i < to && !EndsUrl(text[i]) && text[i] != QLatin1Char('?') && text[i] != QLatin1Char('#'); ++i)
        if (text[i] == QLatin1Char('@'))
            atSign = i;
    return atSign;
}

// The values of the secret members among name=value pairs from..to.
void CollectMembers(const QString& text, int from, int to, std::vector<Range>& ranges)
{
    int start = from;
    while (start < to) {
        int end = start;
        while (end < to && text[end] != QLatin1Char('&') && text[end] != QLatin1Char(';'))
            ++end;
        const int equals = text.indexOf(QLatin1Char('='), start);
        if (equals >= 0 && equals + 1 < end && IsSecretName(text.mid(start, equals - start)))
            ranges.push_back({equals + 1, end});
        start = end + 1;
    }
}

// The credentials of the URL whose "://" is at `at`.
void CollectUrl(const QString& text, int at, std::vector<Range>& ranges)
{
    int scheme = at;
    while (scheme > 0 && IsSchemeChar(text[scheme - 1]))
        --scheme;
    while (scheme < at && !IsAsciiLetter(text[scheme]))
        ++scheme;
    if (scheme == at)
        return;
    const int size = text.size();
    const int authority = at + kSchemeEnd.size();
    int end = authority;
    while (end < size && !EndsAuthority(text[end]))
        ++end;
    // The last "@": a password may hold one unencoded.
    int atSign = end > authority ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    if (atSign < authority && PasswordGoesOn(text, authority, end)) {
        atSign = LastAtBeforeQuery(text, end, size);
        if (atSign > end)
            for (end = atSign + 1; end < size && !EndsAuthority(text[end]);)
                ++end;
    }
    if (atSign > authority)
        ranges.push_back({authority, atSign});
    int position = end;
    while (position < size && !EndsUrl(text[position]) && text[position] != QLatin1Char('?')
           && text[position] != QLatin1Char('#'))
        ++position;
    if (position < size && text[position] == QLatin1Char('?')) {
        int queryEnd = position + 1;
        while (queryEnd < size && !EndsUrl(text[queryEnd]) && text[queryEnd] != QLatin1Char('#'))
            ++queryEnd;
        CollectMembers(text, position + 1, queryEnd, ranges);
        position = queryEnd;
    }
    // Tokens also travel in fragments ("#access_token=...").
    if (position < size && text[position] == QLatin1Char('#')) {
        int fragmentEnd = position + 1;
        while (fragmentEnd < size && !EndsUrl(text[fragmentEnd]))
            ++fragmentEnd;
        CollectMembers(text, position + 1, fragmentEnd, ranges);
    }
}

// The user information of an address written without a scheme, as curl and
// most tools take a proxy ("user:password@host:port"), in the word from..to.
// Only what must be one is masked: user information with a password, or
// any before a host with a port. A bare "name@host" stays, as an e-mail
// address does.
void CollectSchemelessUser(const QString& text, int from, int to, std::vector<Range>& ranges)
{
    // Every search stays inside the word: a long text is read once.
    int end = from;
    int atSign = -1;
    int colon = -1;
    int equals = -1;
    for (; end < to && !EndsAuthority(text[end]); ++end) {
        const QChar c = text[end];
        // The last "@": a password may hold one unencoded.
        if (c == QLatin1Char('@'))
            atSign = end;
        else if (c == QLatin1Char(':') && colon < 0)
            colon = end;
        else if (c == QLatin1Char('=') && equals < 0)
            equals = end;
    }
    if (atSign < 0 && PasswordGoesOn(text, equals >= 0 ? equals + 1 : from, end)) {
        atSign = LastAtBeforeQuery(text, end, to);
        if (atSign > end)
            for (end = atSign + 1; end < to && !EndsAuthority(text[end]);)
                ++end;
    }
    if (atSign <= from || atSign + 1 >= end)
        return;
    const QChar hostStart = text[atSign + 1];
    if (!hostStart.isLetterOrNumber() && hostStart != QLatin1Char('['))
        return;
    int start = from;
    // "name=user:password@host": the name is no part of it.
    if (equals >= 0 && equals < atSign && (colon < 0 || colon > equals))
        start = equals + 1;
    if (start >= atSign)
        return;
    const bool password = colon > start && colon < atSign;
    int portStart = end;
    while (portStart > atSign + 1 && text[portStart - 1].unicode() >= '0' && text[portStart - 1].unicode() <= '9')
        --portStart;
    const bool port = portStart < end && text[portStart - 1] == QLatin1Char(':');
    if (password || port)
        ranges.push_back({start, atSign});
}

// What a name of a variable, an option or a member is made of.
bool IsNameChar(QChar c)
{
    const ushort u = c.unicode();
    return IsAsciiLetter(c) || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
}

// The words of a name: runs of letters, split again where a capital follows
// a small letter.
QStringList Words(const QString& name)
{
    QStringList words;
    QString word;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!IsAsciiLetter(c)) {
            if (!word.isEmpty())
                words.append(word.toLower());
            word.clear();
            continue;
        }
        if (c.isUpper() && !word.isEmpty() && word.back().isLower()) {
            words.append(word.toLower());
            word.clear();
        }
        word.append(c);
    }
    if (!word.isEmpty())
        words.append(word.toLower());
    return words;
}

} // namespace

bool IsSecretName(const QString& name)
{
    // Short words count only whole, with their usual glued forms ("monkey", "author", "askpass" are no
    // secrets); long ones also end a word ("accesstoken", "clientsecret", "PHPSESSID").
    static const char* const kWords[] = {"key",  "apikey", "accesskey", "secretkey", "privatekey",
                                         "pass", "pwd",    "auth",      "sig"};
    static const char* const kEndings[] = {"token",         "secret",    "password",   "passwd",
                                           "passphrase",    "signature", "credential", "credentials",
                                           "authorization", "cookie",    "sessionid",  "sessid"};
    QStringList words = Words(name);
    // Plurals too: "API_KEYS", "secrets".
    for (QString& word : words)
        if (word.size() >= 4 && word.endsWith(QLatin1Char('s')) && !word.endsWith(QLatin1String("ss")))
            word.chop(1);
    for (const QString& word : words) {
        for (const char* w : kWords)
            if (word == QLatin1String(w))
                return true;
        for (const char* e : kEndings)
            if (word.endsWith(QLatin1String(e)))
                return true;
    }
    // A session only where it is what the name holds: "session", "user_session", "session_id"; not
    // "XDG_SESSION_TYPE" or "DBUS_SESSION_BUS_ADDRESS".
    const int last = words.size() - 1;
    return last >= 0
           && (words[last] == QLatin1String("session")
               || (last >= 1 && words[last] == QLatin1String("id") && words[last - 1] == QLatin1String("session")));
}

bool HoldsUserAndPassword(const QString& name, const QString& value)
{
    const QStringList words = Words(name);
    return !words.isEmpty() && words.last() == QLatin1String("user") && value.contains(QLatin1Char(':'));
}

QString MaskedValue(const QString& name, const QString& value)
{
    if (IsSecretName(name) || HoldsUserAndPassword(name, value))
        return kMask;
    return Masked(value);
}

QStringList MaskedArguments(const QStringList& arguments)
{
    QStringList masked;
    // The option before, when it takes its value in the next argument ("--password hunter2").
    QString option;
    for (const QString& argument : arguments) {
        const QString before = option;
        option.clear();
        int name = 0;
        while (name < argument.size() && argument[name] == QLatin1Char('-'))
            ++name;
        if (name == 0 && !before.isEmpty() && (IsSecretName(before) || HoldsUserAndPassword(before, argument))) {
            masked.append(kMask);
            continue;
        }
        int end = name;
        while (end < argument.size() && IsNameChar(argument[end]))
            ++end;
        if (end > name && end < argument.size() && argument[end] == QLatin1Char('=')) {
            masked.append(argument.left(end + 1) + MaskedValue(argument.mid(name, end - name), argument.mid(end + 1)));
            continue;
        }
        if (name > 0 && end == argument.size() && end > name)
            option = argument.mid(name);
        masked.append(Masked(argument));
    }
    return masked;
}

QString Masked(const QString& text)
{
    std::vector<Range> ranges;
    // Each "://" on its own: several URLs may stand in one value without a
    // blank between them.
    for (int at = text.indexOf(kSchemeEnd); at >= 0; at = text.indexOf(kSchemeEnd, at + kSchemeEnd.size()))
        CollectUrl(text, at, ranges);
    if (text.contains(QLatin1Char('@'))) {
        const int size = text.size();
        for (int word = 0; word < size;) {
            int end = word;
            while (end < size && !EndsUrl(text[end]))
                ++end;
            if (end > word)
                CollectSchemelessUser(text, word, end, ranges);
            word = end + 1;
        }
    }
    if (ranges.empty())
        return text;
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    QString masked;
    masked.reserve(text.size());
    int copied = 0;
    for (size_t i = 0; i < ranges.size();) {
        const int start = ranges[i].start;
        int end = ranges[i].end;
        for (++i; i < ranges.size() && ranges[i].start <= end; ++i)
            end = std::max(end, ranges[i].end);
        masked += text.midRef(copied, start - copied);
        masked += kMask;
        copied = end;
    }
    masked += text.midRef(copied);
    return masked;
}

QUrl Masked(const QUrl& address)
{
    // Fully encoded, an address holds no blank or quote that would end it early.
    const QString text = address.toString(QUrl::FullyEncoded);
    const QString masked = Masked(text);
    return masked == text ? address : QUrl(masked, QUrl::TolerantMode);
}

} // namespace CredentialMask
