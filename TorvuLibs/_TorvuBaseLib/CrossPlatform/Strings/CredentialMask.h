#pragma once

#include <QString>
#include <QUrl>

// Texts bound for the log or a crash report with the credentials of every URL
// in them replaced by "***": the user information ("user:password@"), and the
// value of each query or fragment member whose name holds one of the words
// token, key, apikey, password, passwd, pwd, secret, auth, authorization,
// signature, sig, credential or credentials (words split at non-letters and
// at a change to capitals, compared in any case: "access_token", "apiKey",
// "X-Amz-Signature"). An address written without a scheme, as curl takes a
// proxy, has its user information masked when it holds a password
// ("user:password@host") or stands before a host with a port
// ("token@host:8080"); "name@host" alone stays, as an e-mail address does.
namespace CredentialMask {

QString Masked(const QString& text);
// The address as QDebug shows it, with the credentials masked.
QUrl Masked(const QUrl& address);

// Whether a query member of that name holds a credential.
bool IsSecretName(const QString& name);

} // namespace CredentialMask
