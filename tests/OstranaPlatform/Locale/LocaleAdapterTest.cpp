/*
 * Checks how the adapter turns the system's preferred languages into one packed 64-bit id, without
 * depending on the machine's own settings. Each test fills a shared list, the fixture's reader
 * hands that list to the platform locale, and the adapter is then asked for its ids. The list must
 * therefore be set before the call.
 */
#include "Locale/LocaleAdapter.h"
#include "Locale/ZPlatformLocale.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The system's preferred languages are the ones the test chooses.
class LocaleAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sPreferred = QStringList{QStringLiteral("en-US")};
        ZPlatformLocale::SetReader(&PreferredLanguages);
    }
    void TearDown() override { ZPlatformLocale::SetReader(nullptr); }

    static ZPlatformLocaleInfo PreferredLanguages()
    {
        ZPlatformLocaleInfo info;
        info.preferredLanguages = sPreferred;
        return info;
    }

    // Static because the reader is a static function with no fixture object to reach; SetUp resets
    // it for each test.
    static inline QStringList sPreferred;
};

TEST_F(LocaleAdapterTest, ThePreferredLanguageMatchesExactly)
{
    struct Case
    {
        QStringList preferred;
        int primary;
        int sub;
    };
    // Only the first language counts, and case matters: "DE" gives the same 9, 1 as the unknown
    // "xx".
    const Case cases[] = {
        {{"en-US"}, 9, 1},   {{"en"}, 9, 1},      {{"pt-PT"}, 22, 2},  {{"pt"}, 22, 1},    {{"pt-BR"}, 9, 1},
        {{"sv"}, 29, 1},     {{"sv-SE"}, 9, 1},   {{"da"}, 6, 1},      {{"de"}, 7, 1},     {{"es"}, 10, 3},
        {{"fr"}, 12, 1},     {{"it"}, 16, 1},     {{"nl"}, 19, 1},     {{"no"}, 20, 1},    {{"fi"}, 11, 1},
        {{"tr"}, 31, 1},     {{"cs"}, 5, 1},      {{"ru"}, 25, 1},     {{"ar"}, 1, 3},     {{"zh"}, 4, 2},
        {{"zh-Hant"}, 4, 1}, {{"ja"}, 17, 1},     {{"ko"}, 18, 1},     {{"th"}, 30, 1},    {{"pl"}, 21, 1},
        {{"DE"}, 9, 1},      {{"xx"}, 9, 1},      {{}, 9, 1},          {{"en-US", "de"}, 9, 1},
        {{"de", "en"}, 7, 1},
    };
    for (const Case& c : cases) {
        sPreferred = c.preferred;
        const int64_t ids = LocaleAdapter::getInstance()->getDefaultLanguageIds();
        // The primary id fills the low 32 bits and the sub id the high ones: "zh" gives 2 * 2^32 +
        // 4 = 8589934596.
        EXPECT_EQ(ids & 0xffffffff, c.primary) << c.preferred.join(',').toStdString();
        EXPECT_EQ(ids >> 32, c.sub) << c.preferred.join(',').toStdString();
    }
}

TEST_F(LocaleAdapterTest, ThePreferredLanguageIsLogged)
{
    sPreferred = QStringList{QStringLiteral("sv")};
    LogCapture log;
    LocaleAdapter::getInstance()->getDefaultLanguageIds();
    // Asserted, not expected, because at(0) below needs a line to exist.
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines().at(0).contains(QStringLiteral("\"sv\""))) << log.Lines().at(0).toStdString();
}

} // namespace
