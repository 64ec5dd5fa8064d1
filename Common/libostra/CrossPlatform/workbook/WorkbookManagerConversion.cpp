/*
 * Turns experiment files of older formats into "main.xml". Both converters end in
 * ConvertOTKxExperiment, which builds a new document, lets the importer fill it section by section
 * and writes it last. The older of the two paths must also load its file beforehand, clear the
 * page list and record the file's version. The object numbering is global state, so it is reset
 * around each import and saved into the document.
 */
#include "workbook/WorkbookManager.h"

#include "Converters/IExperimentFileImport.h"
#include "Converters/OTK2ExperimentConvert.h"
#include "Converters/OTKExperimentConvert.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "support/FileManager.h"
#include "support/LocaleManager.h"
#include "hardware/TorvuLibShim.h"

#include <QDomDocument>
#include <QtDebug>

#include <memory>

bool WorkbookManager::ConvertOTKxExperiment(IExperimentFileImport* importer, const std::string& fileName)
{
    if (!importer)
        return false;
    try {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("OstraExperiment"));
        document.appendChild(root);
        // Numbering starts afresh, so the numbers in the new document do not depend on the
        // experiment open until now.
        Namespaces::ZNumberedObjectID::Reset();
        auto section = [&document, &root](const char* name) {
            QDomElement element = document.createElement(QString::fromLatin1(name));
            root.appendChild(element);
            return element;
        };

        QDomElement header = section("Header");
        importer->ImportHeader(header);
        header.setAttribute(QStringLiteral("ImportedFileName"), QString::fromStdString(fileName));
        // Created here to keep its place after the header, but filled only after the last import,
        // when all the numbers handed out are known.
        QDomElement names = section("NameFactory");
        QDomElement hardware = section("Hardware");
        importer->ImportHardware(hardware);
        QDomElement repository = section("DataRepository");
        importer->ImportDataRepository(repository);
        QDomElement calculations = section("CalculationManager");
        importer->ImportDataCalculations(calculations);
        QDomElement control = section("ExperimentControl");
        importer->ImportExperimentControl(control);
        QDomElement workbook = section("Workbook");
        importer->ImportWorkspace(workbook);

        // The numbers handed out while importing travel in the document; the
        // experiment read next starts from them, not from what is left here.
        Namespaces::ZNumberedObjectID::Save(names);
        Namespaces::ZNumberedObjectID::Reset();
        return WriteExperimentXML(document);
    } catch (...) {
        // Writing is the last step of the try block, so an importer that throws leaves the earlier
        // "main.xml" in place.
        qDebug() << "Exception importing experiment file";
        return false;
    }
}

bool WorkbookManager::ConvertOTKExperiment(const std::string& path, const std::string& applicationVersion,
                                           rapidjson::Document& pages)
{
    auto converter = std::make_unique<OTKExperimentConvert>(this, QString::fromStdString(applicationVersion), pages);
    const std::string config = mSessionTempPath + "/torvu/workbook/EPUB/config/";
    TorvuLibShim::CreateStagingDirectories(QString::fromStdString(config));

    // A file that does not load would convert into an empty experiment: the
    // workbook is left as it was and the caller learns of the failure.
    if (!converter->PrepareForConversion(QString::fromStdString(path))) {
        qDebug().noquote() << QStringLiteral("Cannot convert experiment file %1: compartment error %2")
                                      .arg(QString::fromStdString(path))
                                      .arg(converter->GetLoadError());
        return false;
    }

    FileManager* files = FileManager::getInstance();
    // The old page list goes only once the source file has loaded, so a failed load still leaves
    // the workbook with its pages.
    if (files->exists(config + "toc.json"))
        files->remove(config + "toc.json");

    // A string table without the names keeps the converter's own.
    LocaleManager* locale = LocaleManager::getInstance();
    const QString timeName = locale->getQStringForKey(12000);
    const QString indexName = locale->getQStringForKey(12002);
    if (!timeName.isEmpty())
        converter->mTimeName = timeName;
    if (!indexName.isEmpty())
        converter->mIndexName = indexName;
    // Taken while the converter still exists, since it is destroyed before the version file is
    // updated.
    const std::string fileVersion = converter->GetFileVersion().toStdString();

    const bool result = ConvertOTKxExperiment(converter.get(), path);
    converter.reset();
    updateVersionInfoJSON(fileVersion);
    return result;
}

bool WorkbookManager::ConvertOTK2Experiment(const std::string& fileName, const std::string& applicationVersion)
{
    // The converter receives this manager as its helper and works on the folder through those
    // overrides, so the manager must outlive it.
    auto converter = std::make_unique<OTK2ExperimentConvert>(this, QString::fromStdString(applicationVersion));
    const bool result = ConvertOTKxExperiment(converter.get(), fileName);
    converter.reset();
    return result;
}
