// ".users.json" bytes through the user list's loading, logins and the
// administrator's list, and for some inputs a signup: a login answers 0 or 1,
// a signup 0 or 2, and whatever a save writes reads back as a JSON object.
#include "FuzzHome.h"
#include "Settings/ZSettings.h"
#include "accounts/UserManager.h"
#include "support/FileManager.h"
#include "request/JSONText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The initializer prepares home, application names and settings before it works out this path,
// which every input then overwrites. Discarding the UserManager singleton after the write makes
// the next one start from the new file. Result codes outside the expected ones abort the process.
QString gPath;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A file that cannot be opened counts as a failure, and so does valid JSON of another kind, such
// as an array.
bool SavedListReads()
{
    QFile file(gPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    rapidjson::Document document;
    return JSONText::Parse(document, file.readAll().toStdString()) && document.IsObject();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    // QSettings chooses its store by these names, so they come before the settings object.
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrana"));
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Users/PasswordHashCost"), 1);
    gPath = QString::fromStdString(FileManager::getInstance()->getApplicationDocumentsPath("system"))
            + QStringLiteral("/.users.json");
    // Opening a file does not create its directory, and without it every input would abort.
    QDir().mkpath(QFileInfo(gPath).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(gPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    UserManager::destroyInstance();
    UserManager* users = UserManager::getInstance();
    for (const char* name : {"admin", "b", "system"}) {
        // The std::string makes this compare text, not pointers.
        const int code = users->login(name, name == std::string("admin") ? UserManager::DefaultAdminPassword() : "p")
                                 .resultCode;
        if (code != UserManager::kSuccess && code != UserManager::kLoginFailed)
            std::abort();
    }
    std::vector<UserType> list;
    // A refusal is accepted too, because the input decides what the list says about this user.
    const int listed = users->getUserList("admin", 0, 0, list);
    if (listed != UserManager::kSuccess && listed != UserManager::kNotAllowed)
        std::abort();
    // A signup hashes and saves: slow, so only every fourth input length tries it.
    if (size % 4 != 0)
        return 0;
    const int signed_up = users->signup("fuzz", "fuzz", "f@x", "pw").resultCode;
    if (signed_up == UserManager::kSuccess) {
        // After a successful signup both sides are tested: the saved file must parse, and the new
        // password must log in.
        if (!SavedListReads() || users->login("fuzz", "pw").resultCode != UserManager::kSuccess)
            std::abort();
    } else if (signed_up != UserManager::kNotAllowed) {
        std::abort();
    }
    return 0;
}
