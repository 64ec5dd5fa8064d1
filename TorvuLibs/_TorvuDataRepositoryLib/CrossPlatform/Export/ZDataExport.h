#pragma once

#include "Bundles/IDataBundleOwner.h"
#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZBundleTypes.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Events/ZEventHandlerHost.h"
#include "Export/ListStream.h"
#include "Export/ZDataExportElement.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

#include <QList>
#include <QMap>
#include <QString>

class QTextStream;

namespace ZData {

class IDataInfo;
class IDataMeasurement;
class IDataRead;

// Progress of an export, raised to every listener by reference; a listener sets mCancel to stop the export.
class ZExportProgressEventArgs : public ZEventArgs
{
public:
    // Stage 0 the whole export, 1 the alignment of one bundle, 2 the writing of rows.
    enum Stage : qint32 { WholeExport = 0, Alignment = 1, Rows = 2 };
    // Kind 0 start, 1 restart (both with a step count), 2 one step done, 3 finished.
    enum Kind : qint32 { Start = 0, Restart = 1, Step = 2, Finished = 3 };

    ZExportProgressEventArgs(qint32 stage, qint32 kind, qint32 count) : mStage(stage), mKind(kind), mCount(count) {}

    qint32 mStage;
    qint32 mKind;
    qint32 mCount;
    bool mCancel = false;
};

} // namespace ZData

// Writes every recorded value of the open experiment to a file or stream:
// tab-separated text, CSV, a GPX track or a KML document. Each call builds its
// own bundles (one per run), aligns them, writes and hands them back.
class ZDataExport : public ZData::IDataBundleOwner, public ZEventHandlerHost
{
public:
    enum ExportFormat : qint32 { TabText = 0, CSV = 1, GPX = 2, KML = 3 };
    // What a header row holds per input: 0 name and unit, 1 data-set name, 2 both.
    enum WriteNameType : qint32 { MeasurementName = 0, DataSetName = 1, MeasurementAndDataSetName = 2 };

    using BundleList = QList<ZData::IDataBundlenD*>;
    static constexpr unsigned int kNoRowLimit = 4294967295u;

    ZDataExport();
    ZDataExport(bool filterByTokens, bool useQualifiedNames);
    virtual ~ZDataExport();
    ZDataExport(const ZDataExport&) = delete;
    ZDataExport& operator=(const ZDataExport&) = delete;

    // Bundle owner.
    // Part of the operations this class offers; only the tests call it today.
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataExport"); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return false; }

    // The format from the file name's suffix: csv, gpx, kml (any case), anything else tab text.
    static ExportFormat FormatForPath(const QString& path);
    bool ExportAllDataToFile(const QString& path, ZData::ZAlignmentMode::Enum mode);
    bool ExportAllDataToFile(const QString& path, ExportFormat format, ZData::ZAlignmentMode::Enum mode);
    static QString GetDelimiterString(ExportFormat format);
    QString DetermineMeasurementName(ZData::IDataMeasurement* measurement, bool shortName) const;
    // The measurement's name with its default unit in parentheses.
    QString MeasurementHeaderCell(ZData::IDataMeasurement* measurement, bool shortName) const;

    // A cell made safe for its format: CSV cells holding the delimiter, a quote or a line break are
    // quoted with inner quotes doubled; tab-text cells get spaces for tabs and line breaks.
    static QString EscapeCell(const QString& text, ExportFormat format, const QString& delimiter);
    // A CSV cell that is always quoted, inner quotes doubled.
    static QString QuoteCell(const QString& text);
    // Text for XML content and attributes: &, < and > as entities.
    static QString EscapeXml(const QString& text);

    // Text and CSV (the writers are instantiated for QTextStream and ListStream).
    template <typename Stream>
    bool ExportTimeAlignedDataToStream(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                       ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit,
                                       QString extraHeader);
    template <typename Stream>
    bool ExportAllIndexAlignedDataToStream(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                           unsigned int rowLimit);
    template <typename Stream>
    unsigned int ExportSpecialRow(WriteNameType type, ExportFormat format, bool shortNames, Stream& stream,
                                  const QString& delimiter, int bundleCount, BundleList& bundles,
                                  QString& extraHeader);
    template <typename Stream>
    void ExportBundleDataAtIndex(Stream& stream, ZData::IDataBundlenD* bundle, int row, QString& delimiter,
                                 ExportFormat format = TabText);
    void OnAlignmentProgressChanged(ZData::IDataBundle& bundle, ZData::ZProgressEventArgs& args);

    // The progress row step S and step count G for the longest bundle F and the total T.
    static void ComputeProgressSteps(unsigned int largest, unsigned int total, unsigned int& step,
                                     unsigned int& count);

    // GPX and KML.
    template <typename Stream>
    void WriteGPXHead(Stream& stream);
    template <typename Stream>
    void WriteGPXTail(Stream& stream);
    template <typename Stream>
    void WriteKMLHead(Stream& stream);
    template <typename Stream>
    void WriteKMLTail(Stream& stream);
    template <typename Stream>
    bool ExportAllTimeAlignedDataToGPXFile(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                           ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit);
    template <typename Stream>
    bool ExportAllTimeAlignedDataToKMLFile(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                           ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit);
    // One run's track or its two folders; false when the bundle has no GPS latitude and longitude.
    template <typename Stream>
    bool WriteGPXTrack(Stream& stream, ZData::IDataBundlenD* bundle, BundleList& bundles, unsigned int rowLimit);
    template <typename Stream>
    bool WriteKMLFolders(Stream& stream, ZData::IDataBundlenD* bundle, BundleList& bundles);
    static int IdentifyGPSInputs(const ZData::IDataBundlenD* bundle, int& time, int& latitude, int& longitude,
                                 int& altitude);
    static void SetBundleInputPrecision(ZData::IDataBundlenD* bundle, int input, int precision);
    // Finds the GPS inputs and writes their coordinates at that precision; false without latitude and longitude.
    static bool PrepareGPSInputs(ZData::IDataBundlenD* bundle, int precision, int& time, int& latitude, int& longitude,
                                 int& altitude);
    template <typename Stream>
    void ExportFormattedBundleDataAtIndex(Stream& stream, ZData::IDataBundlenD* bundle, int row,
                                          QString& separator, bool shortNames);
    static bool IsExcludedMeasurement(ZData::IDataMeasurement* measurement);
    // A coordinate's text at the row with "." as its decimal point; empty without a value.
    static QString CoordinateText(const ZData::IDataBundlenD* bundle, int input, int row);
    // The KML instant of a point: the run's start (UTC) advanced by the time input's value in seconds.
    static QString KMLPointTime(const ZData::IDataBundlenD* bundle, int timeInput, int row, const QDateTime& start);

    // Measurements and bundles.
    int IdentifyAllDataMeasurements(QList<ExperimentUID>& ids);
    int SortDataMeasurements(const QList<ExperimentUID>& ids, QList<ZData::IDataMeasurement*>& runTracked,
                             QList<ZData::IDataMeasurement*>& nonRun);
    int IdentifyRunTrackedNonRunDataSets(const QList<ZData::IDataMeasurement*>& runTracked,
                                         QMap<ExperimentUID, QList<ZData::IDataMeasurement*>>& shared);
    int GenerateBundles(const QList<ExperimentUID>& ids, const QList<ZDataToken>& tokens,
                        ZData::ZAlignmentMode::Enum mode, BundleList& bundles);
    ZData::IDataBundlenD* PrepareNewBundle(ZData::ZAlignmentMode::Enum mode);
    ZData::IDataBundlenD* CompleteNewBundle(ZData::IDataBundlenD* bundle);
    int IdentifyAllDataSets(const QList<ExperimentUID>& ids, QList<ZData::IDataRead*>& readers);
    unsigned int GetAlignAllBundlesInfo(const BundleList& bundles, unsigned int rowLimit, unsigned int& sumLargest,
                                        unsigned int& total);
    bool AlignAllBundles(const BundleList& bundles, unsigned int rowLimit, bool progress);
    static unsigned int GetMaxCount(const ZData::IDataBundlenD* bundle);
    void ReleaseBundleList(BundleList& bundles, int count);
    // Whether the data set passes the requested tokens (always, without the token filter).
    bool PassesTokenFilter(const ZData::IDataInfo* info, const QList<ZDataToken>& tokens) const;
    // The run-tracked measurements' shared sets that get a bundle: more than a lone time measurement.
    static bool IsExportedSharedSet(const QList<ZData::IDataMeasurement*>& measurements);

    // Streams, list stream and row ranges.
    template <typename Stream>
    bool ExportDataToStream(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                            ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit, QString extraHeader);
    // Part of the operations this class offers; only the tests call it today.
    bool ExportAllDataToListStream(ListStream& stream, ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit);
    bool ExportData(ExportFormat format, ZData::IDataBundlenD* bundle, QList<unsigned int> inputs, int firstRow,
                    int lastRow, QString& header, QString& rows);

    // Element-driven export.
    int PreprocessExportElements(const ZDataExportElements& elements, QList<int>& bundleStarts,
                                 QList<ExperimentUID>& independentSets);
    int GenerateBundles(const ZDataExportElements& elements, ZData::ZAlignmentMode::Enum mode,
                        BundleList& bundles);
    QString DetermineMeasurementAndUnitName(ZData::IDataInfo* info, const ZDataExportElement& element,
                                            bool independent) const;
    template <typename Stream>
    unsigned int ExportSpecialRow(WriteNameType type, ExportFormat format, const ZDataExportElements& elements,
                                  Stream& stream, const QString& delimiter, int bundleCount, BundleList& bundles,
                                  QString extraHeader, bool endWithLineFeed);
    template <typename Stream>
    void ExportContextDataLine(Stream& stream, const QString& delimiter, int row,
                               const ZDataExportContextData& context, const ZDataExportElements& elements);
    // The element code of a bundle's input: the element index, with bit 30 for its independent column.
    int ElementCode(int bundle, int input) const;

    ZEvent<ZData::ZExportProgressEventArgs&> ExportProgressChangedEvent;

    static QString END_OF_LINE;
    static QString sTagExportHeader;
    static QString sTagPointNumFormat;
    static QString sKMLFolderName;
    static QString sKMLRouteName;
    static QString sKMLPathName;
    // Publisher lines of the GPX head and the host of the KML marker icon.
    static QString sGPXAuthorName;
    static QString sGPXPublisherURL;
    static QString sGPXPublisherLinkText;
    static QString sGPXSupportEmail;
    static QString sKMLIconHost;

    static constexpr quint32 kIndependentCode = 0x40000000u;
    static constexpr quint32 kElementIndexMask = 0x0FFFFFFFu;

protected:
    bool HasProgressListener() const { return ExportProgressChangedEvent.GetDelegateCount() > 0; }
    // Raises one progress event; true when a listener cancelled.
    bool RaiseProgress(qint32 stage, qint32 kind, qint32 count);

    QMap<int, QMap<int, int>> mElementMap;
    bool mFilterByTokens = false;
    bool mUseQualifiedNames = false;
    bool mCancelled = false;
};

// The data-set name of a bundle input; empty without data information.
QString GetRunName(const ZData::IDataBundlenD* bundle, int input);
QString getGPXMetaData();
QString getKMLName();
