// The shared profiles and names of DataEngineHelper, on a started engine with
// the real repository.
#include "Engine/EngineFixture.h"

#include "Namespaces/ZNamespaceFactory.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Strings/QStringHelper.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONDocument.h"

#include <QStringList>

#include <string>

using EngineTest::RunOnEngine;

namespace {

// Keeps the order of the members, so the comparisons below fix the order of the keys as well as
// their names.
QStringList Keys(const rapidjson::Value& object)
{
    QStringList keys;
    for (const auto& member : object.GetObject())
        keys << QString::fromUtf8(member.name.GetString());
    return keys;
}

} // namespace

TEST(DataEngineHelperNames, RightToLeftMarksOnlyParenthesesOfLeftToRightNames)
{
    const QString m(QStringHelper::mRightToLeftMarker);
    struct Case
    {
        QString name;
        QString expected;
    };
    // A mark goes before each parenthesis, opening and closing, as "Force (N)" shows. A name that
    // begins with Arabic letters stays as it is, and so does one whose closing parenthesis comes
    // before the opening one. An opening parenthesis without a partner still gets its mark.
    const Case cases[] = {
        {QStringLiteral("Force (N)"), QStringLiteral("Force ") + m + QStringLiteral("(N") + m + QStringLiteral(")")},
        {QStringLiteral("(N)"), m + QStringLiteral("(N") + m + QStringLiteral(")")},
        {QString::fromUtf8("\xd9\x82\xd9\x88\xd8\xa9 (N)"), QString::fromUtf8("\xd9\x82\xd9\x88\xd8\xa9 (N)")},
        {QString(), QString()},
        {QStringLiteral("Force"), QStringLiteral("Force")},
        {QStringLiteral("a) b (c"), QStringLiteral("a) b (c")},
        {QStringLiteral("a (b"), QStringLiteral("a ") + m + QStringLiteral("(b")},
    };
    for (const Case& c : cases) {
        const QString adjusted = DataEngineHelper::AdjustDataSourceNameForRTL(c.name);
        EXPECT_EQ(adjusted, c.expected) << c.name.toStdString();
        // Adjusting a second time must change nothing, so a name that already carries marks can be
        // passed through again.
        EXPECT_EQ(DataEngineHelper::AdjustDataSourceNameForRTL(adjusted), adjusted)
                << "marks are not doubled: " << c.name.toStdString();
    }
}

// Starts the engine with a small dictionary of its own, so the tests can expect fixed texts: 14000
// names the time measurement and 20202 is the pattern for run names. Entry 10 tells whether the
// language runs from right to left.
class DataEngineHelperTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The dictionary and the catalogue are written before the controller starts, so they are
        // in place when the engine comes up.
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "FALSE",
            "14000": "Clock", "20202": "Trial %d", "32005": "Data Set"})"));
        WriteCatalogue();
        StartController();
        // A fatal failure in SetUp keeps the test body from running, so no test works on an engine
        // that did not start.
        ASSERT_TRUE(Started());
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        delete Namespaces::ZNamespaceFactory::sInstance;
        // The factory is a static pointer that outlives the fixture; left as it was, it would
        // point to freed memory in the next test.
        Namespaces::ZNamespaceFactory::sInstance = nullptr;
    }
};

TEST_F(DataEngineHelperTest, ProfileWithoutDetailHoldsSixKeysAndUserEnteredDataTypesReadOneOrTwo)
{
    // The body runs through RunOnEngine. An ASSERT inside leaves only the lambda, so its outcome
    // is checked out here once more.
    ASSERT_TRUE(RunOnEngine([] {
        ZData::IDataMeasurement* column =
                DataEngineHelper::CreateUEDMeasurement(QStringLiteral("Height"), QStringLiteral("cm"), false, false,
                                                       ExperimentUID::createUuid());
        ASSERT_NE(column, nullptr);

        // Lends its allocator to the profiles below, so it has to live as long as they are read.
        JSONDocument document("x");
        rapidjson::Value plain(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(plain, column, false, true, document.GetAllocator());
        // With detail off the profile ends at unitType; the members read from the second profile,
        // such as measurementType and enabled, are not there.
        EXPECT_EQ(Keys(plain), (QStringList{"measurementName", "shortMeasName", "measurementEUID",
                                            "measurementHasRuns", "unitName", "unitType"}));
        EXPECT_STREQ(plain["measurementName"].GetString(), "Height");
        EXPECT_TRUE(plain["measurementHasRuns"].GetBool());
        // The id travels as text, in the form that toString gives the measurement's own id.
        EXPECT_EQ(QString::fromUtf8(plain["measurementEUID"].GetString()), column->GetID().toString());

        // A new object, so no member of the short profile can be mistaken for one of the detailed
        // profile.
        rapidjson::Value detailed(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(detailed, column, true, false, document.GetAllocator());
        EXPECT_EQ(detailed["measurementType"].GetInt(), 1001);
        EXPECT_EQ(detailed["measurementDataType"].GetInt(), 2) << "created mixed";
        EXPECT_TRUE(detailed["enabled"].GetBool());
        EXPECT_EQ(detailed["IndependentType"].GetInt(), 0);

        // SetDataType belongs to the user-entered interface, hence the cast. The same column then
        // reads 1 instead of 2, so the number follows its current type and not the one it was
        // created with.
        dynamic_cast<ZData::IUserEnteredDataMeasurement*>(column)->SetDataType(ZData::DataType::Numeric);
        rapidjson::Value numeric(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(numeric, column, true, false, document.GetAllocator());
        EXPECT_EQ(numeric["measurementDataType"].GetInt(), 1);
    }));
}

TEST_F(DataEngineHelperTest, TheTimeMeasurementIsNamedByItsStringKeyAndHasNoDataType)
{
    ASSERT_TRUE(RunOnEngine([] {
        ZData::IRepository* repository = ZData::Repository();
        // The repository gives a token for the time data, and the token's source id leads to the
        // measurement itself.
        ZData::IDataMeasurement* time = repository->GetDataMeasurement(repository->GetTimeDataToken().GetDataSourceID());
        ASSERT_NE(time, nullptr);
        // "Clock" is entry 14000 of the dictionary written in SetUp, so the name shown comes from
        // there.
        EXPECT_EQ(DataEngineHelper::GetDataSourceName(time), QStringLiteral("Clock"));

        JSONDocument document("x");
        rapidjson::Value profile(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(profile, time, true, false, document.GetAllocator());
        EXPECT_STREQ(profile["measurementName"].GetString(), "Clock");
        // Time reads 1 here, where the user-entered column of the test before reads 0.
        EXPECT_EQ(profile["IndependentType"].GetInt(), 1);
        // Detail is on, so the member is missing because of the kind of measurement and not
        // because it was left out with the rest.
        EXPECT_FALSE(profile.HasMember("measurementDataType"));
    }));
}

TEST_F(DataEngineHelperTest, UserEnteredRunsFollowTheLatestGroupNumber)
{
    ASSERT_TRUE(RunOnEngine([] {
        ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                QStringLiteral("Count"), QString(), true, false, ExperimentUID::createUuid());
        ASSERT_NE(column, nullptr);
        // Runs are counted from 1, and the column has its first one before CreateNextUEDRun is
        // called.
        ZData::IDataInfo* first = column->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1);
        ASSERT_NE(first, nullptr) << "the first run is made with the column";
        // The pattern "Trial %d" filled with the run number 1.
        EXPECT_EQ(first->GetName(), QStringLiteral("Trial 1"));

        // Each call returns the number of the run it made, one above the latest: 2, 3, then 4.
        EXPECT_EQ(DataEngineHelper::CreateNextUEDRun(column->GetID()), 2u);
        EXPECT_EQ(DataEngineHelper::CreateNextUEDRun(column->GetID()), 3u);
        EXPECT_EQ(DataEngineHelper::CreateNextUEDRun(column->GetID()), 4u);
        // Looks the run up by the returned number, which proves that it was really made and named
        // after that number.
        ZData::IDataInfo* fourth = column->GetDataInfo(ZData::DataParameter::DataGroup::Run, 4);
        ASSERT_NE(fourth, nullptr);
        EXPECT_EQ(fourth->GetName(), QStringLiteral("Trial 4"));

        // 0 means that no run was made. It cannot be mistaken for a run, since their numbers start
        // at 1. An unknown id and an existing measurement of another kind give the same answer.
        EXPECT_EQ(DataEngineHelper::CreateNextUEDRun(ExperimentUID::createUuid()), 0u);
        ZData::IRepository* repository = ZData::Repository();
        EXPECT_EQ(DataEngineHelper::CreateNextUEDRun(repository->GetTimeDataToken().GetDataSourceID()), 0u)
                << "not a user-entered measurement";
    }));
}

TEST_F(DataEngineHelperTest, DefaultsForAMissingMeasurement)
{
    ASSERT_TRUE(RunOnEngine([] {
        // A missing measurement is answered with a normal result and a period of 0.0, not with an
        // error, under the id "p" given to the document.
        JSONDocument period("p");
        DataEngineHelper::GetMeasurementSamplePeriod(ExperimentUID::createUuid(), period);
        EXPECT_EQ(std::string(period.GetString()),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p\",\n    \"result\": {\n        \"Period\": 0.0\n    }\n}");

        JSONDocument document("x");
        rapidjson::Value sample(rapidjson::kObjectType);
        // No measurement is passed at all, and the profile still has its three members: the
        // all-zero id, an empty unit name and "0.0" as the value. Code that reads the profile need
        // not check whether they exist.
        DataEngineHelper::ConstructSampleProfile(sample, nullptr, ZData::UnitType::None, true, false,
                                                 document.GetAllocator());
        EXPECT_EQ(Keys(sample), (QStringList{"measurementEUID", "unitName", "valueString"}));
        EXPECT_STREQ(sample["measurementEUID"].GetString(), "{00000000-0000-0000-0000-000000000000}");
        EXPECT_STREQ(sample["unitName"].GetString(), "");
        EXPECT_STREQ(sample["valueString"].GetString(), "0.0");

        rapidjson::Value unit(rapidjson::kObjectType);
        // A unit of type None can still be given with a name. The test fixes the two keys and the
        // type, not the text of the name.
        DataEngineHelper::ConstructUnitProfile(unit, ZData::UnitType::None, QStringLiteral("widgets"),
                                               document.GetAllocator());
        EXPECT_EQ(Keys(unit), (QStringList{"unitName", "unitType"}));
        EXPECT_EQ(unit["unitType"].GetInt(), static_cast<int>(ZData::UnitType::None));
    }));
}

TEST_F(DataEngineHelperTest, RightToLeftProfilesMarkTheParenthesesOfLatinNames)
{
    // Replaces the dictionary from SetUp; the one entry that differs is 10, now "TRUE". The engine
    // is already running at this point.
    WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
        "14000": "Clock", "20202": "Trial %d", "32005": "Data Set"})"));
    const QString m(QStringHelper::mRightToLeftMarker);
    const QString arabic = QString::fromUtf8("\xd9\x82\xd9\x88\xd8\xa9 (N)");
    struct Case
    {
        QString name;
        QString shown;
    };
    // The first two names begin from left to right and get their marks, while the Arabic one is
    // shown as it was entered, although it has the same parentheses.
    const Case cases[] = {
        {QStringLiteral("Force (N)"), QStringLiteral("Force ") + m + QStringLiteral("(N") + m + QStringLiteral(")")},
        {QStringLiteral("(N)"), m + QStringLiteral("(N") + m + QStringLiteral(")")},
        {arabic, arabic},
    };
    ASSERT_TRUE(RunOnEngine([&] {
        // The manager made so far goes by the old dictionary. Dropping it lets the next
        // getInstance read the new one, and the check that follows makes sure the language really
        // has changed before any name is compared.
        LocaleManager::destroyInstance();
        ASSERT_TRUE(LocaleManager::getInstance()->isRightToLeftLanguage());
        for (const Case& c : cases) {
            ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                    c.name, QStringLiteral("N"), false, false, ExperimentUID::createUuid());
            ASSERT_NE(column, nullptr);
            JSONDocument document("x");
            rapidjson::Value profile(rapidjson::kObjectType);
            // The name is adjusted while the profile is built: the column is created with the
            // plain name, and the marks appear in measurementName.
            DataEngineHelper::ConstructDataSourceProfile(profile, column, false, false, document.GetAllocator());
            EXPECT_EQ(QString::fromUtf8(profile["measurementName"].GetString()), c.shown) << c.name.toStdString();
        }
    }));
}
