/*
 * Scripts enter through ExecuteInJavascript, travel as the evaluateJS signal to the page's thread,
 * and are run or dropped there by onEvaluateJS. The constructor registers the page as the script
 * sink and the destructor withdraws it. The overrides settle what happens to new windows, console
 * output and certificate errors.
 */
#include "OstraWebPage.h"

#include <QFileInfo>
#include <QWebEngineView>
#include <QtDebug>

#include <cstdio>

OstraWebPage* OstraWebPage::sInstance = nullptr;
int OstraWebPage::sMinMsgLevel = 1;

namespace {
const int kLongestLoggedMessage = 200;
}

OstraWebPage::OstraWebPage() : QWebEnginePage(static_cast<QObject*>(nullptr))
{
    sInstance = this;
    // The connection type is settled at each emit: a direct call on the page's own thread, a
    // queued one from others. mTakesCoreScripts is therefore read when the script is due to run,
    // not when it was handed over.
    connect(this, &OstraWebPage::evaluateJS, this, &OstraWebPage::onEvaluateJS, Qt::AutoConnection);
    SetJavascriptSink(this);
}

OstraWebPage::~OstraWebPage()
{
    ClearJavascriptSink(this);
    // A page made later may have taken sInstance over; its pointer must survive this one's end.
    if (sInstance == this)
        sInstance = nullptr;
}

void OstraWebPage::ExecuteInJavascript(const QString& script)
{
    Q_EMIT evaluateJS(script);
}

void OstraWebPage::onEvaluateJS(const QString& value)
{
    if (mTakesCoreScripts)
        runJavaScript(value);
}

QWebEnginePage* OstraWebPage::createWindow(WebWindowType)
{
    auto* view = new QWebEngineView;
    // The view owns the page and deletes itself on closing, so both go together.
    auto* page = new QWebEnginePage(view);
    view->setWindowFlags(view->windowFlags() | Qt::WindowStaysOnTopHint);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setPage(page);
    view->show();
    return page;
}

void OstraWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                            int lineNumber, const QString& sourceID)
{
    // A message of 201 characters is dropped whole, not shortened.
    if (static_cast<int>(level) < sMinMsgLevel || message.size() > kLongestLoggedMessage)
        return;
    QString prefix;
    switch (level) {
    case InfoMessageLevel:
        prefix = QStringLiteral("Info:  (%1:%2) %3");
        break;
    case WarningMessageLevel:
        prefix = QStringLiteral("Warn:  (%1:%2) %3");
        break;
    case ErrorMessageLevel:
        prefix = QStringLiteral("Error: (%1:%2) %3");
        break;
    }
    // The message goes in last, so that a "%1" in its text is not taken for a marker.
    qDebug().noquote() << prefix.arg(QFileInfo(sourceID).fileName()).arg(lineNumber).arg(message);
}

bool OstraWebPage::certificateError(const QWebEngineCertificateError&)
{
    std::printf("Ostra Web Page received certificate error\n");
    std::fflush(stdout);
    return false;
}
