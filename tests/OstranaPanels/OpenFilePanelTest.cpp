/*
 * Runs the open and save panels with real Qt file dialogs and checks the dialog's settings and the
 * path that comes back. A panel call returns only when its dialog is finished, so each test first
 * schedules the user's part with WhenDialogOpens and then makes the call. The scheduled part runs
 * inside the dialog's event loop and copies what it sees into locals, which are checked
 * afterwards. The panel tests share one OpenFilePanel instance, set up anew by the fixture. One
 * test goes through FileAdapter from a second thread, and the last checks ExportSavePanel without
 * showing it.
 */
#include "TestEnvironment.h"

#include "Files/FileAdapter.h"
#include "Files/FileAdapterDelegate.h"
#include "Panels/ExportSavePanel.h"
#include "Panels/OpenFilePanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The folder the panels are expected to start in. SetUp deletes it with everything inside, so the
// documents location must be one set aside for the tests.
QString LabFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/My OSTRA Data/Saved Work");
}

// Acts on the next file dialog that opens, as the user would.
void WhenDialogOpens(std::function<void(QFileDialog*)> act)
{
    // On the heap because it has to outlive this function. It goes on polling until a dialog shows
    // up, so call this only right before something that opens one.
    QTimer* timer = new QTimer;
    timer->setInterval(10);
    // act is captured by value, as the parameter is gone when the timer fires. The tests' own
    // lambdas can hold references to locals because the panel call keeps those alive.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QFileDialog* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopped before act runs: act may run an event loop itself, and the timer would
                // then fire again for the same visible dialog.
                timer->stop();
                // The timer is still emitting its signal here, so it must not be deleted on the
                // spot.
                timer->deleteLater();
                act(dialog);
                return;
            }
        }
    });
    timer->start();
}

// Puts the path into the dialog's name field, as typing it would. The
// dialog's selectFile leaves a name field that has the focus alone, so the
// dialog's answer would hang on when the window is activated.
void Choose(QFileDialog* dialog, const QString& path)
{
    // This is the object name inside Qt's own dialog. A native system dialog has no such child.
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // A failed assertion leaves this helper only; the caller carries on with its next line.
    ASSERT_NE(name, nullptr);
    const QFileInfo info(path);
    // The path is split in two: for ".../exports" the dialog goes to the parent folder and the
    // name field gets "exports". Folders are therefore chosen the same way as files.
    dialog->setDirectory(info.absolutePath());
    name->setText(info.fileName());
}

// Chooses the format pop-up's next item with the keyboard.
void NextFormat(QFileDialog* dialog)
{
    QComboBox* formats = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(formats, nullptr);
    // A key press makes the combo box emit activated, as a user's choice does; setCurrentIndex
    // would change the item without that signal. One press moves one item down.
    QTest::keyClick(formats, Qt::Key_Down);
}

class OpenFilePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(LabFolder()).removeRecursively();
        // Puts the id into the text, so a test can tell which string was asked for: id 30530 gives
        // "name30530".
        OpenFilePanel::sharedInstance()->setStringLookup([](int id) { return QStringLiteral("name%1").arg(id); });
    }
    // The instance outlives the test, so the lookup must not stay behind in it.
    void TearDown() override { OpenFilePanel::sharedInstance()->setStringLookup(nullptr); }

    OpenFilePanel* panels = OpenFilePanel::sharedInstance();
};

TEST_F(OpenFilePanelTest, OpenLabStartsInTheLabFolderAndOffersWorkbooksOnly)
{
    QStringList filters;
    QString folder;
    WhenDialogOpens([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        // An open dialog takes existing files only, so the file is made first. SetUp removed the
        // folder and QFile creates none, so the panel must have created it before showing the
        // dialog.
        QFile file(LabFolder() + QStringLiteral("/mine.otklab"));
        file.open(QIODevice::WriteOnly);
        file.close();
        Choose(dialog, LabFolder() + QStringLiteral("/mine.otklab"));
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own checks still run.
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string path = panels->displayMediaPicker(10, 20, "OPEN_LAB");
    EXPECT_EQ(folder, LabFolder());
    EXPECT_EQ(filters, QStringList{QStringLiteral("(*.otk *.otk2 *.otklab *.zip)")});
    EXPECT_EQ(QString::fromStdString(path), LabFolder() + QStringLiteral("/mine.otklab"));
}

TEST_F(OpenFilePanelTest, ExportDataChoosesAFolder)
{
    const QString target = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           + QStringLiteral("/exports");
    // A dialog in directory mode accepts only a folder that exists.
    QDir().mkpath(target);
    // Both start with values other than the expected ones, so the test also fails if the lambda
    // never ran.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    WhenDialogOpens([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        Choose(dialog, target);
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string path = panels->displayMediaPicker(0, 0, "EXPORT_DATA");
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(dirsOnly);
    EXPECT_EQ(QString::fromStdString(path), target);
}

TEST_F(OpenFilePanelTest, SaveDataTakesTheExtensionOfTheChosenFormat)
{
    QStringList filters;
    QString label, name;
    WhenDialogOpens([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        label = dialog->labelText(QFileDialog::FileType);
        // Read before anything is typed, so this is the name the panel suggests.
        name = dialog->selectedFiles().value(0);
        NextFormat(dialog);
        // The typed ending goes against the format just chosen. With "ASCII (*.TXT)" selected,
        // results.CSV must come back as results.TXT, the ending replaced and not added.
        Choose(dialog, LabFolder() + QStringLiteral("/results.CSV"));
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string path = panels->openSavePanel(0, 0, "SAVE_DATA");
    EXPECT_EQ(filters, (QStringList{QStringLiteral("CSV (*.CSV)"), QStringLiteral("ASCII (*.TXT)")}));
    EXPECT_EQ(label, QStringLiteral("Format:"));
    // Only the start is compared, which leaves open what follows the looked-up name.
    EXPECT_TRUE(name.startsWith(LabFolder() + QStringLiteral("/name30530"))) << name.toStdString();
    EXPECT_EQ(QString::fromStdString(path), LabFolder() + QStringLiteral("/results.TXT"));

    // Keeping the first item answers ".CSV".
    WhenDialogOpens([&](QFileDialog* dialog) {
        Choose(dialog, LabFolder() + QStringLiteral("/results.TXT"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // The first panel ended on the ASCII item, so this also shows that the choice is not carried
    // over to the next panel.
    EXPECT_EQ(QString::fromStdString(panels->openSavePanel(0, 0, "SAVE_DATA")),
              LabFolder() + QStringLiteral("/results.CSV"));
}

TEST_F(OpenFilePanelTest, SaveGpsStartsWithKmlAndAnswersTheChosenGpx)
{
    QString first;
    WhenDialogOpens([&](QFileDialog* dialog) {
        // Read before NextFormat moves the selection on.
        first = dialog->selectedNameFilter();
        NextFormat(dialog);
        Choose(dialog, LabFolder() + QStringLiteral("/track"));
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string path = panels->openSavePanel(0, 0, "SAVE_GPS");
    EXPECT_EQ(first, QStringLiteral("KML (*.KML)"));
    // A name typed without an ending gets the chosen format's, in the filter's upper case: track
    // becomes track.GPX.
    EXPECT_EQ(QString::fromStdString(path), LabFolder() + QStringLiteral("/track.GPX"));
}

TEST_F(OpenFilePanelTest, SaveSuppliesTheWorkbookExtensionAndLowerCaseTypesAreUnrestricted)
{
    QString name;
    WhenDialogOpens([&](QFileDialog* dialog) {
        name = dialog->selectedFiles().value(0);
        Choose(dialog, LabFolder() + QStringLiteral("/lab"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // The name "lab" has no ending, so the panel supplies .otklab.
    EXPECT_EQ(QString::fromStdString(panels->openSavePanel(0, 0, "SAVE")), LabFolder() + QStringLiteral("/lab.otklab"));
    EXPECT_TRUE(name.startsWith(LabFolder() + QStringLiteral("/name31002"))) << name.toStdString();

    // Starts as a non-empty text, so an empty suffix below can only have come from the dialog.
    QString suffix = QStringLiteral("unset");
    WhenDialogOpens([&](QFileDialog* dialog) {
        suffix = dialog->defaultSuffix();
        Choose(dialog, LabFolder() + QStringLiteral("/picture"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // With this type nothing is added: "picture" comes back as typed.
    EXPECT_EQ(QString::fromStdString(panels->openSavePanel(0, 0, "save_images")),
              LabFolder() + QStringLiteral("/picture"));
    EXPECT_TRUE(suffix.isEmpty());
}

TEST_F(OpenFilePanelTest, AChoiceIsTakenWhileTheNameFieldHasTheFocus)
{
    bool focused = false;
    bool stayedOpen = false;
    WhenDialogOpens([&](QFileDialog* dialog) {
        QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        dialog->activateWindow();
        name->setFocus();
        // Focus may arrive only after further events, so this runs the event loop from within the
        // timer's callback.
        focused = QTest::qWaitFor([&] { return name->hasFocus(); }, 10000);
        Choose(dialog, LabFolder() + QStringLiteral("/focused"));
        static_cast<QDialog*>(dialog)->accept();
        // A dialog that did not take the choice would wait for the user.
        stayedOpen = dialog->isVisible();
        // Rejecting lets openSavePanel return, so the test reports a failure instead of hanging.
        if (stayedOpen)
            dialog->reject();
    });
    EXPECT_EQ(QString::fromStdString(panels->openSavePanel(0, 0, "save_images")),
              LabFolder() + QStringLiteral("/focused"));
    EXPECT_TRUE(focused) << "the name field never had the focus";
    EXPECT_FALSE(stayedOpen);
}

// Both kinds of panel answer a cancel with an empty string, so callers can test for that alone.
TEST_F(OpenFilePanelTest, ACancelAnswersEmptyText)
{
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(panels->openSavePanel(0, 0, "SAVE_DATA"), "");
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(panels->displayMediaPicker(0, 0, "IMAGE"), "");
}

// Records the answer and the thread it was delivered on.
class Selected : public FileAdapterDelegate
{
public:
    void onMediaFileSelected(std::string filePath) override
    {
        path = filePath;
        thread = QThread::currentThread();
        // Set last: a thread that sees done as true also sees the path and thread written before
        // it.
        done = true;
    }
    std::string path;
    QThread* thread = nullptr;
    std::atomic<bool> done{false};
};

TEST_F(OpenFilePanelTest, ARequestThreadWaitsForThePanelAndHearsTheAnswerItself)
{
    // The host is static, so it is taken back at the end of the test.
    FileAdapter::setFilePanelHost(panels);
    FileAdapter adapter;
    Selected selected;
    adapter.mDelegate = &selected;
    WhenDialogOpens([&](QFileDialog* dialog) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        Choose(dialog, LabFolder() + QStringLiteral("/from-thread"));
        static_cast<QDialog*>(dialog)->accept();
    });
    QThread* requestThread = nullptr;
    std::thread request([&] {
        requestThread = QThread::currentThread();
        adapter.openFilePicker("SAVE_BLOCKS", 1, 2);
    });
    // Joining straight away would deadlock: the request waits for a dialog that needs this
    // thread's event loop. Waiting here keeps the loop running until the answer is in.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return selected.done.load(); }, 20000));
    request.join();
    FileAdapter::setFilePanelHost(nullptr);
    // The adapter's answer carries the extension for this type: from-thread becomes
    // from-thread.vkbx.
    EXPECT_EQ(QString::fromStdString(selected.path), LabFolder() + QStringLiteral("/from-thread.vkbx"));
    // The two pointers are only compared. The thread has ended by now, so neither may be
    // dereferenced.
    EXPECT_EQ(selected.thread, requestThread);
}

TEST(ExportSavePanelTest, TheFormatTitlesSetTheExportType)
{
    struct Case
    {
        const char* title;
        int type;
        QString suffix;
    };
    // "TXT and CSV" shows that TXT wins when a title names both. "Other" falls back to type 2 but
    // has no suffix, and as the panel is reused it must also clear the TXT left by the case before
    // it.
    const Case cases[] = {{"ASCII (*.TXT)", 2, QStringLiteral("TXT")}, {"CSV (*.CSV)", 1, QStringLiteral("CSV")},
                          {"KML (*.KML)", 3, QStringLiteral("KML")},   {"GPX (*.GPX)", 4, QStringLiteral("GPX")},
                          {"TXT and CSV", 2, QStringLiteral("TXT")},   {"Other", 2, QString()}};
    ExportSavePanel panel;
    // None of the cases expects 0, so the first one already proves a change.
    panel.setExportType(0);
    for (const Case& c : cases) {
        panel.onAccessoryPopupButtonChanged(QString::fromLatin1(c.title));
        EXPECT_EQ(panel.getExportType(), c.type) << c.title;
        EXPECT_EQ(panel.defaultSuffix(), c.suffix) << c.title;
    }
    // After the last case, "Other", the list holds one empty string; it is not an empty list.
    EXPECT_EQ(panel.allowedFileTypes(), QStringList{QString()});
}

} // namespace
