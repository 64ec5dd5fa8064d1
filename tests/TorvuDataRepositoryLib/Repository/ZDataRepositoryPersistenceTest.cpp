/*
 * Saves the repository into an XML section, resets it, opens the section again and checks what
 * came back. Save and Reopen make up this round trip, and several tests edit the section in
 * between to see how missing, repeated or unknown content is treated. The order inside Reopen
 * matters: stored sensor elements only find their hardware if it was announced after the reset and
 * before the opening. States are compared as text or maps taken before the reset, since the reset
 * destroys the sources themselves.
 */
#include "RunControlFixture.h"

#include "LogCapture.h"

#include "Locale/ZLocaleSettings.h"
#include "Sources/ZClockTimerMeasurement.h"
#include "Sources/ZExperimentalConstant.h"
#include "Sources/ZSenseAndControlMeasurement.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Values/ZStringValue.h"

#include <QDomDocument>
#include <QMap>

#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;

// These numbers appear again in the text that SystemConstants builds, such as "Gravity g 7 9.8",
// so the expected strings depend on them.
constexpr auto kGravity = ZData::ConfiguredSystemConstantType::Enum(7);
constexpr auto kLight = ZData::ConfiguredSystemConstantType::Enum(8);

// An element's text with its attributes sorted, so that two writes of the same state compare equal.
QString Canonical(const QDomElement& element, int depth = 0)
{
    // QDomNamedNodeMap promises no order for the attributes, so they are collected as text and
    // sorted before they are joined.
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes << attribute.name() + "=\"" + attribute.value() + "\"";
    }
    attributes.sort();
    QString text = QString(depth * 2, ' ') + "<" + element.tagName() + " " + attributes.join(' ') + ">\n";
    // Children keep their document order, so a changed order of elements counts as a difference.
    // Nodes that are neither element nor text are passed over.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            text += Canonical(child.toElement(), depth + 1);
        else if (child.isText())
            text += QString(depth * 2 + 2, ' ') + child.toText().data() + "\n";
    }
    return text;
}

// Sources take their names from documents only while the locale settings ask for it.
class SavedNamesSetting
{
public:
    // The previous value is read in the initializer list, before the body changes the shared
    // settings object.
    explicit SavedNamesSetting(bool read)
        : mPrevious(ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
    {
        ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(read);
    }
    ~SavedNamesSetting()
    {
        // Being in the destructor, this also runs when a failed ASSERT leaves the test early, so
        // the changed setting does not reach later tests.
        ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(mPrevious);
    }

private:
    bool mPrevious;
};

class RepositoryPersistenceTest : public RunControlTest
{
protected:
    void SetUp() override
    {
        RunControlTest::SetUp();
        // Registering only keeps a record; the constant itself is made later, by
        // AddRegisteredSystemConstants, Reset or Open. One record gives its unit as a type and the
        // other as text, which covers both forms.
        mRepository->RegisterSystemConstant(kGravity, "Gravity", "g", ZDataValue(9.81),
                                            ZData::GenericMeasurementType::Enum(12), ZData::UnitType::Enum(0x0101));
        mRepository->RegisterSystemConstant(kLight, "Light", "c", ZDataValue(3e8), "furlongs");
    }

    // The repository's section, written into a new document.
    QDomElement Save()
    {
        // The document is a member, so it stays alive while a test works on the returned section.
        // The next call replaces it, so text needed for a later comparison has to be taken first.
        mDocument = QDomDocument();
        QDomElement section = mDocument.createElement("DataRepository");
        mDocument.appendChild(section);
        mRepository->Save(section);
        return section;
    }
    // Resets the repository, lets the hardware announce its measurements again, then opens.
    void Reopen(QDomElement& section, const QList<OstranaTest::FakeMeasurement*>& hardware = {})
    {
        // Reset destroys the sources but not the fake measurements, which belong to the hardware
        // side and can be announced again. With an empty list the stored sensors meet no hardware
        // when the section is opened.
        mRepository->Reset();
        for (OstranaTest::FakeMeasurement* measurement : hardware)
            mHardware->AddMeasurement(measurement, false);
        mRepository->Open(section);
    }

    // The section's children: tags, with the kind and name of each "DataSource".
    static QStringList Children(const QDomElement& section)
    {
        // Only "DataSource" elements get a kind and a name. A source stored without a name gives
        // the kind alone, because trimmed takes off the space left at the end.
        QStringList children;
        for (QDomElement child = section.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            QString text = child.tagName();
            if (text == "DataSource")
                text += " "
                    + QString("%1 %2")
                          .arg(child.attribute("DataMeasSourceType"), child.attribute("LongName"))
                          .trimmed();
            children << text;
        }
        return children;
    }
    static QDomElement StoredSource(const QDomElement& section, const QString& name)
    {
        // Gives the first match, or a null element when no stored source has the name.
        for (QDomElement child = section.firstChildElement("DataSource"); !child.isNull();
             child = child.nextSiblingElement("DataSource"))
            if (child.attribute("LongName") == name)
                return child;
        return QDomElement();
    }
    // The stored sources by identifier.
    static QMap<QString, QString> StoredSources(const QDomElement& section)
    {
        // The map sorts by identifier, so two saves compare equal even if their sources were
        // written in another order. Of two elements with the same identifier only the later one
        // stays.
        QMap<QString, QString> sources;
        for (QDomElement child = section.firstChildElement("DataSource"); !child.isNull();
             child = child.nextSiblingElement("DataSource"))
            sources.insert(child.attribute("EUID"), Canonical(child));
        return sources;
    }
    // The live sources as "kind name", by identifier.
    QMap<ExperimentUID, QString> LiveSources() const
    {
        // Keyed by identifier, so the comparison does not depend on the order of the list. Sources
        // that are only marked as deleted are still listed and have to be skipped.
        QMap<ExperimentUID, QString> sources;
        for (const ZDataSource* source : mRepository->mDataSources)
            if (!source->IsDeleted())
                sources.insert(source->GetID(),
                               QString("%1 %2").arg(source->GetDataSourceType()).arg(source->GetLongName()));
        return sources;
    }
    QStringList SystemConstants() const
    {
        QStringList list;
        for (ZDataSource* source : mRepository->mDataSources) {
            const auto* constant = dynamic_cast<const ZExperimentalConstant*>(source);
            // User constants are of the same class and are told apart by their flag.
            if (constant && !constant->IsUserDefinedConstant() && !constant->IsDeleted()) {
                ZDataValue value;
                constant->GetDataValue(value);
                // Each entry reads name, symbol, type and value, in list order. Large values come
                // out in exponent form: 3e8 is written as "3e+08".
                list << QString("%1 %2 %3 %4")
                            .arg(constant->GetLongName(), constant->GetSymbolName())
                            .arg(constant->GetConstantType())
                            .arg(value.GetNumber());
            }
        }
        return list;
    }
    ZDataSource* Named(const QString& name) const
    {
        // Finds the first source of that name that is not deleted, or gives null; the caller owns
        // nothing.
        for (ZDataSource* source : mRepository->mDataSources)
            if (!source->IsDeleted() && source->GetLongName() == name)
                return source;
        return nullptr;
    }
    static QStringList Texts(ZDataSet* set)
    {
        QStringList texts;
        // The test of set inside the loop condition makes a missing set give an empty list, so a
        // comparison fails instead of crashing.
        for (unsigned int i = 0; set && i < set->GetDataSize(); ++i) {
            ZStringValue value;
            set->GetDataAtIndex(i, value);
            texts << value.GetText();
        }
        return texts;
    }

    QDomDocument mDocument;
};

TEST_F(RepositoryPersistenceTest, AnEmptyRepositoryWritesTheFixedPartsInOrder)
{
    const QDomElement section = Save();
    // The two master axes that keep their save flag are written and passed over again on opening.
    EXPECT_EQ(Children(section).join(" | ").toStdString(),
              QStringList({"SelectionManager", "MasterTimeMeasurement", "MasterDateTimeMeasurement",
                           "DataTimerMeasurement", QString("DataSource %1").arg(Kind::WavelengthMeasurement),
                           QString("DataSource %1").arg(Kind::IndexMeasurement), "RunParameters"})
                  .join(" | ")
                  .toStdString());
    // The element is written even when there are no selections, and then it is empty.
    const QDomElement selections = section.firstChildElement("SelectionManager");
    EXPECT_FALSE(selections.hasChildNodes());
    EXPECT_FALSE(selections.hasAttributes());
    EXPECT_EQ(section.firstChildElement("MasterTimeMeasurement").attribute("EUID"),
              mRepository->GetMasterTimeMeasurement()->GetID().toString());
    EXPECT_EQ(section.firstChildElement("DataTimerMeasurement").attribute("EUID"), Timer()->GetID().toString());
    EXPECT_FALSE(section.firstChildElement("RunParameters").firstChildElement().isNull());

    // The trial is stored by its identifier and not by its number, so the expected text comes from
    // GetTrialID(3).
    mRepository->AddTrial(3, "Third");
    mRepository->SetCurrentTrial(3);
    EXPECT_EQ(Save().attribute("CurrentTrialID"), Parameters()->GetTrialID(3).toString());
}

TEST_F(RepositoryPersistenceTest, DeletedAndUnsavedSourcesAreLeftOutAndEachSourceIsWrittenOnce)
{
    mRepository->AddUserEnteredData("Kept", ZData::DataType::Numeric, false);
    const ExperimentUID gone = mRepository->AddUserEnteredData("Gone", ZData::DataType::Numeric, false)
                                   .GetDataSourceID();
    mRepository->AddUserEnteredData("Unsaved", ZData::DataType::Numeric, false);
    mRepository->AddExperimentalConstant("k", ZDataValue(2.0), true);
    // With true the source stays in the list marked as deleted, so Save meets it and has to pass
    // it over. "Unsaved" is alive but has its save flag off, which is the second reason to leave a
    // source out.
    ASSERT_TRUE(mRepository->RemoveDataSource(gone, true));
    Named("Unsaved")->SetSaveFlag(false);

    QStringList stored;
    // The two master axes are written as "DataSource" too. They are filtered out here so that only
    // the sources added by this test remain.
    for (const QString& child : Children(Save()))
        if (child.startsWith("DataSource") && !child.startsWith(QString("DataSource %1").arg(Kind::IndexMeasurement))
            && !child.startsWith(QString("DataSource %1").arg(Kind::WavelengthMeasurement)))
            stored << child;
    EXPECT_EQ(stored.join(" | ").toStdString(),
              QStringList({QString("DataSource %1 Kept").arg(Kind::UserEnteredDataMeasurement),
                           QString("DataSource %1 k").arg(Kind::ExperimentalConstant)})
                  .join(" | ")
                  .toStdString());
    // The mark belongs to one pass. If it stayed set, the next save could take "Kept" for written
    // and leave it out.
    for (const ZDataSource* source : mRepository->mDataSources)
        EXPECT_FALSE(source->GetSavedInThisPass()) << source->GetLongName().toStdString();

    // A second pass writes the same again.
    EXPECT_EQ(Children(Save()).count(QString("DataSource %1 Kept").arg(Kind::UserEnteredDataMeasurement)), 1);
}

TEST_F(RepositoryPersistenceTest, TheCurrentTrialIsTheStoredOneOrElseTrialOne)
{
    mRepository->AddTrial(1, "First");
    mRepository->AddTrial(2, "Second");
    // Trial 2 is chosen because the fallback is trial 1; with trial 1 current, a stored trial that
    // was ignored would go unnoticed.
    mRepository->SetCurrentTrial(2);
    QDomElement section = Save();
    Reopen(section);
    EXPECT_EQ(mRepository->GetCurrentTrial(), 2u);

    // Saved while trial 2 is current, then stripped of the attribute, so arriving at trial 1 can
    // only be the fallback.
    section = Save();
    section.removeAttribute("CurrentTrialID");
    Reopen(section);
    ASSERT_TRUE(mRepository->DoesTrialExist(1));
    EXPECT_EQ(mRepository->GetCurrentTrial(), 1u);

    // Text that is no identifier names no trial.
    section = Save();
    // An attribute that is present but unreadable is not treated like a missing one: the current
    // trial becomes 0 and not 1.
    section.setAttribute("CurrentTrialID", "not a trial");
    Reopen(section);
    EXPECT_EQ(mRepository->GetCurrentTrial(), 0u);
}

TEST_F(RepositoryPersistenceTest, SensorElementsWithoutTheirHardwareAreSkippedWithADebugLine)
{
    Sensor motion = AddSensor("Motion", 0.1);
    // A virtual measurement is made from the interface of a real one and has no hardware
    // measurement of its own.
    const ZDataToken mirror = mRepository->AddVirtualSensorMeasurement(
        dynamic_cast<ZData::ISensorMeasurement*>(motion.mMeasurement->GetDataSourceInterface()), "Mirror");
    ASSERT_FALSE(mirror.GetDataSourceID().isNull());
    QDomElement section = Save();

    // Opened without the hardware announcing the sensor again.
    LogCapture log;
    Reopen(section);
    // Each element is skipped for its own reason: "Motion" finds no hardware measurement, and
    // "Mirror" then finds no real measurement to attach to. One lost sensor therefore also costs
    // its virtual ones.
    EXPECT_EQ(log.Count("Unable to find opened Repository sensor measurement Motion value in the ZELKA!"), 1);
    EXPECT_EQ(log.Count("Unable to find real measurement in Repository sensor measurements list: Mirror"), 1);
    EXPECT_EQ(mRepository->FindDataSource(motion.mHardware->GetExperimentUID()), nullptr);
    EXPECT_EQ(mRepository->FindDataSource(mirror.GetDataSourceID()), nullptr);
    EXPECT_EQ(mRepository->GetNumDataSources(Kind::SensorMeasurement), 0);
}

TEST_F(RepositoryPersistenceTest, AVirtualMeasurementFollowsItsRealOneOntoTheSameHardware)
{
    Sensor motion = AddSensor("Motion", 0.1);
    const ZDataToken mirror = mRepository->AddVirtualSensorMeasurement(
        dynamic_cast<ZData::ISensorMeasurement*>(motion.mMeasurement->GetDataSourceInterface()), "Mirror");
    QDomElement section = Save();
    // The hardware announces only "Motion". "Mirror" has to be rebuilt from its element and gets
    // its measurement through the stored identifier of the real one.
    Reopen(section, {motion.mHardware});

    auto* reopened = dynamic_cast<ZSensorMeasurement*>(mRepository->FindDataSource(mirror.GetDataSourceID()));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetLongName(), "Mirror");
    EXPECT_TRUE(reopened->IsVirtual());
    EXPECT_EQ(reopened->GetRealSensorMeasurementID(), motion.mHardware->GetExperimentUID());
    // Both sources share the one hardware object, so the pointers themselves are compared.
    EXPECT_EQ(reopened->GetMeasurement(), motion.mHardware);
    // Saved again, it says it is virtual; its real one does not.
    const QDomElement again = Save();
    // Both sensor elements carry the attribute, so it is checked on each: "TRUE" for the
    // identifier of the mirror and "FALSE" for the other.
    for (QDomElement child = again.firstChildElement("DataSource"); !child.isNull();
         child = child.nextSiblingElement("DataSource"))
        if (child.attribute("DataMeasSourceType").toInt() == Kind::SensorMeasurement)
            EXPECT_EQ(child.attribute("MeasurementIsVirtual"),
                      child.attribute("EUID") == mirror.GetDataSourceID().toString() ? "TRUE" : "FALSE");
}

TEST_F(RepositoryPersistenceTest, StoredSystemConstantsSuppressTheirRegisteredOnes)
{
    SavedNamesSetting names(false);
    mRepository->AddRegisteredSystemConstants();
    auto* gravity = dynamic_cast<ZExperimentalConstant*>(Named("Gravity"));
    ASSERT_NE(gravity, nullptr);
    const ExperimentUID stored = gravity->GetID();
    // The record says 9.81. The changed value shows after opening whether the constant came from
    // the document or from its record.
    gravity->SetDataValue(ZDataValue(9.8));
    QDomElement section = Save();
    // The document has no constant of the second type.
    section.removeChild(StoredSource(section, "Light"));

    // Reset makes both registered constants anew. Opening must then end with one constant per
    // type: the stored Gravity in place of the registered one, and Light from its record because
    // its element was removed.
    Reopen(section);
    // The stored one with its value, then the missing type made from its record.
    EXPECT_EQ(SystemConstants(), QStringList({"Gravity g 7 9.8", "Light c 8 3e+08"}));
    // The stored constant also keeps its identifier, so references to it from other parts of the
    // experiment still find it.
    EXPECT_NE(mRepository->FindDataSource(stored), nullptr);
}

TEST_F(RepositoryPersistenceTest, ConstantNamesComeFromTheirRecordUnlessNamesAreReadFromTheFile)
{
    struct Case
    {
        bool readNames;
        QString expected;
    };
    // In both rounds the document holds "Weight" and "w". With false the record wins and gives
    // "Gravity g"; with true the names in the document are used.
    for (const Case& c : {Case{false, "Gravity g"}, Case{true, "Weight w"}}) {
        SCOPED_TRACE(c.readNames);
        SavedNamesSetting names(c.readNames);
        // Undoes the previous round and makes the registered constants again, which is why Gravity
        // is found without a call to AddRegisteredSystemConstants.
        mRepository->Reset();
        ZDataSource* gravity = Named("Gravity");
        ASSERT_NE(gravity, nullptr);
        gravity->SetLongName("Weight");
        gravity->SetSymbolName("w");
        QDomElement section = Save();
        Reopen(section);
        const QStringList constants = SystemConstants();
        // Must stop here when the list is empty, since first() may not be called on an empty list.
        ASSERT_FALSE(constants.isEmpty());
        EXPECT_TRUE(constants.first().startsWith(c.expected + " 7")) << constants.first().toStdString();
        // One Gravity and one Light. A third entry would mean that the registered constant was
        // added beside the stored one.
        EXPECT_EQ(constants.size(), 2);
    }
}

TEST_F(RepositoryPersistenceTest, AUserConstantKeepsItsNamesWhenNamesAreNotReadFromTheFile)
{
    SavedNamesSetting names(false);
    const ExperimentUID id = mRepository->AddExperimentalConstant("Spring", ZDataValue(4.5), true).GetDataSourceID();
    // Adding the constant sets only the long name, so the other two are given here. Unlike a
    // system constant it has no record to take names from, and the document must supply them
    // whatever the setting says.
    mRepository->FindDataSource(id)->SetShortName("Spr");
    mRepository->FindDataSource(id)->SetSymbolName("k");
    QDomElement section = Save();
    Reopen(section);

    auto* constant = dynamic_cast<ZExperimentalConstant*>(mRepository->FindDataSource(id));
    ASSERT_NE(constant, nullptr);
    EXPECT_TRUE(constant->IsUserDefinedConstant());
    EXPECT_EQ(constant->GetLongName(), "Spring");
    EXPECT_EQ(constant->GetShortName(), "Spr");
    EXPECT_EQ(constant->GetSymbolName(), "k");
    // The measurement name was not set by the test; it has to follow the long name.
    EXPECT_EQ(constant->GetMeasurementName(), "Spring");
    ZDataValue value;
    constant->GetDataValue(value);
    EXPECT_EQ(value.GetNumber(), 4.5);
}

TEST_F(RepositoryPersistenceTest, AnElementOfAListedSourceOrOfAnotherKindAddsNothing)
{
    mRepository->AddUserEnteredData("Notes", ZData::DataType::Text, false);
    QDomElement section = Save();
    // The same column twice, and kinds that are never stored as sources.
    const QDomElement notes = StoredSource(section, "Notes");
    ASSERT_FALSE(notes.isNull());
    // This copy keeps its identifier, so it names a source that is already listed by the time it
    // is read, and it must not add a second one.
    section.appendChild(notes.cloneNode(true));
    for (int kind : {0, int(Kind::TimeMeasurement), int(Kind::DataTimer), 424242}) {
        QDomElement other = notes.cloneNode(true).toElement();
        other.setAttribute("DataMeasSourceType", kind);
        // A new identifier makes sure that the element is refused for its kind and not as a
        // repetition of "Notes".
        other.setAttribute("EUID", QUuid::createUuid().toString());
        section.appendChild(other);
    }
    QDomElement untyped = notes.cloneNode(true).toElement();
    // The attribute is missing here altogether, which must be handled like a kind that cannot be
    // stored.
    untyped.removeAttribute("DataMeasSourceType");
    untyped.setAttribute("EUID", QUuid::createUuid().toString());
    section.appendChild(untyped);

    Reopen(section);
    QStringList names;
    for (const QString& entry : LiveSources())
        if (entry.endsWith(" Notes"))
            names << entry;
    // Six elements carry the name "Notes" when the section is opened, and only the first may
    // become a source.
    EXPECT_EQ(names, QStringList({QString("%1 Notes").arg(Kind::UserEnteredDataMeasurement)}));
}

TEST_F(RepositoryPersistenceTest, AReopenedExperimentHasItsSourcesSetsParametersConstantsAndTrial)
{
    SavedNamesSetting names(false);
    mRepository->AddRegisteredSystemConstants();
    Sensor motion = AddSensor("Motion", 0.1);
    Sensor force = AddSensor("Force", 0.05);
    const ZDataToken mirror = mRepository->AddVirtualSensorMeasurement(
        dynamic_cast<ZData::ISensorMeasurement*>(motion.mMeasurement->GetDataSourceInterface()), "Mirror");
    const ExperimentUID notesID = mRepository->AddUserEnteredData("Notes", ZData::DataType::Text, true)
                                      .GetDataSourceID();
    const ExperimentUID outputID = mRepository
                                       ->AddSenseAndControlMeasurement("Output", ZData::DataType::Numeric,
                                                                       ZData::IndependentVariableType::Time,
                                                                       ZData::IndependentVariableType::Time,
                                                                       ZData::NullDataSourceID)
                                       .GetDataSourceID();
    mRepository->AddUserClockTimer(true, false);
    mRepository->AddExperimentalConstant("Spring", ZDataValue(4.5), true);
    const ExperimentUID angle = NewID();
    ASSERT_EQ(Parameters()->AddRunParameter(angle, "Angle", ZData::DataParameter::Attribute::UserParameter), 0);
    mRepository->AddTrial(2, "Second");
    // Set before the run starts, so that run 1 belongs to trial 2. The check after reopening
    // relies on this.
    mRepository->SetCurrentTrial(2);

    Start();
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    // The last argument is the number of points: 6 for one sensor and 12 for the other. The
    // different sizes would reveal data sets that were swapped on opening.
    motion.mHardware->SendSeries(0.0, 0.1, 6);
    force.mHardware->SendSeries(0.0, 0.05, 12);
    mRepository->StopCollectingRunData();
    auto* notes = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(notesID));
    ASSERT_NE(notes, nullptr);
    ZData::IDataEdit* edit = notes->GetDataEdit(run);
    ASSERT_NE(edit, nullptr);
    // Manual data does not come from the hardware, so the test appends it to the set of the run by
    // hand, each text with its own number.
    ASSERT_EQ(edit->AppendDataValue(ZDataValue(0.0), ZStringValue("calm")), ZData::DataError::NoError);
    ASSERT_EQ(edit->AppendDataValue(ZDataValue(1.0), ZStringValue("windy")), ZData::DataError::NoError);
    QVariant angleValue(30.0);
    // The value is stored under the run number and the identifier of the parameter, and 0 means
    // success.
    ASSERT_EQ(Parameters()->SetRunParameterValue(1, angle, angleValue), 0);

    // Sets draw their symbols when first asked; an opened set has one.
    for (ZDataSource* source : mRepository->mDataSources)
        if (auto* measurement = dynamic_cast<ZDataMeasurement*>(source)) {
            // Asking for each symbol before saving puts it into the first document. Otherwise only
            // the second one would have it and the comparison of the two texts would fail.
            QList<ExperimentUID> ids;
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
            for (const ExperimentUID& id : ids)
                measurement->GetDataSet(id)->GetDataSetSymbol();
        }
    // Everything to be compared is copied as text now, because Reopen destroys the sources and the
    // next Save replaces the document.
    const QMap<ExperimentUID, QString> sources = LiveSources();
    const QStringList constants = SystemConstants();
    QDomElement section = Save();
    const QMap<QString, QString> stored = StoredSources(section);
    const QString fixed = Canonical(section.firstChildElement("MasterTimeMeasurement"))
        + Canonical(section.firstChildElement("MasterDateTimeMeasurement"))
        + Canonical(section.firstChildElement("DataTimerMeasurement"))
        + Canonical(section.firstChildElement("RunParameters"));
    const QString trialID = section.attribute("CurrentTrialID");
    // Makes sure the document really holds each of these kinds, so that the comparison below
    // cannot pass on a section that lacks them. The space after the number keeps a kind such as 1
    // from also matching 12.
    for (int kind : {Kind::SensorMeasurement, Kind::UserEnteredDataMeasurement, Kind::SenseAndControlMeasurement,
                     Kind::ClockTimerMeasurement, Kind::ExperimentalConstant})
        EXPECT_TRUE(Children(section).filter(QString("DataSource %1 ").arg(kind)).size() > 0) << kind;

    // Only the two real sensors are announced; the virtual one has to come back from its element.
    Reopen(section, {motion.mHardware, force.mHardware});

    EXPECT_EQ(LiveSources(), sources);
    EXPECT_EQ(SystemConstants(), constants);
    EXPECT_EQ(mRepository->GetCurrentTrial(), 2u);
    EXPECT_EQ(Parameters()->GetCorrespondingTrialNumberForRunNumber(1), 2u);
    QVariant value;
    ASSERT_EQ(Parameters()->GetRunParameterValue(value, 1, angle), 0);
    EXPECT_EQ(value.toDouble(), 30.0);
    // The sources are looked up again through the hardware measurement, because those from before
    // the reset are gone.
    EXPECT_EQ(SourceOf(motion.mHardware)->GetDataSet(run)->GetDataSize(), 6u);
    EXPECT_EQ(SourceOf(force.mHardware)->GetDataSet(run)->GetDataSize(), 12u);
    // The earlier pointer died with the reset, so the column is fetched anew by its identifier.
    notes = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(notesID));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(Texts(notes->GetDataSet(run)), QStringList({"calm", "windy"}));
    EXPECT_NE(dynamic_cast<ZSenseAndControlMeasurement*>(mRepository->FindDataSource(outputID)), nullptr);
    EXPECT_NE(mRepository->FindDataSource(mirror.GetDataSourceID()), nullptr);

    // Written again, every element reads as before.
    const QDomElement again = Save();
    const QMap<QString, QString> storedAgain = StoredSources(again);
    // The identifiers are compared first, so a lost or added source shows at once; the loop then
    // compares the elements one by one, so that a failure prints just the source that differs.
    EXPECT_EQ(storedAgain.keys(), stored.keys());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(storedAgain.value(it.key()).toStdString(), it.value().toStdString());
    // These parts have tags of their own and are not in the map of stored sources, so they need a
    // separate comparison.
    EXPECT_EQ((Canonical(again.firstChildElement("MasterTimeMeasurement"))
               + Canonical(again.firstChildElement("MasterDateTimeMeasurement"))
               + Canonical(again.firstChildElement("DataTimerMeasurement"))
               + Canonical(again.firstChildElement("RunParameters")))
                  .toStdString(),
              fixed.toStdString());
    EXPECT_EQ(again.attribute("CurrentTrialID"), trialID);
}

} // namespace
