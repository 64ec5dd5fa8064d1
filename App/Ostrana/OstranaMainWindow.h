#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Timers/ZTimer.h"
#include "Updates/SoftwareUpdateState.h"

#include <QMainWindow>
#include <QString>

#include <string>

class ThreadWithMessageQueue;
class ZUpdateManager;
class WebView;

// The application's only window and the owner of the page: it gives the GUI
// thread its message queue, starts the data engine and the request
// dispatcher, carries the page's requests to the dispatcher and the replies
// back, and closes in order: the page is asked, the dispatcher drains, the
// engine stops, then the window closes.
class OstranaMainWindow : public QMainWindow, public ZEventHandlerHost
{
    Q_OBJECT
public:
    explicit OstranaMainWindow(QWidget* parent = nullptr);
    ~OstranaMainWindow() override;

    // The page's address: the resources' "www" folder and "index.html".
    static QString PageAddress();
    // Whether that address names a file; without it the window shows its own page.
    static bool PageIsInstalled();
    // The window's own page: no page is installed, where the program looked,
    // the setting that moves it, the log file and the version.
    static QString NoPageHtml();

    // The dispatcher's reply listener; GUI thread.
    void OnRequestCompletion(std::string reply);
    void BeginClosingApp();
    void OnThreadDispatcherPaused();
    void OnFinalizeClosing(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // Any thread: an installer that started closes the window through its normal sequence.
    void OnUpdateManagerStateChanged(ZUpdateManager* manager, SoftwareUpdateState::Enum state);

    // Read by the tests; the core never asks.
    WebView* GetWebView() const { return mWebView; }
    bool IsClosing() const { return mIsClosing; }

    // The argument text for the page: program arguments and " -OPEN:" paths.
    static QString sCommandLineArgument;

public Q_SLOTS:
    QString getCommandLineArguments();
    void setCommandLineArguments(QString args);
    void sendMessage(QString value);
    void closeApp();
    void showGetFlashSite();
    void printPage(QString value);
    void connectWebSocket(QString address, int port, bool isSSL, QString protocol);
    void closeWebSocket();
    void sendWebSocketMessage(QString message);
    void activate(QString value);
    void setUrl(QString url);
    void receiveMessage(QString value);
    void commandLineOpenFile(QString fileToOpen);

Q_SIGNALS:
    void startClosingAppOnMainThread();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupForm();
    void ShowNoPagePage();
    // Where the program looked for the page: the resources folder, or the
    // configured one that does not exist; empty when neither is there.
    static QString ResourcesFolderLookedAt();

    ThreadWithMessageQueue* mMainThreadQueue = nullptr;
    WebView* mWebView = nullptr;
    ZTimer mFinalizeTimer;
    bool mIsClosing = false;
};
