/*
 * Hosts the web page, carries requests to the ThreadDispatcher and replies back to the page, and
 * runs the orderly close. sendMessage hands requests over, and OnRequestCompletion receives the
 * replies. Closing goes in stages: BeginClosingApp pauses the dispatcher, OnThreadDispatcherPaused
 * starts a timer, and OnFinalizeClosing stops the engine and the dispatcher and closes the window.
 * mIsClosing tells closeEvent whether that sequence has begun.
 */
#include "OstranaMainWindow.h"

#include "NoPagePage.h"
#include "OstraWebPage.h"
#include "WebView.h"
#include "Ostrana/DumpEnvironment.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "Callbacks/ZMemberCallback.h"
#include "Settings/ZSettings.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Updates/ZUpdateManager.h"
#include "support/FileManager.h"
#include "support/CreateLog.h"
#include "lifecycle/DataEngineController.h"
#include "request/ThreadDispatcher.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QThread>
#include <QUrl>
#include <QtDebug>

#include <utility>

QString OstranaMainWindow::sCommandLineArgument;

namespace {

using Window = OstranaMainWindow;
using FinalizeDelegate = ZTwoArgDelegate<Window, Window, ZTimer&, ZTimerElapsedEventArgs&>;
using UpdateStateDelegate = ZTwoArgDelegate<Window, Window, ZUpdateManager*, SoftwareUpdateState::Enum>;

// The constructor asks this before it subscribes, so the property has to be on the application
// object before the window is made.
bool FollowsSoftwareUpdates()
{
    return !qApp->property("DisableSoftwareUpdates").toBool() && ZUpdateManager::sInstance != nullptr;
}

// The download page of the browser plug-in; empty: nothing opens.
const char* const kPluginPageKey = "Web/PluginDownloadPage";

} // namespace

OstranaMainWindow::OstranaMainWindow(QWidget* parent) : QMainWindow(parent), mFinalizeTimer(TimerRepeat::Repeating)
{
    mIsClosing = false;
    SetupForm();

    move(50, 50);
    // Replaces the 600 by 400 that SetupForm has just set.
    resize(1024, 680);
    setMinimumHeight(680);
    setMinimumWidth(1024);
    setWindowIcon(QIcon(QStringLiteral(":/OstranaQT/OstranaQT.ico")));

    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrana"));

    // Callbacks posted to the GUI thread (the dispatcher's completions) need its queue.
    mMainThreadQueue = new ThreadWithMessageQueue;
    mMainThreadQueue->AdoptThread(thread());

    DataEngineController::Start();

    mWebView = new WebView(this);
    setContentsMargins(0, 0, 0, 0);
    // Takes the place of the empty widget from SetupForm, which QMainWindow then disposes of.
    setCentralWidget(mWebView);

    // Each branch also sets whether the page takes core scripts, which closeEvent reads later to
    // decide whether there is a page to ask.
    if (PageIsInstalled())
        setUrl(PageAddress());
    else
        ShowNoPagePage();

    if (FollowsSoftwareUpdates())
        ZUpdateManager::sInstance->StateChanged.Subscribe(UpdateStateDelegate(this, &Window::OnUpdateManagerStateChanged));

    // Start comes first because the next statement uses sInstance unchecked. The callback must be
    // in place before the request below is sent, or its reply would have nowhere to go.
    ThreadDispatcher::Start();
    ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
            new ZCallbackWithOutput1<Window, Window, std::string>(this, &Window::OnRequestCompletion));

    // The window's own first request takes the same path as those of the page.
    sendMessage(QStringLiteral("{\"id\": \"app_start\", \"object\": \"ServerHandler\", "
                               "\"method\": \"startWebServerIfEnabled\", \"params\": {}, "
                               "\"sessionId\": \"system\"}"));
}

OstranaMainWindow::~OstranaMainWindow()
{
    // A delegate made from the same object and method stands for the one subscribed in the
    // constructor. OnUpdateManagerStateChanged may already have removed it.
    if (FollowsSoftwareUpdates())
        ZUpdateManager::sInstance->StateChanged.Unsubscribe(UpdateStateDelegate(this, &Window::OnUpdateManagerStateChanged));
    delete mMainThreadQueue;
    mMainThreadQueue = nullptr;
    // A child deleted by hand leaves its parent's list, so the QWidget destructor does not delete
    // it again.
    delete mWebView;
    mWebView = nullptr;
}

void OstranaMainWindow::OnUpdateManagerStateChanged(ZUpdateManager* manager, SoftwareUpdateState::Enum)
{
    // Goes by the manager's state at this moment, not the one passed in, and acts only once an
    // installation has started.
    if (manager->GetState() != SoftwareUpdateState::InstallStarted)
        return;
    manager->StateChanged.Unsubscribe(UpdateStateDelegate(this, &Window::OnUpdateManagerStateChanged));
    // Queued: the close runs on the GUI thread, whichever thread the manager reports from.
    connect(this, &Window::startClosingAppOnMainThread, this, &Window::closeApp, Qt::QueuedConnection);
    // The emit posts the close to the window's event queue. The disconnect that follows does not
    // withdraw it; it only takes the temporary connection away again.
    Q_EMIT startClosingAppOnMainThread();
    disconnect(this, &Window::startClosingAppOnMainThread, this, &Window::closeApp);
}

void OstranaMainWindow::SetupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("OstranaClass"));
    resize(600, 400);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("menuBar"));
    menu->setGeometry(QRect(0, 0, 600, 21));
    setMenuBar(menu);
    setWindowTitle(QCoreApplication::translate("OstranaClass", "Ostrana"));
    QMetaObject::connectSlotsByName(this);
}

QString OstranaMainWindow::PageAddress()
{
    QString address = QStringLiteral("file:///")
                      + QString::fromStdString(FileManager::getInstance()->getApplicationHtmlFilePath())
                      + QStringLiteral("\\index.html");
    // Works on the whole address, including the separator added above: a folder "C:\res\www" ends
    // up as "C:/res/www/index.html" after the scheme.
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return address;
}

bool OstranaMainWindow::PageIsInstalled()
{
    const std::string folder = FileManager::getInstance()->getApplicationHtmlFilePath();
    // Without the test for an empty folder, "/index.html" at the file system's root would be
    // looked up. A folder of that name does not count as a page.
    return !folder.empty() && QFileInfo(QString::fromStdString(folder) + QStringLiteral("/index.html")).isFile();
}

QString OstranaMainWindow::NoPageHtml()
{
    NoPagePage::Facts facts;
    facts.resourcesFolder = ResourcesFolderLookedAt();
    facts.settingsFile = ZSettings(QSettings::UserScope).fileName();
    facts.logFile = QString::fromStdString(GetLogFileFullPath());
    facts.version = OstranaEntry::VersionText();
    return NoPagePage::Html(facts);
}

QString OstranaMainWindow::ResourcesFolderLookedAt()
{
    const QString folder = QString::fromStdString(FileManager::getInstance()->getApplicationResourcesPath());
    if (!folder.isEmpty())
        return folder;
    // A configured folder that does not exist is still where the program looked.
    ZSettings settings(QSettings::UserScope);
    // This may be empty too; LookedFor and Html then treat it as having no folder.
    return settings.value(QStringLiteral("Paths/ResourcesFolder")).toString();
}

void OstranaMainWindow::ShowNoPagePage()
{
    // The file the page names.
    const QString looked = NoPagePage::LookedFor(ResourcesFolderLookedAt());
    if (looked.isEmpty())
        qDebug() << "No page installed: no resources folder";
    else
        qDebug() << "No page installed:" << looked;
    if (mWebView) {
        // It has no bridge to take replies, events or the close question with.
        mWebView->GetPage()->SetTakesCoreScripts(false);
        // Scripts are turned off before this load begins, so any that arrive during it are dropped
        // as well.
        mWebView->GetPage()->setHtml(NoPageHtml(), QUrl(QStringLiteral("about:blank")));
    }
}

QString OstranaMainWindow::getCommandLineArguments()
{
    return sCommandLineArgument;
}

void OstranaMainWindow::setCommandLineArguments(QString args)
{
    sCommandLineArgument = args;
}

void OstranaMainWindow::sendMessage(QString value)
{
    const QByteArray utf8 = value.toUtf8();
    // Up to the first NUL, as the page's text would end there.
    const int nul = utf8.indexOf('\0');
    // The count is in UTF-8 bytes: two letters, a NUL and two more letters send just the first
    // two.
    std::string request(utf8.constData(), static_cast<size_t>(nul < 0 ? utf8.size() : nul));
    const ThreadDispatcherError::Enum result = ThreadDispatcher::DispatchRequest(std::move(request));
    // A refused request is only logged; the caller gets no result and no reply is made up for it.
    if (result != ThreadDispatcherError::None)
        qDebug() << QStringLiteral("Thread Dispatcher Error") << static_cast<int>(result);
}

void OstranaMainWindow::OnRequestCompletion(std::string reply)
{
    // The size is passed along, so a reply is not cut at a NUL as a request is.
    if (mWebView)
        mWebView->receiveMessage(QString::fromUtf8(reply.data(), static_cast<int>(reply.size())));
}

// Closes without putting the question that closeEvent asks, since the page calls this after the
// user has answered. The close signals and a started update installation come in here too, and so
// skip the question as well.
void OstranaMainWindow::closeApp()
{
    BeginClosingApp();
}

void OstranaMainWindow::showGetFlashSite()
{
    ZSettings settings(QSettings::UserScope);
    const QString address = settings.value(QLatin1String(kPluginPageKey)).toString();
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void OstranaMainWindow::printPage(QString) {}

void OstranaMainWindow::connectWebSocket(QString, int, bool, QString) {}

void OstranaMainWindow::closeWebSocket() {}

void OstranaMainWindow::sendWebSocketMessage(QString) {}

void OstranaMainWindow::activate(QString)
{
    // Clears just the minimized bit, so a maximized window comes back maximized. raise then
    // changes the stacking order, and activateWindow asks for the keyboard focus.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void OstranaMainWindow::setUrl(QString url)
{
    if (mWebView) {
        // Undoes what ShowNoPagePage sets, and does so before the load, so that the new page's
        // first scripts are not dropped.
        mWebView->GetPage()->SetTakesCoreScripts(true);
        mWebView->GetPage()->setUrl(QUrl(url));
    }
}

void OstranaMainWindow::receiveMessage(QString value)
{
    if (mWebView)
        mWebView->receiveMessage(value);
}

void OstranaMainWindow::commandLineOpenFile(QString fileToOpen)
{
    // Adds to the stored text: "-x" and the file "a.xls" give "-x -OPEN:a.xls", and a second file
    // follows in the same way. Nothing is sent to the page here; the text waits for
    // getCommandLineArguments.
    sCommandLineArgument += QStringLiteral(" -OPEN:") + fileToOpen;
}

void OstranaMainWindow::closeEvent(QCloseEvent* event)
{
    if (mIsClosing) {
        event->accept();
        return;
    }
    // Refused for now, because the dispatcher and the engine have yet to stop. OnFinalizeClosing
    // calls close() again once they have, and the branch above then accepts it.
    event->ignore();
    // The window's own page has no view controller to ask.
    if (!mWebView->GetPage()->TakesCoreScripts()) {
        BeginClosingApp();
        return;
    }
    // Only a boolean true holds the close back. With false, undefined or no usable answer the
    // close goes on, so a page without a working script does not keep the window open.
    const QVariant answer =
            mWebView->eval(QStringLiteral("if (viewController) viewController.GetCurrentPage().OnShutdown();"));
    // The page asks the user and calls closeApp itself when closing may go on.
    if (answer.type() == QVariant::Bool && answer.toBool()) {
        qDebug() << "viewController.promptToSave() returned true!";
        return;
    }
    BeginClosingApp();
}

void OstranaMainWindow::BeginClosingApp()
{
    // The page, a signal, an update and the window's close button can all lead here; the first one
    // starts the sequence and later ones change nothing.
    if (mIsClosing)
        return;
    mIsClosing = true;
    // Set before the pause is requested, so that the report cannot come before there is a callback
    // to take it.
    if (ThreadDispatcher::sInstance)
        ThreadDispatcher::sInstance->mPausedCallback =
                ZCallback(new ZCallback0<Window, Window>(this, &Window::OnThreadDispatcherPaused));
    ThreadDispatcher::PauseDispatcher();
}

void OstranaMainWindow::OnThreadDispatcherPaused()
{
    // The timer takes the teardown out of the dispatcher's own callback; otherwise
    // ThreadDispatcher::Stop would run while the dispatcher is still inside that call.
    mFinalizeTimer.Elapsed.Subscribe(FinalizeDelegate(this, &Window::OnFinalizeClosing));
    mFinalizeTimer.SetInterval(1);
    mFinalizeTimer.Start();
}

void OstranaMainWindow::OnFinalizeClosing(ZTimer&, ZTimerElapsedEventArgs&)
{
    // The timer repeats, so it is stopped before the teardown to keep another tick from starting
    // that a second time.
    mFinalizeTimer.Stop();
    mFinalizeTimer.Elapsed.Unsubscribe(FinalizeDelegate(this, &Window::OnFinalizeClosing));
    DataEngineController::Stop();
    ThreadDispatcher::Stop();
    // mIsClosing has been true since BeginClosingApp, so closeEvent accepts this close without
    // asking the page.
    close();
}
