/*
 * Keeps the local accounts as one JSON object keyed by username, decides who may change them, and
 * writes them to a file. getInstance creates the single object and loads the file, or makes two
 * default accounts when there is none. An operation that changes an account checks the session's
 * rights under mMutex, copies the list, makes the change and saves, and a failed save brings the
 * copy back. Functions whose names end in Locked expect the caller to hold mMutex. A session id is
 * the username of a logged-in user; mLoggedIn holds these in memory only.
 */
#include "accounts/UserManager.h"

#include "accounts/UserPassword.h"
#include "support/FileManager.h"
#include "request/JSONText.h"

#include "JSON/JSONHelper.h"
#include "Settings/ZSettings.h"
#include "System/ZFileSave.h"

#include <QDir>
#include <QFileInfo>
#include "Threads/ZMutex.h"
#include <QtDebug>

#include <cstdio>

UserManager* UserManager::sInstance = nullptr;

namespace {

// Guards sInstance, while mMutex guards the list. The first getInstance call holds this one while
// loadUserList takes mMutex, so code that holds mMutex must not call getInstance: the opposite
// order could deadlock.
ZMutex gInstanceMutex;

// A string member of an account; empty text when missing or of another type.
std::string Field(const rapidjson::Value& account, const char* name)
{
    return JSONText::StringMember(account, name);
}

// A missing or unknown role reads as student, the role with the fewest rights.
UserRoleType RoleOf(const rapidjson::Value& account)
{
    return UserManager::getUserRoleTypeFromString(Field(account, "role"));
}

// Replaces the member's value, or appends the member.
void SetField(rapidjson::Value& account, const char* name, const std::string& value,
              rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value text = JSONText::Text(value, allocator);
    if (rapidjson::Value* member = JSONHelper::FindMember(account, name))
        *member = text;
    else
        account.AddMember(rapidjson::Value(name, allocator), text, allocator);
}

// The stored password is not copied, so it does not travel with the user data.
UserType UserOf(const rapidjson::Value& account)
{
    UserType user;
    user.name = Field(account, "name");
    user.username = Field(account, "username");
    user.email = Field(account, "email");
    user.profilePhotoPath = Field(account, "profilePhotoPath");
    user.role = RoleOf(account);
    return user;
}

UserAccountResult Failure(int code)
{
    UserAccountResult result;
    result.resultCode = code;
    return result;
}

std::string Setting(const char* key, const char* fallback)
{
    // The settings are read again on each call, so a changed default counts from the next call on.
    // The fallback applies when the key is absent.
    ZSettings settings(QSettings::UserScope);
    return settings.value(QLatin1String(key), QString::fromUtf8(fallback)).toString().toUtf8().toStdString();
}

// The password checked against a stored text of either form; for "admin"
// also the default administrator password kept as it is.
bool Verify(const std::string& username, const std::string& password, const std::string& stored)
{
    // A hashed text is tested as a hash and nothing else; the comparisons below are for records
    // not yet converted by a save.
    if (UserPassword::IsHashed(stored))
        return UserPassword::MatchesHash(password, stored);
    if (UserPassword::SameText(UserPassword::DecodeLegacy(stored), password))
        return true;
    return username == "admin" && UserPassword::SameText(stored, UserManager::DefaultAdminPassword())
           && UserPassword::SameText(password, stored);
}

} // namespace

UserManager* UserManager::getInstance()
{
    // The lock covers loading as well as creation, so no other thread gets the object before its
    // accounts are there.
    ZMutexLocker lock(&gInstanceMutex);
    if (!sInstance) {
        sInstance = new UserManager;
        sInstance->loadUserList();
    }
    return sInstance;
}

// Used by the tests; nothing in the core calls it.
void UserManager::destroyInstance()
{
    ZMutexLocker lock(&gInstanceMutex);
    delete sInstance;
    sInstance = nullptr;
}

// The list is an object from the start, because RapidJSON's GetObject and FindMember require one.
UserManager::UserManager() : mUserList(rapidjson::kObjectType) {}

// The comparison is exact: "Admin" with a capital is unknown text and gives Student, like any
// other.
UserRoleType UserManager::getUserRoleTypeFromString(const std::string& text)
{
    if (text == "teacher")
        return UserRoleType::Teacher;
    if (text == "admin")
        return UserRoleType::Admin;
    return UserRoleType::Student;
}

std::string UserManager::getUserRoleStringFromRoleType(UserRoleType role)
{
    switch (role) {
    case UserRoleType::Teacher: return "teacher";
    case UserRoleType::Admin: return "admin";
    default: return "student";
    }
}

std::string UserManager::DefaultAdminPassword()
{
    return Setting("Users/DefaultAdminPassword", "admin");
}

std::string UserManager::DefaultSystemPassword()
{
    return Setting("Users/DefaultSystemPassword", "system");
}

std::string UserManager::DefaultEmail()
{
    return Setting("Users/DefaultEmail", "admin@localhost");
}

// Null when the name is absent or its value is no object. The pointer leads into mUserList, so it
// must not be used after a save or an undo, both of which may swap the list's contents.
const rapidjson::Value* UserManager::AccountLocked(const std::string& username) const
{
    const auto member = mUserList.FindMember(rapidjson::StringRef(username.data(), username.size()));
    return member != mUserList.MemberEnd() && member->value.IsObject() ? &member->value : nullptr;
}

rapidjson::Value* UserManager::AccountLocked(const std::string& username)
{
    // The cast is sound because this overload runs on a list that is itself not const; it spares a
    // second copy of the lookup.
    return const_cast<rapidjson::Value*>(static_cast<const UserManager*>(this)->AccountLocked(username));
}

// Both a login and an account that still exists are needed; otherwise role is left alone. The role
// is read from the account each time, so a changed role counts at once for a session that is
// already logged in.
bool UserManager::SessionRoleLocked(const std::string& sessionId, UserRoleType& role) const
{
    if (mLoggedIn.count(sessionId) == 0)
        return false;
    const rapidjson::Value* account = AccountLocked(sessionId);
    if (!account)
        return false;
    role = RoleOf(*account);
    return true;
}

bool UserManager::IsRoleLocked(const std::string& sessionId, UserRoleType role) const
{
    UserRoleType own = UserRoleType::Student;
    // The starting value of own never decides: when the session is unknown the left side is false.
    // Such a session has no role at all, not even student.
    return SessionRoleLocked(sessionId, own) && own == role;
}

// Compares the session id with the username directly, because the two are the same text. It does
// not ask whether the account exists.
bool UserManager::IsSelfLocked(const std::string& sessionId, const std::string& username) const
{
    return sessionId == username && mLoggedIn.count(sessionId) != 0;
}

// Lets a teacher through for any account; the teacher's limits are in TeacherOverReachesLocked, so
// a caller that changes an account has to ask both.
bool UserManager::MayActOnLocked(const std::string& sessionId, const std::string& username) const
{
    return IsRoleLocked(sessionId, UserRoleType::Admin) || IsRoleLocked(sessionId, UserRoleType::Teacher)
           || IsSelfLocked(sessionId, username);
}

int UserManager::ReplacePasswordLocked(const std::string& username, const std::string& hashed)
{
    // Must be taken before the change, since it is what a failed save puts back.
    rapidjson::Document before = CopyLocked();
    rapidjson::Value* account = AccountLocked(username);
    if (account && account->HasMember("password"))
        SetField(*account, "password", hashed, mUserList.GetAllocator());
    return SaveOrUndoLocked(before) ? kSuccess : kNotAllowed;
}

rapidjson::Document UserManager::CopyLocked() const
{
    rapidjson::Document copy;
    // A deep copy with its own allocator, so it stays whole whatever happens to mUserList
    // afterwards.
    copy.CopyFrom(mUserList, copy.GetAllocator());
    return copy;
}

// True when a teacher aims at somebody else's account that is not a student's. The teacher's own
// account is exempt, and an unknown name gives false, so that callers can report it as an unknown
// user.
bool UserManager::TeacherOverReachesLocked(const std::string& sessionId, const std::string& username) const
{
    if (sessionId == username || !IsRoleLocked(sessionId, UserRoleType::Teacher))
        return false;
    const rapidjson::Value* account = AccountLocked(username);
    return account && RoleOf(*account) != UserRoleType::Student;
}

bool UserManager::checkIsAdminSession(const std::string& sessionId)
{
    ZMutexLocker lock(&mMutex);
    // Takes the lock itself; code that already holds mMutex asks IsRoleLocked instead.
    return IsRoleLocked(sessionId, UserRoleType::Admin);
}

bool UserManager::checkIsTeacherSession(const std::string& sessionId)
{
    ZMutexLocker lock(&mMutex);
    return IsRoleLocked(sessionId, UserRoleType::Teacher);
}

std::string UserManager::findUserByEmail(const std::string& email)
{
    ZMutexLocker lock(&mMutex);
    return FindUserByEmailLocked(email);
}

// Returns the key of the first match in list order, or empty text when no account has the address.
std::string UserManager::FindUserByEmailLocked(const std::string& email) const
{
    for (const auto& member : mUserList.GetObject()) {
        const rapidjson::Value* address = JSONText::FindMember(member.value, "email");
        // The type test is needed because Field gives empty text for a missing member: without it,
        // an empty search would match an account that has no address.
        if (address && address->IsString() && Field(member.value, "email") == email)
            return std::string(member.name.GetString(), member.name.GetStringLength());
    }
    return std::string();
}

// Appends without looking for the name, as RapidJSON would accept a second member of the same
// name; callers make sure it is free. The password must already be in its stored form. A null role
// means student, a null photo path leaves that member out, and saving is up to the caller.
void UserManager::AddAccountLocked(const std::string& name, const std::string& username, const std::string& email,
                                   const std::string& storedPassword, const std::string* role,
                                   const std::string* profilePhotoPath)
{
    rapidjson::Document::AllocatorType& allocator = mUserList.GetAllocator();
    rapidjson::Value account(rapidjson::kObjectType);
    account.AddMember("name", JSONText::Text(name, allocator), allocator);
    account.AddMember("username", JSONText::Text(username, allocator), allocator);
    account.AddMember("email", JSONText::Text(email, allocator), allocator);
    account.AddMember("password", JSONText::Text(storedPassword, allocator), allocator);
    account.AddMember("role", JSONText::Text(role ? *role : std::string("student"), allocator), allocator);
    if (profilePhotoPath)
        account.AddMember("profilePhotoPath", JSONText::Text(*profilePhotoPath, allocator), allocator);
    mUserList.AddMember(JSONText::Text(username, allocator), account, allocator);
}

// Rebuilds the list so that each name occurs once and holds an object. Of two members with the
// same name the first one stays.
void UserManager::NormaliseLocked()
{
    if (!mUserList.IsObject()) {
        mUserList.SetObject();
        return;
    }
    rapidjson::Document kept(rapidjson::kObjectType);
    rapidjson::Document::AllocatorType& allocator = kept.GetAllocator();
    for (const auto& member : mUserList.GetObject()) {
        if (!member.value.IsObject() || kept.HasMember(member.name))
            continue;
        // Name and value are copied with the new document's allocator, since the old memory goes
        // when kept is destroyed after the swap.
        kept.AddMember(rapidjson::Value(member.name, allocator), rapidjson::Value(member.value, allocator), allocator);
    }
    mUserList.Swap(kept);
}

void UserManager::loadUserList()
{
    ZMutexLocker lock(&mMutex);
    FileManager* files = FileManager::getInstance();
    mUserListJsonFilePath = files->getApplicationDocumentsPath("system") + "/.users.json";
    std::printf("mUserListJsonFilePath = %s\n", mUserListJsonFilePath.c_str());
    std::fflush(stdout);

    if (files->exists(mUserListJsonFilePath)) {
        // A list that does not parse stays on disk until the next save replaces it.
        if (!JSONText::Parse(mUserList, files->readTextFile(mUserListJsonFilePath)))
            mUserList.SetObject();
        NormaliseLocked();
        // A file that exists, even one that gives an empty list, means that no default accounts
        // are made.
        return;
    }
    mUserList.SetObject();
    // The list creates its default accounts itself, without a session.
    struct Default
    {
        const char* name;
        const char* username;
        std::string password;
    };
    const Default defaults[] = {{"Administrator", "admin", DefaultAdminPassword()},
                                {"System", "system", DefaultSystemPassword()}};
    const std::string email = DefaultEmail();
    const std::string admin = getUserRoleStringFromRoleType(UserRoleType::Admin);
    for (const Default& account : defaults) {
        const std::string hashed = UserPassword::Hash(account.password);
        // Empty text means that hashing failed; the account is then left out rather than stored
        // without a usable password.
        if (hashed.empty())
            continue;
        const std::string none;
        // Both default accounts become administrators with an empty photo path.
        AddAccountLocked(account.name, account.username, email, hashed, &admin, &none);
        // Kept in memory when the file cannot be written, so that the
        // administrator can still log in; the next save writes them.
        SaveUserListLocked();
    }
}

bool UserManager::saveUserList()
{
    ZMutexLocker lock(&mMutex);
    return SaveUserListLocked();
}

// First converts passwords still in an older form to hashes, then writes the file, then takes over
// what was written. It returns false when the write fails and does not undo the caller's change;
// SaveOrUndoLocked does that.
bool UserManager::SaveUserListLocked()
{
    rapidjson::Document::AllocatorType& allocator = mUserList.GetAllocator();
    const std::string defaultAdmin = DefaultAdminPassword();
    for (auto& member : mUserList.GetObject()) {
        rapidjson::Value* password = JSONHelper::FindMember(member.value, "password");
        if (!password || !password->IsString())
            continue;
        const std::string stored(password->GetString(), password->GetStringLength());
        if (UserPassword::IsHashed(stored))
            continue;
        const std::string username(member.name.GetString(), member.name.GetStringLength());
        // Follows the same cases as Verify: an admin record that holds the default password as it
        // is gets hashed as it is, and other older text is decoded first. The two have to agree,
        // or a password that worked before a save would fail after it.
        const std::string clear = username == "admin" && UserPassword::SameText(stored, defaultAdmin)
                                          ? defaultAdmin
                                          : UserPassword::DecodeLegacy(stored);
        const std::string hashed = UserPassword::Hash(clear);
        // A password that cannot be hashed keeps its older form.
        if (!hashed.empty())
            *password = JSONText::Text(hashed, allocator);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    mUserList.Accept(writer);
    const QByteArray text(buffer.GetString(), static_cast<int>(buffer.GetSize()));

    // The hashes are written whole or not at all, for the owner's eyes only.
    const QString path = QString::fromStdString(mUserListJsonFilePath);
    // Creates the folder when it is missing; an existing one is no error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!ZFileSave::WriteWhole(path, text, 0600))
        return false;
    // The list in memory is what was written.
    rapidjson::Document reread;
    // RapidJSON's pool does not give back the memory of replaced values, so the swap also sheds
    // what earlier edits left behind. It makes account pointers taken before the save invalid.
    if (JSONText::Parse(reread, text.toStdString()) && reread.IsObject())
        mUserList.Swap(reread);
    return true;
}

// before must be a copy made ahead of the change. After a failed save it holds the rejected list
// instead.
bool UserManager::SaveOrUndoLocked(rapidjson::Document& before)
{
    if (SaveUserListLocked())
        return true;
    mUserList.Swap(before);
    return false;
}

// An unknown name, a record without a password and a wrong password all give kLoginFailed. The
// lock is taken twice, with the slow check in between.
UserAccountResult UserManager::login(const std::string& username, const std::string& password)
{
    // A copy of the stored text, so that the check below needs nothing from the list once the lock
    // is gone.
    std::string stored;
    {
        ZMutexLocker lock(&mMutex);
        const rapidjson::Value* account = AccountLocked(username);
        if (!account)
            return Failure(kLoginFailed);
        // A record without a password accepts none.
        if (!JSONHelper::GetString(*account, "password", stored))
            return Failure(kLoginFailed);
    }
    // Hashing is slow: the list stays free meanwhile.
    if (!Verify(username, password, stored))
        return Failure(kLoginFailed);

    ZMutexLocker lock(&mMutex);
    // Looked up again, because the account may have been deleted or the list swapped while the
    // lock was free.
    const rapidjson::Value* account = AccountLocked(username);
    if (!account)
        return Failure(kLoginFailed);
    UserAccountResult result;
    // Assigns only the UserType part of the result; the code is set separately below.
    static_cast<UserType&>(result) = UserOf(*account);
    // The name used to log in is the account's key, and it takes precedence over the record's own
    // "username" text.
    result.username = username;
    result.resultCode = kSuccess;
    mLoggedIn.insert(username);
    return result;
}

UserAccountResult UserManager::signup(const std::string& name, const std::string& username, const std::string& email,
                                      const std::string& password)
{
    // Done before the lock is taken, so that other requests do not wait for the slow hashing.
    const std::string hashed = UserPassword::Hash(password);
    ZMutexLocker lock(&mMutex);
    if (AccountLocked(username) || hashed.empty())
        return Failure(kNotAllowed);
    rapidjson::Document before = CopyLocked();
    AddAccountLocked(name, username, email, hashed, nullptr, nullptr);
    // An account that did not reach the file is no account.
    if (!SaveOrUndoLocked(before))
        return Failure(kNotAllowed);
    // The new user is logged in at once, but only after the account has reached the file.
    mLoggedIn.insert(username);
    UserAccountResult result;
    result.name = name;
    result.username = username;
    result.email = email;
    result.role = UserRoleType::Student;
    result.resultCode = kSuccess;
    return result;
}

int UserManager::addUser(const std::string& sessionId, UserRoleType role, const std::string& name,
                         const std::string& username, const std::string& email, const std::string& password,
                         const std::string& profilePhotoPath)
{
    const std::string hashed = UserPassword::Hash(password);
    ZMutexLocker lock(&mMutex);
    const bool admin = IsRoleLocked(sessionId, UserRoleType::Admin);
    const bool teacher = IsRoleLocked(sessionId, UserRoleType::Teacher);
    // An administrator may add any role, a teacher only students: a teacher asking for another
    // teacher gets kNotAllowed.
    if (!admin && !(teacher && role == UserRoleType::Student))
        return kNotAllowed;
    // Comes after the rights check, so a session without rights gets kNotAllowed whether or not
    // the name is taken.
    if (AccountLocked(username))
        return kUserExists;
    if (hashed.empty())
        return kNotAllowed;
    const std::string roleText = getUserRoleStringFromRoleType(role);
    rapidjson::Document before = CopyLocked();
    AddAccountLocked(name, username, email, hashed, &roleText, &profilePhotoPath);
    return SaveOrUndoLocked(before) ? kSuccess : kNotAllowed;
}

int UserManager::editUser(const std::string& sessionId, UserRoleType role, const std::string& name,
                          const std::string& username, const std::string& email, const std::string& profilePhotoPath)
{
    ZMutexLocker lock(&mMutex);
    if (!MayActOnLocked(sessionId, username))
        return kNotAllowed;
    const bool admin = IsRoleLocked(sessionId, UserRoleType::Admin);
    const bool teacher = IsRoleLocked(sessionId, UserRoleType::Teacher);
    // May be null at this point. The rights are settled first, and kUnknownUser is reported only
    // to a session that passes them.
    rapidjson::Value* account = AccountLocked(username);
    if (TeacherOverReachesLocked(sessionId, username)
        || (teacher && sessionId != username && role != UserRoleType::Student))
        return kNotAllowed;
    // Those who are not administrators may keep or lower their own role but not raise it. The
    // comparison relies on the enum's numbers growing with the rights.
    if (!admin && sessionId == username) {
        const UserRoleType stored = account ? RoleOf(*account) : UserRoleType::Student;
        if (static_cast<int>(role) > static_cast<int>(stored))
            return kNotAllowed;
    }
    if (!account)
        return kUnknownUser;
    rapidjson::Document before = CopyLocked();
    rapidjson::Document::AllocatorType& allocator = mUserList.GetAllocator();
    SetField(*account, "role", getUserRoleStringFromRoleType(role), allocator);
    // These are replaced only where the record already has them, whereas role and photo path are
    // added when missing. The username is the key the account was found under, so this does not
    // rename it.
    const std::pair<const char*, const std::string*> kept[] = {
            {"name", &name}, {"username", &username}, {"email", &email}};
    for (const auto& field : kept) {
        if (account->HasMember(field.first))
            SetField(*account, field.first, *field.second, allocator);
    }
    SetField(*account, "profilePhotoPath", profilePhotoPath, allocator);
    return SaveOrUndoLocked(before) ? kSuccess : kNotAllowed;
}

// Users may delete their own account, and a teacher also those of students. The order of the
// checks decides the code: rights, then existence, then the teacher's limit.
int UserManager::deleteUser(const std::string& sessionId, const std::string& username)
{
    ZMutexLocker lock(&mMutex);
    if (!MayActOnLocked(sessionId, username))
        return kNotAllowed;
    if (!AccountLocked(username))
        return kUnknownUser;
    if (TeacherOverReachesLocked(sessionId, username))
        return kNotAllowed;
    rapidjson::Document before = CopyLocked();
    // Erased in place: the other accounts keep their order.
    mUserList.EraseMember(mUserList.FindMember(rapidjson::StringRef(username.data(), username.size())));
    if (!SaveOrUndoLocked(before))
        return kNotAllowed;
    // The name's logged-in session goes with its account.
    mLoggedIn.erase(username);
    return kSuccess;
}

int UserManager::changePassword(const std::string& sessionId, const std::string& username,
                                const std::string& newPassword)
{
    // Hashed ahead of the lock, even for a request that is then refused, so that the list is not
    // held up.
    const std::string hashed = UserPassword::Hash(newPassword);
    ZMutexLocker lock(&mMutex);
    if (!MayActOnLocked(sessionId, username))
        return kNotAllowed;
    if (!AccountLocked(username))
        return kUnknownUser;
    // An empty hash means that hashing failed; the old password then stays in place.
    if (TeacherOverReachesLocked(sessionId, username) || hashed.empty())
        return kNotAllowed;
    return ReplacePasswordLocked(username, hashed);
}

int UserManager::forgotPassword(const std::string& sessionId, const std::string& email, std::string& username,
                                std::string& password)
{
    // Only a teacher or an administrator resets a password, before anything is looked up.
    const auto mayReset = [&] {
        return IsRoleLocked(sessionId, UserRoleType::Admin) || IsRoleLocked(sessionId, UserRoleType::Teacher);
    };
    {
        // The first check spares a session without rights the slow hashing. mayReset reads the
        // list, so it has to be called under the lock.
        ZMutexLocker lock(&mMutex);
        if (!mayReset())
            return kNotAllowed;
    }
    const std::string generated = UserPassword::Generate();
    const std::string hashed = UserPassword::Hash(generated);
    ZMutexLocker lock(&mMutex);
    // Asked again because the lock was free during the hashing, and the session's role or account
    // may have changed meanwhile.
    if (!mayReset())
        return kNotAllowed;
    const std::string found = FindUserByEmailLocked(email);
    if (found.empty() || !AccountLocked(found))
        return kUnknownUser;
    // A teacher may reset the password of a student or their own, but not that of another teacher
    // or an administrator.
    if (TeacherOverReachesLocked(sessionId, found) || hashed.empty())
        return kNotAllowed;
    const int result = ReplacePasswordLocked(found, hashed);
    // A password that was not stored is not handed out.
    if (result == kSuccess) {
        // The generated text leaves only here, as the list keeps nothing but its hash. On the
        // other paths both outputs stay as the caller passed them.
        username = found;
        password = generated;
    }
    return result;
}

int UserManager::getUserList(const std::string& sessionId, int, int, std::vector<UserType>& list)
{
    ZMutexLocker lock(&mMutex);
    const bool admin = IsRoleLocked(sessionId, UserRoleType::Admin);
    if (!admin && !IsRoleLocked(sessionId, UserRoleType::Teacher))
        return kNotAllowed;
    // Cleared only once the session has been accepted; a refused call leaves the caller's list
    // alone.
    list.clear();
    for (const auto& member : mUserList.GetObject()) {
        UserType user = UserOf(member.value);
        // The "system" account is hidden from everybody. An administrator sees all the others, a
        // teacher only students and so not their own entry.
        if (user.username == "system" || (!admin && user.role != UserRoleType::Student))
            continue;
        list.push_back(user);
    }
    return kSuccess;
}
