/*
 * Passes the calls that the page's script makes on to the WebView given at construction. It holds
 * no other state and checks no arguments; only log stops here, going to Qt's debug output.
 */
#include "JavascriptBridge.h"

#include "WebView.h"

#include <QtDebug>

// The view is also the QObject parent, so it deletes this object; no one else should.
JavascriptBridge::JavascriptBridge(WebView* webView) : QObject(webView), mWebView(webView) {}

QString JavascriptBridge::getCommandLineArguments()
{
    return mWebView->getCommandLineArguments();
}

void JavascriptBridge::sendMessage(QString value)
{
    mWebView->sendMessage(value);
}

void JavascriptBridge::closeApp()
{
    mWebView->closeApp();
}

void JavascriptBridge::showGetFlashSite()
{
    mWebView->showGetFlashSite();
}

void JavascriptBridge::printPage(QString journalHtml)
{
    mWebView->printPage(journalHtml);
}

void JavascriptBridge::connectWebSocket(QString address, int port, bool isSSL, QString protocol)
{
    mWebView->connectWebSocket(address, port, isSSL, protocol);
}

void JavascriptBridge::closeWebSocket()
{
    mWebView->closeWebSocket();
}

void JavascriptBridge::sendWebSocketMessage(QString message)
{
    mWebView->sendWebSocketMessage(message);
}

void JavascriptBridge::log(QString message)
{
    qDebug() << "JS: " << message;
}
