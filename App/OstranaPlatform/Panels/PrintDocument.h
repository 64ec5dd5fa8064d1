#pragma once

#include "Files/IPrintHost.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

class QPrinter;
class QWebEnginePage;

// Prints HTML text: an off-screen web page loads it with the program's
// folder as base URL; once loaded, the printer gets margins 0, the print
// dialog runs and the page is printed. A new request replaces the page, so
// a document that had not finished loading is never printed.
class PrintDocument : public QObject, public IPrintHost
{
    Q_OBJECT

public:
    static PrintDocument* sharedInstance();
    ~PrintDocument() override;

    // Returns once loading has started on the GUI thread.
    void printDocument(const std::string& html) override;
    // GUI thread; "content" holds the HTML text.
    void showPrintDialog(QVariantMap& request);

    // The step that asks the user: it may adjust the printer and answers
    // whether to print. The platform's print dialog unless replaced.
    using DialogStep = std::function<bool(QPrinter& printer)>;
    // Used by the tests; nothing in the core calls it.
    void setDialogStep(DialogStep step) { mDialogStep = std::move(step); }

    static PrintDocument* sInstance;

Q_SIGNALS:
    // A print job ended (false when it failed).
    void printFinished(bool ok);

private Q_SLOTS:
    void onLoadFinished(bool ok);
    void onPdfPrintingFinished(const QString& filePath, bool ok);

private:
    PrintDocument() = default;
    void releasePage();

    QWebEnginePage* journalHtmlWebView = nullptr;
    std::shared_ptr<QPrinter> mPrinter;
    DialogStep mDialogStep;
};
