#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include "Threads/ZMutex.h"

#include <set>
#include <string>
#include <vector>

enum class UserRoleType : int
{
    Student = 0,
    Teacher = 1,
    Admin = 2
};

// One account as the request handler hands it on.
struct UserType
{
    std::string name;
    std::string username;
    std::string email;
    std::string profilePhotoPath;
    UserRoleType role = UserRoleType::Student;
};

// The answer of login and signup: the account and a result code, 0 on success.
struct UserAccountResult : UserType
{
    int resultCode = 0;
};

// The local user accounts and their file ".users.json" in the system
// session's documents folder. Each member of the file's object is one account
// named by its user name; passwords are kept as salted yescrypt hashes.
//
// A session id is the user name of the session's user, but it has that
// account's rights only once that user logged in or signed up during this
// run: a session id alone proves nothing. The reserved "system" account has
// rights only after a login as "system"; the default accounts are created by
// the list itself. Operations are serialised by one mutex; password hashing
// runs outside it.
class UserManager
{
public:
    // Result codes.
    static constexpr int kSuccess = 0;
    static constexpr int kLoginFailed = 1;
    static constexpr int kNotAllowed = 2; // for signup also: the user name is taken
    static constexpr int kUserExists = 3;
    static constexpr int kUnknownUser = 4;

    // Created with its list loaded on first use.
    static UserManager* getInstance();
    // Deletes the singleton; the next getInstance loads the file again and
    // nobody counts as logged in. For tests.
    static void destroyInstance();

    // "student" 0, "teacher" 1, "admin" 2, any other text student.
    static UserRoleType getUserRoleTypeFromString(const std::string& text);
    // The text of the role; "student" for any other value.
    static std::string getUserRoleStringFromRoleType(UserRoleType role);

    // Settings "Users/DefaultAdminPassword", "Users/DefaultSystemPassword"
    // and "Users/DefaultEmail": the default accounts' passwords and e-mail.
    static std::string DefaultAdminPassword();
    static std::string DefaultSystemPassword();
    static std::string DefaultEmail();

    UserAccountResult login(const std::string& username, const std::string& password);
    UserAccountResult signup(const std::string& name, const std::string& username, const std::string& email,
                             const std::string& password);
    int addUser(const std::string& sessionId, UserRoleType role, const std::string& name, const std::string& username,
                const std::string& email, const std::string& password, const std::string& profilePhotoPath);
    int editUser(const std::string& sessionId, UserRoleType role, const std::string& name,
                 const std::string& username, const std::string& email, const std::string& profilePhotoPath);
    int deleteUser(const std::string& sessionId, const std::string& username);
    // No old password is asked for.
    int changePassword(const std::string& sessionId, const std::string& username, const std::string& newPassword);
    // A teacher or administrator resets the password of the account with
    // that e-mail address; the new password comes back for the page to show.
    int forgotPassword(const std::string& sessionId, const std::string& email, std::string& username,
                       std::string& password);
    // Every account the session may see; index and count do not limit it.
    int getUserList(const std::string& sessionId, int index, int count, std::vector<UserType>& list);

    // Role checks for requests that need an admin or a teacher; no request needs one yet.
    bool checkIsAdminSession(const std::string& sessionId);
    bool checkIsTeacherSession(const std::string& sessionId);
    // The first account, in list order, with exactly that e-mail address; empty when none.
    // Looks up an account by address; no request looks users up that way yet.
    std::string findUserByEmail(const std::string& email);

    void loadUserList();
    // Hashes what is left in the older password forms, then writes the file
    // atomically, readable by its owner only; false (logged) when the file
    // was not written.
    // The locking form, for callers outside the list; every change saves under its own lock instead.
    bool saveUserList();

private:
    UserManager();

    const rapidjson::Value* AccountLocked(const std::string& username) const;
    rapidjson::Value* AccountLocked(const std::string& username);
    // The session's role when its user logged in this run and has an account.
    bool SessionRoleLocked(const std::string& sessionId, UserRoleType& role) const;
    bool IsRoleLocked(const std::string& sessionId, UserRoleType role) const;
    bool IsSelfLocked(const std::string& sessionId, const std::string& username) const;
    // An administrator, a teacher or the account's own user.
    bool MayActOnLocked(const std::string& sessionId, const std::string& username) const;
    // The stored password, where the account has one, then the save.
    int ReplacePasswordLocked(const std::string& username, const std::string& hashed);
    // A teacher acting on someone else's account, which is no student's.
    bool TeacherOverReachesLocked(const std::string& sessionId, const std::string& username) const;
    void AddAccountLocked(const std::string& name, const std::string& username, const std::string& email,
                          const std::string& storedPassword, const std::string* role,
                          const std::string* profilePhotoPath);
    std::string FindUserByEmailLocked(const std::string& email) const;
    bool SaveUserListLocked();
    // A change that cannot be written to the file is undone (before is the
    // list as it was), so the list keeps matching the file.
    bool SaveOrUndoLocked(rapidjson::Document& before);
    rapidjson::Document CopyLocked() const;
    // The list as read from the file: only object members, the first of equal names.
    void NormaliseLocked();

    static UserManager* sInstance;

    ZMutex mMutex;
    rapidjson::Document mUserList;
    std::string mUserListJsonFilePath;
    // User names that logged in or signed up during this run.
    std::set<std::string> mLoggedIn;
};
