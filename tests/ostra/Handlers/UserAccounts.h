/*
 * Drives the user account handler in-process: a test names a method, its parameters and a session,
 * and the JSON request text goes to UserHandler::handle with a completion that records replies.
 * Results can be checked three ways: the reply text, a single error number, or the user file
 * parsed from disk. The UserManager singleton and the settings are shared by the process, so both
 * are reset around each test. Request texts are joined without escaping, so arguments must not
 * hold quotes or backslashes.
 */
#pragma once

// The user list in the test process's own documents folder, fresh for every
// test, with cheap password hashes; requests go straight into the handler.
#include "PageText.h"
#include "OstraTestSupport.h"
#include "accounts/UserHandler.h"
#include "accounts/UserManager.h"
#include "support/FileManager.h"

#include "Settings/ZSettings.h"

#include "Codecs/RapidJSONHeaders.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>

class UserAccountsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance goes before the file does, so that the next request starts from the disk
        // and not from a list kept in memory by the test before.
        UserManager::destroyInstance();
        QFile::remove(Path());
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("Users/PasswordHashCost"), 1);
    }
    void TearDown() override
    {
        UserManager::destroyInstance();
        QFile::remove(Path());
        ZSettings settings(QSettings::UserScope);
        // Removing the group name drops everything stored below it, the hash cost of SetUp
        // included.
        settings.remove(QStringLiteral("Users"));
    }

    static QString Path()
    {
        return OstraTest::FromStd(FileManager::getInstance()->getApplicationDocumentsPath("system") + "/.users.json");
    }
    static QByteArray File() { return OstraTest::ReadFile(Path()); }
    // The accounts of the file in their order, with their stored members.
    static rapidjson::Document FileList()
    {
        rapidjson::Document document;
        // Parse copies its strings into the document, so the result stays valid after the
        // temporary byte array is gone.
        document.Parse(File().constData());
        return document;
    }
    static rapidjson::Document Parsed(const std::string& text)
    {
        rapidjson::Document document;
        document.Parse(text.c_str());
        return document;
    }
    // The reply text; "<n replies>" unless there was exactly one.
    static std::string Call(const std::string& method, const std::string& params, const std::string& session = "")
    {
        OstraTest::CompletionRecord record;
        // Without a session the member is left out altogether instead of being sent as empty text.
        const std::string sessionMember = session.empty() ? std::string() : ",\"sessionId\":\"" + session + "\"";
        PageText::Send(&UserHandler::handle,
                       "{\"id\":\"u\",\"object\":\"UserHandler\",\"method\":\"" + method + "\",\"params\":" + params
                       + sessionMember + "}",
                       record.Completion());
        const auto calls = record.Calls();
        return calls.size() == 1 ? calls[0].response : "<" + std::to_string(calls.size()) + " replies>";
    }
    // The bare error number, or 0 when the reply carries a result.
    static int Error(const std::string& reply)
    {
        // The negative numbers mark malformed replies: -1000 is no JSON object (such as "<0
        // replies>"), -2000 an error that is no integer or comes with a result, -3000 neither
        // member. A test expecting 0 or a handler's number therefore fails on them.
        const rapidjson::Document document = Parsed(reply);
        if (!document.IsObject())
            return -1000;
        if (document.HasMember("error"))
            return document.HasMember("result") || !document["error"].IsInt() ? -2000 : document["error"].GetInt();
        return document.HasMember("result") ? 0 : -3000;
    }
    static int Login(const std::string& username, const std::string& password)
    {
        return Error(Call("login", "{\"username\":\"" + username + "\",\"password\":\"" + password + "\"}"));
    }
    static std::string AdminPassword() { return UserManager::DefaultAdminPassword(); }
    static std::string SystemPassword() { return UserManager::DefaultSystemPassword(); }
    static int Signup(const std::string& username, const std::string& password, const std::string& email = "")
    {
        return Error(Call("signup", "{\"name\":\"N " + username + "\",\"username\":\"" + username + "\",\"email\":\""
                                            + email + "\",\"password\":\"" + password + "\"}"));
    }
    static int AddUser(const std::string& session, const std::string& role, const std::string& username,
                       const std::string& password = "pw", const std::string& email = "")
    {
        return Error(Call("addUser",
                          "{\"role\":\"" + role + "\",\"name\":\"N " + username + "\",\"username\":\"" + username
                                  + "\",\"email\":\"" + email + "\",\"password\":\"" + password
                                  + "\",\"profilePhotoPath\":\"\"}",
                          session));
    }
    // Admin logged in, with a teacher "t" and students "s1" and "s2" that did not.
    static void TeacherAndStudents()
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on. The account
        // "boss" is a second administrator, for refusals that need a target above a teacher.
        ASSERT_EQ(Login("admin", AdminPassword()), 0);
        ASSERT_EQ(AddUser("admin", "teacher", "t", "tpw", "t@school"), 0);
        ASSERT_EQ(AddUser("admin", "student", "s1", "s1pw", "s1@school"), 0);
        ASSERT_EQ(AddUser("admin", "student", "s2", "s2pw", "s2@school"), 0);
        ASSERT_EQ(AddUser("admin", "admin", "boss", "bpw", "boss@school"), 0);
    }
};
