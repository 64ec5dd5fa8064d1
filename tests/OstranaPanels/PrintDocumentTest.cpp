#include "TestEnvironment.h"

#include "Files/FileAdapter.h"
#include "Panels/PrintDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

namespace {

QString PdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Prints to a PDF file instead of asking the user.
class PrintDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrintDocument::sharedInstance()->setDialogStep([this](QPrinter& printer) {
            ++mDialogs;
            mMargins = printer.pageLayout().margins(QPageLayout::Millimeter);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(Pdf());
            return true;
        });
    }
    void TearDown() override { PrintDocument::sharedInstance()->setDialogStep(nullptr); }

    QString Pdf() const { return mDir.path() + QStringLiteral("/out.pdf"); }

    QTemporaryDir mDir;
    int mDialogs = 0;
    QMarginsF mMargins{-1, -1, -1, -1};
};

TEST_F(PrintDocumentTest, TheDocumentIsPrintedWithoutMargins)
{
    QSignalSpy finished(PrintDocument::sharedInstance(), &PrintDocument::printFinished);
    PrintDocument::sharedInstance()->printDocument("<html><body><p>Printed journal page</p></body></html>");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return finished.count() > 0; }, 60000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(mDialogs, 1);
    EXPECT_EQ(mMargins, QMarginsF(0, 0, 0, 0));
    EXPECT_TRUE(PdfText(Pdf()).contains(QStringLiteral("Printed journal page")));
}

TEST_F(PrintDocumentTest, OfTwoQuickPrintsOnlyTheSecondIsPrinted)
{
    QSignalSpy finished(PrintDocument::sharedInstance(), &PrintDocument::printFinished);
    PrintDocument::sharedInstance()->printDocument("<html><body><p>First document</p></body></html>");
    PrintDocument::sharedInstance()->printDocument("<html><body><p>Second document</p></body></html>");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return finished.count() > 0; }, 60000));
    EXPECT_EQ(mDialogs, 1);
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains(QStringLiteral("Second document"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("First document")));
}

TEST_F(PrintDocumentTest, ANewRequestWhileTheDialogIsOpenReplacesTheDocument)
{
    PrintDocument* printing = PrintDocument::sharedInstance();
    printing->setDialogStep([this, printing](QPrinter& printer) {
        if (++mDialogs == 1)
            printing->printDocument("<html><body><p>Replacement document</p></body></html>");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Pdf());
        return true;
    });
    QSignalSpy finished(printing, &PrintDocument::printFinished);
    printing->printDocument("<html><body><p>Replaced document</p></body></html>");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return finished.count() > 0; }, 60000));
    EXPECT_EQ(mDialogs, 2);
    EXPECT_EQ(finished.count(), 1);
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains(QStringLiteral("Replacement document"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Replaced document")));
}

TEST_F(PrintDocumentTest, ARequestThreadHandsThePrintToTheGuiThread)
{
    FileAdapter::setPrintHost(PrintDocument::sharedInstance());
    QSignalSpy finished(PrintDocument::sharedInstance(), &PrintDocument::printFinished);
    bool returned = false;
    std::thread request([&] {
        FileAdapter::getInstance()->printDocument("<p>From a request</p>");
        returned = true;
    });
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return finished.count() > 0; }, 60000));
    request.join();
    FileAdapter::setPrintHost(nullptr);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(PdfText(Pdf()).contains(QStringLiteral("From a request")));
}

} // namespace
