#include "Panels/PrintDocument.h"

#include "Files/FileAdapter.h"
#include "Panels/GuiHandOver.h"

#include <QCoreApplication>
#include <QMarginsF>
#include "Threads/ZMutex.h"
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QWebEnginePage>

#include <cstdio>

PrintDocument* PrintDocument::sInstance = nullptr;

PrintDocument* PrintDocument::sharedInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance) {
        sInstance = new PrintDocument;
        if (QCoreApplication* app = QCoreApplication::instance())
            sInstance->moveToThread(app->thread());
    }
    return sInstance;
}

PrintDocument::~PrintDocument()
{
    releasePage();
}

void PrintDocument::printDocument(const std::string& html)
{
    QVariantMap request;
    request.insert(QStringLiteral("content"), QString::fromUtf8(html.data(), static_cast<int>(html.size())));
    if (!RunOnGuiThread([this, &request] { showPrintDialog(request); }))
        std::fprintf(stderr, "PrintDocument: no application to print with\n");
}

void PrintDocument::releasePage()
{
    if (!journalHtmlWebView)
        return;
    // Later, not now: this may run in the print dialog's event loop while the
    // page's load-finished call is still under way. Its printer stays with
    // whoever still uses it.
    disconnect(journalHtmlWebView, nullptr, this, nullptr);
    journalHtmlWebView->deleteLater();
    journalHtmlWebView = nullptr;
    mPrinter.reset();
}

void PrintDocument::showPrintDialog(QVariantMap& request)
{
    releasePage();
    journalHtmlWebView = new QWebEnginePage(this);
    connect(journalHtmlWebView, &QWebEnginePage::loadFinished, this, &PrintDocument::onLoadFinished);
    connect(journalHtmlWebView, &QWebEnginePage::pdfPrintingFinished, this, &PrintDocument::onPdfPrintingFinished);
    const QString root = QString::fromStdString(FileAdapter::getInstance()->getApplicationRootFilePath());
    journalHtmlWebView->setHtml(request.value(QStringLiteral("content")).toString(),
                                QUrl::fromLocalFile(root + QLatin1Char('/')));
}

void PrintDocument::onLoadFinished(bool ok)
{
    QWebEnginePage* page = qobject_cast<QWebEnginePage*>(sender());
    if (!page || page != journalHtmlWebView)
        return;
    if (!ok) {
        std::fprintf(stderr, "PrintDocument: the document did not load\n");
        return;
    }
    std::shared_ptr<QPrinter> printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    mPrinter = printer;
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    bool print = false;
    if (mDialogStep) {
        print = mDialogStep(*printer);
    } else {
        QPrintDialog dialog(printer.get());
        print = dialog.exec() == QDialog::Accepted;
    }
    // The dialog runs an event loop: a newer request may have replaced the page.
    if (!print || page != journalHtmlWebView)
        return;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        // Printing to a PDF file: the engine's own PDF keeps the text as text.
        page->printToPdf(printer->outputFileName(), printer->pageLayout());
        return;
    }
    // The printer lives until the engine has finished with it.
    page->print(printer.get(), [this, printer](bool done) { Q_EMIT printFinished(done); });
}

void PrintDocument::onPdfPrintingFinished(const QString& filePath, bool ok)
{
    Q_EMIT printFinished(ok);
}
