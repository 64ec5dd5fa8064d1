/*
 * Builds the engine view with its page and web channel, and links them to the main window in both
 * directions. Calls arriving from the page's side are handed straight on to the main window, which
 * does the work. Replies and scripts go the other way, as JavaScript run in the page. Most of the
 * care lies in eval, which turns the engine's asynchronous answer into a blocking call, and in the
 * order of destruction.
 */
#include "WebView.h"

#include "JavascriptBridge.h"
#include "OstraWebPage.h"
#include "OstranaMainWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStringBuilder>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtDebug>

#include <memory>

WebView::WebView(OstranaMainWindow* mainWindow) : QWidget(mainWindow), mMainWindow(mainWindow)
{
    mBridge = new JavascriptBridge(this);
    mChannel = new QWebChannel(this);
    mChannel->registerObject(QStringLiteral("javascriptBridge"), mBridge);

    // Made without a parent, and setPage does not change that, so the destructor has to delete it.
    mPage = new OstraWebPage;
    mPage->setWebChannel(mChannel);

    mView = new QWebEngineView;
    mView->setPage(mPage);
    mView->setContextMenuPolicy(Qt::NoContextMenu);

    auto* layout = new QHBoxLayout;
    layout->setMargin(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mView);
    setLayout(layout);

    QWebEngineSettings* settings = mView->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

    mView->show();
    connect(mPage, &QWebEnginePage::loadFinished, this, &WebView::onWebPageloadFinished);
    qDebug() << "WebView created";
}

WebView::~WebView()
{
    // The bridge is taken off the channel while both still exist. Deleting the children by hand
    // fixes their order; each leaves its Qt parent as it goes, so none is deleted twice.
    mChannel->deregisterObject(mBridge);
    // The page goes last: the view must not outlive it, nor hold it when it goes.
    delete mView;
    delete mChannel;
    delete mBridge;
    delete mPage;
}

void WebView::sendMessage(QString value)
{
    mMainWindow->sendMessage(value);
}

QString WebView::getCommandLineArguments()
{
    return mMainWindow->getCommandLineArguments();
}

void WebView::closeApp()
{
    mMainWindow->closeApp();
}

void WebView::showGetFlashSite()
{
    mMainWindow->showGetFlashSite();
}

void WebView::printPage(QString journalHtml)
{
    mMainWindow->printPage(journalHtml);
}

void WebView::connectWebSocket(QString address, int port, bool isSSL, QString protocol)
{
    mMainWindow->connectWebSocket(address, port, isSSL, protocol);
}

void WebView::closeWebSocket()
{
    mMainWindow->closeWebSocket();
}

void WebView::sendWebSocketMessage(QString message)
{
    mMainWindow->sendWebSocketMessage(message);
}

void WebView::receiveMessage(const QString& reply)
{
    // The reply is placed in the script unquoted, so it must be a complete expression: {"ok":true}
    // runs as nativeBridge.receive({"ok":true});
    if (!mPage->TakesCoreScripts())
        return;
    // Built in one piece: a reply may be many megabytes.
    mPage->runJavaScript(QStringLiteral("nativeBridge.receive(") % reply % QStringLiteral(");"));
}

QVariant WebView::eval(QString script)
{
    qDebug() << "qt webview eval" << script;
    QElapsedTimer elapsed;
    elapsed.start();

    // Shared with the callback, which may come after the wait has given up.
    struct Answer
    {
        QVariant result;
        bool done = false;
        QEventLoop loop;
    };
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<Answer> weak = answer;
    // Holding only a weak pointer, a callback that comes after the time limit finds nothing to
    // lock and does not touch the destroyed event loop.
    mPage->runJavaScript(script, [weak](const QVariant& result) {
        if (std::shared_ptr<Answer> waiting = weak.lock()) {
            waiting->result = result;
            waiting->done = true;
            waiting->loop.quit();
        }
    });
    // quit() has no effect on a loop that is not yet running, so an answer that is already in must
    // skip the wait or it would last the full limit. The timer is tied to the loop and is dropped
    // with it.
    if (!answer->done) {
        QTimer::singleShot(kEvalTimeoutMs, &answer->loop, &QEventLoop::quit);
        answer->loop.exec();
    }
    qDebug() << "javascript eval returned" << answer->result
             << QStringLiteral(" after %1ms").arg(elapsed.elapsed());
    return answer->result;
}

void WebView::resizeEvent(QResizeEvent* event)
{
    mView->resize(event->size());
}

void WebView::onWebPageloadFinished(bool)
{
    qDebug() << "Index.html page load finished" << true;
}
