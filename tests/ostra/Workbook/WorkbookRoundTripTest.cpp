// A workbook saved by one process and opened by another: everything the
// first built comes back in the second, and the file is the zip archive any
// reader takes. Both run the workbook probe with folders of their own.
#include "OstraTestSupport.h"
#include "WorkbookProbePath.h"
#include "Zip/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// What one probe process printed. result and dump stay empty when the probe wrote no such line;
// output keeps the whole standard output for failure messages.
struct ProbeRun
{
    QString result;
    QJsonObject dump;
    QByteArray output;
};

// Each Run starts a separate process, so nothing but files can pass from one to the next. The
// resources folder is shared, while the home folder is chosen by name: a new name is a new user,
// and a repeated name is the same user coming back.
class WorkbookRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRoot.isValid());
        const QString resources = mRoot.path() + QStringLiteral("/resources");
        // A small resources folder made for the test; Run passes its path to the probe as the
        // first argument.
        ASSERT_TRUE(OstraTest::WriteFile(resources + QStringLiteral("/Sensors/datasheets.xml"), "<Datasheets/>"));
        ASSERT_TRUE(OstraTest::WriteFile(resources + QStringLiteral("/Strings/Ostra_enu.json"),
                                         R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
                                             "20202": "Run %d", "32005": "Data Set", "30004": "Empty"})"));
    }

    // The probe in a home of its own: its settings, data and working folders.
    ProbeRun Run(const QString& home, const QStringList& arguments, bool killed = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString folder = mRoot.path() + QStringLiteral("/") + home;
        // HOME and the three XDG variables all point below the named folder, so the probe neither
        // reads nor changes the settings of whoever runs the tests. The cache path set here is
        // also where the first test later looks for the working folder.
        environment.insert(QStringLiteral("HOME"), folder);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
        // Qt's offscreen platform needs no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // The streams stay apart so that log text on standard error cannot break into the lines
        // parsed below.
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral(OSTRA_WORKBOOK_PROBE),
                    QStringList{mRoot.path() + QStringLiteral("/resources")} + arguments);
        ProbeRun run;
        // After four minutes the probe is killed, and the second wait lets QProcess collect its
        // exit status. That status is then CrashExit, so a probe that hangs fails an ordinary run.
        if (!probe.waitForFinished(240000)) {
            probe.kill();
            probe.waitForFinished();
        }
        run.output = probe.readAllStandardOutput();
        const QByteArray errors = probe.readAllStandardError();
        // On Unix, QProcess reports a process ended by a signal as CrashExit. A run that is meant
        // to be killed must end that way; the others must exit normally with code 0, even when the
        // save they tried has failed.
        if (killed) {
            EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << errors.right(3000).toStdString();
        } else {
            EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.right(3000).toStdString();
            EXPECT_EQ(probe.exitCode(), 0) << errors.right(3000).toStdString();
        }
        // The offsets 7 and 5 are the lengths of the two prefixes, so "RESULT:true" gives "true".
        // Other lines are ignored, a later line replaces an earlier one, and a dump that is not
        // valid JSON gives an empty object.
        for (const QByteArray& line : run.output.split('\n')) {
            if (line.startsWith("RESULT:"))
                run.result = QString::fromUtf8(line.mid(7));
            else if (line.startsWith("DUMP:"))
                run.dump = QJsonDocument::fromJson(line.mid(5)).object();
        }
        return run;
    }

    // Holds the resources, the homes and the saved files, and removes them all at the end of the
    // test.
    QTemporaryDir mRoot;
};

} // namespace

TEST_F(WorkbookRoundTripTest, AWorkbookOpensInAFreshProcessWithEverythingItHeld)
{
    const QString lab = mRoot.path() + QStringLiteral("/files/lab.otklab");
    const ProbeRun saved = Run(QStringLiteral("first"), {QStringLiteral("save"), lab});
    // The output's last 2000 bytes go with the failure, as the rest of the test means nothing
    // without a saved file.
    ASSERT_EQ(saved.result, QStringLiteral("true")) << saved.output.right(2000).toStdString();
    ASSERT_FALSE(saved.dump.isEmpty());

    // Any zip reader takes it: one byte of preamble, then the archive of the files under "EPUB".
    const QByteArray bytes = OstraTest::ReadFile(lab);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(uchar(bytes[0]), 0x73);
    const QJsonObject archive =
            QJsonDocument::fromJson(ZipTest::Python(QString::fromUtf8(ZipTest::kReadArchive), {lab})).object();
    // testzip gives null when each entry is intact. The key is asked for first, so that a reader
    // which printed nothing is told apart from one that found damage.
    EXPECT_TRUE(archive.contains(QStringLiteral("bad")));
    EXPECT_TRUE(archive.value(QStringLiteral("bad")).isNull()) << "testzip finds a damaged entry";
    QStringList names;
    for (const QJsonValue& name : archive.value(QStringLiteral("names")).toArray())
        names << name.toString();
    // The first process leaves its unpacked working folder below its cache; that tree is what the
    // archive must match.
    const QString epub = mRoot.path() + QStringLiteral("/first/cache/torvu_probe/torvu/workbook/EPUB");
    QStringList files;
    const QMap<QString, QByteArray> tree = ZipTest::Tree(epub);
    // ZipTest::Tree marks folders with "<dir>" as their content. They are left out because the
    // archive is expected to list files alone.
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (it.value() != "<dir>")
            files << QStringLiteral("EPUB/") + it.key();
    // Both lists are sorted, since the order of entries in the archive is not part of the check.
    names.sort();
    files.sort();
    EXPECT_EQ(names, files);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& name) {
        return name.startsWith(QStringLiteral("EPUB/config/data/"));
    })) << "the recorded runs' data files are in it";
    EXPECT_FALSE(std::any_of(names.begin(), names.end(), [](const QString& name) { return name.endsWith('/'); }));

    // A new home has no working folder of the first process, so what it shows must come from the
    // file.
    const ProbeRun opened = Run(QStringLiteral("second"), {QStringLiteral("open"), lab});
    ASSERT_EQ(opened.result, QStringLiteral("true")) << opened.output.right(2000).toStdString();
    // Comparing key by key makes a failure print just the part that differs. Each value is wrapped
    // in an object because a QJsonDocument holds an object or an array, not a bare value.
    for (const QString& key : saved.dump.keys())
        EXPECT_EQ(QJsonDocument(QJsonObject{{key, opened.dump.value(key)}}).toJson().toStdString(),
                  QJsonDocument(QJsonObject{{key, saved.dump.value(key)}}).toJson().toStdString());
    // The loop runs over the saved keys, so a key found just in the second dump would go unseen
    // without this line.
    EXPECT_EQ(opened.dump.keys(), saved.dump.keys());

    // What the first built is in the dump at all.
    const QJsonArray sources = saved.dump.value(QStringLiteral("sources")).toArray();
    QStringList sourceNames;
    // Two dumps that both lack something would still be equal. The checks from here on make sure
    // that the first process really built the columns, runs and settings being compared.
    int recordedRuns = 0;
    for (const QJsonValue& source : sources) {
        sourceNames << source.toObject().value(QStringLiteral("name")).toString();
        if (source.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("Temperature"))
            recordedRuns = source.toObject().value(QStringLiteral("sets")).toArray().size();
    }
    EXPECT_TRUE(sourceNames.contains(QStringLiteral("Notes"))) << sourceNames.join(',').toStdString();
    EXPECT_EQ(recordedRuns, 2);
    EXPECT_TRUE(saved.dump.value(QStringLiteral("runNames")).toArray().contains(QStringLiteral("2:Cooling down")));
    EXPECT_TRUE(saved.dump.value(QStringLiteral("calculations")).toString().contains(QStringLiteral("\"k\"")));
    EXPECT_TRUE(saved.dump.value(QStringLiteral("viewModels")).toString().contains(QStringLiteral("ViewModelType=\"10\"")));
    EXPECT_TRUE(saved.dump.value(QStringLiteral("sigGen")).toString().contains(QStringLiteral("MaximumFrequency=\"300\"")));
}

TEST_F(WorkbookRoundTripTest, ASaveThatRunsOutOfRoomLeavesTheOldFileWhole)
{
    const QString lab = mRoot.path() + QStringLiteral("/files/lab.otklab");
    const QByteArray old("the workbook saved before");
    ASSERT_TRUE(OstraTest::WriteFile(lab, old));
    const ProbeRun run = Run(QStringLiteral("limited"), {QStringLiteral("limitedsave"), lab, QStringLiteral("65536")});
    // The probe itself must still exit normally, which Run checks, so the failed save has to be
    // reported as false and not end in a crash.
    EXPECT_EQ(run.result, QStringLiteral("false")) << run.output.right(2000).toStdString();
    EXPECT_EQ(OstraTest::ReadFile(lab), old);
    // Hidden files are listed as well, because a save's temporary archive starts with a dot, as
    // the next test shows.
    EXPECT_EQ(QDir(mRoot.path() + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("lab.otklab")})
            << "nothing half-written is left beside it";
}

TEST_F(WorkbookRoundTripTest, AKilledSaveLeavesTheOldFileAndTheNextStartClearsWhatItLeft)
{
    const QString lab = mRoot.path() + QStringLiteral("/files/lab.otklab");
    const QByteArray old("the workbook saved before");
    ASSERT_TRUE(OstraTest::WriteFile(lab, old));
    // Lists hidden entries and folders too, sorted by name. The dot puts a leftover before
    // "lab.otklab", so it is found at index 0.
    const auto names = [this] {
        return QDir(mRoot.path() + QStringLiteral("/files"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // The last argument demands that the probe is ended by a signal; a save that finishes normally
    // would fail here.
    Run(QStringLiteral("killed"), {QStringLiteral("killedsave"), lab}, true);
    EXPECT_EQ(OstraTest::ReadFile(lab), old);
    const QStringList left = names();
    // One leftover beside the old file proves that the kill came during the packing. It is an
    // assertion so that index 0 exists below.
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".lab.otklab.zip-"))) << left[0].toStdString();

    // The same user starts the program again.
    const ProbeRun started = Run(QStringLiteral("killed"), {QStringLiteral("start"), lab});
    EXPECT_EQ(started.result, QStringLiteral("1")) << started.output.right(2000).toStdString();
    EXPECT_EQ(names(), QStringList{QStringLiteral("lab.otklab")});
    // The clearing must take the leftover alone and not the workbook beside it.
    EXPECT_EQ(OstraTest::ReadFile(lab), old);
}
