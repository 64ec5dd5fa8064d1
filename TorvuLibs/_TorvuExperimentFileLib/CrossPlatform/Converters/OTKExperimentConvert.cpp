/*
 * Loads an oldest-format record file into memory, parses it into a root compartment and picks the
 * file version and language out of it. PrepareForConversion has to succeed before anything reads
 * the root compartment, which is null until then and after a failed load. The converter owns that
 * root and the measurement objects in its lists, and frees them when destroyed. The timer tables
 * are static, shared by all converters and refilled by each constructor.
 */
#include "Converters/OTKExperimentConvert.h"

#include "RecordFile/Compartment.h"
#include "RecordFile/ZString.h"

#include <QFile>

#include <utility>
#include <vector>

QMap<int, OTKExperimentConvert::OstranaTimerInfo> OTKExperimentConvert::sTimerInfoMap;
QMap<int, QList<int>> OTKExperimentConvert::sParamInfoMap;

const int OTKExperimentConvert::samplePeriodTableSecondsMinutes[7] = {1, 2, 5, 10, 15, 30, 60};

const double OTKExperimentConvert::samplePeriodTableHertz[28] = {
    1.0,     0.5,      0.2,     0.1,     0.05,     0.04,      0.025,    0.02,     0.01,     0.005,
    0.004,   0.002,    0.001,   0.0005,  0.0004,   0.00025,   0.0002,   0.0001,   0.00005,  0.00004,
    0.000025, 0.00002, 0.00001, 0.000005, 0.000004, 0.0000025, 0.000002, 0.000001};

// The page document is held by reference and must outlive the converter, as must the helper, which
// the destructor still calls.
OTKExperimentConvert::OTKExperimentConvert(IOTKConversionHelper* helper, const QString& applicationVersion,
                                           rapidjson::Document& pages)
    : OTKExperimentConvertBase(helper, applicationVersion)
    , mTimeName(QStringLiteral("Time"))
    , mIndexName(QStringLiteral("Index"))
    , mPages(pages)
{
    mFileVersion = QStringLiteral("1.x");
    ImportHelper::Reset();

    sTimerInfoMap.clear();
    // Each entry pairs a timer type with its timer sensor and the probe sensors in order; type 4
    // has no probes, type 6 has three.
    sTimerInfoMap.insert(1, {23001, {22128}});
    sTimerInfoMap.insert(2, {23002, {22128}});
    sTimerInfoMap.insert(3, {23003, {22128}});
    sTimerInfoMap.insert(4, {23004, {}});
    sTimerInfoMap.insert(5, {23005, {22128}});
    sTimerInfoMap.insert(6, {23006, {22133, 22128, 22128}});
    sTimerInfoMap.insert(7, {23007, {22128, 22128}});
    sTimerInfoMap.insert(8, {23008, {22128}});
    sTimerInfoMap.insert(10, {23010, {22128}});
    sTimerInfoMap.insert(11, {23011, {22128, 22128}});

    sParamInfoMap.clear();
    for (int type : {1, 2, 3, 4, 5, 6, 8, 11})
        sParamInfoMap.insert(type, {100});
    sParamInfoMap.insert(7, {100, 101});
}

// Both lists are deleted outright, so a data set handed to another owner must have left
// mPendingDataSets, or it would be deleted twice.
OTKExperimentConvert::~OTKExperimentConvert()
{
    delete mRootCompartment;
    mRootCompartment = nullptr;
    qDeleteAll(mMeasurementList);
    mMeasurementList.clear();
    qDeleteAll(mPendingDataSets);
    mPendingDataSets.clear();
    if (mConversionHelper)
        mConversionHelper->RemoveExperimentJSON();
}

bool OTKExperimentConvert::InitializeCompartment(const QString& path)
{
    delete mRootCompartment;
    mRootCompartment = nullptr;
    // Set up front so that each early return below reports a file error; Initialize then replaces
    // it, with 0 for success.
    mLoadError = Compartment::kFileError;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 0 || size > Compartment::kMaximumFileSize)
        return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    // A short read counts as failure, while an empty file goes on to Initialize.
    if (size > 0 && file.read(reinterpret_cast<char*>(bytes.data()), size) != size)
        return false;
    file.close();

    auto* root = new Compartment;
    mLoadError = root->Initialize(std::move(bytes));
    if (mLoadError != 0) {
        delete root;
        return false;
    }
    mRootCompartment = root;
    return true;
}

bool OTKExperimentConvert::PrepareForConversion(const QString& path)
{
    if (!InitializeCompartment(path))
        return false;
    OSTRAExperimentCompartment root(mRootCompartment);
    root.SetCompartmentOwnership(false);

    ZString record;
    if (mRootCompartment->GetRecord(1, record) == 0) {
        const QString text = record.mString;
        // "Version: 1.4, x" gives p = 0 and the comma at 12, so the 3 characters from 9 on, "1.4",
        // are kept. Without marker or comma the constructor's "1.x" stays.
        const int p = text.indexOf(QStringLiteral("Version: "));
        if (p >= 0) {
            const int q = text.indexOf(QLatin1Char(','), p + 9);
            if (q > 0)
                mFileVersion = text.mid(p + 9, q - (p + 9));
        }
    }
    ZString language;
    if (mRootCompartment->GetRecord(5, language) == 0)
        mLanguage = language.mString;
    return true;
}

void OTKExperimentConvert::ImportHeader(QDomElement& header)
{
    WriteHeaderElement(header);
}

void OTKExperimentConvert::ImportNameFactory(QDomElement&) {}

// Lowest byte first: 78 56 34 12 (hex) reads as 0x12345678. The buffer must hold four bytes.
unsigned int OTKExperimentConvert::_ReadIntFromBuffer(const unsigned char* buffer)
{
    return static_cast<unsigned int>(buffer[0]) | (static_cast<unsigned int>(buffer[1]) << 8)
        | (static_cast<unsigned int>(buffer[2]) << 16) | (static_cast<unsigned int>(buffer[3]) << 24);
}
