#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Texts bound for the log or a crash report with their credentials replaced
// by "***". In a text: the user information of every URL ("user:password@",
// up to the last "@" before the host, so a password may hold "@", ":" and
// "/"), and the value of each query or fragment member whose name says it is
// secret (IsSecretName). An address written without a scheme, as curl takes a
// proxy, has its user information masked when it holds a password
// ("user:password@host") or stands before a host with a port
// ("token@host:8080"); "name@host" alone stays, as an e-mail address does.
namespace CredentialMask {

QString Masked(const QString& text);
// The address as QDebug shows it, with the credentials masked.
QUrl Masked(const QUrl& address);

// Whether a variable, option or member of that name holds a secret. The name
// is split into words at non-letters and where a capital follows a small
// letter ("MYSQL_PWD", "apiKey", "X-Auth"); in any case, a word that is key,
// pass, pwd, auth or sig (or apikey, accesskey, secretkey, privatekey), or
// that is or ends with token, secret, password, passwd, passphrase,
// signature, credential(s), authorization, cookie, sessionid or sessid; and a
// name that ends with the word session, or with session and id. So
// "GITHUB_TOKEN", "api_key", "PHPSESSID" and "user_session" count;
// "KEYBOARD", "monkey", "author", "ASKPASS" and "XDG_SESSION_TYPE" do not.
bool IsSecretName(const QString& name);
// Whether the value of that name is a user's name and password: the name's
// last word is user ("proxy-user") and the value holds a ":".
bool HoldsUserAndPassword(const QString& name, const QString& value);
// The value of a named variable, option or member: all of it when the name
// says it is secret or it holds a user's password, otherwise its text masked.
QString MaskedValue(const QString& name, const QString& value);
// A command line, each argument masked: "name=value" and "--name=value" as
// MaskedValue, the argument after an option "--name" as the option's value
// unless it starts with "-", every other one as a text.
QStringList MaskedArguments(const QStringList& arguments);

} // namespace CredentialMask
