// The workbook pages of an oldest-format file in the current page form: the
// shared page walk with this converter's measurement table, its debug log
// and the workbook's images folder.
#include "Converters/OTKExperimentConvert.h"

#include "Converters/ConverterLog.h"
#include "Pages/OTKDisplayItems.h"
#include "Pages/OTKPageExtraction.h"
#include "Pages/OTKPageTwin.h"
#include "Pages/OTKRecords.h"
#include "RecordFile/Compartment.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kWorkbookFileType = 7;
constexpr int kCustomUnit = 0x8000;

} // namespace

class OTKExperimentConvert::PageTwin : public OTKPageTwin
{
public:
    explicit PageTwin(OTKExperimentConvert& converter)
        : mConverter(converter)
    {
    }

    Form PageForm() const override { return Form::Current; }

    int LookUpMeasurement(int scope, const std::string& name, int, const char*) override
    {
        return mConverter.GetMeasurementIndexFromScopeAndName(scope, QString::fromStdString(name));
    }

    void AddMeasurementFields(rapidjson::Value& entry, int index, rapidjson::Document& document) override
    {
        if (index >= 0)
            mConverter.AddNewDisplayItemFields(entry, index, document);
    }

    void Log(const char* text) override { LOG(text); }
    void Log(const char* text, int number) override { LOG(text, number); }
    void Log(const char* text, const char* second) override { LOG(text, second); }

    // The image goes into the workbook's images folder, as the file handler
    // places it; this platform's URL form of a path is the path.
    std::string PlacePageImage(const std::string& imageFile, bool) override
    {
        IOTKConversionHelper* helper = mConverter.mConversionHelper;
        if (helper == nullptr)
            return std::string();
        QString folder = helper->GetWorkbookImagesPath();
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return std::string();
        const std::string folderUtf8 = OTKRecords::Utf8(folder);
        const std::string name = OTKRecords::FreeFileName(
            folderUtf8, OTKRecords::Utf8(QFileInfo(QString::fromStdString(imageFile)).fileName()),
            [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); });
        if (name.empty())
            return std::string();
        const std::string target = folderUtf8 + "/" + name;
        // Across file systems the rename copies and removes.
        if (!QFile::rename(QString::fromStdString(imageFile), QString::fromStdString(target)))
            return std::string();
        return target;
    }

private:
    OTKExperimentConvert& mConverter;
};

void OTKExperimentConvert::ImportWorkspace(QDomElement&)
{
    // Pages are extracted only for the workbook file type.
    if (!mConversionHelper || mConversionHelper->GetDesiredFileType() != kWorkbookFileType || !mRootCompartment)
        return;
    OSTRAExperimentCompartment root(mRootCompartment);
    root.SetCompartmentOwnership(false);
    OSTRAWorkspaceCompartment workspace(nullptr);
    if (OTKRecords::Child(root, 4, workspace))
        ExtractWorkbookPages(workspace, mPages);
}

void OTKExperimentConvert::ExtractWorkbookPages(OSTRAWorkspaceCompartment& workspace, rapidjson::Document& document)
{
    PageTwin twin(*this);
    if (!document.IsObject())
        document.SetObject();
    OTKPageExtraction::ExtractWorkbookPages(twin, workspace, document, document);
}

int OTKExperimentConvert::GetMeasurementIndexFromScopeAndName(int scope, const QString& variableName) const
{
    for (auto it = mMeasurementTable.constBegin(); it != mMeasurementTable.constEnd(); ++it) {
        if (it.value().mScope == scope && it.value().mVariableName == variableName)
            return it.key();
    }
    if (scope == 7)
        return 0;
    if (scope == 8)
        return 1;
    return -1;
}

void OTKExperimentConvert::AddNewDisplayItemFields(rapidjson::Value& item, int entryNumber,
                                                   rapidjson::Document& document)
{
    const auto entry = mMeasurementTable.constFind(entryNumber);
    if (entry == mMeasurementTable.constEnd())
        return;
    const tagMeasurementCompartmentInfo& info = entry.value();
    QString unitName;
    if (info.mUnitType == kCustomUnit)
        unitName = info.mCustomUnitText;
    else if (const ZHWResourceInfo* resources = ZHWResourceInfo::Instance())
        unitName = resources->GetLocalizedUnitName(static_cast<ZData::UnitType::Enum>(info.mUnitType));
    AddDisplayItemConfiguration(item, mIdentifierMap.value(entryNumber, ExperimentUID()), info.mName, info.mUnitType,
                                unitName, document);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddDigitsProperty(OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
                                             rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddDigits(twin, digits, bundle, document, page);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddMeterProperty(OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
                                            rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddMeter(twin, meter, bundle, document, page);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddTableProperty(OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
                                            rapidjson::Document& document, rapidjson::Value& page)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddTable(twin, table, bundle, document, page);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddTextProperty(OSTRATextDisplayCompartment& text, rapidjson::Document& document,
                                           rapidjson::Value& page)
{
    OTKDisplayItems::AddText(text, document, page);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddVideoDisplayProperty(OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
                                                   rapidjson::Value& page, const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddVideo(twin, video, document, page, entry);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddBlankVideoDisplayProperty(rapidjson::Document& document, rapidjson::Value& page)
{
    OTKDisplayItems::AddBlankVideo(document, page);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddGraphProperty(OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
                                            rapidjson::Document& document, rapidjson::Value& page,
                                            const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddGraph(twin, graph, bundle, document, page, entry);
}

// The converter's page builder; the page walk calls the shared display-item code directly.
void OTKExperimentConvert::AddMultiYGraphProperty(OSTRALineGraphMultiYCompartment& graph,
                                                  KERNELDataBundleCompartment& bundle, rapidjson::Document& document,
                                                  rapidjson::Value& page, const rapidjson::Value& entry)
{
    PageTwin twin(*this);
    OTKDisplayItems::AddMultiYGraph(twin, graph, bundle, document, page, entry);
}
