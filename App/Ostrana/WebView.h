#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class JavascriptBridge;
class OstraWebPage;
class OstranaMainWindow;
class QWebChannel;
class QWebEngineView;

// The widget that fills the main window: the engine view with the page and
// the web channel that carries the bridge. The bridge's calls go on to the
// main window; replies go into the page through "nativeBridge.receive(".
class WebView : public QWidget
{
    Q_OBJECT
public:
    explicit WebView(OstranaMainWindow* mainWindow);
    ~WebView() override;

    // How long eval waits for the page's answer.
    static const int kEvalTimeoutMs = 5000;

    void sendMessage(QString value);
    QString getCommandLineArguments();
    void closeApp();
    void showGetFlashSite();
    void printPage(QString journalHtml);
    void connectWebSocket(QString address, int port, bool isSSL, QString protocol);
    void closeWebSocket();
    void sendWebSocketMessage(QString message);

    // The reply is JSON text, so the page receives it as an object; a page
    // that takes no core scripts gets nothing.
    void receiveMessage(const QString& reply);
    // Runs the script and waits for its result, handling other events
    // meanwhile; an invalid value when the page gives none within the limit.
    QVariant eval(QString script);

    OstraWebPage* GetPage() const { return mPage; }

public Q_SLOTS:
    void onWebPageloadFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineView* mView = nullptr;
    OstraWebPage* mPage = nullptr;
    JavascriptBridge* mBridge = nullptr;
    QWebChannel* mChannel = nullptr;
    OstranaMainWindow* mMainWindow;
};
