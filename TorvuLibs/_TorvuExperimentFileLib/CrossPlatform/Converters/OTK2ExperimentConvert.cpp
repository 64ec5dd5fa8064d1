/*
 * Reads the experiment document as soon as the converter is built and, on destruction, frees the
 * measurements and constant sources it owns. A failed read does not stop construction: it is only
 * remembered in mDocumentRead, and Root() then gives null. ImportHeader turns that null into an
 * exception, while the other import steps here just pass their element on or leave it alone.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"

#include <QDebug>

#include <stdexcept>

OTK2ExperimentConvert::OTK2ExperimentConvert(IOTKConversionHelper* helper, const QString& applicationVersion)
    : OTKExperimentConvertBase(helper, applicationVersion)
{
    ImportHelper::Reset();
    mSignalGeneratorPresent = false;
    ReadExperimentJSON();
}

OTK2ExperimentConvert::~OTK2ExperimentConvert()
{
    qDeleteAll(mMeasurementList);
    mMeasurementList.clear();
    for (ImportHelper::DataSource* source : mConstantSources)
        delete source;
    mConstantSources.clear();
}

bool OTK2ExperimentConvert::ReadExperimentJSON()
{
    // Cleared first, so that after a failed second read Root() gives null and not the remains of
    // the earlier document.
    mDocumentRead = false;
    if (!mConversionHelper || !mConversionHelper->ReadExperimentJSON(mDocument) || mDocument.IsNull())
        return false;
    // A root that is an array or a plain value gets this far too; Root() is what turns it away.
    mDocumentRead = true;
    // A missing or non-number interval takes one second.
    mSamplingInterval = JSONHelper::ReadNumber(mDocument, "samplingTimeInterval", 1.0);
    return true;
}

const rapidjson::Value* OTK2ExperimentConvert::Root() const
{
    return mDocumentRead && mDocument.IsObject() ? &mDocument : nullptr;
}

void OTK2ExperimentConvert::RegisterErrorDetected(int code, const QString& info)
{
    qDebug() << "Got FileImportError " << code << "with info " << info;
}

void OTK2ExperimentConvert::ImportHeader(QDomElement& header)
{
    // Without the document there is nothing to convert: an empty experiment
    // written in its place would be reported as a converted workbook.
    if (!Root())
        throw std::runtime_error("experiment.json is missing, unreadable or no object");
    WriteHeaderElement(header);
}

void OTK2ExperimentConvert::ImportNameFactory(QDomElement&) {}

void OTK2ExperimentConvert::ImportDataCalculations(QDomElement& calculationManager)
{
    WriteCalculationContainer(calculationManager);
}
