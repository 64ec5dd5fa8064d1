/*
 * Checks the account handler from the outside: requests go in as JSON, and the tests compare the
 * reply, the saved user file and later logins, so that a change must show in all of them and a
 * refusal in none. The session id is the user name, and it carries rights only after that user has
 * logged in. In these replies 1 is a failed login and 4 a missing account, while 2 covers missing
 * rights, a name taken at signup and a change that could not be saved. The last test covers
 * password hashing, decoding of older stored forms and password generation without the handler.
 */
#include "PageText.h"
#include "Handlers/UserAccounts.h"
#include "accounts/UserPassword.h"
#include "request/JSONRPCInterface.h"

#include "LogCapture.h"
#include "SmallFileSystem.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

using Users = UserAccountsTest;

// Reads both shapes the tests meet: an array of accounts gives their user names, an object gives
// its member names. The order is kept, so comparisons with the result check order too. Any other
// value, such as a missing list parsed as null, gives an empty vector.
std::vector<std::string> Names(const rapidjson::Value& list)
{
    std::vector<std::string> names;
    if (list.IsArray()) {
        for (const rapidjson::Value& user : list.GetArray())
            names.emplace_back(user["username"].GetString());
    } else if (list.IsObject()) {
        for (const auto& member : list.GetObject())
            names.emplace_back(member.name.GetString());
    }
    return names;
}

TEST_F(Users, TheFirstRequestMakesTheDefaultAccountsAndAdminLogsInWithTheDefault)
{
    // Shows that the fixture left nothing behind; otherwise the accounts found below might not
    // come from this request.
    ASSERT_FALSE(QFile::exists(Path()));
    OstraTest::StdoutCapture out;
    const std::string reply = Call("login", "{\"username\":\"admin\",\"password\":\"" + AdminPassword() + "\"}");
    EXPECT_TRUE(out.Text().contains("mUserListJsonFilePath = " + Path().toUtf8() + "\n"));
    EXPECT_EQ(reply, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"result\": {\n"
                     "        \"name\": \"Administrator\",\n        \"username\": \"admin\",\n"
                     "        \"email\": \"" + UserManager::DefaultEmail() + "\",\n"
                     "        \"profilePhotoPath\": \"\",\n        \"role\": \"admin\",\n"
                     "        \"isSuccessful\": true\n    }\n}");

    // The file is an object keyed by user name, and the default accounts stand in it in this
    // order.
    const rapidjson::Document list = FileList();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"admin", "system"}));
    for (const char* name : {"admin", "system"}) {
        const rapidjson::Value& account = list[name];
        EXPECT_STREQ(account["role"].GetString(), "admin") << name;
        // A stored hash begins with '$', so this fails if the default password were written as
        // clear text.
        EXPECT_EQ(account["password"].GetString()[0], '$') << name;
        EXPECT_EQ(Names(account), (std::vector<std::string>{"name", "username", "email", "password", "role",
                                                             "profilePhotoPath"}));
    }
    EXPECT_TRUE(File().contains("\n    \"admin\": {\n        \"name\": \"Administrator\",")) << "four blanks a level";
    // The hashes are for the owner's eyes only.
    struct stat info {};
    // The mask keeps the nine permission bits and drops the file type that st_mode also holds.
    ASSERT_EQ(::stat(Path().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string wrong = Call("login", "{\"username\":\"admin\",\"password\":\"nope\"}");
    EXPECT_EQ(wrong, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"error\": 1\n}");
    // An unknown name gets the same number as a wrong password.
    EXPECT_EQ(Login("nobody", "x"), 1);
    EXPECT_EQ(Login("system", SystemPassword()), 0);
}

TEST_F(Users, RightsComeFromALoginNotFromTheSessionId)
{
    // Rights of a session whose user never logged in: none, "system" included.
    EXPECT_EQ(AddUser("admin", "student", "a"), 2);
    // "system" does hold the administrator role in the file, but the role alone gives its session
    // no rights.
    EXPECT_EQ(AddUser("system", "student", "a"), 2);
    EXPECT_EQ(Error(Call("getUserList", "{\"index\":0,\"count\":10}", "admin")), 2);
    EXPECT_EQ(Error(Call("deleteUser", "{\"username\":\"system\"}", "admin")), 2);

    ASSERT_EQ(Login("admin", "wrong"), 1);
    EXPECT_EQ(AddUser("admin", "student", "a"), 2) << "a failed login proves nothing";
    // The login request carries no session id; its success is what gives the session named "admin"
    // its rights from here on.
    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    EXPECT_EQ(Call("addUser", R"({"role":"student","name":"A","username":"a","email":"","password":"p",
                                  "profilePhotoPath":"/p.png"})", "admin"),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"result\": true\n}");
    EXPECT_EQ(AddUser("admin", "student", "a"), 3) << "taken";
    // The login of "admin" does not extend to the other administrator account, which has to log in
    // for itself.
    EXPECT_EQ(AddUser("system", "student", "b"), 2);
    ASSERT_EQ(Login("system", SystemPassword()), 0);
    EXPECT_EQ(AddUser("system", "teacher", "b"), 0);
    // Accounts made by addUser can log in with the password given there: "p" in the request above,
    // "pw" by the default of AddUser.
    EXPECT_EQ(Login("a", "p"), 0);
    EXPECT_EQ(Login("b", "pw"), 0);
}

TEST_F(Users, OlderListsLogInAndAreHashedAtTheNextSave)
{
    // "c2VjcmV0" is secret, "cGFzcw==" pass; the admin record holds the default as it is.
    const QByteArray older = "{\"admin\": {\"name\": \"A\", \"username\": \"admin\", \"email\": \"\", \"password\": \""
                             + QByteArray::fromStdString(AdminPassword())
                             + "\", \"role\": \"admin\"},"
                               "\"kim\": {\"name\": \"K\", \"username\": \"kim\", \"email\": \"k@x\", "
                               "\"password\": \"c2VjcmV0\", \"role\": \"teacher\"},"
                               "\"lee\": {\"name\": \"L\", \"username\": \"lee\", \"password\": \"cGFzcw==\"},"
                               "\"pat\": {\"name\": \"P\", \"username\": \"pat\", \"password\": \"plain\"}}";
    // Written before the first request, so the manager finds a list and does not make the default
    // accounts. The records differ on purpose: "lee" lacks email and role, and only "admin" and
    // "pat" hold text that is not meant as Base64.
    ASSERT_TRUE(OstraTest::WriteFile(Path(), older));
    EXPECT_EQ(Login("kim", "secret"), 0);
    EXPECT_EQ(Login("lee", "pass"), 0);
    EXPECT_EQ(Login("kim", "c2VjcmV0"), 1) << "the stored text itself is no password";
    EXPECT_EQ(Login("pat", "plain"), 1) << "only admin's default is kept as it is";
    EXPECT_EQ(File(), older) << "logging in writes nothing";

    // A record stored without a role or photo.
    const rapidjson::Document lee = Parsed(Call("login", R"({"username":"lee","password":"pass"})"));
    // Members missing from the stored record are filled in for the reply: the role becomes
    // "student", the others empty text.
    EXPECT_STREQ(lee["result"]["role"].GetString(), "student");
    EXPECT_STREQ(lee["result"]["profilePhotoPath"].GetString(), "");
    EXPECT_STREQ(lee["result"]["email"].GetString(), "");

    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    // The signup is here for the save it causes, which rewrites the whole list and not just the
    // new account.
    ASSERT_EQ(Signup("new", "fresh"), 0);
    const rapidjson::Document list = FileList();
    for (const auto& member : list.GetObject()) {
        const std::string name = member.name.GetString();
        if (name == "pat")
            continue;
        // "kim", "lee" and "admin" have passed from their older forms to hashes, and "new" was
        // hashed from the start.
        EXPECT_TRUE(UserPassword::IsHashed(member.value["password"].GetString())) << name;
    }
    // Makes the next login read the file again, so the old passwords are now checked against the
    // saved hashes and not against anything left in memory.
    UserManager::destroyInstance();
    EXPECT_EQ(Login("kim", "secret"), 0);
    EXPECT_EQ(Login("lee", "pass"), 0);
    EXPECT_EQ(Login("admin", AdminPassword()), 0);
    EXPECT_EQ(Login("new", "fresh"), 0);
}

TEST_F(Users, SignupMakesAStudentThatLogsInAndIsListed)
{
    // Needed for the getUserList call at the end, whose session is "admin".
    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    const std::string reply = Call("signup", R"({"name":"Ann","username":"ann","email":"ann@x","password":"pw"})");
    EXPECT_EQ(reply, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"result\": {\n"
                     "        \"name\": \"Ann\",\n        \"username\": \"ann\",\n        \"email\": \"ann@x\",\n"
                     "        \"profilePhotoPath\": \"\",\n        \"role\": \"student\",\n"
                     "        \"isSuccessful\": true\n    }\n}");
    const QByteArray before = File();
    // Signup reports a taken name as 2, whereas addUser reports it as 3.
    EXPECT_EQ(Signup("ann", "other"), 2);
    EXPECT_EQ(Signup("admin", "other"), 2);
    EXPECT_EQ(File(), before) << "a taken name leaves the file alone";
    EXPECT_EQ(Login("ann", "pw"), 0);
    // The refused second signup must not have replaced the password of the first.
    EXPECT_EQ(Login("ann", "other"), 1);
    // A signup stores no profilePhotoPath; the empty one in the reply above is a default. Accounts
    // made at first start do have the member.
    EXPECT_EQ(Names(FileList()["ann"]), (std::vector<std::string>{"name", "username", "email", "password", "role"}));

    // Index 5 lies beyond the two visible accounts and count 1 would allow only one of them, yet
    // both are returned.
    EXPECT_EQ(Names(Parsed(Call("getUserList", R"({"index":5,"count":1})", "admin"))["result"]),
              (std::vector<std::string>{"admin", "ann"}))
            << "every account but system, whatever index and count say";
}

TEST_F(Users, ATeacherManagesStudentsOnly)
{
    TeacherAndStudents();
    ASSERT_EQ(Login("t", "tpw"), 0);
    EXPECT_EQ(AddUser("t", "student", "s3"), 0);
    // A teacher may create students only, not even accounts of its own rank.
    EXPECT_EQ(AddUser("t", "teacher", "t2"), 2);
    EXPECT_EQ(AddUser("t", "admin", "a2"), 2);
    // Sends the same new name, email and photo each time, so only session, target and role decide
    // the outcome.
    const auto edit = [](const std::string& session, const std::string& user, const std::string& role) {
        return Error(Call("editUser",
                          "{\"role\":\"" + role + "\",\"name\":\"E\",\"username\":\"" + user
                                  + "\",\"email\":\"e@x\",\"profilePhotoPath\":\"/e.png\"}",
                          session));
    };
    EXPECT_EQ(edit("t", "s1", "student"), 0);
    // The target is a student, which the teacher may edit; it is the requested role that is
    // refused.
    EXPECT_EQ(edit("t", "s1", "teacher"), 2);
    // An existing account out of reach gives 2, while the missing one below gives 4.
    EXPECT_EQ(edit("t", "boss", "student"), 2);
    EXPECT_EQ(edit("t", "nobody", "student"), 4);
    EXPECT_EQ(Error(Call("changePassword", R"({"username":"s2","newPassword":"new2"})", "t")), 0);
    EXPECT_EQ(Login("s2", "new2"), 0);
    EXPECT_EQ(Error(Call("changePassword", R"({"username":"boss","newPassword":"x"})", "t")), 2);
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"boss"})", "t")), 2);
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"s3"})", "t")), 0);
    // The second deletion finds no account, which also proves that the first one took effect.
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"s3"})", "t")), 4);
    EXPECT_EQ(Names(Parsed(Call("getUserList", R"({"index":0,"count":0})", "t"))["result"]),
              (std::vector<std::string>{"s1", "s2"}));
    // Its own account: no higher role.
    EXPECT_EQ(edit("t", "t", "admin"), 2);
    // Keeping its own role is allowed, so a teacher can still change its name, email and photo.
    EXPECT_EQ(edit("t", "t", "teacher"), 0);

    // The accepted edit of "s1" is on disk, and the refused one after it has not undone it.
    const rapidjson::Document list = FileList();
    EXPECT_STREQ(list["s1"]["name"].GetString(), "E");
    EXPECT_STREQ(list["s1"]["profilePhotoPath"].GetString(), "/e.png");
}

TEST_F(Users, ATeacherCannotTouchAnotherTeacher)
{
    TeacherAndStudents();
    ASSERT_EQ(AddUser("admin", "teacher", "t2", "t2pw", "t2@school"), 0);
    ASSERT_EQ(Login("t", "tpw"), 0);
    const QByteArray before = File();
    // Each of these would change or remove the account if it were let through. The editUser entry
    // asks for the student role, so its refusal must come from the role "t2" already holds, not
    // from the role requested.
    const char* const requests[][2] = {
        {"deleteUser", R"({"username":"t2"})"},
        {"changePassword", R"({"username":"t2","newPassword":"x"})"},
        {"editUser", R"({"role":"student","name":"E","username":"t2","email":"e@x","profilePhotoPath":""})"},
        {"forgotPassword", R"({"email":"t2@school"})"},
    };
    for (const auto& r : requests)
        EXPECT_EQ(Error(Call(r[0], r[1], "t")), 2) << r[0];
    // Comparing the bytes also rules out a rewrite with a fresh hash, which a login alone would
    // not notice.
    EXPECT_EQ(File(), before);
    EXPECT_EQ(Login("t2", "t2pw"), 0);
}

TEST_F(Users, AStudentEditsItsOwnAccountOnly)
{
    TeacherAndStudents();
    // The session is fixed to "s1"; only the target and the requested role vary.
    const auto edit = [](const std::string& user, const std::string& role) {
        return Error(Call("editUser",
                          "{\"role\":\"" + role + "\",\"name\":\"Me\",\"username\":\"" + user
                                  + "\",\"email\":\"me@x\",\"profilePhotoPath\":\"/me.png\"}",
                          "s1"));
    };
    EXPECT_EQ(edit("s1", "student"), 2) << "not logged in";
    ASSERT_EQ(Login("s1", "s1pw"), 0);
    // A student may edit its own account but not raise its role, and the next line shows that
    // another student is out of reach even with the role unchanged.
    EXPECT_EQ(edit("s1", "teacher"), 2);
    EXPECT_EQ(edit("s2", "student"), 2);
    EXPECT_EQ(edit("s1", "student"), 0);
    EXPECT_EQ(Error(Call("changePassword", R"({"username":"s1","newPassword":"mine"})", "s1")), 0);
    EXPECT_EQ(Error(Call("changePassword", R"({"username":"s2","newPassword":"yours"})", "s1")), 2);
    EXPECT_EQ(Error(Call("getUserList", R"({"index":0,"count":0})", "s1")), 2);
    // The login proves that the accepted password change replaced "s1pw".
    EXPECT_EQ(Login("s1", "mine"), 0);
    const rapidjson::Document list = FileList();
    EXPECT_STREQ(list["s1"]["email"].GetString(), "me@x");
    EXPECT_STREQ(list["s1"]["role"].GetString(), "student");
    // Deleting its own account ends its session's rights.
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"s1"})", "s1")), 0);
    // Takes the same name again, so a right remembered by name alone would pass to the new
    // account.
    ASSERT_EQ(AddUser("admin", "student", "s1", "again"), 0);
    EXPECT_EQ(edit("s1", "student"), 2) << "the new account's user has not logged in";
}

TEST_F(Users, APasswordIsResetOnlyByATeacherOrAnAdministrator)
{
    TeacherAndStudents();
    // Returns the whole reply instead of the error number, because the new password has to be read
    // from it.
    const auto forgot = [](const std::string& email, const std::string& session) {
        return Parsed(Call("forgotPassword", "{\"email\":\"" + email + "\"}", session));
    };
    const QByteArray before = File();
    ASSERT_EQ(Login("s1", "s1pw"), 0);
    // The sessions are, in turn: none at all, a logged-in student, the very student whose password
    // is asked for but who has not logged in, and a name without an account.
    for (const char* session : {"", "s1", "s2", "nobody"}) {
        const rapidjson::Document reply = forgot("s2@school", session);
        EXPECT_EQ(reply["error"].GetInt(), 2) << session;
        EXPECT_FALSE(reply.HasMember("result"));
    }
    EXPECT_EQ(forgot("nobody@school", "s1")["error"].GetInt(), 2) << "refused before the address is looked up";
    EXPECT_EQ(File(), before);
    EXPECT_EQ(Login("s2", "s2pw"), 0);

    // Only a session that may reset passwords learns that an address belongs to no account.
    EXPECT_EQ(forgot("nobody@school", "admin")["error"].GetInt(), 4);
    EXPECT_EQ(File(), before);
    rapidjson::Document reply = forgot("s2@school", "admin");
    // The reply is read below by member name, which needs the members to exist, so the test stops
    // here if the reset failed.
    ASSERT_TRUE(reply.HasMember("result")) << File().toStdString();
    EXPECT_STREQ(reply["result"]["username"].GetString(), "s2");
    const std::string password = reply["result"]["password"].GetString();
    EXPECT_EQ(password.size(), 7u);
    // The password in the reply is the one now stored, and the old one has stopped working.
    EXPECT_EQ(Login("s2", password), 0);
    EXPECT_EQ(Login("s2", "s2pw"), 1);

    ASSERT_EQ(Login("t", "tpw"), 0);
    // A teacher's reset is bound by the target's role: refused for an administrator, granted for a
    // student further down.
    EXPECT_EQ(forgot("boss@school", "t")["error"].GetInt(), 2);
    EXPECT_EQ(Login("boss", "bpw"), 0);
    reply = forgot("s1@school", "t");
    ASSERT_TRUE(reply.HasMember("result"));
    EXPECT_EQ(Login("s1", reply["result"]["password"].GetString()), 0);
}

TEST_F(Users, AChangeThatCannotBeWrittenIsRefusedAndTheListStaysAsItWas)
{
    // Put over the folder of the user file before any account is made, so that the list is written
    // to the small file system. The test is skipped where it cannot be mounted.
    SmallFileSystem disk(QFileInfo(Path()).absolutePath());
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    TeacherAndStudents();
    const QByteArray before = File();
    ASSERT_FALSE(before.isEmpty());
    // Asks through the handler, so it shows the list in memory, while File() shows the one on
    // disk.
    const auto visible = [] { return Names(Parsed(Call("getUserList", "{\"index\":0,\"count\":10}", "admin"))["result"]); };
    const std::vector<std::string> listed = visible();
    // From here on the user file cannot be saved. The accounts and the list of names were taken
    // before, as the state to compare with.
    ASSERT_TRUE(disk.Fill());
    struct Case
    {
        const char* method;
        std::string params;
        const char* session;
    };
    // One valid request for every method that changes the list. The sessions have the rights and
    // the targets exist, so a refusal can only come from the failed save.
    const Case cases[] = {
            {"signup", R"({"name":"New","username":"new","email":"new@school","password":"npw"})", ""},
            {"addUser", R"({"role":"student","name":"S3","username":"s3","email":"","password":"pw","profilePhotoPath":""})",
             "admin"},
            {"editUser", R"({"role":"student","name":"Renamed","username":"s1","email":"","profilePhotoPath":"p.png"})",
             "admin"},
            {"deleteUser", R"({"username":"s2"})", "admin"},
            {"changePassword", R"({"username":"s1","newPassword":"other"})", "admin"},
            {"forgotPassword", R"({"email":"s1@school"})", "admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Created anew in each round, so the count below covers a single request: one failure
        // gives exactly one line naming the file.
        LogCapture log;
        const std::string reply = Call(c.method, c.params, c.session);
        EXPECT_EQ(Error(reply), 2) << reply;
        EXPECT_EQ(File(), before);
        EXPECT_EQ(log.Lines().filter(Path()).size(), 1) << log.Lines().join('\n').toStdString();
    }
    // The list in memory is the list on disk.
    EXPECT_EQ(visible(), listed);
    // The names alone would not show a changed password. These logins prove that the failed signup
    // left no account, that "s1" kept its password through changePassword and forgotPassword, and
    // that "s2" was not deleted.
    EXPECT_EQ(Login("new", "npw"), 1);
    EXPECT_EQ(Login("s1", "s1pw"), 0);
    EXPECT_EQ(Login("s2", "s2pw"), 0);

    disk.Free();
    // The same signup that failed on the full disk now goes through, so an earlier failure does
    // not block later saves.
    EXPECT_EQ(Signup("new", "npw"), 0);
    EXPECT_EQ(Login("new", "npw"), 0);
    const rapidjson::Document after = FileList();
    EXPECT_TRUE(after.IsObject() && after.HasMember("new"));
}

TEST_F(Users, TheListShowsWhatTheSessionMaySee)
{
    TeacherAndStudents();
    ASSERT_EQ(Login("t", "tpw"), 0);
    const rapidjson::Document admin = Parsed(Call("getUserList", R"({"index":0,"count":0})", "admin"));
    // Accounts come in the order they were added, with the default "admin" first and "system" left
    // out even for an administrator.
    EXPECT_EQ(Names(admin["result"]), (std::vector<std::string>{"admin", "t", "s1", "s2", "boss"}));
    // A reference into the document "admin", which must outlive it. Index 1 is "t", the first
    // account added after the defaults.
    const rapidjson::Value& teacher = admin["result"][1];
    // The exact member list also proves that no password, not even its hash, is sent to the page.
    EXPECT_EQ(Names(teacher), (std::vector<std::string>{"name", "username", "email", "profilePhotoPath", "role"}));
    EXPECT_STREQ(teacher["role"].GetString(), "teacher");
    EXPECT_EQ(Names(Parsed(Call("getUserList", R"({"index":0,"count":0})", "t"))["result"]),
              (std::vector<std::string>{"s1", "s2"}));
    // A deletion keeps the others in their order; an administrator may delete the defaults too.
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"t"})", "admin")), 0);
    EXPECT_EQ(Error(Call("deleteUser", R"({"username":"system"})", "admin")), 0);
    EXPECT_EQ(Names(FileList()), (std::vector<std::string>{"admin", "s1", "s2", "boss"}));
    // "t" had logged in above; deleting the account takes that right away.
    EXPECT_EQ(Error(Call("getUserList", R"({"index":0,"count":0})", "t")), 2) << "its account is gone";
}

TEST_F(Users, RolesTravelAsTextAndUnknownTextsAreStudents)
{
    // The comparison is case-sensitive, so "Admin" falls to the lowest role and not to
    // administrator.
    EXPECT_EQ(UserManager::getUserRoleTypeFromString("Admin"), UserRoleType::Student);
    EXPECT_EQ(UserManager::getUserRoleTypeFromString("teacher"), UserRoleType::Teacher);
    EXPECT_EQ(UserManager::getUserRoleTypeFromString("admin"), UserRoleType::Admin);
    // In the other direction a value cast from 7 also ends as "student".
    EXPECT_EQ(UserManager::getUserRoleStringFromRoleType(UserRoleType(7)), "student");
    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    // An unknown role is not an error: the request succeeds and the account is stored as a
    // student. The edit below treats "ADMIN" the same way.
    EXPECT_EQ(AddUser("admin", "superuser", "odd"), 0);
    EXPECT_STREQ(FileList()["odd"]["role"].GetString(), "student");
    EXPECT_EQ(Error(Call("editUser", R"({"role":"ADMIN","name":"O","username":"odd","email":"","profilePhotoPath":""})",
                         "admin")),
              0);
    EXPECT_STREQ(FileList()["odd"]["role"].GetString(), "student");
}

TEST_F(Users, RejectedParametersChangeNothing)
{
    // Gives the session full rights, so each refusal below is due to the parameters.
    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    const QByteArray before = File();
    const char* const requests[][2] = {
        {"login", R"({"username":"admin"})"},
        {"login", R"({"username":"admin","password":5})"},
        {"login", R"({"username":"admin","password":"a\u0000b"})"},
        {"signup", R"({"name":"N","username":"x","email":"e"})"},
        {"signup", R"({"name":"N","username":"x","email":"e","password":"a\u0000"})"},
        {"addUser", R"({"role":"student","name":"N","username":"x","email":"","password":"p"})"},
        {"editUser", R"({"role":"student","name":"N","username":"admin","email":null,"profilePhotoPath":""})"},
        {"deleteUser", R"({"user":"admin"})"},
        {"changePassword", R"({"username":"admin"})"},
        {"forgotPassword", R"({"email":7})"},
        {"getUserList", R"({"index":0})"},
        {"getUserList", R"({"index":0,"count":1.5})"},
        {"getUserList", R"({"index":"0","count":1})"},
    };
    for (const auto& r : requests) {
        const std::string reply = Call(r[0], r[1], "admin");
        // -32602 is the JSON-RPC number for invalid parameters; the handler's own small numbers
        // are not used here.
        EXPECT_EQ(reply, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"error\": -32602\n}") << r[0] << r[1];
    }
    // A session id that is not text, and no parameters at all.
    OstraTest::CompletionRecord record;
    PageText::Send(&UserHandler::handle,
                   R"({"id":"u","method":"getUserList","params":{"index":0,"count":1},"sessionId":5})",
                   record.Completion());
    PageText::Send(&UserHandler::handle,
                   R"({"id":"u","method":"deleteUser","sessionId":"admin"})", record.Completion());
    // Both requests share one record, and each must have been answered exactly once.
    ASSERT_EQ(record.Calls().size(), 2u);
    for (const HandlerArgs& call : record.Calls())
        EXPECT_EQ(Error(call.response), JSONRPCInterface::kInvalidParamsCode);
    EXPECT_EQ(File(), before);
}

TEST_F(Users, UnknownMethodsGetAnEmptyReplyAndBadTextNone)
{
    // Using the list for the first time prints its path, as the first test expects. The empty
    // output at the end therefore shows that these requests did not get that far.
    OstraTest::StdoutCapture out;
    OstraTest::CompletionRecord record;
    PageText::Send(&UserHandler::handle, R"({"id":"q","method":"logout","params":{}})", record.Completion());
    // Method names are case-sensitive: "Login" is as unknown as "logout".
    PageText::Send(&UserHandler::handle, R"({"id":"q","method":"Login","params":{}})", record.Completion());
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&UserHandler::handle, R"({"id":)", record.Completion()));
    // The two unknown methods account for both replies, so the broken text added none.
    ASSERT_EQ(record.Calls().size(), 2u);
    for (const HandlerArgs& call : record.Calls()) {
        EXPECT_EQ(call.response, "");
        EXPECT_EQ(call.id, "q");
    }
    EXPECT_EQ(out.Text(), QByteArray());
}

TEST_F(Users, AnUnreadableListIsEmptyUntilTheNextSaveReplacesIt)
{
    // The text breaks off in the middle of a value. As the file exists, no default accounts are
    // made, and the administrator's default password fails.
    ASSERT_TRUE(OstraTest::WriteFile(Path(), "{\"admin\": {\"password\": "));
    EXPECT_EQ(Login("admin", AdminPassword()), 1);
    EXPECT_EQ(File(), QByteArray("{\"admin\": {\"password\": "));
    // The save writes the list as it is in memory, so the broken text is replaced by this one
    // account and the defaults do not come back.
    ASSERT_EQ(Signup("first", "pw"), 0);
    EXPECT_EQ(Names(FileList()), (std::vector<std::string>{"first"}));

    // Members that are no accounts are left out; the first of two equal names counts.
    UserManager::destroyInstance();
    // "cA==" decodes to "p" and "cQ==" to "q", so the two logins as "b" tell which of the equal
    // names was kept.
    ASSERT_TRUE(OstraTest::WriteFile(Path(), R"({"a": 5, "b": {"password": "cA=="}, "b": {"password": "cQ=="},
                                                 "c": [1]})"));
    EXPECT_EQ(Login("a", ""), 1);
    EXPECT_EQ(Login("b", "p"), 0);
    EXPECT_EQ(Login("b", "q"), 1);
    EXPECT_EQ(Signup("a", "pw"), 0) << "no account held the name";
    // The number under "a" and the array under "c" were dropped on loading. The new "a" is
    // therefore appended after "b", and "c" is gone from the file.
    EXPECT_EQ(Names(FileList()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(Users, FiftySignupsOnFourThreadsAreAllSaved)
{
    // Creates the two default accounts before the threads start, which the count of 52 relies on.
    ASSERT_EQ(Login("admin", AdminPassword()), 0);
    std::vector<std::thread> threads;
    // One slot for each thread, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            // Steps of four from the thread's own number share out the 50 names without overlap:
            // thread 1 takes 1, 5, 9 up to 49. No signup can fail because its name is taken.
            for (int i = t; i < 50; i += 4) {
                if (Signup("user" + std::to_string(i), "pw" + std::to_string(i)) != 0)
                    ++failures[size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    const rapidjson::Document list = FileList();
    ASSERT_TRUE(list.IsObject());
    // The 50 signups plus "admin" and "system". A save that overwrote another thread's account
    // would leave fewer.
    EXPECT_EQ(list.MemberCount(), 52u);
    UserManager::destroyInstance();
    // Takes every seventh account, 0 to 49, which makes eight logins against the list read anew
    // from disk.
    for (int i = 0; i < 50; i += 7)
        EXPECT_EQ(Login("user" + std::to_string(i), "pw" + std::to_string(i)), 0) << i;
}

// Runs without the fixture, so it sets the hash cost itself and removes it again after the last
// hash is made.
TEST(UserPasswordTest, StoredFormsAndGeneratedPasswords)
{
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Users/PasswordHashCost"), 1);
    const std::string hashed = UserPassword::Hash("secret");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(hashed.rfind("$y$j75$", 0), 0u) << "yescrypt at the cost of the setting: " << hashed;
    EXPECT_NE(UserPassword::Hash("secret"), hashed) << "a salt of its own";
    EXPECT_TRUE(UserPassword::MatchesHash("secret", hashed));
    EXPECT_FALSE(UserPassword::MatchesHash("Secret", hashed));
    // A damaged hash, and below it a text in the older stored form, simply do not match.
    EXPECT_FALSE(UserPassword::MatchesHash("secret", "$y$broken"));
    EXPECT_FALSE(UserPassword::MatchesHash("secret", "c2VjcmV0"));
    // The length of 7 keeps the NUL and the text behind it in the string. Such a password is
    // refused with an empty result; otherwise "se" alone would match its hash.
    EXPECT_EQ(UserPassword::Hash(std::string("se\0cret", 7)), "") << "the hash would see only \"se\"";
    settings.remove(QStringLiteral("Users"));

    struct Case
    {
        const char* stored;
        const char* clear;
    };
    // Decoding stops at the first character outside the Base64 alphabet, '=' included. In
    // "cGFz*cw" the first four characters give "pas"; had the '*' been skipped, "cw" would have
    // added another "s". A lone "Y" carries six bits, too few for a byte, and gives nothing.
    for (const Case& c : {Case{"c2VjcmV0", "secret"}, Case{"cGFzcw==", "pass"}, Case{"cGFzcw=trailing", "pass"},
                          Case{"cGFz*cw", "pas"}, Case{"", ""}, Case{"=", ""}, Case{"Y", ""}})
        EXPECT_EQ(UserPassword::DecodeLegacy(c.stored), c.clear) << c.stored;

    EXPECT_TRUE(UserPassword::SameText("abc", "abc"));
    EXPECT_FALSE(UserPassword::SameText("abc", "abd"));
    // A common beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(UserPassword::SameText("abc", "abcd"));

    // 300 passwords of 7 characters are 2100 draws from 33 characters, about 64 for each if they
    // are equally likely, so missing one by chance is practically ruled out.
    QSet<QChar> seen;
    for (int i = 0; i < 300; ++i) {
        const std::string password = UserPassword::Generate();
        ASSERT_EQ(password.size(), 7u);
        for (const char c : password)
            seen.insert(QChar(c));
    }
    // The digit 0 and the letters o and z are not in the set, and there are no capitals.
    QSet<QChar> alphabet;
    for (const char c : std::string("123456789abcdefghijklmnpqrstuvwxy"))
        alphabet.insert(QChar(c));
    EXPECT_EQ(seen, alphabet) << "every character, none other";
}

} // namespace
