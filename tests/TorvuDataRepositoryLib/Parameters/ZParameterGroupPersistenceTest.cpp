/*
 * Saves a ZParameterGroup into a QDom element, opens it into a second table and checks which
 * columns, cells, presets and number lookups come back. Most tests fill mTable, then either pass
 * the document through text with SaveAndReopen or hand the saved element straight to Open,
 * sometimes after editing it. The remaining tests call the static base64 functions and
 * DumpParameterSet directly. Log output is checked through a message handler that fills one global
 * list, so a MessageCapture has to exist before the call whose messages are tested.
 */
#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/ZDataParameterManager.h"
#include "Parameters/ZDataParameterRowAccessor.h"
#include "Parameters/ZParameterGroup.h"
#include "RecordingGroupOwner.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDomDocument>
#include <QStringList>
#include <iterator>
#include <memory>
#include <gtest/gtest.h>

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

const ExperimentUID kRunA(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const ExperimentUID kRunB(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
const ExperimentUID kUser(QStringLiteral("{10000000-0000-0000-0000-000000000001}"));
const ExperimentUID kUnknown(QStringLiteral("{10000000-0000-0000-0000-000000000009}"));
const ExperimentUID kTrialKey(QStringLiteral("{20000000-0000-0000-0000-000000000001}"));

// Global because qInstallMessageHandler takes a plain function pointer, which leaves the handler
// no object to store its messages in.
QStringList gMessages;
void CaptureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gMessages.append(message);
}

// Redirects Qt's process-wide message handler for the lifetime of the object. Construction empties
// gMessages, so a second capture made inside the first would discard what the first had gathered.
// The list itself outlives the capture.
class MessageCapture
{
public:
    MessageCapture()
    {
        gMessages.clear();
        mPrevious = qInstallMessageHandler(CaptureMessages);
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns early from the test
    // body.
    ~MessageCapture() { qInstallMessageHandler(mPrevious); }

private:
    QtMessageHandler mPrevious;
};

// A run table with the system columns the manager gives it and one user column.
void AddRunColumns(ZParameterGroup& table)
{
    table.AddColumn(DataParameter::RunNumber, QStringLiteral("Number"), Attribute::ReadOnly | Attribute::Numeric,
                    false, QVariant());
    table.AddColumn(DataParameter::RunName, QStringLiteral("Name"), Attribute::None, false, QVariant());
    table.AddColumn(DataParameter::RunStartTime, QStringLiteral("Start"), Attribute::ReadOnly, false, QVariant());
    table.AddColumn(DataParameter::SampleRates, QStringLiteral("Rates"), Attribute::ReadOnly, false, QVariant());
    table.AddColumn(DataParameter::RecordingMode, QStringLiteral("Mode"), Attribute::ReadOnly, false, QVariant());
    table.AddColumn(DataParameter::TrialID, QStringLiteral("Trial"), Attribute::Hidden, false, QVariant());
    table.AddColumn(DataParameter::RunComment, QStringLiteral("Comment"), Attribute::None, false, QVariant());
    // The one column here with the UserParameter attribute. Its cells are written in a typed
    // base64 form, while the system columns above use readable attributes of their own.
    table.AddColumn(kUser, QStringLiteral("Mass"), Attribute::UserParameter, false, QVariant());
}

// Takes the value by copy, so callers can pass literals and temporaries. A failed ASSERT returns
// from this helper alone; the calling test carries on.
void Set(ZParameterGroup& table, const ExperimentUID& row, const ExperimentUID& column, QVariant value)
{
    ASSERT_EQ(table.SetParameterValue(row, column, value, false), 0);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If the read fails, the
// test is marked as failed even when the caller expects a null cell.
QVariant Cell(const ZParameterGroup& table, const ExperimentUID& row, const ExperimentUID& column)
{
    QVariant out;
    EXPECT_EQ(table.GetParameterValue(out, row, column), 0);
    return out;
}

// Holds a table to write and a table to read with identical columns, so a difference after a round
// trip comes from saving or opening and not from the setup.
class ParameterGroupPersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AddRunColumns(mTable);
        AddRunColumns(mRead);
        mSection = mDocument.createElement(QStringLiteral("RunParameterGroup"));
        // The section becomes the document's root element. SaveAndReopen depends on this: toString
        // has to include it and documentElement has to return it.
        mDocument.appendChild(mSection);
    }

    // Writes mTable and opens the result in mRead. Rows already in mRead are not cleared first,
    // which the test on replaced rows makes use of.
    void SaveAndReopen()
    {
        mTable.Save(mSection);
        // Through text, as a document on disk would be.
        QDomDocument reread;
        ASSERT_TRUE(reread.setContent(mDocument.toString()));
        QDomElement section = reread.documentElement();
        mRead.Open(section);
    }

    QDomDocument mDocument;
    QDomElement mSection;
    ZParameterGroup mTable{DataGroup::Run, nullptr};
    // Declared before mRead, which is given its address, so it is constructed earlier and
    // destroyed later than the table that points to it.
    RecordingGroupOwner mReadOwner;
    ZParameterGroup mRead{DataGroup::Run, &mReadOwner};
};

// Pins the element and attribute names of the run section, which earlier saved documents would
// also have to match. One definition is written per column, followed by one set per row: 8 columns
// and 1 row give 9 children.
TEST_F(ParameterGroupPersistenceTest, RunTableIsWrittenAsDefinitionsThenSets)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 7u);
    Set(mTable, kRunA, DataParameter::RunName, QStringLiteral("Run 7"));
    Set(mTable, kRunA, DataParameter::RunStartTime, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    Set(mTable, kRunA, DataParameter::RecordingMode, 2);
    Set(mTable, kRunA, DataParameter::TrialID, kTrialKey.toString());
    QVariantMap rates;
    rates.insert(QStringLiteral("{30000000-0000-0000-0000-000000000001}"), 0.05);
    Set(mTable, kRunA, DataParameter::SampleRates, rates);
    QVariant preset(3);
    // A preset belongs to a column and a key, not to a row, so it should turn up under the
    // definition of kUser and not in the run's set.
    mTable.PresetDataParameterValue(kUser, kTrialKey, preset, false);
    mTable.Save(mSection);

    const QDomNodeList children = mSection.childNodes();
    ASSERT_EQ(children.count(), 9); // eight definitions, one set
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(children.at(i).toElement().tagName(), QStringLiteral("RunParameterDefinition"));
    const QDomElement numberDefinition = children.at(0).toElement();
    // Definitions come in column key order; RunNumber's id is not the smallest, so look it up.
    QDomElement definition;
    for (int i = 0; i < 8; ++i) {
        if (children.at(i).toElement().attribute(QStringLiteral("RunParameterID")) ==
            DataParameter::RunNumber.toString())
            definition = children.at(i).toElement();
    }
    ASSERT_FALSE(definition.isNull());
    // The flags are written as one decimal number; ReadOnly | Numeric comes out as 1280.
    EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterAttributes")), QStringLiteral("1280"));
    EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterName")), QStringLiteral("Number"));
    // The id is written with braces and hyphens: 32 hex digits, 4 hyphens and 2 braces make 38
    // characters.
    EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterID")).size(), 38);
    Q_UNUSED(numberDefinition)

    const QDomElement set = children.at(8).toElement();
    EXPECT_EQ(set.tagName(), QStringLiteral("RunParameterSet"));
    EXPECT_EQ(set.attribute(QStringLiteral("RunParameterID")), kRunA.toString());
    // Indexed by column id so that the checks below don't depend on the order in which the cells
    // were written.
    QMap<QString, QDomElement> values;
    for (QDomElement v = set.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
        EXPECT_EQ(v.tagName(), QStringLiteral("ParameterValue"));
        values.insert(v.attribute(QStringLiteral("ID")), v);
    }
    // Just six cells were given a value, yet eight are written: the null cells of RunComment and
    // kUser get an element too.
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[DataParameter::RunNumber.toString()].attribute(QStringLiteral("RunNumber")), QStringLiteral("7"));
    EXPECT_EQ(values[DataParameter::RunName.toString()].attribute(QStringLiteral("RunName")), QStringLiteral("Run 7"));
    // The start time is stored as whole seconds since the epoch, in decimal text.
    EXPECT_EQ(values[DataParameter::RunStartTime.toString()].attribute(QStringLiteral("RunStartTime")),
              QStringLiteral("1700000000"));
    // The attribute name differs from the column's name in code: RecordingMode is stored as
    // SamplingMode.
    EXPECT_EQ(values[DataParameter::RecordingMode.toString()].attribute(QStringLiteral("SamplingMode")),
              QStringLiteral("2"));
    EXPECT_EQ(values[DataParameter::TrialID.toString()].attribute(QStringLiteral("TrialID")), kTrialKey.toString());
    // A null cell still carries its attribute, so hasAttribute alone can't tell a null from a
    // stored value.
    EXPECT_TRUE(values[DataParameter::RunComment.toString()].hasAttribute(QStringLiteral("RunComment")));
    EXPECT_TRUE(values[kUser.toString()].hasAttribute(QStringLiteral("Value")));
    // The rates map doesn't fit in one attribute. It becomes child elements, each with a SensorID
    // taken from the map key and a Period taken from its value.
    const QDomElement rate = values[DataParameter::SampleRates.toString()].firstChildElement(QStringLiteral("SampleRates"));
    EXPECT_EQ(rate.attribute(QStringLiteral("SensorID")), QStringLiteral("{30000000-0000-0000-0000-000000000001}"));
    EXPECT_DOUBLE_EQ(rate.attribute(QStringLiteral("Period")).toDouble(), 0.05);

    QDomElement userDefinition;
    for (int i = 0; i < 8; ++i) {
        if (children.at(i).toElement().attribute(QStringLiteral("RunParameterID")) == kUser.toString())
            userDefinition = children.at(i).toElement();
    }
    const QDomElement presetElement = userDefinition.firstChildElement(QStringLiteral("ParameterPreset"));
    EXPECT_EQ(presetElement.attribute(QStringLiteral("ID")), kTrialKey.toString());
    // The integer 3 is written as plain text, unlike a cell of the same column, so its type is not
    // recorded.
    EXPECT_EQ(presetElement.attribute(QStringLiteral("Value")), QStringLiteral("3"));
}

// Gives each value its own row under kUser and expects both value and type to survive the trip
// through text.
TEST_F(ParameterGroupPersistenceTest, UserValuesKeepTheirTypes)
{
    // The int and unsigned entries tell signed from unsigned storage, the text has a character
    // outside ASCII, and the time has 250 ms that a format in whole seconds would lose. The final
    // entry is invalid and stands for a null cell.
    const QVariant values[] = {
        QVariant(2.75),
        QVariant(-4),
        QVariant(9u),
        QVariant(true),
        QVariant(QStringLiteral("sample ø")),
        QVariant(QDate(2024, 2, 29)),
        QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15, 250), Qt::UTC)),
        QVariant(),
    };
    QList<ExperimentUID> rows;
    for (int i = 0; i < int(std::size(values)); ++i) {
        // The index is padded to two digits so that the last group of the id keeps its twelve
        // digits: i = 3 gives 000000000103.
        const ExperimentUID row(QStringLiteral("{00000000-0000-0000-0000-0000000001%1}").arg(i, 2, 10, QLatin1Char('0')));
        rows.append(row);
        mTable.AddRow(row);
        // Run numbers have to be unique within a table, so the rows are numbered 1 to 8.
        Set(mTable, row, DataParameter::RunNumber, unsigned(i + 1));
        if (values[i].isValid())
            Set(mTable, row, kUser, values[i]);
    }
    // Created after the table is filled, so the check for an empty list covers just saving, the
    // text round trip and opening.
    MessageCapture capture;
    SaveAndReopen();
    EXPECT_TRUE(gMessages.isEmpty()) << gMessages.join('\n').toStdString();
    for (int i = 0; i < int(std::size(values)); ++i) {
        const QVariant read = Cell(mRead, rows[i], kUser);
        // The type is compared separately because QVariant equality converts between numeric
        // types: an int 9 would equal an unsigned 9.
        EXPECT_EQ(read.userType(), values[i].userType()) << i;
        EXPECT_EQ(read, values[i]) << i;
    }
    // Eight numbers in the list show that Open also rebuilt the lookup by run number, not just the
    // cells.
    EXPECT_EQ(mRead.GetListOfAlternateKeyValues(DataParameter::RunNumber).size(), int(std::size(values)));
}

// For system columns the type after reading is set by the column, not by what was stored. An int
// run number returns as unsigned, an unsigned mode as int, and a QUuid trial id as a string.
TEST_F(ParameterGroupPersistenceTest, SystemValuesComeBackWithTheirReadTypes)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 3);
    // The 999 ms are cut off rather than rounded up, so 07:08:09.999 is read back as 07:08:09.
    Set(mTable, kRunA, DataParameter::RunStartTime,
        QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 999), Qt::UTC));
    Set(mTable, kRunA, DataParameter::RecordingMode, 4u);
    Set(mTable, kRunA, DataParameter::TrialID, QUuid(kTrialKey));
    SaveAndReopen();

    const QVariant number = Cell(mRead, kRunA, DataParameter::RunNumber);
    EXPECT_EQ(number.userType(), QMetaType::UInt);
    EXPECT_EQ(number.toUInt(), 3u);
    const QVariant start = Cell(mRead, kRunA, DataParameter::RunStartTime);
    EXPECT_EQ(start.userType(), QMetaType::QDateTime);
    EXPECT_EQ(start.toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)); // whole seconds
    EXPECT_EQ(Cell(mRead, kRunA, DataParameter::RecordingMode), QVariant(4));
    EXPECT_EQ(Cell(mRead, kRunA, DataParameter::RecordingMode).userType(), QMetaType::Int);
    const QVariant trial = Cell(mRead, kRunA, DataParameter::TrialID);
    EXPECT_EQ(trial.userType(), QMetaType::QString);
    EXPECT_EQ(trial.toString(), kTrialKey.toString());
    // This cell was never set, but it reads back as an empty map and not as null, so code reading
    // it after Open can't tell the two apart.
    const QVariant rates = Cell(mRead, kRunA, DataParameter::SampleRates);
    EXPECT_EQ(rates.userType(), QMetaType::QVariantMap);
    EXPECT_TRUE(rates.toMap().isEmpty());
    EXPECT_EQ(mRead.PrimaryKeyFromAltKey(DataParameter::RunNumber, 3), kRunA);
    // Opening fills cells without sending value changes to the owner.
    EXPECT_TRUE(mReadOwner.mValueChanges.empty());
}

// A null start time has to stay null. Turning it into a number on the way would give the run a
// date such as the epoch.
TEST_F(ParameterGroupPersistenceTest, RunWithoutATimeDoesNotComeBackWithAnInventedOne)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 1u);
    SaveAndReopen();
    EXPECT_FALSE(Cell(mRead, kRunA, DataParameter::RunStartTime).isValid());
}

TEST_F(ParameterGroupPersistenceTest, SampleRatesMapRoundTrips)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 1u);
    QVariantMap rates;
    rates.insert(QStringLiteral("{30000000-0000-0000-0000-000000000002}"), 0.001);
    // One third has no finite decimal form, so it shows whether the text keeps enough digits for a
    // double. The keys go in out of order, but QVariantMap sorts them, so the two key lists can be
    // compared directly.
    rates.insert(QStringLiteral("{30000000-0000-0000-0000-000000000001}"), 1.0 / 3.0);
    Set(mTable, kRunA, DataParameter::SampleRates, rates);
    SaveAndReopen();
    const QVariantMap read = Cell(mRead, kRunA, DataParameter::SampleRates).toMap();
    ASSERT_EQ(read.keys(), rates.keys());
    for (const QString& key : rates.keys()) {
        EXPECT_EQ(read[key].userType(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(read[key].toDouble(), rates[key].toDouble());
    }
}

// Presets are saved as plain text without a type, so the double 12.5 returns as the string "12.5".
// Callers that need a number have to convert it.
TEST_F(ParameterGroupPersistenceTest, PresetsComeBackAsText)
{
    QVariant preset(12.5);
    mTable.PresetDataParameterValue(kUser, kTrialKey, preset, false);
    SaveAndReopen();
    QVariant out;
    ASSERT_EQ(mRead.RetrieveDataParameterValue(kUser, kTrialKey, out), 0);
    EXPECT_EQ(out.userType(), QMetaType::QString);
    EXPECT_EQ(out.toString(), QStringLiteral("12.5"));
}

// Opens a file that has more columns than the table and checks, for each kind of column, whether
// the name and the attributes come from the file, the manager or the table.
TEST_F(ParameterGroupPersistenceTest, UnknownColumnsOfTheFileAreCreatedQuietly)
{
    // The manager has to be running before Open, since the default name expected for
    // RecordingStartTime below is taken from it.
    ZDataParameterManager::Initialize();
    mTable.AddColumn(kUnknown, QStringLiteral("Mine"), Attribute::UserParameter | Attribute::Hidden, false,
                     QVariant());
    mTable.AddColumn(DataParameter::RecordingStartTime, QStringLiteral("Saved name"), Attribute::Hidden, false,
                     QVariant());
    // Starts with one column, and without attributes, so the flags checked for RunNumber later can
    // have come only from the file.
    ZParameterGroup fresh(DataGroup::Run, &mReadOwner);
    fresh.AddColumn(DataParameter::RunNumber, QStringLiteral("Number"), Attribute::None, false, QVariant());
    // Drops the announcements made by the AddColumn calls on mRead and fresh, which share this
    // owner. Anything found in the list afterwards would come from Open.
    mReadOwner.mAdded.clear();
    mTable.Save(mSection);
    fresh.Open(mSection);

    QString name;
    Attribute::Enum attributes;
    ASSERT_EQ(fresh.GetColumnInfo(kUnknown, name, attributes), 0);
    EXPECT_EQ(name, QStringLiteral("Mine"));
    EXPECT_EQ(attributes, Attribute::UserParameter | Attribute::Hidden);
    // A system parameter takes the manager's default name, not the file's.
    ASSERT_EQ(fresh.GetColumnInfo(DataParameter::RecordingStartTime, name, attributes), 0);
    EXPECT_EQ(name, QStringLiteral("!Recording Start!"));
    EXPECT_EQ(attributes, Attribute::Hidden);
    // An existing column takes the file's attributes and keeps its name.
    ASSERT_EQ(fresh.GetColumnInfo(DataParameter::RunNumber, name, attributes), 0);
    EXPECT_EQ(name, QStringLiteral("Number"));
    EXPECT_EQ(attributes, Attribute::ReadOnly | Attribute::Numeric);
    EXPECT_TRUE(mReadOwner.mAdded.empty());
    ZDataParameterManager::Stop();
}

// A value whose column has neither a definition nor an entry in the table must not create the
// column, yet the row does get a cell for it, and that cell is null. The stored 5 is not kept.
TEST_F(ParameterGroupPersistenceTest, ValueOfAnUnknownColumnBecomesAnUnlistedNullCell)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 1u);
    mTable.Save(mSection);
    QDomElement set = mSection.firstChildElement(QStringLiteral("RunParameterSet"));
    QDomElement extra = mDocument.createElement(QStringLiteral("ParameterValue"));
    extra.setAttribute(QStringLiteral("ID"), kUnknown.toString());
    extra.setAttribute(QStringLiteral("Value"), QStringLiteral("AAAAAgAAAAAF")); // an int 5
    set.appendChild(extra);
    // Drop the definitions so that the column stays unknown.
    for (QDomElement d = mSection.firstChildElement(QStringLiteral("RunParameterDefinition")); !d.isNull();) {
        // The next sibling is fetched before the removal, because a removed node is no longer
        // linked to its siblings.
        QDomElement next = d.nextSiblingElement(QStringLiteral("RunParameterDefinition"));
        mSection.removeChild(d);
        d = next;
    }
    mRead.Open(mSection);
    EXPECT_FALSE(mRead.HasColumn(kUnknown));
    // The accessor is allocated for the caller, who has to delete it.
    std::unique_ptr<ZDataParameterRowAccessor> accessor(mRead.GetDataParameterRowAccessor(kRunA));
    ASSERT_NE(accessor, nullptr);
    // Starts out valid, so the null seen below must have been written by the call.
    QVariant out(1);
    // Returns 0, so the cell exists in the row. A column missing from the row would give an error
    // code instead.
    EXPECT_EQ(accessor->GetDataParameterRowValue(kUnknown, out), 0);
    EXPECT_FALSE(out.isValid());
}

// A row found in both places is taken whole from the file, along with its number, while a row that
// only the table has is left as it was.
TEST_F(ParameterGroupPersistenceTest, ReopenedRowReplacesTheRowInMemory)
{
    mTable.AddRow(kRunA);
    Set(mTable, kRunA, DataParameter::RunNumber, 2u);
    Set(mTable, kRunA, DataParameter::RunName, QStringLiteral("from file"));
    mRead.AddRow(kRunA);
    Set(mRead, kRunA, DataParameter::RunNumber, 1u);
    Set(mRead, kRunA, DataParameter::RunName, QStringLiteral("in memory"));
    mRead.AddRow(kRunB);
    Set(mRead, kRunB, DataParameter::RunNumber, 5u);
    SaveAndReopen();

    EXPECT_EQ(Cell(mRead, kRunA, DataParameter::RunName), QVariant(QStringLiteral("from file")));
    // The old number 1 of kRunA is gone from the lookup, 2 has taken its place, and the 5 of kRunB
    // is untouched.
    EXPECT_EQ(mRead.GetListOfAlternateKeyValues(DataParameter::RunNumber), (QList<unsigned int>{2, 5}));
    EXPECT_EQ(mRead.PrimaryKeyFromAltKey(DataParameter::RunNumber, 5), kRunB);
}

// A section that holds definitions but no sets must not be read as an instruction to empty the
// table.
TEST_F(ParameterGroupPersistenceTest, TableWithoutRowsLeavesTheRowsInMemory)
{
    mTable.Save(mSection);
    EXPECT_TRUE(mSection.firstChildElement(QStringLiteral("RunParameterSet")).isNull());
    mRead.AddRow(kRunB);
    Set(mRead, kRunB, DataParameter::RunNumber, 5u);
    mRead.Open(mSection);
    EXPECT_TRUE(mRead.ContainsRow(kRunB));
    EXPECT_EQ(mRead.PrimaryKeyFromAltKey(DataParameter::RunNumber, 5), kRunB);
}

// Trial tables go through their own pair of calls and use DataParameter names for elements and
// attributes where run tables use RunParameter names. Cells, presets and the number lookup behave
// alike in both.
TEST_F(ParameterGroupPersistenceTest, TrialTableUsesItsOwnNames)
{
    ZParameterGroup trials(DataGroup::Trial, nullptr);
    trials.AddColumn(DataParameter::TrialNumber, QStringLiteral("Number"), Attribute::ReadOnly | Attribute::Numeric,
                     false, QVariant());
    trials.AddColumn(DataParameter::TrialName, QStringLiteral("Name"), Attribute::None, false, QVariant());
    trials.AddColumn(kUser, QStringLiteral("Angle"), Attribute::UserParameter, false, QVariant());
    trials.AddRow(kRunA);
    Set(trials, kRunA, DataParameter::TrialNumber, 4u);
    Set(trials, kRunA, DataParameter::TrialName, QStringLiteral("Trial 4"));
    Set(trials, kRunA, kUser, 30);
    QVariant preset(QStringLiteral("45"));
    trials.PresetDataParameterValue(kUser, kTrialKey, preset, false);

    QDomElement section = mDocument.createElement(QStringLiteral("TrialParameterGroup"));
    trials.SaveTrialParameters(section);
    EXPECT_EQ(section.elementsByTagName(QStringLiteral("DataParameterDefinition")).count(), 3);
    const QDomElement set = section.firstChildElement(QStringLiteral("DataParameterSet"));
    EXPECT_EQ(set.attribute(QStringLiteral("DataParameterID")), kRunA.toString());
    EXPECT_TRUE(section.firstChildElement(QStringLiteral("DataParameterDefinition"))
                    .hasAttribute(QStringLiteral("DataParameterAttributes")));

    // Created without kUser. The value and preset checked below can be found only if opening makes
    // that column from its definition.
    ZParameterGroup read(DataGroup::Trial, nullptr);
    read.AddColumn(DataParameter::TrialNumber, QStringLiteral("Number"), Attribute::ReadOnly, false, QVariant());
    read.AddColumn(DataParameter::TrialName, QStringLiteral("Name"), Attribute::None, false, QVariant());
    read.OpenTrialParameters(section);
    EXPECT_EQ(read.PrimaryKeyFromAltKey(DataParameter::TrialNumber, 4), kRunA);
    EXPECT_EQ(Cell(read, kRunA, DataParameter::TrialName), QVariant(QStringLiteral("Trial 4")));
    EXPECT_EQ(Cell(read, kRunA, kUser), QVariant(30));
    QVariant out;
    ASSERT_EQ(read.RetrieveDataParameterValue(kUser, kTrialKey, out), 0);
    EXPECT_EQ(out, QVariant(QStringLiteral("45")));
}

// Builds the expected text with the running Qt instead of a fixed string, so it follows the stream
// format in use.
QString Base64Of(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return QString::fromLatin1(bytes.toBase64());
}

// The reader accepts a limited set of types. Everything else leaves the output null and logs one
// message.
TEST(ParameterValueBase64Test, OnlyPlainStoredValuesAreAccepted)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ParameterValue"));
    // The list, the map and the byte array are well-formed variants that are refused for their
    // type. The shortened text is 12 base64 characters, or 9 bytes, which ends before the letters
    // of "hello" begin.
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {Base64Of(QVariant(QStringList{QStringLiteral("a")})), false},
        {Base64Of(QVariant(QVariantMap{{QStringLiteral("k"), 1}})), false},
        {Base64Of(QVariant(QByteArray("raw"))), false},
        {Base64Of(QVariant(QStringLiteral("hello"))).left(12), false}, // cut short
        {QStringLiteral("!!!"), false},
        {Base64Of(QVariant(42)), true},
    };
    for (const auto& c : cases) {
        // A new capture for each case empties the list, so the message count below belongs to that
        // case alone.
        MessageCapture capture;
        element.setAttribute(QStringLiteral("Value"), c.text);
        // Holds a valid value beforehand, so a refused case passes only if the reader clears it.
        QVariant out(QStringLiteral("previous"));
        ZParameterGroup::OpenParameterAsBase64(element, QStringLiteral("Value"), out);
        EXPECT_EQ(out.isValid(), c.accepted) << c.text.toStdString();
        EXPECT_EQ(gMessages.size(), c.accepted ? 0 : 1) << c.text.toStdString();
    }
    // A missing attribute gives null as well, replacing the value that was in the output.
    element.removeAttribute(QStringLiteral("Value"));
    QVariant out(1);
    ZParameterGroup::OpenParameterAsBase64(element, QStringLiteral("Value"), out);
    EXPECT_FALSE(out.isValid());
}

// The writer ignores the attribute name it is given: passing "Other" still fills "Value". A caller
// that wants another name can't get it from this function.
TEST(ParameterValueBase64Test, WriterAlwaysUsesTheValueAttribute)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ParameterValue"));
    ZParameterGroup::SaveParameterAsBase64(element, QStringLiteral("Other"), QVariant(42));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("Other")));
    EXPECT_EQ(element.attribute(QStringLiteral("Value")), Base64Of(QVariant(42)));
}

// Compares the complete log of two dumps, so an additional, missing or reordered line fails the
// test.
TEST(ParameterDumpTest, DumpListsEveryColumnAndTheSampleRates)
{
    ZParameterGroup table(DataGroup::Run, nullptr);
    table.AddColumn(DataParameter::RunNumber, QStringLiteral("Number"), Attribute::ReadOnly, false, QVariant());
    table.AddColumn(DataParameter::SampleRates, QStringLiteral("Rates"), Attribute::ReadOnly, false, QVariant());
    table.AddRow(kRunA);
    Set(table, kRunA, DataParameter::RunNumber, 2u);
    QVariantMap rates;
    rates.insert(QStringLiteral("S1"), 0.5);
    Set(table, kRunA, DataParameter::SampleRates, rates);

    MessageCapture capture;
    table.DumpParameterSet(DataParameter::RunNumber, 2);
    // No run has the number 9, so this call adds a single line saying that the key was not found.
    table.DumpParameterSet(DataParameter::RunNumber, 9);
    const QStringList expected{
        QStringLiteral("RunParameters for Run #2:"),
        QStringLiteral("    Number: 2"),
        QStringLiteral("    Rates: "),
        QStringLiteral("        SensorID: S1, SamplePeriod: 0.5"),
        QStringLiteral("Altkey type or value not found for RunParameterGroup, altkey type %1, value = 9")
            .arg(DataParameter::RunNumber.toString()),
    };
    // Column order follows the ids; put the two column lines in that order.
    QStringList ordered = expected;
    // The sensor line belongs to the Rates line, so entries 2 and 3 move together.
    if (DataParameter::SampleRates < DataParameter::RunNumber)
        ordered = QStringList{expected[0], expected[2], expected[3], expected[1], expected[4]};
    EXPECT_EQ(gMessages, ordered);

    // The same capture is still active and clears the list only when constructed, so it is emptied
    // by hand here.
    gMessages.clear();
    QVariant null;
    // This run never gets sample rates. Its null cell is listed as NULL and also causes the wrong
    // type line, because the dump expects a map there.
    table.AddRow(kRunB);
    Set(table, kRunB, DataParameter::RunNumber, 3u);
    table.DumpParameterSet(DataParameter::RunNumber, 3);
    EXPECT_TRUE(gMessages.contains(QStringLiteral("    Rates: NULL")));
    EXPECT_TRUE(gMessages.contains(QStringLiteral("        ERROR: Run Parameter is wrong type.")));
}

} // namespace
