// The English dictionary the repository ships: it loads from the source
// tree's resources, holds only decimal keys with text values, and gives the
// texts of the keys it has; a key it lacks answers "" as before.
#include "OstraTestSupport.h"
#include "TestDataDir.h"
#include "support/LocaleManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The path leads from the test data folder to the resources in the source tree, so the file is
// tested in place and not from a copy.
const QString kResources = QStringLiteral(OSTRANA_TEST_DATA_DIR "/../../BundleResources");

// The resources folder is set when the fixture is built, before SetUp() drops the old dictionary.
// The first lookup of a test therefore loads from the shipped folder, and TearDown() drops that
// dictionary again for the tests that follow.
class ShippedStringsTest : public ::testing::Test
{
protected:
    void SetUp() override { LocaleManager::destroyInstance(); }
    void TearDown() override { LocaleManager::destroyInstance(); }

    OstraTest::ResourcesFolderSetting mSetting{kResources};
};

TEST_F(ShippedStringsTest, HoldsDecimalKeysWithTextValues)
{
    QFile file(kResources + QStringLiteral("/Strings/Ostra_enu.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no English dictionary is shipped";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(document.isObject());
    const QJsonObject strings = document.object();
    // An empty object would let the loop below pass without checking anything.
    EXPECT_FALSE(strings.isEmpty());
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        bool decimal = false;
        const int key = it.key().toInt(&decimal, 10);
        // Converting back to text catches keys that parse but are not in plain form: "007" gives
        // 7, whose text "7" differs. Lookups go by an int.
        EXPECT_TRUE(decimal && QString::number(key) == it.key()) << it.key().toStdString();
        EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
        // An empty text could not be told from a missing key, which also answers "".
        EXPECT_FALSE(it.value().toString().isEmpty()) << it.key().toStdString();
    }
}

TEST_F(ShippedStringsTest, TheEngineReadsItsTextsAndKeepsTheFallbackForOthers)
{
    struct Case
    {
        int key;
        const char* text;
    };
    // The placeholders %d and %1 must come back unfilled, since the lookup returns the stored
    // text.
    const Case cases[] = {{12000, "Time"},
                          {12002, "Index"},
                          {20202, "Run %d"},
                          {20187, "Maximum"},
                          {31098, "Export Data"},
                          {31099, "Point #%1"},
                          {31102, "Path"},
                          {36000, "Sunday"},
                          {36044, "Dec"},
                          {36058, "pm"},
                          // Keys whose text the shipped file does not give.
                          {14000, ""},
                          {32005, ""},
                          {10, ""}};
    LocaleManager* strings = LocaleManager::getInstance();
    for (const Case& c : cases)
        EXPECT_EQ(strings->getStringForKey(c.key), c.text) << c.key;
}

} // namespace
