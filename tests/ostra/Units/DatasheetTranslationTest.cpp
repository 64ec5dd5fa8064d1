/*
 * Checks how MeasurementUnitManager reads the names in "datasheet.lang" and picks those of one
 * language. LangFileWriter builds the records in memory, and the fixture's Load puts them into the
 * test catalogue, creates a manager and loads again in a chosen language while capturing stdout,
 * where read errors appear. A manager also loads once in its constructor, so the file and any
 * language setting must be in place before it is created. The setting files are removed around
 * each test to keep one test from choosing the language of the next.
 */
#include "HardwareCatalogueFolder.h"
#include "OstraTestSupport.h"
#include "catalogue/MeasurementUnitManager.h"
#include "support/MyFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The low ten bits hold the primary language and the bits above them the sub-language, so German
// is 1024 + 7 = 1031 and English 1024 + 9 = 1033. Load(file, 7, 1) therefore selects the kGerman
// blocks.
const unsigned short kGerman = (1 << 10) | 7;
const unsigned short kEnglish = (1 << 10) | 9;

// Records of "datasheet.lang", written with MyFile into memory.
class LangFileWriter
{
public:
    // The file writes straight into this buffer of 65536 bytes, so the vector must keep its size
    // once it is opened. Declaring mBytes before mFile also keeps the buffer alive until the file
    // object is gone.
    LangFileWriter() : mBytes(1 << 16, 0) { mFile.Open(mBytes.data(), mBytes.size()); }

    // Starts a language block: the records that follow belong to it until the next header. Like
    // the other writers it returns the object, so a whole file can be chained.
    LangFileWriter& Header(unsigned short language, const char* name = "Lang")
    {
        Tag(0);
        mFile.Write(language);
        mFile.Write(name);
        return *this;
    }
    LangFileWriter& Sensor(unsigned short id, const std::u16string& name) { return Named(1, id, name); }
    LangFileWriter& Measurement(unsigned short number, const std::u16string& name) { return Named(2, number, name); }
    LangFileWriter& Unit(unsigned short number, const std::u16string& name) { return Named(3, number, name); }
    // Tag, Word and Byte write bare values without completing a record, which lets tests build
    // unknown or truncated ones. A single Byte makes the length odd.
    LangFileWriter& Tag(unsigned short tag)
    {
        mFile.Write(tag);
        return *this;
    }
    LangFileWriter& Word(unsigned short value)
    {
        mFile.Write(value);
        return *this;
    }
    LangFileWriter& Byte(unsigned char value)
    {
        mFile.Write(value);
        return *this;
    }
    // Copies only up to the write position. The rest of the buffer is zero and would otherwise be
    // read as further header tags.
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char*>(mBytes.data()), int(mFile.GetPos())); }

private:
    // Writes the tag, the number, the UTF-16 code units and a closing zero. Sensor(201, u"ab")
    // gives the five words 1, 201, 'a', 'b', 0. The casts make each of them a sixteen-bit write.
    LangFileWriter& Named(unsigned short tag, unsigned short number, const std::u16string& name)
    {
        Tag(tag);
        mFile.Write(number);
        for (char16_t unit : name)
            mFile.Write(static_cast<unsigned short>(unit));
        mFile.Write(static_cast<unsigned short>(0));
        return *this;
    }

    std::vector<unsigned char> mBytes;
    MyFile mFile;
};

class DatasheetTranslationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveSettings();
        OstranaTest::HardwareCatalogueFolder::Load();
    }
    void TearDown() override { RemoveSettings(); }

    // Clears the setting in both the support folder and the documents folder, because a file left
    // in either could change which block a new manager selects.
    static void RemoveSettings()
    {
        QFile::remove(OstraTest::SupportFolder() + QStringLiteral("/.locale.json"));
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                      QStringLiteral("/.locale.json"));
    }

    // A manager over the file, loaded again in the given language; what that load printed goes to mOutput.
    std::unique_ptr<MeasurementUnitManager> Load(const QByteArray& file, int primary = 9, int sub = 1)
    {
        mFolder.WriteFile(QStringLiteral("Sensors/datasheet.lang"), file);
        auto units = std::make_unique<MeasurementUnitManager>();
        // Flushing before the capture keeps text the constructor may have left in the buffer out
        // of mOutput; the flush after the load makes sure that its own text is in it. The tests
        // that compare mOutput exactly depend on both.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        units->initializeTranslationMaps(primary, sub);
        std::fflush(stdout);
        mOutput = ::testing::internal::GetCapturedStdout();
        return units;
    }

    // Two blocks: English and German, with one sensor, a measurement and two units each.
    static QByteArray TwoLanguages()
    {
        LangFileWriter w;
        w.Header(kEnglish, "English")
            .Sensor(201, u"Thermometer")
            .Measurement(1, u"Temperature")
            .Unit(1, u"deg C")
            .Unit(2, u"deg F");
        // German has no unit 2, which leaves "deg F" without a counterpart.
        w.Header(kGerman, "Deutsch")
            .Sensor(201, u"Thermometer DE")
            .Measurement(1, u"Temperatur")
            .Unit(1, u"Grad C");
        return w.Bytes();
    }

    // Built with the fixture, hence before SetUp loads the catalogue.
    OstranaTest::HardwareCatalogueFolder mFolder{QStringLiteral("<Datasheets><Sensors/></Datasheets>")};
    std::string mOutput;
};

TEST_F(DatasheetTranslationTest, TheSelectedBlockNamesSensorsMeasurementsAndUnits)
{
    auto units = Load(TwoLanguages(), 7, 1);
    EXPECT_EQ(mOutput, "");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "Thermometer DE");
    EXPECT_EQ(units->getMeasurementNameTranslationForSensorIdAndMeasId(201, 1), "Temperatur");
    EXPECT_EQ(units->getUnitNameTranslationForSensorIdAndMeasId(201, 1), "Grad C");
    EXPECT_EQ(units->getUnitNameTranslationForEnglishName("deg C"), "Grad C");
    // The German list is shorter: the second English unit stays itself.
    EXPECT_EQ(units->getUnitNameTranslationForEnglishName("deg F"), "deg F");
    // The lookup goes by the English name, so a German name is no key and gives an empty string,
    // while a known English name without a translation gives itself.
    EXPECT_EQ(units->getUnitNameTranslationForEnglishName("Grad C"), "");
}

TEST_F(DatasheetTranslationTest, WithoutASettingEnglishIsSelected)
{
    // Load is not used here, as it would pass a language explicitly; the constructor's own choice
    // is what counts.
    mFolder.WriteFile(QStringLiteral("Sensors/datasheet.lang"), TwoLanguages());
    MeasurementUnitManager units;
    EXPECT_EQ(units.getSensorNameTranslationForSensorId(201), "Thermometer");
    EXPECT_EQ(units.getUnitNameTranslationForEnglishName("deg F"), "deg F");
    // No measurement 2 was written for the sensor, yet the unit is found: units are stored under
    // their own number.
    EXPECT_EQ(units.getUnitNameTranslationForSensorIdAndMeasId(201, 2), "deg F");
}

TEST_F(DatasheetTranslationTest, TheLanguageSettingSelectsTheBlock)
{
    // The setting has to be on disk before the manager is constructed.
    ASSERT_TRUE(OstraTest::WriteFile(OstraTest::SupportFolder() + QStringLiteral("/.locale.json"),
                                     R"({"languageNumber": 7, "subLanguageNumber": 1})"));
    mFolder.WriteFile(QStringLiteral("Sensors/datasheet.lang"), TwoLanguages());
    MeasurementUnitManager units;
    EXPECT_EQ(units.getSensorNameTranslationForSensorId(201), "Thermometer DE");
}

TEST_F(DatasheetTranslationTest, ALanguageWithoutBlockTranslatesUnitsToThemselves)
{
    // Sensor and measurement names come from the selected block alone and are empty without one,
    // but the English unit names are still collected and stand for themselves.
    auto units = Load(TwoLanguages(), 12, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "");
    EXPECT_EQ(units->getMeasurementNameTranslationForSensorIdAndMeasId(201, 1), "");
    EXPECT_EQ(units->getUnitNameTranslationForSensorIdAndMeasId(201, 1), "");
    EXPECT_EQ(units->getUnitNameTranslationForEnglishName("deg C"), "deg C");
    // A sub-language of its own is another language.
    units->initializeTranslationMaps(7, 2);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "");
}

TEST_F(DatasheetTranslationTest, PrimaryLanguageZeroNeverMatches)
{
    LangFileWriter w;
    // Sensor 5 stands before any header and sensor 6 in a block whose language word is 1024,
    // primary 0 and sub-language 1. Asking for (0, 1) equals that word exactly and still gives
    // nothing, and (0, 0) does not admit the records before the first header either.
    w.Sensor(5, u"Before any header").Header(0 | (1 << 10)).Sensor(6, u"Zero block");
    auto units = Load(w.Bytes(), 0, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(5), "");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(6), "");
    units->initializeTranslationMaps(0, 0);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(5), "");
}

TEST_F(DatasheetTranslationTest, MeasurementsBelongToTheLastSensorRecordInAnyBlock)
{
    LangFileWriter w;
    // Measurement 3 comes before any sensor record and is stored under sensor 0. Sensor 40 is in
    // the unselected English block, yet it still becomes the current sensor, so the German
    // measurement 4 is stored under 40.
    w.Header(kGerman).Measurement(3, u"Ohne Sensor").Header(kEnglish).Sensor(40, u"Forty").Header(kGerman)
        .Measurement(4, u"Vierzig");
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(units->getMeasurementNameTranslationForSensorIdAndMeasId(0, 3), "Ohne Sensor");
    EXPECT_EQ(units->getMeasurementNameTranslationForSensorIdAndMeasId(40, 4), "Vierzig");
}

TEST_F(DatasheetTranslationTest, OtherTagsAreSkippedByTheirSize)
{
    LangFileWriter w;
    // Tag 7 stands alone, tag 4 is followed by words up to a zero, and tag 5 by two words. A wrong
    // size would shift the reading: with one word skipped after tag 5, the 2 would be taken for a
    // measurement tag and sensor 8 would be lost.
    w.Header(kGerman).Tag(7).Tag(4).Word(1).Word('x').Word(0).Tag(5).Word(1).Word(2).Sensor(8, u"Acht");
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(mOutput, "");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(8), "Acht");
}

TEST_F(DatasheetTranslationTest, TheFirstNameOfAnIdStays)
{
    LangFileWriter w;
    w.Header(kGerman).Sensor(9, u"Erster").Sensor(9, u"Zweiter");
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(9), "Erster");
}

TEST_F(DatasheetTranslationTest, NamesKeepAtMost64CodeUnits)
{
    const std::u16string seventy(70, u'\u00e4');
    const std::u16string sixtyThree(63, u'b');
    LangFileWriter w;
    // The six code units beyond the limit are read and dropped, otherwise sensors 2 and 3 would
    // not be found. The limit counts UTF-16 units and not bytes: 64 of these letters become 128
    // bytes of UTF-8.
    w.Header(kGerman).Sensor(1, seventy).Sensor(2, sixtyThree).Sensor(3, u"after");
    auto units = Load(w.Bytes(), 7, 1);
    std::string cut;
    for (int i = 0; i < 64; ++i)
        cut += "\xC3\xA4";
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(1), cut);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(2), std::string(63, 'b'));
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(3), "after");
}

TEST_F(DatasheetTranslationTest, ALoneHighSurrogateEndsTheName)
{
    LangFileWriter w;
    // The units after the surrogate are dropped from the name but still consumed up to the closing
    // zero, so the next record is found.
    w.Header(kGerman).Sensor(1, std::u16string(u"ab") + char16_t(0xD800) + u"cd").Sensor(2, u"next");
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(1), "ab");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(2), "next");
}

TEST_F(DatasheetTranslationTest, IdsAboveSixteenBitsNeverTranslate)
{
    LangFileWriter w;
    w.Header(kGerman).Sensor(0xFFFF, u"Max");
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(65535), "Max");
    // 131071 and -1 both have 65535 as their low sixteen bits, so a lookup that cut the id short
    // would wrongly answer "Max".
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(65535 + 65536), "");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(-1), "");
}

TEST_F(DatasheetTranslationTest, AnOddLengthEndsWithAReadErrorAndKeepsTheRecordsBefore)
{
    LangFileWriter w;
    // The extra byte is half a tag; the records before it are already stored and stay.
    w.Header(kGerman).Sensor(11, u"Elf").Byte(1);
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(mOutput, "READ ERROR 1\n");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(11), "Elf");
}

TEST_F(DatasheetTranslationTest, ARecordCutShortAddsNothing)
{
    LangFileWriter w;
    // The name has no closing zero, so the data ends inside it and sensor 12 is not stored.
    w.Header(kGerman).Sensor(11, u"Elf").Tag(1).Word(12).Word('Z');
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_NE(mOutput.find("READ ERROR 1\n"), std::string::npos);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(11), "Elf");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(12), "");
}

TEST_F(DatasheetTranslationTest, AHeaderTagAtTheEndEndsTheReading)
{
    LangFileWriter w;
    // A header tag with nothing after it ends the reading without a message, unlike half a word.
    w.Header(kGerman).Sensor(11, u"Elf").Tag(0);
    auto units = Load(w.Bytes(), 7, 1);
    EXPECT_EQ(mOutput, "");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(11), "Elf");
}

TEST_F(DatasheetTranslationTest, AnEmptyFileCannotBeRead)
{
    auto units = Load(QByteArray(), 7, 1);
    EXPECT_EQ(mOutput, "Localization Failed. Could not read file.");
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "");
    // With no English units read, even an English name has nothing to map to and does not come
    // back as itself.
    EXPECT_EQ(units->getUnitNameTranslationForEnglishName("deg C"), "");
    // Nothing was kept, so the next load reads the file again.
    mFolder.WriteFile(QStringLiteral("Sensors/datasheet.lang"), TwoLanguages());
    units->initializeTranslationMaps(7, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "Thermometer DE");
}

TEST_F(DatasheetTranslationTest, TheBytesAreReadOnce)
{
    auto units = Load(TwoLanguages(), 7, 1);
    // With the file gone, switching to English can only work from the bytes kept by the first
    // load.
    QFile::remove(mFolder.SensorsPath() + QStringLiteral("datasheet.lang"));
    units->initializeTranslationMaps(9, 1);
    EXPECT_EQ(units->getSensorNameTranslationForSensorId(201), "Thermometer");
}

} // namespace
