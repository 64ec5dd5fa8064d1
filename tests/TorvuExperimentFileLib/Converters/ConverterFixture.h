/*
 * Runs one complete conversion for a test, from file bytes to the DOM sections and the page
 * document. Write puts the bytes in a temporary folder, Converter opens that path and records the
 * load result in mLoaded, and Convert then has the converter fill mDocument, which Get reads. The
 * order is fixed: Write, Converter, Convert, Get. The catalogue, helper and page document are
 * shared by the converters of one test.
 */
#pragma once

#include "../../TorvuDataRepositoryLib/Storage/StagingFolder.h"
#include "FakeConversionHelper.h"
#include "HardwareCatalogueFolder.h"
#include "OtkExperimentFixture.h"

#include "Converters/OTKExperimentConvert.h"
#include "ImportModel/Interface.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ConverterTesting {

using Otk = OstranaTest::OtkExperimentFixture;

// A file of the parts given, and the sections of one conversion in the
// workbook manager's order.
class ConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The members exist before SetUp runs, so the catalogue folder is in place for Load.
        OstranaTest::HardwareCatalogueFolder::Load();
        ImportHelper::Reset();
    }
    void TearDown() override { ImportHelper::Reset(); }

    QString Write(const Otk& file) { return Write(file.Build()); }
    QString Write(const QByteArray& bytes)
    {
        // The counter gives each write its own name, so an earlier converter's file is not
        // overwritten.
        const QString path = mDir.path() + QStringLiteral("/file%1.otk").arg(++mFiles);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::unique_ptr<OTKExperimentConvert> Converter(const QString& path)
    {
        auto converter = std::make_unique<OTKExperimentConvert>(&mHelper, QStringLiteral("9.9"), mPages);
        // Holds the result of the latest call only.
        mLoaded = converter->PrepareForConversion(path);
        return converter;
    }

    QDomElement Section(const QString& tag)
    {
        QDomElement section = mDocument.createElement(tag);
        mDocument.documentElement().appendChild(section);
        return section;
    }

    // Header, Hardware, DataRepository, CalculationManager, ExperimentControl.
    void Convert(OTKExperimentConvert& c)
    {
        // Starting afresh means Get sees the last conversion only.
        mDocument = QDomDocument();
        mDocument.appendChild(mDocument.createElement(QStringLiteral("OstraExperiment")));
        QDomElement header = Section("Header");
        c.ImportHeader(header);
        QDomElement hardware = Section("Hardware");
        c.ImportHardware(hardware);
        QDomElement repository = Section("DataRepository");
        c.ImportDataRepository(repository);
        QDomElement calculations = Section("CalculationManager");
        c.ImportDataCalculations(calculations);
        QDomElement control = Section("ExperimentControl");
        c.ImportExperimentControl(control);
        QDomElement workbook = Section("Workbook");
        c.ImportWorkspace(workbook);
    }

    // A tag that was not written gives a null element, whose attributes read as empty.
    QDomElement Get(const QString& tag) const { return mDocument.documentElement().firstChildElement(tag); }

    OstranaTest::HardwareCatalogueFolder mCatalogue{QString::fromUtf8(Otk::kCatalogue),
                                                    {{"enu", QString::fromUtf8(Otk::kStrings)}}};
    StagingFolder mStaging;
    QTemporaryDir mDir;
    int mFiles = 0;
    OstranaTest::FakeConversionHelper mHelper;
    rapidjson::Document mPages;
    QDomDocument mDocument;
    bool mLoaded = false;
};

} // namespace ConverterTesting
