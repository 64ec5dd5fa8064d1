// Writing "main.xml" and the two repairs of a stored document.
#include "OstraTestSupport.h"

#include "workbook/WorkbookManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

using OstraTest::FromStd;
using OstraTest::ReadFile;
using OstraTest::WriteFile;

// Each test gets a manager whose session id is the test's own name, and mMain is the path of
// "main.xml" below that manager's workbook folder. The tests put documents there by hand, call one
// manager method and read the file again, so they check what is on disk and not what the manager
// holds in memory.
class WorkbookRepairsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager comes first because the paths used in the next two steps are read from it.
        // Removing the session folder then gives each test an empty start, which the "no config
        // folder" and "not made here" expectations rely on.
        mManager = std::make_unique<WorkbookManager>(
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(FromStd(mManager->mSessionTempPath)).removeRecursively();
        mMain = FromStd(mManager->mWorkbookPath) + "/EPUB/config/main.xml";
    }
    void TearDown() override { QDir(FromStd(mManager->mSessionTempPath)).removeRecursively(); }

    // Parses the file anew on each call. If it is missing or malformed, the expectation is
    // recorded as failed and the returned document is empty; its elements are then null, so later
    // comparisons fail instead of crashing.
    QDomDocument Stored()
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(ReadFile(mMain)));
        return document;
    }

    std::unique_ptr<WorkbookManager> mManager;
    QString mMain;
};

// The first interface of type 23 has two sensors in its first channel, an empty second channel and
// one sensor in its third. The second interface of type 23 must survive. The data sources stand in
// another order than the measurements, and include "M3", which differs from "m3" in case alone,
// and one with no EUID.
const char* const kOnboard = R"(<OstraExperiment>
 <Hardware>
  <Interface Type="22"><Channel><Sensor EUID="s0"><Measurement EUID="m0"/></Sensor></Channel></Interface>
  <Interface Type="23">
   <Channel><Sensor EUID="s1"><Measurement EUID="m1"/><Measurement EUID="m2"/></Sensor><Sensor><Measurement EUID="m9"/></Sensor></Channel>
   <Channel/>
   <Channel><Sensor EUID="s3"><Measurement EUID="m3"/></Sensor></Channel>
  </Interface>
  <Interface Type="23"><Channel><Sensor><Measurement EUID="m4"/></Sensor></Channel></Interface>
 </Hardware>
 <DataRepository>
  <DataSource EUID="m1"/><DataSource EUID="m0"/><DataSource EUID="m2"/><DataSource EUID="M3"/>
  <DataSource EUID="m3"/><DataSource EUID="m4"/><DataSource EUID="m9"/><DataSource/>
 </DataRepository>
</OstraExperiment>)";

TEST_F(WorkbookRepairsTest, TheFirstOnboardInterfaceAndItsDataSourcesAreExcised)
{
    // The two failing calls come before the folder and the file exist, in that order, so each
    // meets just one missing thing.
    EXPECT_FALSE(mManager->ExciseOnboardSensorsFromXML()) << "no config folder";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mMain).absolutePath()));
    EXPECT_FALSE(mManager->ExciseOnboardSensorsFromXML()) << "no document";

    ASSERT_TRUE(WriteFile(mMain, kOnboard));
    ASSERT_TRUE(mManager->ExciseOnboardSensorsFromXML());
    const QDomElement root = Stored().documentElement();
    QStringList types;
    for (QDomElement i = root.firstChildElement("Hardware").firstChildElement("Interface"); !i.isNull();
         i = i.nextSiblingElement("Interface"))
        types << i.attribute("Type");
    EXPECT_EQ(types, (QStringList{"22", "23"}));
    // Traced through kOnboard: m1 and m2 go with sensor s1, and m3 with s3 after the empty channel
    // is passed over. m0 belongs to type 22, m4 to the second interface of type 23, and m9 to the
    // second sensor of a channel, so these three stay.
    QStringList sources;
    // An entry without an EUID is listed as "-", which shows that the last source is kept and not
    // matched by an empty id.
    for (QDomElement s = root.firstChildElement("DataRepository").firstChildElement("DataSource"); !s.isNull();
         s = s.nextSiblingElement("DataSource"))
        sources << s.attribute("EUID", "-");
    // Only the first sensor of a channel counts; the comparison is exact.
    EXPECT_EQ(sources, (QStringList{"m0", "M3", "m4", "m9", "-"}));

    // Nothing to remove: nothing written.
    const QByteArray text = ReadFile(mMain);
    ASSERT_TRUE(WriteFile(mMain, text + " "));
    // QByteArray::replace changes each occurrence, so both interfaces of type 23 become 24 and
    // none is left to excise.
    ASSERT_TRUE(WriteFile(mMain, QByteArray(kOnboard).replace("Type=\"23\"", "Type=\"24\"")));
    const QByteArray unchanged = ReadFile(mMain);
    // Having nothing to excise is a success, unlike a missing document, which gives false.
    EXPECT_TRUE(mManager->ExciseOnboardSensorsFromXML());
    EXPECT_EQ(ReadFile(mMain), unchanged);
}

// The sensors are spliced in as raw XML and useCommon as a raw attribute value, so a case can pass
// text that is no number. Both "old" values are markers: they show whether the repair touched the
// target and the active settings.
QByteArray SamplingDocument(const char* sensors, const char* useCommon, bool withTarget = true)
{
    return QByteArray("<OstraExperiment><Hardware><Interface>") + sensors
         + "</Interface></Hardware><ExperimentControl><ExperimentSettingsCollection><ExperimentSettings>"
           "<UseCommonSamplingRate Value=\"" + useCommon + "\"/>"
         + (withTarget ? "<TargetSensor Value=\"old\"/>" : "")
         + "<ActiveSensorSettings SensorUid=\"old\"/></ExperimentSettings></ExperimentSettingsCollection>"
           "</ExperimentControl></OstraExperiment>";
}

TEST_F(WorkbookRepairsTest, OneTurnedOnSensorBecomesTheTarget)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mMain).absolutePath()));
    // Sensor "a" is turned off explicitly and "b" has no UserTurnedSensorOn at all. The expected
    // target is "b", so a missing attribute counts as turned on.
    const char* one = R"(<Channel><Sensor EUID="a" UserTurnedSensorOn="FALSE"/></Channel><Channel><Sensor EUID="b"/></Channel>)";
    ASSERT_TRUE(WriteFile(mMain, SamplingDocument(one, "1")));
    ASSERT_TRUE(mManager->CorrectSamplingRateInXML());
    const QDomElement settings = Stored().documentElement().firstChildElement("ExperimentControl")
                                         .firstChildElement("ExperimentSettingsCollection")
                                         .firstChildElement("ExperimentSettings");
    // The repair changes three places together: the common rate is switched off, and both sensor
    // references move from "old" to "b".
    EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "0");
    EXPECT_EQ(settings.firstChildElement("TargetSensor").attribute("Value"), "b");
    EXPECT_EQ(settings.firstChildElement("ActiveSensorSettings").attribute("SensorUid"), "b");

    struct Case
    {
        QByteArray document;
        const char* why;
    };
    // Here "a" is on by its attribute and "b" by having none, so there is no single sensor to
    // choose.
    const char* two = R"(<Channel><Sensor EUID="a" UserTurnedSensorOn="TRUE"/></Channel><Channel><Sensor EUID="b"/></Channel>)";
    // In each case one condition of the repair is not met. The call still returns true and the
    // file must keep its exact bytes; without a TargetSensor even the common rate stays at "1".
    for (const Case& c : {Case{SamplingDocument(two, "1"), "two turned on"},
                          Case{SamplingDocument(one, "0"), "common rate off"},
                          Case{SamplingDocument(one, "x"), "not a number"},
                          Case{SamplingDocument(one, "1", false), "no target"}}) {
        ASSERT_TRUE(WriteFile(mMain, c.document));
        EXPECT_TRUE(mManager->CorrectSamplingRateInXML()) << c.why;
        EXPECT_EQ(ReadFile(mMain), c.document) << c.why;
    }
}

TEST_F(WorkbookRepairsTest, AFailedWriteKeepsTheEarlierDocument)
{
    QDomDocument document;
    QDomElement root = document.createElement("OstraExperiment");
    document.appendChild(root);
    // WriteExperimentXML does not create the folder; the caller has to.
    EXPECT_FALSE(mManager->WriteExperimentXML(document)) << "the config folder is not made here";

    ASSERT_TRUE(QDir().mkpath(QFileInfo(mMain).absolutePath()));
    ASSERT_TRUE(mManager->WriteExperimentXML(document));
    EXPECT_EQ(ReadFile(mMain), QByteArray("<OstraExperiment/>\n"));

    // The attribute alone is 64 KiB, sixteen times the limit set below, so the second write cannot
    // fit.
    QDomElement big = document.createElement("Hardware");
    big.setAttribute("Fill", QString(64 * 1024, QChar('x')));
    root.appendChild(big);
    // A full disk, as far as this process can tell: files may not grow beyond 4 KiB.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error that the manager can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered. A process may raise it again up to the unchanged hard limit
    // without special rights, so the restore below can work.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are back, so that
    // neither a failed check nor the test's own output runs under the 4 KiB limit.
    const bool written = mManager->WriteExperimentXML(document);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(mMain), QByteArray("<OstraExperiment/>\n"));
    // The filter includes hidden files, so a temporary file whose name starts with a dot would be
    // listed too.
    EXPECT_EQ(QDir(QFileInfo(mMain).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"main.xml"}) << "no temporary file is left";
}

} // namespace
