// The block-coding page's requests: the dispatch and its error replies, the
// workspace text, export and import, add-ins, images and sprites.
#include "SenseAndControlFixture.h"

#include "support/FileManager.h"

#include "Repository/ICalculationMeasurement.h"
#include "Sources/ZDataSourceTypes.h"

#include <QDomDocument>
#include <QFile>
#include <QBuffer>
#include <QImage>
#include <QStandardPaths>

using SenseTest::Braced;

namespace {

// Shared base of the tests below. Input and output files go into a temporary directory of the
// test's own, and requests go through Function() or Request(), which run the call on the engine
// thread and hand back the reply's result as compact text. As that text keeps the members in reply
// order, a comparison with a whole string also fixes the order of the members.
class SenseAndControlRequestTest : public SenseAndControlFixture
{
protected:
    QString Path(const QString& name) const { return mFiles.path() + QLatin1Char('/') + name; }
    // Creates the parent folders first, so a test may name a folder that does not exist yet. A
    // failed ASSERT leaves only this method: the failure is recorded, but the calling test runs
    // on. The QFile closes when the method returns, so the bytes are on disk before the next
    // request reads them.
    void Write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // have to check for content they expect.
    QByteArray Read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The parsed result of a request.
    rapidjson::Document Parsed(const std::string& text)
    {
        // Text that does not parse is a non-fatal failure, and the document is still returned;
        // Keys() therefore checks for an object before it walks the members.
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, text)) << text;
        return document;
    }
    // The member names in the order in which the reply wrote them, so a comparison checks order as
    // well as presence. Anything but an object gives an empty list, which a caller must rule out
    // before it takes front().
    static std::vector<std::string> Keys(const rapidjson::Value& object)
    {
        std::vector<std::string> keys;
        if (object.IsObject())
            for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
                keys.emplace_back(it->name.GetString(), it->name.GetStringLength());
        return keys;
    }
    // The argument texts of the import-rename events since the last Mark().
    QStringList Renames()
    {
        // Events() has already cut off the braces around the arguments, so an entry reads like
        // OldNames:[...], NewNames:[...]. One entry stands for one event, so an empty list means
        // that no rename was raised since the mark.
        QStringList renames;
        for (const SenseTest::PageEvent& event : Events())
            if (event.name == QLatin1String("BlocklyImportRename"))
                renames << event.args;
        return renames;
    }
    // Gives "?" for a member that is absent or no string. This keeps a missing member apart from
    // one that is there but empty, a difference the clash test relies on when it expects an empty
    // "BlocklyXML".
    static std::string String(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : "?";
    }

    QTemporaryDir mFiles;
};

TEST_F(SenseAndControlRequestTest, TheDispatchAnswersEveryCodeAndRejectsANonIntegerFunction)
{
    // "none" means that the reply holds neither a result nor an error: without a "Function" member
    // the request is not answered at all, whatever else it carries.
    EXPECT_EQ(Request("{}"), "none");
    EXPECT_EQ(Request("{\"BlocklyXML\":\"x\"}"), "none");
    // These codes get an empty result object, not an error. The last one is the smallest int,
    // written as a subtraction because 2147483648 does not fit an int: the literal would take a
    // wider type, and the braced list could no longer be deduced as a list of int.
    for (int code : {61, 63, 64, 68, -1, 1000, -2147483647 - 1})
        EXPECT_EQ(Function(code), "{}") << code;
    EXPECT_EQ(Function(56), "{\"cmdResult\":false}");
    EXPECT_EQ(Request("{\"Function\":\"27\"}"), "error -32602");
    EXPECT_EQ(Request("{\"Function\":27.5}"), "error -32602");
    EXPECT_EQ(Request("{\"Function\":null}"), "error -32602");
    EXPECT_EQ(Request("{\"Function\":true}"), "error -32602");
    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0 and pass for a
    // valid code, so the error shows that the range is checked before the number is used.
    EXPECT_EQ(Request("{\"Function\":4294967296}"), "error -32602");
    // As for the other view models, a number written with a point is no integer.
    EXPECT_EQ(Request("{\"Function\":29.0}"), "error -32602");
    EXPECT_EQ(Request("{\"Function\":29}"), "{\"BlocklyXML\":\"\"}");
}

// Everything a request could change, as text.
struct Snapshot
{
    // What GetBlocklyXML() returns. The test stores "kept" there beforehand, so a bad request that
    // cleared or replaced the text would show up as a difference.
    QString workspace;
    bool enabled = false;
    bool running = false;
    QList<QString> images;
    QList<SenseAndControlViewModel::Sprite> sprites;
    QList<SenseAndControlViewModel::Sprite> groupSprites;
    QStringList calls;
    QString outputs;
    int references = 0;
    int zeroCalls = 0;
    // The repository's answer to the duplicate check for the long name "New". One of the bad
    // requests for code 5 carries that name, so a measurement created in spite of the error would
    // change the answer.
    bool taken = false;
    // The fields are compared one by one by hand. A field added to the struct has to be added here
    // too, or a change in it goes unnoticed.
    bool operator==(const Snapshot& other) const
    {
        return workspace == other.workspace && enabled == other.enabled && running == other.running
               && images == other.images && sprites == other.sprites && groupSprites == other.groupSprites
               && calls == other.calls && outputs == other.outputs && references == other.references
               && zeroCalls == other.zeroCalls && taken == other.taken;
    }
};

TEST_F(SenseAndControlRequestTest, AMissingOrMistypedParameterGetsTheErrorReplyAndChangesNothing)
{
    FakeInterface* progna = nullptr;
    FakeInterface* actuna = nullptr;
    FakeInterface* cart = nullptr;
    FakeInterface* wired = nullptr;
    FakeOutput* output = nullptr;
    FakeSensor* sensor = nullptr;
    OstranaTest::FakeHardwareAsset asset;
    // The devices, the output and the sensor belong to the fake hardware used by the engine
    // thread, so they are built there. The four devices and the output share one asset object,
    // which means that a single reference count covers them all.
    ASSERT_TRUE(RunOnEngine([&] {
        progna = AddDevice(1056);
        actuna = AddDevice(1057);
        cart = AddDevice(1029);
        wired = AddDevice(6);
        for (FakeInterface* device : {progna, actuna, cart, wired}) {
            device->mDeviceResult = true;
            device->mAsset = &asset;
        }
        output = AddOutput(wired, 6);
        output->mAsset = &asset;
        sensor = Plug(wired, 2501, QStringLiteral("Stepper"));
        sensor->mAsset.mReferences = 0;
    }));
    // Gives the workspace and the sprite list some content before the first snapshot. With both
    // empty, a faulty request that wiped them could not be told from one that left them alone.
    ASSERT_EQ(Function(26, "\"BlocklyXML\":\"kept\""), "{}");
    ASSERT_EQ(Function(65, "\"name\":\"cat\",\"id\":1"), "{\"result\":true}");

    // Reads the whole state in one call on the engine thread, so no other engine work falls
    // between two fields. It is called once before the bad requests and once after them.
    const auto snapshot = [&] {
        Snapshot s;
        EXPECT_TRUE(RunOnEngine([&] {
            s.workspace = mModel->GetBlocklyXML();
            s.enabled = mModel->IsExecutionEnabled();
            s.running = mModel->IsLuaRunning();
            s.images = mModel->GetImageList();
            s.sprites = mModel->GetSpriteList();
            s.groupSprites = mModel->GetGroupSpriteList();
            for (FakeInterface* device : {progna, actuna, cart, wired})
                s.calls << device->mDeviceCalls;
            // Folds the output's four settings into one text, so a change to any of them makes the
            // snapshots differ.
            s.outputs = QStringLiteral("%1 %2 %3 %4")
                                .arg(output->mEnabled)
                                .arg(output->mVoltage)
                                .arg(output->mFrequency)
                                .arg(output->mWaveform);
            s.references = asset.mReferences + sensor->mAsset.mReferences;
            s.zeroCalls = sensor->mZeroCalls;
            s.taken = mRepository->CheckDuplicateMeasurementName(QStringLiteral("New"),
                                                                 ZData::NamingConventionID::LongName);
        }));
        return s;
    };
    const Snapshot before = snapshot();

    // The ids already carry their braces and quotation marks, so they can be pasted into the
    // request text as finished JSON values.
    const std::string p = Quote(Braced(progna->mEUID));
    const std::string a = Quote(Braced(actuna->mEUID));
    const std::string c = Quote(Braced(cart->mEUID));
    const std::string w = Quote(Braced(wired->mEUID));
    const std::string o = Quote(Braced(output->mEUID));
    const std::string s = Quote(Braced(sensor->GetUniqueID()));
    const std::string m = Quote(Braced(sensor->mMeasurements.front()->mExperimentUID));
    // The members of a request 52 except "wait". The cases that use it leave "wait" out or give it
    // as a number, so that member alone is at fault; the case with a mistyped "channel1" has to
    // spell its members out.
    const std::string stepper = "\"channel1\":true,\"channel2\":true,\"speed1\":1,\"accel1\":1,\"distance1\":1,"
                                "\"speed2\":1,\"accel2\":1,\"distance2\":1,\"units\":0";
    // Function code and members text, with something missing or of the wrong type in each request.
    // Valid ids name the objects built above, so a request that slipped past the check would have
    // a real target to change. The sprite id 18446744073709551615 is 2 to the power of 64 minus 1,
    // a whole number but too large for a signed 64-bit id.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "\"name\":5"},
        {1, ""},
        {2, "\"measurementEUID\":" + m},
        {2, "\"measurementEUID\":" + m + ",\"value\":3"},
        {3, "\"name\":null"},
        {4, "\"measurementEUID\":" + m + ",\"value\":\"2\",\"time\":1"},
        {4, "\"measurementEUID\":" + m + ",\"value\":2"},
        {5, "\"euid\":" + m},
        {5, "\"name\":\"New\""},
        {6, "\"euid\":7"},
        {8, "\"sensorEUID\":" + s},
        {9, "\"measurementEUID\":[]"},
        {10, "\"sensorEUID\":{}"},
        {11, ""},
        {12, "\"outputEUID\":1"},
        {13, "\"interfaceEUID\":" + w},
        {14, "\"accessoryEUID\":false"},
        {15, ""},
        {16, "\"interfaceEUID\":3"},
        {17, "\"outputEUID\":" + o},
        {18, "\"interfaceEUID\":1"},
        {19, ""},
        {20, "\"interfaceEUID\":" + w},
        {21, "\"interfaceEUID\":" + w + ",\"portIndex\":1.5"},
        {22, "\"interfaceEUID\":" + w + ",\"portIndex\":\"1\""},
        {23, "\"portIndex\":0"},
        {24, "\"Lua\":1"},
        {24, ""},
        {26, ""},
        {26, "\"BlocklyXML\":5"},
        {28, "\"BlocklyXML\":null"},
        {30, ""},
        {31, "\"FileName\":1"},
        {32, "\"FileName\":\"a.vkbx\""},
        {32, "\"OriginalFileName\":\"a.vkbx\""},
        {33, "\"fromCodeLibrary\":false,\"left\":0,\"top\":0,\"width\":1,\"FileName\":\"a\",\"BlocklyXML\":\"\","
             "\"VariableInfo\":\"\""},
        {33, "\"fromCodeLibrary\":0,\"left\":0,\"top\":0,\"width\":1,\"height\":1,\"FileName\":\"a\","
             "\"BlocklyXML\":\"\",\"VariableInfo\":\"\""},
        {34, "\"Rename\":true,\"VariableId\":\"v\""},
        {34, "\"Rename\":\"false\",\"VariableId\":\"v\""},
        {34, "\"Rename\":false"},
        {36, "\"IgnoreHardwareErrors\":1"},
        {37, "\"enabled\":\"no\""},
        {37, ""},
        {39, "\"measurementEUID\":" + m + ",\"unitType\":1.5"},
        {39, "\"measurementEUID\":" + m},
        {40, "\"outputEUID\":" + o + ",\"value\":\"1\""},
        {40, "\"value\":1"},
        {41, "\"outputEUID\":" + o},
        {42, "\"outputEUID\":" + o + ",\"value\":1.5"},
        {43, "\"outputEUID\":" + o + ",\"enabled\":1"},
        {44, ""},
        {45, "\"interfaceEUID\":null"},
        {46, "\"interfaceEUID\":" + p + ",\"x\":1,\"intensity\":1"},
        {46, "\"interfaceEUID\":" + p + ",\"x\":1,\"y\":2.5,\"intensity\":1"},
        {47, "\"interfaceEUID\":" + p + ",\"coordinates\":\"00\",\"intensity\":1"},
        {47, "\"interfaceEUID\":" + p + ",\"coordinates\":0,\"clear\":true,\"intensity\":1"},
        {48, "\"interfaceEUID\":" + p + ",\"bitflags\":1.5,\"intensity\":1"},
        {49, "\"interfaceEUID\":" + p + ",\"r\":1,\"b\":1"},
        {50, "\"interfaceEUID\":" + a + ",\"command\":\"1\""},
        {51, "\"interfaceEUID\":" + a + ",\"value\":1"},
        {52, "\"interfaceEUID\":" + a + "," + stepper},
        {52, "\"interfaceEUID\":" + a + "," + stepper + ",\"wait\":1"},
        {52, "\"interfaceEUID\":" + a + ",\"channel1\":1,\"channel2\":true,\"speed1\":1,\"accel1\":1,"
             "\"distance1\":1,\"speed2\":1,\"accel2\":1,\"distance2\":1,\"wait\":false,\"units\":0"},
        {53, "\"interfaceEUID\":" + a + ",\"port\":1"},
        {54, "\"interfaceEUID\":" + a + ",\"port\":1,\"on\":\"true\""},
        {55, "\"interfaceEUID\":" + a + ",\"port\":1,\"R\":1"},
        {55, "\"interfaceEUID\":" + a + ",\"port\":1,\"R\":1.5,\"B\":1"},
        {57, "\"interfaceEUID\":" + a},
        {58, "\"interfaceEUID\":" + a + ",\"start\":1"},
        {59, ""},
        {59, "\"interfaceEUID\":5"},
        {60, "\"fileName\":1"},
        {60, ""},
        {65, "\"name\":\"dog\",\"id\":2.5"},
        {65, "\"name\":\"dog\",\"id\":\"2\""},
        {65, "\"name\":\"dog\",\"id\":18446744073709551615"},
        {66, "\"name\":\"herd\""},
        {66, "\"name\":3,\"id\":3"},
    };
    // EXPECT lets the loop run on after a wrong reply, and the message names the code and members
    // concerned. The state is compared once after the loop, so a difference there tells that some
    // request had an effect but not which one; cut the table down to find it.
    for (const auto& [code, members] : cases)
        EXPECT_EQ(Function(code, members), "error -32602") << code << " " << members;
    EXPECT_TRUE(snapshot() == before);
    // The lists are untouched: what 67 and 27 answer is what they answered before.
    EXPECT_EQ(Function(27), "{\"BlocklyXML\":\"kept\"}");
    // Asks through the page's own requests as well, so the check does not rest on the getters
    // alone. The rejected "dog" and "herd" must not appear, and "cat" must still be there with its
    // id.
    EXPECT_EQ(Function(67), "{\"groupSprites\":[],\"sprites\":[{\"name\":\"cat\",\"id\":1}]}");
    EXPECT_EQ(Function(38), "{\"enabled\":true}");
    // 34 without "VariableName" is complete when "Rename" is false.
    EXPECT_NE(Function(34, "\"Rename\":false,\"VariableId\":\"v\""), "error -32602");
    // Ids that do not parse are the null id: not an error, nothing found.
    EXPECT_EQ(Function(16, "\"interfaceEUID\":\"not an id\""), "{\"result\":false}");
    EXPECT_EQ(Function(45, "\"interfaceEUID\":\"\""), "{\"cmdResult\":false}");
}

TEST_F(SenseAndControlRequestTest, TwentyEightKeepsNothingSoTwentySevenReturnsWhatTwentySixStored)
{
    EXPECT_EQ(Function(27), "{\"BlocklyXML\":\"\"}");
    EXPECT_EQ(Function(26, "\"BlocklyXML\":\"<xml>first \\u00e9</xml>\""), "{}");
    EXPECT_EQ(Function(28, "\"BlocklyXML\":\"<xml>copied</xml>\""), "{}");
    EXPECT_EQ(Function(27), "{\"BlocklyXML\":\"<xml>first \xC3\xA9</xml>\"}");
    // 29 answers with an empty text although 28 was just given one and 26 has stored another. The
    // second 27 below then shows that asking 29 did not clear the stored workspace.
    EXPECT_EQ(Function(29), "{\"BlocklyXML\":\"\"}");
    EXPECT_EQ(Function(27), "{\"BlocklyXML\":\"<xml>first \xC3\xA9</xml>\"}");
}

TEST_F(SenseAndControlRequestTest, TheExecutionSwitchIsKeptAndSavedButAProgramStartsWithItOff)
{
    EXPECT_EQ(Function(38), "{\"enabled\":true}");
    EXPECT_EQ(Function(37, "\"enabled\":false"), "{}");
    EXPECT_EQ(Function(38), "{\"enabled\":false}");
    // Nothing has turned the switch back on since 37 set it to false, and still the program is
    // reported as started. 25 then finds no error from it.
    EXPECT_EQ(Function(24, "\"Lua\":\"x = 1\""), "{\"started\":true}");
    EXPECT_EQ(Function(25), "{\"LastError\":0,\"LastErrorStr\":\"\"}");
}

class SenseAndControlExportTest : public SenseAndControlRequestTest
{
protected:
    // A calculated measurement of the repository, as the calculator makes one for a column formula.
    ExperimentUID Calculation(const QString& name)
    {
        // Stays the null id if the creation fails: the ASSERT inside the lambda leaves only the
        // lambda, so the method still returns and the caller goes on with an id that names
        // nothing.
        ExperimentUID id;
        EXPECT_TRUE(RunOnEngine([&] {
            ZData::ICalculationMeasurement* calculation = mRepository->CreateCalculationMeasurement(name);
            ASSERT_NE(calculation, nullptr);
            // The measurement has to be handed to the repository as a data source, because the
            // test later looks it up there by its id and the export has to find its name.
            mRepository->AddDataSource(calculation);
            id = calculation->GetID();
        }));
        return id;
    }
};

TEST_F(SenseAndControlExportTest, AnExportOfSensorReadsHasNoErrorsAndOneThatReadsACalculationNamesIt)
{
    ExperimentUID measurement;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeSensor* sensor = Plug(AddDevice(6, QStringLiteral("W")), 301, QStringLiteral("Temperature"));
        measurement = sensor->mMeasurements.front()->mExperimentUID;
        // Enters the sensor's measurement in the repository, so the id in the block below belongs
        // to a known measurement that is not a calculation. That makes it the error-free case to
        // set against the second export.
        AddToRepository(sensor);
    }));
    const QString sensorRead = QStringLiteral("<xml><block type=\"read\" id=\"r1\"><field name=\"Measurement Name\">%1"
                                              "</field></block></xml>")
                                       .arg(Braced(measurement));
    EXPECT_EQ(Function(30, "\"BlocklyXML\":" + Json(sensorRead)), "{\"hasErrors\":false,\"result\":true}");

    const ExperimentUID calculation = Calculation(QStringLiteral("Doubled"));
    QString name;
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataMeasurement* calculated = mRepository->GetDataMeasurement(calculation);
        ASSERT_NE(calculated, nullptr);
        EXPECT_EQ(int(calculated->GetDataSourceType()), 1007);
        // The export names the calculation by its qualified long name, which need not equal the
        // name it was created with. The test therefore reads the name from the repository instead
        // of expecting "Doubled".
        name = calculated->GetQualifiedLongName();
    }));
    EXPECT_FALSE(name.isEmpty());
    // replace() changes the string it is called on, so it works on a copy and the first program
    // stays as it was. The closing tag occurs once, which puts the second block inside the same
    // xml element.
    const QString both = QString(sensorRead).replace(
            QStringLiteral("</xml>"), QStringLiteral("<block type=\"read\" id=\"r2\"><field name=\"Measurement Name\">%1"
                                                     "</field></block></xml>")
                                              .arg(Braced(calculation)));
    // "hasErrors" and "result" are independent: the calculation is reported by name, yet the
    // program is still prepared, and the following 31 can write it.
    EXPECT_EQ(Function(30, "\"BlocklyXML\":" + Json(both)),
              "{\"hasErrors\":true,\"errorArgs\":{\"ErrorCode\":0,\"Names\":[" + Json(name) + "]},\"result\":true}");

    // 31 writes the prepared program where the user chose.
    EXPECT_EQ(Function(31, "\"FileName\":" + Json(Path("chosen name.vkbx"))), "{}");
    const QString written = QString::fromUtf8(Read(Path("chosen name.vkbx")));
    EXPECT_TRUE(written.startsWith(QStringLiteral("<torvu-exported-code version=\"1.1\">"))) << written.toStdString();
    // Block r2 exists only in the second program. Finding it shows that 31 writes what the latest
    // 30 prepared and not the earlier, error-free program.
    EXPECT_TRUE(written.contains(QStringLiteral("id=\"r2\""))) << written.toStdString();
}

TEST_F(SenseAndControlRequestTest, TheImportCheckAsksOnlyForANewerFile)
{
    Write(Path("newer.vkbx"), "<torvu-exported-code version=\"9.0\"><xml></xml></torvu-exported-code>");
    Write(Path("same.vkbx"), "<torvu-exported-code version=\"1.1\"><xml></xml></torvu-exported-code>");
    Write(Path("older.vkbx"), "<torvu-exported-code version=\"1.0\"><xml></xml></torvu-exported-code>");
    // "FileName" is the file that is read and comes back unchanged as "fullFileName".
    // "OriginalFileName" supplies just the name to show, cut after its last slash: /home/u/My
    // Programs/Robot.vkbx becomes Robot.vkbx.
    EXPECT_EQ(Function(32, "\"FileName\":" + Json(Path("newer.vkbx")) + ",\"OriginalFileName\":\"/home/u/My Programs/Robot.vkbx\""),
              "{\"fileCodeVersion\":\"9.0\",\"fileNameOnly\":\"Robot.vkbx\",\"appName\":\"Ostrana\","
              "\"requiresPrompt\":true,\"fullFileName\":" + Json(Path("newer.vkbx")) + "}");
    // The same version, an older one and a file that does not exist get the same short reply,
    // without the version and name members. A missing file is thus no error at this step.
    for (const char* name : {"same.vkbx", "older.vkbx", "missing.vkbx"})
        EXPECT_EQ(Function(32, "\"FileName\":" + Json(Path(name)) + ",\"OriginalFileName\":\"x\""),
                  "{\"requiresPrompt\":false,\"fullFileName\":" + Json(Path(name)) + "}")
                << name;
}

TEST_F(SenseAndControlRequestTest, AnImportWithoutObjectsAnswersItsBlocksAndThirtyFiveAnswersNothing)
{
    // The block starts at 500, 400, outside the target area, so the move can be seen. With the
    // rectangle cut to 0, 0, 400, 300 the middle is 200, 150. Rounding down would turn the top of
    // -0.5 into -1 and y into 149; rounding to the nearest number would turn the left of 0.9 into
    // 1 and x into 201.
    Write(Path("plain.vkbx"), "<torvu-exported-code version=\"1.1\"><xml>"
                              "<block type=\"a\" id=\"b1\" x=\"500\" y=\"400\"></block></xml></torvu-exported-code>");
    Mark();
    // The rectangle is truncated toward zero: left 0, top 0, 400 by 300; a lone block goes to its middle.
    EXPECT_EQ(Function(33, "\"fromCodeLibrary\":false,\"left\":0.9,\"top\":-0.5,\"width\":400.7,\"height\":300.2,"
                           "\"FileName\":" + Json(Path("plain.vkbx")) + ",\"BlocklyXML\":\"<xml></xml>\","
                           "\"VariableInfo\":\"\""),
              "{\"BlocklyXML\":\"<xml><block type=\\\"a\\\" id=\\\"b1\\\" x=\\\"200\\\" y=\\\"150\\\"></block></xml>\","
              "\"resolveIds\":false,\"promptVarRename\":false}");
    EXPECT_EQ(Function(35), "{}");
    EXPECT_EQ(Renames(), QStringList()) << "no device got a new name";
}

TEST_F(SenseAndControlRequestTest, AClashPromptsUntilSettledThenTheRenameEventAndTheBlockIdsFollow)
{
    const ExperimentUID present = SenseTest::Id(70);
    const ExperimentUID arriving = SenseTest::Id(71);
    // A program with a numeric code output "Out", exported while "Out" was present.
    ASSERT_TRUE(RunOnEngine([&] {
        // Puts "Out" into the repository under the first id. It stays there for the whole test, so
        // the same name arriving under another id has to give way.
        mRepository->AddSenseAndControlMeasurement(QStringLiteral("Out"), ZData::DataType::Numeric,
                                                   ZData::IndependentVariableType::Enum(1),
                                                   ZData::IndependentVariableType::Enum(1), present);
    }));
    const QString program = QStringLiteral(
            "<xml><variables><variable id=\"i1\">Count</variable><variable id=\"i2\">x</variable></variables>"
            "<block type=\"set\" id=\"s1\"><field name=\"VAR\" id=\"i1\">Count</field></block>"
            "<block type=\"set\" id=\"s2\"><field name=\"VAR\" id=\"i2\">x</field></block>"
            "<block type=\"w\" id=\"w1\"><field name=\"NUMERIC UED ID\">%1</field></block></xml>")
                                    .arg(Braced(present));
    // The order matters: 30 prepares the program from the workspace text, and 31, which is given
    // no more than a file name, writes what was prepared.
    ASSERT_EQ(Function(30, "\"BlocklyXML\":" + Json(program)), "{\"hasErrors\":false,\"result\":true}");
    ASSERT_EQ(Function(31, "\"FileName\":" + Json(Path("export.vkbx"))), "{}");
    // Brought to another workbook: there the output's id is free and its name taken.
    QString file = QString::fromUtf8(Read(Path("export.vkbx")));
    // replace() does nothing when the text is not found. Without this check the file would keep
    // the old id, and the test would fail much later for no visible reason.
    ASSERT_TRUE(file.contains(Braced(present))) << file.toStdString();
    file.replace(Braced(present), Braced(arriving));
    Write(Path("clash.vkbx"), file.toUtf8());

    // Both variables of the file clash with this workspace: "Count" with "count", which differs
    // only in case, and "x" with "x". As "x2" is taken too, the first free name for the second
    // variable is "x3".
    const QString workspace = QStringLiteral(
            "<xml><variables><variable id=\"p1\">count</variable><variable id=\"p2\">x</variable>"
            "<variable id=\"p3\">x2</variable></variables></xml>");
    Mark();
    const std::string first = Function(33, "\"fromCodeLibrary\":false,\"left\":0,\"top\":0,\"width\":400,\"height\":300,"
                                           "\"FileName\":" + Json(Path("clash.vkbx")) + ",\"BlocklyXML\":" + Json(workspace)
                                           + ",\"VariableInfo\":\"\"");
    const rapidjson::Document prompt = Parsed(first);
    EXPECT_EQ(Keys(prompt), (std::vector<std::string>{"BlocklyXML", "resolveIds", "promptVarRename", "oldVarName",
                                                       "newVarName", "newVarId"}))
            << first;
    // While a question is open the reply carries no blocks. "newVarId" is i1, the variable's id in
    // the imported file, and the page sends it back with 34 to say which variable its answer is
    // about.
    EXPECT_EQ(String(prompt, "BlocklyXML"), "");
    EXPECT_NE(first.find("\"resolveIds\":false,\"promptVarRename\":true"), std::string::npos) << first;
    EXPECT_EQ(String(prompt, "oldVarName"), "Count");
    EXPECT_EQ(String(prompt, "newVarId"), "i1");
    EXPECT_EQ(Renames(), QStringList()) << "no rename event while a clash waits";

    // "Rename" false merges the imported variable into the one already there, so no new name is
    // sent. The answer settles i1 only, and the reply goes straight on to the next clash, i2.
    const std::string second = Function(34, "\"Rename\":false,\"VariableId\":\"i1\"");
    EXPECT_EQ(second, "{\"BlocklyXML\":\"\",\"resolveIds\":false,\"promptVarRename\":true,\"oldVarName\":\"x\","
                      "\"newVarName\":\"x3\",\"newVarId\":\"i2\"}");
    EXPECT_EQ(Renames(), QStringList());

    const std::string settled = Function(34, "\"Rename\":true,\"VariableId\":\"i2\",\"VariableName\":\"x3\"");
    const rapidjson::Document done = Parsed(settled);
    EXPECT_EQ(Keys(done), (std::vector<std::string>{"BlocklyXML", "resolveIds", "promptVarRename"})) << settled;
    const QString xml = QString::fromStdString(String(done, "BlocklyXML"));
    // The two answers leave different traces. The merged variable takes the id p1 of the
    // workspace's variable, though its field still reads "Count"; the renamed one keeps its own id
    // i2 and gets the new text "x3".
    EXPECT_TRUE(xml.contains(QStringLiteral("<field name=\"VAR\" id=\"p1\">Count</field>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<field name=\"VAR\" id=\"i2\">x3</field>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(Braced(arriving))) << xml.toStdString();
    // With the last clash settled, the reply asks the page to resolve ids, and a single event
    // reports both renames together. "Count" is not in it, because that variable was merged and
    // not renamed.
    EXPECT_NE(settled.find("\"resolveIds\":true,\"promptVarRename\":false"), std::string::npos) << settled;
    // The code output that came in under a free name, and the variable the user renamed.
    EXPECT_EQ(Renames().join('\n').toStdString(), "OldNames:[\"Out\",\"x\"], NewNames:[\"Out2\",\"x3\"]");

    // Ties the arriving output's id to block w1, the one block whose field holds that id.
    EXPECT_EQ(Function(35), "{\"numericCodeOutputs\":[{\"ObjectEUID\":\"" + Braced(arriving).toStdString()
                                    + "\",\"BlockIds\":[\"w1\"]}]}");
    // A new import starts over: the names of the last one are gone.
    Mark();
    // This import names a file that does not exist, and its reply is not looked at. What counts is
    // that it raises no rename and that 35 no longer returns the block ids of the previous import.
    Function(33, "\"fromCodeLibrary\":true,\"left\":0,\"top\":0,\"width\":400,\"height\":300,"
                 "\"FileName\":" + Json(Path("missing.vkbx")) + ",\"BlocklyXML\":\"<xml></xml>\",\"VariableInfo\":\"\"");
    EXPECT_EQ(Renames(), QStringList());
    EXPECT_EQ(Function(35), "{}");
}

TEST_F(SenseAndControlRequestTest, TheBlockIdsOfACreatedSensorComeFirstAndNoCodeOutputListIsWritten)
{
    ExperimentUID sensorID;
    ExperimentUID measurement;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = AddDevice(7, QStringLiteral("w"));
        FakeSensor* sensor = Plug(wired, 301, QStringLiteral("Temp"));
        // The ids are copied while the sensor is still plugged in. It is removed before the
        // import, and the later steps work with ids and the sensor number alone.
        sensorID = sensor->GetUniqueID();
        measurement = sensor->mMeasurements.front()->mExperimentUID;
        sensor->mMeasurements.front()->mID = 1;
    }));
    // The measurement's id appears in two blocks, and the two-argument arg() fills both places
    // marked %2 in one pass. The sensor's own id is used by z1 alone.
    const QString program = QStringLiteral("<xml><block type=\"z\" id=\"z1\"><field name=\"Zero Sensor Name\">%1</field>"
                                           "</block><block type=\"m\" id=\"m1\"><field name=\"Measurement Name\">%2"
                                           "</field></block><block type=\"m\" id=\"m2\"><field name=\"Measurement Name\">"
                                           "%2</field></block></xml>")
                                    .arg(Braced(sensorID), Braced(measurement));
    ASSERT_EQ(Function(30, "\"BlocklyXML\":" + Json(program)), "{\"hasErrors\":false,\"result\":true}");
    ASSERT_EQ(Function(31, "\"FileName\":" + Json(Path("sensor.vkbx"))), "{}");
    // The sensor is unplugged before the file comes back: the import makes it anew.
    QStringList created;
    // While the sensor is present the import could use it as it is. With it gone, the number 301
    // in the hardware's sensor list can only belong to the sensor that the import creates, which
    // is how the search below finds the new id.
    ASSERT_TRUE(RunOnEngine([&] { mHardware->RemoveSensor(sensorID); }));
    const std::string imported = Function(33, "\"fromCodeLibrary\":false,\"left\":0,\"top\":0,\"width\":400,"
                                              "\"height\":300,\"FileName\":" + Json(Path("sensor.vkbx"))
                                              + ",\"BlocklyXML\":\"<xml></xml>\",\"VariableInfo\":\"\"");
    EXPECT_NE(imported.find("\"resolveIds\":true,\"promptVarRename\":false"), std::string::npos) << imported;
    ExperimentUID made;
    ASSERT_TRUE(RunOnEngine([&] {
        created = mHardware->mCreationCalls;
        for (Zelka::ISensor* sensor : mHardware->GetSensors())
            if (sensor->GetSensorID() == 301)
                made = sensor->GetUniqueID();
    }));
    EXPECT_TRUE(created.contains(QStringLiteral("AddUnconnectedSensor(301)"))) << created.join(' ').toStdString();
    // A null id means that no sensor 301 was found. The test stops here, since the id is needed to
    // build the text expected below.
    ASSERT_FALSE(made.isNull());
    const std::string ids = Function(35);
    const rapidjson::Document document = Parsed(ids);
    const std::vector<std::string> keys = Keys(document);
    // front() on an empty vector is undefined, so an empty reply has to end the test before the
    // next line.
    ASSERT_FALSE(keys.empty()) << ids;
    EXPECT_EQ(keys.front(), "sensors") << ids;
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "textCodeOutputs"), keys.end()) << ids;
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "numericCodeOutputs"), keys.end()) << ids;
    // The sensor's entry lists z1 and neither m1 nor m2, as those blocks refer to the measurement
    // and not to the sensor. The check looks for a part of the text, so other lists may follow it.
    EXPECT_NE(ids.find("\"sensors\":[{\"ObjectEUID\":\"" + Braced(made).toStdString() + "\",\"BlockIds\":[\"z1\"]}]"),
              std::string::npos)
            << ids;
}

// ---- add-ins ----

const char kCatalogue[] = R"(<?xml version="1.0"?>
<Index>
  <CodeAddIns/>
  <Category Index="2" Name="Basics" CategoryID="700">
    <AddIn FileName="blink.vkbx" Name="Blink"/>
    <AddIn FileName="sub/count.vkbx" TitleID="701" Name="Count" DescID="702" Desc="Counts &quot;up&quot;"/>
    <AddIn TitleID="703"/>
  </Category>
  <Category Index="x" Name="Empty"/>
  <Category Index="5" Name="Robots" InterfaceReq="1057">
    <AddIn FileName="robot.vkbx" Name="Robot"/>
  </Category>
  <Other Index="9" Name="Not a category"><AddIn FileName="other.vkbx"/></Other>
</Index>)";

TEST_F(SenseAndControlRequestTest, TheAddInCatalogueOffersItsCategoriesInFileOrder)
{
    const QString folder = mResources.path() + QStringLiteral("/CodeAddIns/");
    EXPECT_EQ(Function(7), "{\"result\":false}") << "no catalogue";
    // The file now exists, but its elements are not closed. The reply is the same as without a
    // file, so a broken catalogue is not reported in a way of its own.
    Write(folder + QStringLiteral("codeIndex.xml"), "<Index><Category Name=\"unclosed\">");
    EXPECT_EQ(Function(7), "{\"result\":false}") << "no XML";
    Write(folder + QStringLiteral("codeIndex.xml"), kCatalogue);
    // Json() returns the folder in quotation marks with its special characters escaped. Taking off
    // the first and last character leaves text that can stand at the start of a longer JSON
    // string.
    const std::string f = Json(folder).substr(1, Json(folder).size() - 2);
    // Attributes that the catalogue leaves out are left out of the reply too, so "Blink" has no
    // string ids. The file name is joined to the folder, which is why the third entry, having
    // none, gives the bare folder. The &quot; of the XML arrives as a quotation mark and is
    // escaped again for JSON.
    const std::string basics = "{\"CategoryIndex\":2,\"CategoryName\":\"Basics\",\"CategoryStringID\":700,\"CategoryItems\":["
                               "{\"TitleString\":\"Blink\",\"FileName\":\"" + f + "blink.vkbx\"},"
                               "{\"TitleStringID\":701,\"TitleString\":\"Count\",\"DescStringID\":702,"
                               "\"DescString\":\"Counts \\\"up\\\"\",\"FileName\":\"" + f + "sub/count.vkbx\"},"
                               "{\"TitleStringID\":703,\"FileName\":\"" + f + "\"}]}";
    // Besides "Robots", the category "Empty", which has no add-ins and an index that is no number,
    // and the "Other" element are missing from the reply.
    EXPECT_EQ(Function(7), "{\"CodeAddIns\":[" + basics + "],\"result\":true}") << "no Actuna known";

    FakeInterface* actuna = nullptr;
    ASSERT_TRUE(RunOnEngine([&] { actuna = AddDevice(1057); }));
    // The same file now yields a second category, since a device of the required type 1057 is in
    // the hardware list. It comes without "CategoryStringID" because its element has no
    // "CategoryID".
    EXPECT_EQ(Function(7), "{\"CodeAddIns\":[" + basics + ",{\"CategoryIndex\":5,\"CategoryName\":\"Robots\","
                           "\"CategoryItems\":[{\"TitleString\":\"Robot\",\"FileName\":\"" + f + "robot.vkbx\"}]}],"
                           "\"result\":true}");
    // Read anew each time.
    Write(folder + QStringLiteral("codeIndex.xml"), "<Index><Category Index=\"1\" Name=\"Solo\"><AddIn FileName=\"a\"/>"
                                                    "</Category></Index>");
    EXPECT_EQ(Function(7), "{\"CodeAddIns\":[{\"CategoryIndex\":1,\"CategoryName\":\"Solo\",\"CategoryItems\":"
                           "[{\"FileName\":\"" + f + "a\"}]}],\"result\":true}");
}

TEST_F(SenseAndControlRequestTest, ACatalogueWhoseOnlyCategoryNeedsAnActunaAnswersFalseWithoutOne)
{
    const QString folder = mResources.path() + QStringLiteral("/CodeAddIns/");
    Write(folder + QStringLiteral("codeIndex.xml"),
          "<Index><Category Index=\"5\" Name=\"Robots\" InterfaceReq=\"1057\"><AddIn FileName=\"robot.vkbx\" "
          "Name=\"Robot\"/></Category></Index>");
    // A device of another type is present, so the category is held back because of the type it
    // asks for and not because there are no devices. With no category left, the reply is false
    // instead of an empty list.
    ASSERT_TRUE(RunOnEngine([&] { AddDevice(1056); }));
    EXPECT_EQ(Function(7), "{\"result\":false}");
}

// ---- images and sprites ----

class SenseAndControlImagesTest : public SenseAndControlRequestTest
{
protected:
    // The images folder lies under the file manager's temp path and not in the test's own
    // directory, so it can hold files of others. Names therefore start with a fresh UUID, and
    // TearDown removes just the paths this test wrote.
    void SetUp() override
    {
        SenseAndControlRequestTest::SetUp();
        mFolder = QString::fromStdString(FileManager::getInstance()->getApplicationTempPath(std::string()))
                  + QStringLiteral("/torvu_system/torvu/workbook/EPUB/images/");
        mPrefix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override
    {
        for (const QString& path : mWritten)
            QFile::remove(path);
        SenseAndControlRequestTest::TearDown();
    }
    // Returns the bare name without the folder, since that is what request 60 expects. Another
    // folder can be passed to place a file outside the images folder; its full path is noted for
    // removal as well.
    QString Image(const QString& name, const QByteArray& bytes, const QString& folder = QString())
    {
        const QString path = (folder.isEmpty() ? mFolder : folder) + mPrefix + name;
        Write(path, bytes);
        mWritten << path;
        return mPrefix + name;
    }

    QString mFolder;
    QString mPrefix;
    QStringList mWritten;
};

TEST_F(SenseAndControlImagesTest, ImagesComeBackAsDataInListOrderAndOnlyFromTheImagesFolder)
{
    EXPECT_EQ(Function(62), "{\"images\":[]}");
    QImage picture(2, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray pngBytes;
    // The picture is encoded in memory, straight into pngBytes. A buffer has no file name from
    // which the format could be told, so save() has to be given "PNG".
    QBuffer buffer(&pngBytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QString png = Image(QStringLiteral("-a.png"), pngBytes);
    // Not a real picture, just a few bytes under a gif name. The expected data further down is the
    // plain base64 of these bytes, so the file must be passed on without being decoded.
    const QString gif = Image(QStringLiteral("-b.gif"), "GIF89a-bytes");
    // A file beside the images folder that a name must not reach.
    const QString outside = Image(QStringLiteral("-secret.png"), pngBytes, mFolder + QStringLiteral("../"));
    EXPECT_EQ(Function(60, "\"fileName\":" + Json(png)), "{\"result\":true}");
    EXPECT_EQ(Function(60, "\"fileName\":" + Json(gif)), "{\"result\":true}");
    EXPECT_EQ(Function(60, "\"fileName\":" + Json(png)), "{\"result\":true}") << "listed again";
    // Covers an empty name, parent folders, both kinds of slash, the two dot names and an absolute
    // path. One entry leads to the file written beside the folder, which does exist, so it is
    // refused for its path and not because there is nothing to read.
    for (const QString& refused : {QString(), QStringLiteral("../x"), QStringLiteral("../") + outside,
                                   QStringLiteral("sub\\x.png"), QStringLiteral("."), QStringLiteral(".."),
                                   QStringLiteral("/etc/passwd")})
        EXPECT_EQ(Function(60, "\"fileName\":" + Json(refused)), "{\"result\":false}") << refused.toStdString();
    // The file service's data URL of the picture (it reads a png as an image and writes it anew).
    const std::string pngData = FileManager::getInstance()->readImageDataBase64((mFolder + png).toStdString());
    // The expected value comes from the file service itself. If that had read nothing, a reply
    // without image data would match it and the comparison would prove nothing, so there must be
    // data after the prefix.
    ASSERT_GT(pngData.size(), std::string("data:image/png;base64,").size());
    const std::string gifData = "data:image/gif;base64," + QByteArray("GIF89a-bytes").toBase64().toStdString();
    const std::string entries = "{\"fileName\":" + Json(png) + ",\"imageData\":\"" + pngData + "\"},{\"fileName\":"
                                + Json(gif) + ",\"imageData\":\"" + gifData + "\"},{\"fileName\":" + Json(png)
                                + ",\"imageData\":\"" + pngData + "\"}";
    EXPECT_EQ(Function(62), "{\"images\":[" + entries + "]}");

    // A foreign workbook's entry that leads out of the folder stays listed and reads nothing.
    ASSERT_TRUE(RunOnEngine([&] {
        // Open() adds to the list: the three entries from before stay in front and the two from
        // this document follow. Unlike request 60 it takes the entry with "../", so the protection
        // has to work when the images are read.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<ViewModel><XTagSenseAndControl><XTagSenseAndControlImage "
                                                       "FileName=\"../%1\"/><XTagSenseAndControlImage FileName=\"%2\"/>"
                                                       "</XTagSenseAndControl></ViewModel>")
                                                .arg(outside, gif)));
        QDomElement element = document.documentElement();
        mModel->Open(element);
    }));
    // The entry leading outside comes back with empty data, and the gif after it is still read, so
    // one refused entry does not end the list.
    EXPECT_EQ(Function(62), "{\"images\":[" + entries + ",{\"fileName\":" + Json(QStringLiteral("../") + outside)
                                    + ",\"imageData\":\"\"},{\"fileName\":" + Json(gif) + ",\"imageData\":\"" + gifData
                                    + "\"}]}");
}

TEST_F(SenseAndControlRequestTest, SpritesComeBackGroupsFirstWithTheirIdsUnchanged)
{
    EXPECT_EQ(Function(67), "{\"groupSprites\":[],\"sprites\":[]}");
    // 5000000000 needs more than 32 bits; cut down it would come back as 705032704. The id of
    // "dog" below is the smallest signed 64-bit number, the lower end of the range.
    EXPECT_EQ(Function(65, "\"name\":\"cat\",\"id\":5000000000"), "{\"result\":true}");
    EXPECT_EQ(Function(65, "\"name\":\"dog\",\"id\":-9223372036854775808"), "{\"result\":true}");
    EXPECT_EQ(Function(67), "{\"groupSprites\":[],\"sprites\":[{\"name\":\"cat\",\"id\":5000000000},"
                            "{\"name\":\"dog\",\"id\":-9223372036854775808}]}");
    EXPECT_EQ(Function(66, "\"name\":\"herd\",\"id\":4294967296"), "{\"result\":true}");
    EXPECT_EQ(Function(65, "\"name\":\"cat\",\"id\":5000000000"), "{\"result\":true}") << "duplicates kept";
    // "herd" was added after "cat" and "dog" but comes first, because the groups have a list of
    // their own that is written before the sprites. Within a list the order of adding holds: the
    // second "cat" stands after "dog" and is not merged with the first.
    EXPECT_EQ(Function(67), "{\"groupSprites\":[{\"name\":\"herd\",\"id\":4294967296}],\"sprites\":["
                            "{\"name\":\"cat\",\"id\":5000000000},{\"name\":\"dog\",\"id\":-9223372036854775808},"
                            "{\"name\":\"cat\",\"id\":5000000000}]}");
}

} // namespace
