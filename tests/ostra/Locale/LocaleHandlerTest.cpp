/*
 * Checks what the locale handler answers, first by calling it directly and then through the
 * request dispatcher. The direct tests pass JSON text to PageText::Send and read the outcome from
 * a CompletionRecord, while the last one dispatches requests and waits for the replies. Both ways
 * depend on the system language, which a reader set on ZPlatformLocale supplies. One test also
 * follows the handler's side effect on the shared LocaleManager, whose loaded dictionary a request
 * drops.
 */
#include "PageText.h"
#include "../Dispatcher/DispatcherFixture.h"
#include "LocaleFixture.h"
#include "support/LocaleHandler.h"

namespace {

using OstraTest::CompletionRecord;
using OstraTest::StdoutCapture;

// Joins the parts without escaping, so the id and method must not hold quotes or backslashes.
std::string LocaleRequest(const std::string& id, const std::string& method)
{
    return "{\"id\":\"" + id + "\",\"object\":\"LocaleHandler\",\"method\":\"" + method + "\",\"params\":{}}";
}

class LocaleHandlerTest : public LocaleFixture
{
protected:
    void SetUp() override
    {
        LocaleFixture::SetUp();
        WriteDictionary(QStringLiteral("Ostra_enu.json"), "{\"20\":\"Run\"}");
        // Stays unused until a settings file names it.
        WriteDictionary(QStringLiteral("Ostra_deu.json"), "{\"20\":\"Lauf\"}");
    }
};

TEST_F(LocaleHandlerTest, DefaultLanguageCodesComeFromTheSystemLanguage)
{
    struct Case
    {
        const char* language;
        const char* primary;
        const char* sub;
    };
    // A tag without a region still gets a sub code: "sv" answers 29 and 1.
    const Case cases[] = {{"en-US", "9", "1"}, {"pt-PT", "22", "2"}, {"sv", "29", "1"}};
    for (const Case& c : cases) {
        sPreferred = QStringList{QString::fromLatin1(c.language)};
        CompletionRecord record;
        PageText::Send(&LocaleHandler::handle, LocaleRequest("L1", "getDefaultLanguageCodes"), record.Completion());
        ASSERT_EQ(record.Calls().size(), 1u);
        EXPECT_EQ(record.Calls()[0].id, "L1");
        // Compares the whole text, so the four-space indent and the order of the members are part
        // of what is checked.
        EXPECT_EQ(record.Calls()[0].response, std::string("{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"L1\",\n"
                                                          "    \"result\": {\n        \"primaryLanguageId\": ")
                                                      + c.primary + ",\n        \"subLanguageId\": " + c.sub
                                                      + "\n    }\n}")
                << c.language;
    }
}

TEST_F(LocaleHandlerTest, AnyOtherMethodGetsAnEmptyReplyWithTheId)
{
    // The method name is matched with its case, and a method that is a number or absent is
    // answered like an unknown one.
    for (const std::string& request : {LocaleRequest("L2", "getdefaultlanguagecodes"), LocaleRequest("L2", ""),
                                      std::string("{\"id\":\"L2\",\"method\":5}"), std::string("{\"id\":\"L2\"}")}) {
        CompletionRecord record;
        PageText::Send(&LocaleHandler::handle, request, record.Completion());
        ASSERT_EQ(record.Calls().size(), 1u) << request;
        EXPECT_EQ(record.Calls()[0].response, "") << request;
        EXPECT_EQ(record.Calls()[0].id, "L2") << request;
    }
}

TEST_F(LocaleHandlerTest, ARequestThatDoesNotParseIsOnlyLogged)
{
    CompletionRecord record;
    StdoutCapture out;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&LocaleHandler::handle, "{\"id\"", record.Completion()));
    EXPECT_EQ(out.Text(), QByteArray());
    EXPECT_TRUE(record.Calls().empty());
}

TEST_F(LocaleHandlerTest, EveryRequestMakesTheNextLookupReadTheSettingsAgain)
{
    LocaleManager* locale = LocaleManager::getInstance();
    EXPECT_EQ(locale->getStringForKey(20), "Run");
    WriteSettings("{\"fileName\":\"Ostra_deu.json\"}");
    CompletionRecord record;
    // The method is unknown on purpose: the dictionary is dropped whatever the request asks for.
    PageText::Send(&LocaleHandler::handle, LocaleRequest("L3", "anything"), record.Completion());
    EXPECT_EQ(locale->getStringForKey(20), "Lauf");
}

// Stands on the dispatcher's fixture instead of LocaleFixture, so it sets the language reader
// itself and clears it again before the dispatcher is torn down.
class LocaleHandlerRoadTest : public DispatcherFixture
{
protected:
    void SetUp() override
    {
        DispatcherFixture::SetUp();
        ZPlatformLocale::SetReader([] {
            ZPlatformLocaleInfo info;
            info.preferredLanguages = QStringList{QStringLiteral("en-US")};
            return info;
        });
    }
    void TearDown() override
    {
        ZPlatformLocale::SetReader(nullptr);
        DispatcherFixture::TearDown();
    }
};

TEST_F(LocaleHandlerRoadTest, ThePageGetsTheCodesOrAnEmptyText)
{
    ASSERT_EQ(Dispatch(LocaleRequest("codes", "getDefaultLanguageCodes")), ThreadDispatcherError::None);
    ASSERT_TRUE(WaitForReplies(1));
    // Sent after the first reply has arrived, which fixes the order of the entries in mReplies.
    ASSERT_EQ(Dispatch(LocaleRequest("other", "setLanguage")), ThreadDispatcherError::None);
    ASSERT_TRUE(WaitForReplies(2));
    EXPECT_EQ(mReplies.at(0), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"codes\",\n    \"result\": {\n"
                              "        \"primaryLanguageId\": 9,\n        \"subLanguageId\": 1\n    }\n}");
    EXPECT_EQ(mReplies.at(1), "");
    // An empty reply must also finish its request, or the count would stay at 1.
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
}

} // namespace
