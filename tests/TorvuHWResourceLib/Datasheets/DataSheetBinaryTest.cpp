#include "Codecs/CMemParser.h"
#include "Datasheets/DataSheet.h"
#include "DataSheetImageBuilder.h"

#include <gtest/gtest.h>
#include <cstring>

using OstranaTest::DataSheetImageBuilder;

namespace {

using M = DataSheetImageBuilder::Measurement;

// A version 2.0 image with a raw input, a factory calibration on it and a
// derived sub-type 7 measurement, with short names and localized texts.
DataSheetImageBuilder SampleBuilder()
{
    DataSheetImageBuilder b;
    b.sensorID = 1234;
    b.maxSize = 1024;
    b.sensorClass = 3;
    b.model = "PS-2100";
    b.icon = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    b.name = "Force Sensor";
    b.minRate = 0x80000000u | 3600;
    b.maxRate = 1000;
    b.defaultRate = 20;
    b.latency = 7;
    b.warmup = 100;

    M raw;
    raw.id = 1;
    raw.name = "Raw";
    raw.units = "V";
    raw.descriptor = b.Descriptor(1, QByteArray(1, '\x02'));
    raw.flags = 0x02; // internal
    raw.precision = 3;
    raw.minimum = -10;
    raw.maximum = 10;

    M force;
    force.id = 2;
    force.name = "Force";
    force.units = "N";
    force.descriptor = b.Descriptor(3, DataSheetImageBuilder::U16(1), {0.5, -2.25, 0, 1});
    force.flags = 0x01 | 0x04 | 0x08 | 0x40 | 0x80;
    force.accuracy = 0.25;
    force.precision = 2;
    force.display = 2;
    force.minimum = -50;
    force.maximum = 50;
    force.typicalMin = -20;
    force.typicalMax = 20;

    M scaled;
    scaled.id = 3;
    scaled.name = "Scaled";
    scaled.units = "lb";
    scaled.descriptor = b.Descriptor(4, DataSheetImageBuilder::U16(2) + QByteArray(1, '\x07'), {0.25, 0.5});
    scaled.flags = 0x01;
    scaled.display = 1;

    b.measurements = {raw, force, scaled};
    b.extRecords = {
        DataSheetImageBuilder::ShortNames({{1, "R"}, {2, "F"}, {3, "S"}}),
        DataSheetImageBuilder::LocalTexts(7, QStringLiteral("Kraftsensor"),
                                          {{1, {"Roh", "V", "R"}},
                                           {2, {QStringLiteral("Kraft"), "N", "K"}},
                                           {3, {"Skaliert", "lb", "S"}}}),
        DataSheetImageBuilder::Commands({{0x40, 12}, {0x41, 3}}),
    };
    return b;
}

QByteArray Resave(DataSheet& sheet, bool* ok = nullptr)
{
    QByteArray out;
    const bool saved = sheet.Save(out);
    if (ok)
        *ok = saved;
    return out;
}

void Poke(QByteArray& image, int offset, quint16 value)
{
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

} // namespace

TEST(DataSheetBinary, LoadsEveryFieldOfAnImage)
{
    const QByteArray image = SampleBuilder().Build();
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_EQ(sheet.mError, 0u);
    EXPECT_EQ(sheet.mSensorID, 1234);
    EXPECT_EQ(sheet.mMaxSize, 1024);
    EXPECT_EQ(sheet.mClass, 3);
    EXPECT_EQ(sheet.GetVersion(), 0x20000u);
    EXPECT_EQ(sheet.mModel, "PS-2100");
    EXPECT_EQ(sheet.mIcon.size(), 32);
    EXPECT_EQ(static_cast<unsigned char>(sheet.mIcon[31]), 0x20);
    EXPECT_EQ(sheet.mName, "Force Sensor");
    EXPECT_EQ(sheet.mMinRate, 0x80000000u | 3600);
    EXPECT_EQ(sheet.mMaxRate, 1000u);
    EXPECT_EQ(sheet.mDefaultRate, 20u);
    EXPECT_EQ(sheet.mLatency, 7u);
    EXPECT_EQ(sheet.mWarmup, 100u);
    EXPECT_TRUE(sheet.mUseFixedPoint);
    EXPECT_EQ(sheet.mLanguageID, 7);
    EXPECT_EQ(sheet.mLocalName, "Kraftsensor");
    ASSERT_EQ(sheet.mSupportedCommands.size(), 2);
    quint8 size = 0;
    EXPECT_TRUE(sheet.IsExtCommandSupported(0x40, &size));
    EXPECT_EQ(size, 12);
    EXPECT_FALSE(sheet.IsExtCommandSupported(0x42, nullptr));

    ASSERT_EQ(sheet.mMeasurements.size(), 3);
    const DataSheetMeasurement* raw = sheet.FindMeasurement(1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mType.mType, 1);
    EXPECT_EQ(raw->mType.mDataSize, 2);
    EXPECT_TRUE(raw->mInternal);
    EXPECT_FALSE(raw->mVisibleSds);
    EXPECT_DOUBLE_EQ(raw->mMinimum, -10);

    const DataSheetMeasurement* force = sheet.FindMeasurement(2);
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->mName, "Force");
    EXPECT_EQ(force->mUnits, "N");
    EXPECT_EQ(force->mShortName, "F");
    EXPECT_EQ(force->mLocalName, "Kraft");
    EXPECT_EQ(force->mLocalUnits, "N");
    EXPECT_EQ(force->mLocalShortName, "K");
    EXPECT_EQ(force->mType.mType, 3);
    EXPECT_EQ(force->mType.mInputs, QList<qint32>({1}));
    EXPECT_EQ(force->mType.mParams, QList<double>({0.5, -2.25, 0, 1}));
    EXPECT_EQ(force->mType.mInputMeasurement, raw);
    EXPECT_TRUE(force->mVisibleSds && force->mRovantDefault && force->mRovantDisplay);
    EXPECT_TRUE(force->mZeroOnRead && force->mOffsetZero);
    EXPECT_FALSE(force->mInternal);
    EXPECT_DOUBLE_EQ(force->mAccuracy, 0.25);
    EXPECT_EQ(force->mPrecision, 2);
    EXPECT_EQ(force->mDisplay, 2);
    EXPECT_DOUBLE_EQ(force->mTypicalMax, 20);

    const DataSheetMeasurement* scaled = sheet.FindMeasurement(3);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->mType.mSubType, 7);
    EXPECT_EQ(scaled->mType.mParams.size(), 2);
}

TEST(DataSheetBinary, SavedImageIsByteIdenticalAndReparses)
{
    const QByteArray image = SampleBuilder().Build();
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image));
    bool ok = false;
    const QByteArray saved = Resave(sheet, &ok);
    ASSERT_TRUE(ok) << std::hex << sheet.mError;
    EXPECT_EQ(saved.toHex(), image.toHex());

    DataSheet again;
    ASSERT_TRUE(again.Load(saved));
    EXPECT_EQ(Resave(again).toHex(), image.toHex());
}

TEST(DataSheetBinary, FloatSensorsRoundTripTheirReals)
{
    for (int id : {20000, 20999, 30000, 30999}) {
        DataSheetImageBuilder b = SampleBuilder();
        b.sensorID = static_cast<quint16>(id);
        b.measurements[1].descriptor = b.Descriptor(3, DataSheetImageBuilder::U16(1), {0.1, 3e6, -1e-3, 1});
        const QByteArray image = b.Build();
        DataSheet sheet;
        ASSERT_TRUE(sheet.Load(image)) << id;
        EXPECT_FALSE(sheet.mUseFixedPoint) << id;
        EXPECT_FLOAT_EQ(static_cast<float>(sheet.FindMeasurement(2)->mType.mParams.at(1)), 3e6f);
        EXPECT_EQ(Resave(sheet).toHex(), image.toHex()) << id;
    }
    for (int id : {19999, 21000, 29999, 31000})
        EXPECT_TRUE(DataSheet::UsesFixedPoint(id)) << id;
}

TEST(DataSheetBinary, EachCorruptionGivesItsOwnCode)
{
    const DataSheetImageBuilder base = SampleBuilder();
    const QByteArray image = base.Build();
    const int checksumAt = base.MainChecksumOffset();

    struct Case {
        const char* what;
        QByteArray bytes;
        quint32 code;
    };
    QList<Case> cases;

    {
        DataSheetImageBuilder b = base;
        b.sizeOverride = 8193;
        b.maxSize = 0xFFFF;
        cases.append({"size above 8192", b.Build(), DataSheet::kErrorTooLarge});
    }
    {
        DataSheetImageBuilder b = base;
        b.maxSize = 100;
        cases.append({"size above max size", b.Build(), DataSheet::kErrorTooLarge});
    }
    {
        DataSheetImageBuilder b = base;
        b.countOverride = 33;
        cases.append({"33 measurements", b.Build(), DataSheet::kErrorTooManyMeasurements});
    }
    {
        QByteArray bytes = image;
        bytes[20] = static_cast<char>(bytes[20] ^ 0x01);
        cases.append({"changed model byte", bytes, DataSheet::kErrorBadChecksum});
    }
    {
        QByteArray bytes = image;
        bytes[checksumAt - 1] = static_cast<char>(bytes[checksumAt - 1] + 1);
        cases.append({"changed last measurement byte", bytes, DataSheet::kErrorBadChecksum});
    }
    {
        QByteArray bytes = image;
        bytes[checksumAt + 8] = static_cast<char>(bytes[checksumAt + 8] ^ 0x20);
        cases.append({"changed extension byte", bytes, DataSheet::kErrorBadChecksum});
    }
    {
        // A size that disagrees with where the checksum really is; the checksum
        // itself covers the wrong word and is recomputed to match.
        QByteArray bytes = image.left(checksumAt);
        Poke(bytes, 4, static_cast<quint16>(checksumAt + 8));
        bytes += DataSheetImageBuilder::U32(DataSheetImageBuilder::Checksum(bytes));
        bytes += image.mid(checksumAt + 4);
        cases.append({"size mismatch", bytes, DataSheet::kErrorSizeMismatch});
    }
    cases.append({"ends at the main checksum", image.left(checksumAt), DataSheet::kErrorMissingChecksum});
    cases.append({"ends inside the header", image.left(30), DataSheet::kErrorTruncated});
    cases.append({"ends inside a measurement", image.left(checksumAt - 5), DataSheet::kErrorTruncated});
    cases.append({"ends at the extension checksum", image.left(image.size() - 4), DataSheet::kErrorMissingChecksum});
    cases.append({"ends inside the extension", image.left(checksumAt + 10), DataSheet::kErrorTruncated});
    {
        DataSheetImageBuilder b = base;
        b.extSizeOverride = 4000;
        cases.append({"extension longer than the buffer", b.Build(), DataSheet::kErrorTruncated});
    }
    {
        // A short-name record whose length stops in the middle of a text.
        DataSheetImageBuilder b = base;
        b.extRecords = {b.extRecords.at(0)};
        QByteArray bytes = b.Build();
        Poke(bytes, checksumAt + 5, 4);
        bytes.chop(4);
        bytes += DataSheetImageBuilder::U32(DataSheetImageBuilder::Checksum(bytes.mid(checksumAt + 4)));
        cases.append({"record length disagrees", bytes, DataSheet::kErrorTruncated});
    }
    {
        DataSheetImageBuilder b = base;
        b.extRecords.append({9, QByteArray(600, '\x55')});
        b.extRecords.last().payload.truncate(2);
        QByteArray bytes = b.Build();
        // Claim a length beyond the whole image for the unknown record.
        const int recordAt = bytes.size() - 4 - 5;
        Poke(bytes, recordAt + 1, 5000);
        cases.append({"unknown record past the end", bytes, DataSheet::kErrorTruncated});
    }

    for (const Case& c : cases) {
        DataSheet sheet;
        EXPECT_FALSE(sheet.Load(c.bytes)) << c.what;
        EXPECT_EQ(sheet.mError, c.code) << c.what << std::hex << " got 0x" << sheet.mError;
    }
}

TEST(DataSheetBinary, BoundaryCountsAndSizesLoad)
{
    DataSheetImageBuilder b;
    b.version = QByteArray("1.0\0", 4);
    for (int i = 0; i < 32; ++i) {
        M m;
        m.id = static_cast<quint16>(i + 1);
        m.name = "M";
        m.descriptor = b.Descriptor(0, {});
        b.measurements.append(m);
    }
    b.maxSize = static_cast<quint16>(b.MainChecksumOffset() + 4);
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(b.Build())) << std::hex << sheet.mError;
    EXPECT_EQ(sheet.mMeasurements.size(), 32);
    EXPECT_EQ(sheet.mSize, sheet.mMaxSize);
    EXPECT_EQ(sheet.FindMeasurement(5)->mType.mDataSize, 4);
}

TEST(DataSheetBinary, OldVersionsSkipTheExtensionAndUseTheOldFlagForm)
{
    DataSheetImageBuilder b = SampleBuilder();
    b.version = QByteArray("1.9\0", 4);
    b.extSizeOverride = 200; // ignored below 2.0
    b.measurements[1].flags = 0x02;
    const QByteArray image = b.Build();
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_TRUE(sheet.mSupportedCommands.isEmpty());
    EXPECT_EQ(sheet.mLanguageID, 0);
    const DataSheetMeasurement* force = sheet.FindMeasurement(2);
    EXPECT_TRUE(force->mVisibleSds);
    EXPECT_TRUE(force->mRovantDefault);
    EXPECT_TRUE(force->mRovantDisplay);
    EXPECT_FALSE(force->mInternal);
    const DataSheetMeasurement* scaled = sheet.FindMeasurement(3);
    EXPECT_TRUE(scaled->mVisibleSds);

    // Saving writes the old form (visible alone) and the extension size as held.
    const QByteArray saved = Resave(sheet);
    EXPECT_EQ(saved.size(), b.MainChecksumOffset() + 4);
    EXPECT_EQ(static_cast<unsigned char>(saved[6]), 200);
}

TEST(DataSheetBinary, SmallExtensionSizesAndDigitlessVersions)
{
    DataSheetImageBuilder b = SampleBuilder();
    b.extSizeOverride = 4;
    QByteArray image = b.Build();
    image.truncate(b.MainChecksumOffset() + 4);
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_TRUE(sheet.FindMeasurement(2)->mShortName.isEmpty());

    DataSheetImageBuilder noDigits = SampleBuilder();
    noDigits.version = QByteArray("abcd", 4);
    noDigits.writeExtension = false;
    DataSheet plain;
    ASSERT_TRUE(plain.Load(noDigits.Build())) << std::hex << plain.mError;
    EXPECT_EQ(plain.GetVersion(), 0u);
    EXPECT_TRUE(plain.FindMeasurement(2)->mZeroOnRead); // full flag form
    EXPECT_EQ(Resave(plain).size(), noDigits.MainChecksumOffset() + 4);
}

TEST(DataSheetBinary, UnknownRecordsAreSteppedOverAndTrailingBytesIgnored)
{
    DataSheetImageBuilder b = SampleBuilder();
    b.extRecords.insert(1, {9, QByteArray("\x01\x02\x03\x04\x05", 5)});
    QByteArray image = b.Build();
    image += QByteArray(8192 - image.size(), '\x7f');
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_EQ(sheet.mLanguageID, 7);
}

TEST(DataSheetBinary, SortsMeasurementsAndHandlesNone)
{
    DataSheetImageBuilder b = SampleBuilder();
    std::swap(b.measurements[0], b.measurements[2]);
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(b.Build()));
    EXPECT_EQ(sheet.GetMeasurement(0)->mID, 1);
    EXPECT_EQ(sheet.GetMeasurement(2)->mID, 3);
    EXPECT_EQ(sheet.GetMeasurement(3), nullptr);
    EXPECT_EQ(sheet.GetMeasurement(-1), nullptr);
    EXPECT_EQ(Resave(sheet).toHex(), SampleBuilder().Build().toHex());

    DataSheetImageBuilder empty;
    empty.extRecords = {DataSheetImageBuilder::ShortNames({})};
    DataSheet none;
    ASSERT_TRUE(none.Load(empty.Build())) << std::hex << none.mError;
    EXPECT_TRUE(none.mMeasurements.isEmpty());
    EXPECT_EQ(Resave(none).toHex(), empty.Build().toHex());
}

TEST(DataSheetBinary, Latin1DegreeReadsAsReplacementCharacter)
{
    DataSheetImageBuilder b = SampleBuilder();
    b.measurements[1].units = "\xB0" "C";
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(b.Build()));
    EXPECT_EQ(sheet.FindMeasurement(2)->mUnits, QString(QChar(0xFFFD)) + "C");
}

TEST(DataSheetBinary, DescriptorTypesReadTheirBodies)
{
    DataSheetImageBuilder b;
    auto add = [&b](quint16 id, const QByteArray& descriptor) {
        M m;
        m.id = id;
        m.descriptor = descriptor;
        b.measurements.append(m);
    };
    using B = DataSheetImageBuilder;
    add(1, b.Descriptor(5, B::U16(99), {1, 2, 3}));
    add(2, b.Descriptor(6, QByteArray("x+1", 4)));
    add(3, b.Descriptor(7, B::U16(1) + QByteArray(1, '\x0b'), {1, 2, 3, 4}));
    add(4, b.Descriptor(8, QByteArray(1, '\x02') + B::U16(1) + B::U16(3) + QByteArray(1, '\x08'), {1, 2, 3, 4}));
    add(5, b.Descriptor(8, QByteArray(1, '\x03') + B::U16(1) + B::U16(2) + B::U16(3) + QByteArray(1, '\x0a')));
    add(6, b.Descriptor(4, B::U16(1) + QByteArray(1, '\x0f'), {1, 2, 3, 4}));
    add(7, b.Descriptor(4, B::U16(1) + QByteArray(1, '\x09')));
    add(8, b.Descriptor(200, {}));
    add(9, b.Descriptor(5, B::U16(1)));
    QList<QPair<quint16, QByteArray>> shortNames;
    for (int id = 1; id <= 9; ++id)
        shortNames.append({static_cast<quint16>(id), QByteArray()});
    b.extRecords = {B::ShortNames(shortNames)};
    const QByteArray image = b.Build();

    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_EQ(sheet.FindMeasurement(1)->mType.mParams, QList<double>({1, 2, 3}));
    EXPECT_EQ(sheet.FindMeasurement(1)->mType.mInputMeasurement, nullptr); // input 99 does not exist
    EXPECT_EQ(sheet.FindMeasurement(2)->mType.mText, "x+1");
    const TypeDescriptor& user = sheet.FindMeasurement(3)->mType;
    EXPECT_TRUE(user.mCalFlags[0] && user.mCalFlags[1] && !user.mCalFlags[2] && user.mCalFlags[3]);
    EXPECT_EQ(user.mParams.size(), 4);
    EXPECT_EQ(sheet.FindMeasurement(4)->mType.mInputs, QList<qint32>({1, 3}));
    EXPECT_EQ(sheet.FindMeasurement(4)->mType.mParams.size(), 4);
    EXPECT_EQ(sheet.FindMeasurement(5)->mType.mInputs.size(), 3);
    EXPECT_EQ(sheet.FindMeasurement(5)->mType.mSubType, 10);
    EXPECT_EQ(sheet.FindMeasurement(6)->mType.mParams.size(), 4);
    EXPECT_TRUE(sheet.FindMeasurement(7)->mType.mParams.isEmpty());
    EXPECT_EQ(sheet.FindMeasurement(8)->mType.mType, 200);
    EXPECT_TRUE(sheet.FindMeasurement(9)->mType.mParams.isEmpty());
    EXPECT_EQ(Resave(sheet).toHex(), image.toHex());
}

TEST(DataSheetBinary, SaveRefusesWhatTheImageCannotHold)
{
    DataSheet sheet;
    std::memcpy(sheet.mVersionText, "2.0", 3);
    auto* m = new DataSheetMeasurement(&sheet);
    m->mID = 1;
    m->mType.mType = 5;
    m->mType.mInputs = {1};
    for (int i = 0; i < 64; ++i)
        m->mType.mParams.append(i);
    sheet.mMeasurements.append(m);
    QByteArray out;
    EXPECT_FALSE(sheet.Save(out));
    EXPECT_EQ(sheet.mError, DataSheet::kErrorTruncated);

    m->mType.mParams.clear();
    for (int i = 0; i < 33; ++i) {
        auto* extra = new DataSheetMeasurement(&sheet);
        extra->mID = static_cast<quint16>(i + 2);
        sheet.mMeasurements.append(extra);
    }
    EXPECT_FALSE(sheet.Save(out));
    EXPECT_EQ(sheet.mError, DataSheet::kErrorTooManyMeasurements);

    // A parser without room fails with the truncation code.
    DataSheet small;
    small.mName = "A long enough name";
    char buffer[40];
    CMemParser parser(buffer, sizeof(buffer));
    qint64 written = -1;
    EXPECT_FALSE(small.Save(&parser, &written));
    EXPECT_EQ(small.mError, DataSheet::kErrorTruncated);
    EXPECT_LE(written, 40);
}

TEST(DataSheetBinary, VersionValues)
{
    EXPECT_EQ(DataSheet::GetVersion("2.0\0"), 0x20000u);
    EXPECT_EQ(DataSheet::GetVersion("1.10"), 0x1000Au);
    EXPECT_EQ(DataSheet::GetVersion("abcd"), 0u);
    EXPECT_EQ(DataSheet::GetVersion("1.2."), 0x10002u);
    EXPECT_EQ(DataSheet::ComputeChecksum(nullptr, 0), 0xFFFFFFFFu);
    const char bytes[] = {1, 2, 3};
    EXPECT_EQ(DataSheet::ComputeChecksum(bytes, 3), ~6u);
}

TEST(DataSheetBinary, LinearChainsAndCalibrations)
{
    DataSheet sheet;
    auto add = [&sheet](int id, int type, int subType, QList<qint32> inputs) {
        auto* m = new DataSheetMeasurement(&sheet);
        m->mID = static_cast<quint16>(id);
        m->mType.mType = type;
        m->mType.mSubType = subType;
        m->mType.mInputs = inputs;
        m->mType.mParams = {double(id), 0, 0, 0};
        sheet.mMeasurements.append(m);
        return m;
    };
    DataSheetMeasurement* raw = add(1, 1, 0, {});
    add(2, 3, 0, {1});
    add(3, 4, 7, {2});
    add(4, 4, 2, {3});
    add(5, 7, 0, {9});
    add(6, 3, 0, {6}); // a loop
    EXPECT_TRUE(sheet.IsLinearMeasurement(2));
    EXPECT_TRUE(sheet.IsLinearMeasurement(3));
    EXPECT_FALSE(sheet.IsLinearMeasurement(4));
    EXPECT_FALSE(sheet.IsLinearMeasurement(42));
    EXPECT_EQ(sheet.FindLinearRootMeasurement(3), raw);
    EXPECT_EQ(sheet.FindLinearRootMeasurement(4), sheet.FindMeasurement(4));
    EXPECT_EQ(sheet.FindLinearRootMeasurement(5), nullptr);
    EXPECT_EQ(sheet.FindLinearRootMeasurement(6), sheet.FindMeasurement(6));
    EXPECT_EQ(sheet.FindLinearRootMeasurement(42), nullptr);
    sheet.mSensorID = 207;
    EXPECT_FALSE(sheet.IsLinearMeasurement(2));

    EXPECT_EQ(sheet.FindSimpleCal(), &sheet.FindMeasurement(2)->mType);
    TypeDescriptor* calibrations[1] = {nullptr};
    EXPECT_EQ(sheet.GetCalibrations(calibrations, 1), 1); // two exist, room for one
    EXPECT_EQ(calibrations[0], &sheet.FindMeasurement(2)->mType);
    TypeDescriptor* all[8] = {};
    EXPECT_EQ(sheet.GetCalibrations(all, 8), 2);

    DataSheet other;
    auto* cal = new DataSheetMeasurement(&other);
    cal->mType.mType = 3;
    cal->mType.mParams = {9, 8, 7, 6, 5};
    other.mMeasurements.append(cal);
    auto* cal2 = new DataSheetMeasurement(&other);
    cal2->mType.mType = 3;
    cal2->mType.mParams = {4, 4, 4, 4};
    other.mMeasurements.append(cal2);
    sheet.CopyCalibrationValues(other);
    EXPECT_EQ(sheet.GetMeasurement(0)->mType.mParams, QList<double>({1, 0, 0, 0})); // type 1 here
    EXPECT_EQ(sheet.GetMeasurement(1)->mType.mParams, QList<double>({4, 4, 4, 4}));
}

TEST(DataSheetBinary, RemoveLocalStringsDropsTheLocalRecord)
{
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(SampleBuilder().Build()));
    sheet.RemoveLocalStrings();
    EXPECT_TRUE(sheet.FindMeasurement(2)->mLocalName.isEmpty());
    DataSheetImageBuilder expected = SampleBuilder();
    expected.extRecords.removeAt(1);
    EXPECT_EQ(Resave(sheet).toHex(), expected.Build().toHex());
    sheet.SetFile("/x/y.sds");
    EXPECT_EQ(sheet.GetFile(), "/x/y.sds");
}
