/*
 * Holds a sensor's datasheet as a small tree: a DataSheet owns its measurements, and each
 * measurement contains the descriptor of its conversion. Back pointers lead from descriptor to
 * measurement to sheet, because the sheet's sensor ID and version decide how the lower levels are
 * coded. Loading a binary image fills the tree from the top down and then links each measurement
 * to its input; saving walks it in the same order. The lookup methods return pointers into the
 * tree, which are valid until the measurements are deleted.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Forward declarations suffice because the classes are used here just through pointers and
// references.
class CMemParser;
class DataSheet;
class DataSheetMeasurement;
class QDomElement;

// The conversion of one measurement: how its raw sample bytes become values.
class TypeDescriptor
{
public:
    TypeDescriptor();

    bool Load(CMemParser& parser);
    bool Save(CMemParser& parser);
    bool Load(const QDomElement& element);
    bool Save(QDomElement& element);

    DataSheetMeasurement* mMeasurement;
    // Not owned. Set by DataSheet::ResolveMacroInputs from the first ID in mInputs, and null if no
    // measurement has that ID.
    DataSheetMeasurement* mInputMeasurement;
    qint32 mType;
    qint32 mDataSize;
    // Has meaning together with mType; the binary image carries it for types 4 and 8.
    qint32 mSubType;
    bool mCalFlags[4];
    QString mText;
    // IDs of other measurements in the same sheet.
    QList<qint32> mInputs;
    QList<double> mParams;
};

// One quantity the sensor reports, with its texts, range and conversion. Its descriptor points
// back at it, so it is created on the heap and cannot be copied.
class DataSheetMeasurement
{
public:
    explicit DataSheetMeasurement(DataSheet* dataSheet);
    DataSheetMeasurement();

    bool Load(CMemParser& parser);
    bool Save(CMemParser& parser);
    bool Load(const QDomElement& element);
    bool Save(QDomElement& element);

    DataSheet* mDataSheet;
    quint16 mID;
    QString mName;
    QString mUnits;
    QString mShortName;
    QString mLocalName;
    QString mLocalUnits;
    QString mLocalShortName;
    TypeDescriptor mType;
    bool mVisibleSds;
    bool mInternal;
    bool mRovantDefault;
    bool mRovantDisplay;
    bool mZeroOnRead;
    bool mOffsetZero;
    double mAccuracy;
    quint8 mPrecision;
    quint8 mDisplay;
    double mMinimum;
    double mMaximum;
    double mTypicalMin;
    double mTypicalMax;

private:
    void DataSheetMeasurementConstruct(DataSheet* dataSheet);
    Q_DISABLE_COPY(DataSheetMeasurement)
};

// Takes 18 bytes in the image, of which just these two are kept.
struct SupportedCommand
{
    quint8 mCommand = 0;
    quint8 mCommandSize = 0;
};

// A sensor's datasheet, in memory; loaded from and saved to the binary image a
// sensor keeps in its own memory, or the XML form of the catalogue.
class DataSheet
{
public:
    enum Error : quint32 {
        kErrorNone = 0,
        kErrorTooManyMeasurements = 0x81000001,
        kErrorSizeMismatch = 0x81000002,
        // Also reported when a record's length disagrees with its data, or when a measurement
        // cannot be saved.
        kErrorTruncated = 0x81000003,
        kErrorMissingChecksum = 0x81000004,
        kErrorBadChecksum = 0x81000005,
        kErrorTooLarge = 0x81000006,
    };
    static constexpr int kMaxMeasurements = 32;
    static constexpr int kMaxImageSize = 8192;

    DataSheet();
    ~DataSheet();

    bool Init();
    bool CleanUp();

    bool Load(const QByteArray& image);
    bool Load(CMemParser* parser);
    bool LoadExt(CMemParser* parser);
    bool Save(CMemParser* parser, qint64* written);
    bool SaveExt(CMemParser* parser);
    bool Save(QByteArray& image);

    bool Load(const QDomElement& sensor);
    bool Save(QDomElement& sensor);
    static QDomElement FindMeasurement(const QDomElement& sensor, int measurementID);

    static quint32 ComputeChecksum(const void* bytes, qint64 length);
    static quint32 GetVersion(const char* versionBytes);
    quint32 GetVersion() const;

    // Has to be called again after the measurement list changes.
    bool ResolveMacroInputs();
    DataSheetMeasurement* FindMeasurement(int measurementID) const;
    DataSheetMeasurement* GetMeasurement(int index) const;
    bool IsLinearMeasurement(int measurementID) const;
    DataSheetMeasurement* FindLinearRootMeasurement(int measurementID) const;
    TypeDescriptor* FindSimpleCal() const;
    // Stores at most `capacity` descriptors; returns how many were stored.
    int GetCalibrations(TypeDescriptor** calibrations, int capacity) const;
    void CopyCalibrationValues(const DataSheet& other);
    bool IsExtCommandSupported(quint8 command, quint8* commandSize) const;
    bool RemoveLocalStrings();

    // Offered with DataSheet's interface; only the tests ask for these.
    void SetFile(const QString& file) { mFile = file; }
    QString GetFile() const { return mFile; }

    static bool UsesFixedPoint(int sensorID);

    quint16 mSensorID;
    quint16 mMaxSize;
    // Bytes from the image's start through the main checksum, without the extension block; set
    // anew by the binary Save.
    quint16 mSize;
    // Length of the extension records plus four bytes for their checksum.
    quint16 mExtSize;
    quint16 mClass;
    // Four characters such as "2.10", not zero-terminated, so it cannot be used as a C string.
    char mVersionText[4];
    QString mModel;
    QByteArray mIcon;
    QString mName;
    QString mLocalName;
    quint16 mLanguageID;
    quint32 mMinRate;
    quint32 mMaxRate;
    quint32 mDefaultRate;
    quint32 mLatency;
    quint32 mWarmup;
    // The checksum read last: that of the extension block if its checksum was reached, otherwise
    // the main one.
    quint32 mChecksum;
    quint32 mError;
    // Owned by the sheet and kept in ascending ID order by the binary Load and Save.
    QList<DataSheetMeasurement*> mMeasurements;
    QList<SupportedCommand> mSupportedCommands;
    bool mUseFixedPoint;
    QString mFile;

private:
    void SortMeasurements();
    Q_DISABLE_COPY(DataSheet)
};
