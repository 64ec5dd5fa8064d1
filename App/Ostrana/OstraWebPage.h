#pragma once

#include "request/IJavascriptSink.h"

#include <QWebEnginePage>

// The page that shows the web application. It runs the core's scripts on the
// GUI thread, whichever thread hands them over, and logs the page's console
// messages from the warning level up. It is the core's page sink while it lives.
class OstraWebPage : public QWebEnginePage, public IJavascriptSink
{
    Q_OBJECT
public:
    OstraWebPage();
    ~OstraWebPage() override;

    // Any thread: the script runs when the GUI thread's event loop next runs
    // (at once when called there).
    void ExecuteInJavascript(const QString& script) override;

    // Whether the page shown takes the core's replies and events: the
    // product's page does, the window's own page (no page installed) has
    // nothing to take them with. GUI thread.
    void SetTakesCoreScripts(bool takes) { mTakesCoreScripts = takes; }
    bool TakesCoreScripts() const { return mTakesCoreScripts; }

    static OstraWebPage* sInstance;
    // Console messages below this level are dropped (1: warnings).
    static int sMinMsgLevel;

Q_SIGNALS:
    void evaluateJS(const QString& value);

public Q_SLOTS:
    void onEvaluateJS(const QString& value);

protected:
    // A separate floating browser window for links and scripts that open one.
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    // Refused: the load that met it fails.
    bool certificateError(const QWebEngineCertificateError& error) override;

private:
    bool mTakesCoreScripts = true;
};
