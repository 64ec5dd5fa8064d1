#pragma once

#include <QObject>
#include <QString>

class WebView;

// The one object the page sees, "javascriptBridge" on the web channel. Each
// call goes to the web view and on to the main window.
class JavascriptBridge : public QObject
{
    Q_OBJECT
public:
    explicit JavascriptBridge(WebView* webView);

Q_SIGNALS:
    // Declared for the page; never emitted.
    void onSendMessage(QString value);

public Q_SLOTS:
    QString getCommandLineArguments();
    void sendMessage(QString value);
    void closeApp();
    void showGetFlashSite();
    void printPage(QString journalHtml);
    void connectWebSocket(QString address, int port, bool isSSL, QString protocol);
    void closeWebSocket();
    void sendWebSocketMessage(QString message);
    void log(QString message);

private:
    WebView* mWebView;
};
