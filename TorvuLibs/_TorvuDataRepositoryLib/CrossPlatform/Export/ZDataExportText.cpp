// Tab-separated text and CSV: format choice, delimiter, names, header and row layouts, progress.

#include "Export/ZDataExport.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Locale/ZLocaleSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Strings/QStringHelper.h"
#include "Values/ZStringValue.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

// Writes runs as tables of tab-separated text or CSV, and holds the choice of format, delimiter
// and headings that other exports share. The time-aligned export gathers bundles, aligns them,
// writes a header row and then reads the cells in blocks, which pass through a row writer that
// escapes and buffers them. The index-aligned export goes straight from the data readers to the
// stream, one index per line. Progress events can cancel the time-aligned export at several
// points, and its bundles are released on each way out. Cells without a value still get their
// delimiter, so columns stay in place.
QString ZDataExport::END_OF_LINE = QStringLiteral("\n");
QString ZDataExport::sTagExportHeader = QStringLiteral("Export Data");
// The marker must stay in a translated text: the GPS writers fill in the point's number with
// arg().
QString ZDataExport::sTagPointNumFormat = QStringLiteral("Point #%1");
QString ZDataExport::sKMLFolderName = QStringLiteral("Data Points");
QString ZDataExport::sKMLRouteName = QStringLiteral("Route");
QString ZDataExport::sKMLPathName = QStringLiteral("Path");

namespace {
using Progress = ZData::ZExportProgressEventArgs;

// Whether EscapeCell would change the text; one pass over it for a
// delimiter of one character.
bool NeedsEscaping(const QString& text, ZDataExport::ExportFormat format, const QString& delimiter)
{
    // Has to agree with EscapeCell. If this said no where EscapeCell would change the text, the
    // cell would go out unescaped and could break the row.
    if (format == ZDataExport::CSV) {
        if (delimiter.size() > 1 && text.contains(delimiter))
            return true;
        // For a delimiter that is not one character long, the quotation mark stands in. It is
        // tested in the loop anyway, so the extra comparison then changes nothing.
        const QChar single = delimiter.size() == 1 ? delimiter.at(0) : QChar(QLatin1Char('"'));
        for (const QChar c : text)
            if (c == single || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                return true;
        return false;
    }
    if (format == ZDataExport::TabText) {
        for (const QChar c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                return true;
        return false;
    }
    return false;
}

// The text of a cell as the table holds it.
QString CellText(const QString& text, ZDataExport::ExportFormat format, const QString& delimiter)
{
    // Most cells are plain numbers or words, and for those the scan replaces the building of a new
    // string.
    return NeedsEscaping(text, format, delimiter) ? ZDataExport::EscapeCell(text, format, delimiter) : text;
}

// Where the rows of a table go: a text stream takes a block's text at once, a
// list of cells each piece as it comes (a lone delimiter there starts a cell).
template <typename Stream>
class RowWriter
{
public:
    // Keeps references to the stream and the delimiter, so both must outlive the writer.
    RowWriter(Stream& stream, ZDataExport::ExportFormat format, const QString& delimiter)
        : mStream(stream), mFormat(format), mDelimiter(delimiter)
    {
    }
    void Put(const QString& text) { mStream << text; }
    void PutCell(const QString& text) { mStream << CellText(text, mFormat, mDelimiter); }
    // Nothing is held back in this version; the method exists so that the export can treat both
    // writers alike.
    void Flush() {}

private:
    Stream& mStream;
    ZDataExport::ExportFormat mFormat;
    const QString& mDelimiter;
};

// For a text stream the pieces are copied into one buffer, and a cell is
// looked at for the characters that need escaping while it is copied.
template <>
class RowWriter<QTextStream>
{
public:
    // Sizes the buffer once and keeps raw pointers into it. mText must not be resized or shared
    // after this, or the pointers would no longer point to its characters.
    RowWriter(QTextStream& stream, ZDataExport::ExportFormat format, const QString& delimiter)
        : mStream(stream), mFormat(format), mDelimiter(delimiter)
    {
        mText.resize(kFlushLength);
        mBegin = mText.data();
        mAt = mBegin;
        mEnd = mBegin + kFlushLength;
        // The characters besides line breaks that a cell must not hold as they are.
        if (format == ZDataExport::CSV && delimiter.size() == 1) {
            mSpecial[0] = delimiter.at(0).unicode();
            mSpecial[1] = '"';
            mScan = true;
        } else if (format == ZDataExport::TabText) {
            mSpecial[0] = '\t';
            // Tab text has one special character besides the line breaks. Storing it twice lets
            // PutCell make the same four comparisons for both formats.
            mSpecial[1] = '\t';
            mScan = true;
        }
    }
    // Writes what is left in the buffer, also when the writer goes out of scope without an
    // explicit Flush().
    ~RowWriter() { Flush(); }
    // A copy would carry pointers into the first writer's buffer and would flush the same text
    // again.
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void Put(const QString& text) { Put(text.constData(), text.size()); }
    // Copies the cell and looks for special characters in one pass, betting that it needs no
    // escaping. mAt moves only if that proves true.
    void PutCell(const QString& text)
    {
        const int n = text.size();
        // Two cases can't use the fast path: a format or delimiter that mSpecial can't describe,
        // and a cell that is longer than the whole buffer.
        if (!mScan || n > kFlushLength) {
            Put(CellText(text, mFormat, mDelimiter));
            return;
        }
        // After the flush the whole buffer is free, and the check above has made sure that the
        // cell fits in it.
        if (mEnd - mAt < n)
            Flush();
        const ushort* in = reinterpret_cast<const ushort*>(text.constData());
        ushort* out = reinterpret_cast<ushort*>(mAt);
        bool special = false;
        int i = 0;
#if defined(__SSE2__)
        // Eight characters at a time: copied, and compared with the four at once.
        const __m128i first = _mm_set1_epi16(short(mSpecial[0]));
        const __m128i second = _mm_set1_epi16(short(mSpecial[1]));
        const __m128i cr = _mm_set1_epi16('\r');
        const __m128i lf = _mm_set1_epi16('\n');
        // Collects the matches of all steps, so the loop needs no branch per block. Only whether
        // there was a match counts, not where.
        __m128i found = _mm_setzero_si128();
        // Handles full groups of eight only. For 19 characters it runs twice, covering 0 to 15,
        // and the loop below takes 16 to 18. Loads and stores are the unaligned kind, because a
        // cell can start anywhere in the buffer.
        for (; i + 8 <= n; i += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), c);
            found = _mm_or_si128(found, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(c, first), _mm_cmpeq_epi16(c, second)),
                                                     _mm_or_si128(_mm_cmpeq_epi16(c, cr), _mm_cmpeq_epi16(c, lf))));
        }
        special = _mm_movemask_epi8(found) != 0;
#endif
        // Does the remainder after the vector steps, or the whole cell from 0 where SSE2 is not
        // available.
        for (; i < n; ++i) {
            const ushort c = in[i];
            out[i] = c;
            special |= c == mSpecial[0] || c == mSpecial[1] || c == '\r' || c == '\n';
        }
        // Copied but not kept: the escaped text goes in its place.
        if (special) {
            // mAt still stands before the raw copy, so Put writes over it or flushes only the text
            // ahead of it. The escaped cell may be longer: a"b has 3 characters and becomes "a""b"
            // with 6, so the space is checked again there.
            Put(ZDataExport::EscapeCell(text, mFormat, mDelimiter));
            return;
        }
        mAt += n;
    }
    void Flush()
    {
        if (mAt == mBegin)
            return;
        // The view covers only the part filled since the last flush. The buffer itself is kept and
        // filled again from the start.
        mStream << QStringView(mBegin, mAt - mBegin);
        mAt = mBegin;
    }

private:
    // Takes text that is already in its final form: delimiters, line ends and escaped cells.
    void Put(const QChar* text, int n)
    {
        if (mEnd - mAt < n) {
            Flush();
            // Text longer than the buffer goes straight to the stream. The flush before it keeps
            // the order, since earlier pieces must come out first.
            if (n > kFlushLength) {
                mStream << QStringView(text, n);
                return;
            }
        }
        std::copy(text, text + n, mAt);
        mAt += n;
    }

    // Counted in UTF-16 units: 65536 of them take 128 KiB.
    static constexpr int kFlushLength = 1 << 16;
    QTextStream& mStream;
    ZDataExport::ExportFormat mFormat;
    const QString& mDelimiter;
    QString mText;
    // mBegin <= mAt <= mEnd holds at all times: the text waiting lies before mAt, the free space
    // behind it.
    QChar* mBegin = nullptr;
    QChar* mAt = nullptr;
    QChar* mEnd = nullptr;
    ushort mSpecial[2] = {0, 0};
    // Stays false when mSpecial has not been filled; PutCell then leaves the decision to CellText.
    bool mScan = false;
};

// The cells of one input of a bundle for the rows of a block.
struct InputCells
{
    // Both lists have one entry per row of the block: entry j belongs to row i0 + j. A text counts
    // only if its code is NoError.
    QVector<ZData::DataError::Enum> codes;
    QVector<ZStringValue> texts;
};

} // namespace

ZDataExport::ZDataExport() = default;

ZDataExport::ZDataExport(bool filterByTokens, bool useQualifiedNames)
    : mFilterByTokens(filterByTokens), mUseQualifiedNames(useQualifiedNames)
{
}

ZDataExport::~ZDataExport() = default;

// Only the part behind the last dot counts, in any case of letters: run.CSV is CSV, run.csv.txt is
// tab text. A path without a suffix is tab text as well.
ZDataExport::ExportFormat ZDataExport::FormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return CSV;
    if (suffix == QLatin1String("gpx"))
        return GPX;
    if (suffix == QLatin1String("kml"))
        return KML;
    return TabText;
}

bool ZDataExport::ExportAllDataToFile(const QString& path, ZData::ZAlignmentMode::Enum mode)
{
    return ExportAllDataToFile(path, FormatForPath(path), mode);
}

bool ZDataExport::ExportAllDataToFile(const QString& path, ExportFormat format, ZData::ZAlignmentMode::Enum mode)
{
    QFile file(path);
    // Truncating empties an existing file at once, so its old content is gone even if the export
    // then finds nothing to write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    // The text tables carry a byte order mark; the XML files do not.
    if (format != KML && format != GPX)
        stream.setGenerateByteOrderMark(true);
    // An export to a file takes no token list, sets no row limit and adds no extra header.
    const bool result = ExportDataToStream(stream, QList<ZDataToken>(), format, mode, kNoRowLimit, QString());
    // The text stream holds text of its own, which must reach the file before the file is closed.
    stream.flush();
    file.close();
    return result;
}

QString ZDataExport::GetDelimiterString(ExportFormat format)
{
    switch (format) {
    case TabText:
        return QStringLiteral("\t");
    case CSV:
    case GPX:
        // With a decimal comma the list needs another separator, or 3,14 would fall into two
        // cells. The track export uses the same choice for its descriptions.
        return ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint() == QLatin1String(",")
                   ? QStringLiteral(";")
                   : QStringLiteral(",");
    default:
        return QString();
    }
}

QString ZDataExport::DetermineMeasurementName(ZData::IDataMeasurement* measurement, bool shortName) const
{
    if (!measurement)
        return QString();
    if (shortName)
        return measurement->GetShortName();
    // The qualified name needs both the exporter's setting and the measurement's own consent. A
    // request for the short name is answered earlier and ignores both.
    if (mUseQualifiedNames && measurement->GetShowDataSourceNameQualifier())
        return measurement->GetQualifiedLongName();
    return measurement->GetLongName();
}

QString ZDataExport::MeasurementHeaderCell(ZData::IDataMeasurement* measurement, bool shortName) const
{
    // A null measurement yields an empty name and an empty unit, so the helper is not given a null
    // pointer to follow.
    return QStringHelper::BuildMeasurementUnitName(DetermineMeasurementName(measurement, shortName),
                                                   measurement ? measurement->GetDefaultUnitString() : QString(),
                                                   false, false);
}

// Makes a text fit for one cell. CSV keeps the content and puts it in quotes, tab text has no
// quoting and loses its tabs and line breaks, and other formats return the text as it is.
QString ZDataExport::EscapeCell(const QString& text, ExportFormat format, const QString& delimiter)
{
    if (format == CSV) {
        // The delimiter is tested for being empty first, because a search for an empty text
        // succeeds in any string and would put all cells in quotes.
        const bool needsQuotes = (!delimiter.isEmpty() && text.contains(delimiter)) || text.contains(QLatin1Char('"'))
                              || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
        return needsQuotes ? QuoteCell(text) : text;
    }
    if (format == TabText) {
        if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
            return text;
        // Each character is replaced by one space, so the length stays the same: a line break made
        // of two characters leaves two spaces.
        QString out = text;
        for (QChar& c : out)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                c = QLatin1Char(' ');
        return out;
    }
    return text;
}

// The inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
// doubled too: 5" rod becomes "5"" rod".
QString ZDataExport::QuoteCell(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Chooses how many rows lie between two step events so that there are about a hundred at most.
// 25000 rows give a step of 10000 and a count of 2; 2000000 rows give 20000 and 100.
void ZDataExport::ComputeProgressSteps(unsigned int largest, unsigned int total, unsigned int& step,
                                       unsigned int& count)
{
    // Below this bound a step of 10000 gives a count of at most 100: 1009999 / 10000 is 100.
    if (largest >= 1010000u) {
        step = largest / 100u;
        count = 100u;
        return;
    }
    step = 10000u;
    count = largest / 10000u;
    // Many short bundles can be a long job together. For a largest bundle of 7000 rows and a total
    // of 10000 or more, the step is 3500 and the count 2; otherwise the count would be 0.
    if (largest <= 9999u && total >= 10000u) {
        // Halving a bundle of fewer than 2 rows would give a step of 0.
        step = std::max(1u, largest / 2u);
        count = largest / step;
    }
}

// Returns the cancel flag as the listeners left it in the arguments, so callers can stop on true.
bool ZDataExport::RaiseProgress(qint32 stage, qint32 kind, qint32 count)
{
    Progress args(stage, kind, count);
    ExportProgressChangedEvent.Raise(args);
    return args.mCancel;
}

// Passes progress from the alignment on to the export's own listeners. A cancel can't be returned
// from here, so it is kept in mCancelled.
void ZDataExport::OnAlignmentProgressChanged(ZData::IDataBundle&, ZData::ZProgressEventArgs& args)
{
    if (!HasProgressListener())
        return;
    if (RaiseProgress(Progress::Alignment, args.mKind, args.mValue))
        mCancelled = true;
}

// Gathers the bundles, aligns them, writes the header and then the rows, in that order. It returns
// false when there is nothing to export or a listener cancels; text already written stays in the
// stream.
template <typename Stream>
bool ZDataExport::ExportTimeAlignedDataToStream(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                                ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit,
                                                QString extraHeader)
{
    QString delimiter = GetDelimiterString(format);
    QList<ExperimentUID> ids;
    if (IdentifyAllDataMeasurements(ids) == 0)
        return false;
    BundleList bundles;
    const int count = GenerateBundles(ids, tokens, mode, bundles);
    if (count == 0) {
        ReleaseBundleList(bundles, bundles.size());
        return false;
    }

    unsigned int sumLargest = 0;
    unsigned int total = 0;
    const unsigned int largest = GetAlignAllBundlesInfo(bundles, rowLimit, sumLargest, total);
    unsigned int step = 0;
    unsigned int steps = 0;
    ComputeProgressSteps(largest, total, step, steps);

    // Clears a cancel left over from an earlier export on the same object, before a new alignment
    // can set it again.
    mCancelled = false;
    // Small exports, with a total below 10000, raise no events here and so can't be cancelled from
    // them.
    const bool progress = HasProgressListener() && total >= 10000u;
    bool result = true;
    // The work sits in a lambda so that each early return leaves only the lambda, and the bundles
    // are still released below it.
    [&]() {
        if (progress
            && (RaiseProgress(Progress::WholeExport, Progress::Start, count + 1)
                || RaiseProgress(Progress::WholeExport, Progress::Restart, count + 1))) {
            result = false;
            return;
        }
        // Has to come before the header, which also measures the data, and before the first block
        // is read.
        if (!AlignAllBundles(bundles, rowLimit, progress)) {
            result = false;
            return;
        }
        // Besides writing the header it returns the largest data size among the inputs, which sets
        // the number of rows.
        const unsigned int size = ExportSpecialRow(MeasurementAndDataSetName, format, false, stream, delimiter,
                                                   count, bundles, extraHeader);
        const unsigned int rows = std::min(size, rowLimit);
        if (progress) {
            // One more than the step events to come. With a step of 10000, 20000 rows give events
            // at rows 0 and 10000, so 3; 25000 rows add one at 20000, so 4.
            const qint32 rowSteps = qint32(step * steps == largest ? steps + 1 : steps + 2);
            if (RaiseProgress(Progress::Rows, Progress::Start, rowSteps)
                || RaiseProgress(Progress::Rows, Progress::Restart, rowSteps)) {
                result = false;
                return;
            }
        }
        // Rows in blocks: each input's cells of a block are read at once, and
        // the block's text goes to the stream in one piece.
        constexpr unsigned int kBlockRows = 4096;
        // Allocated once and filled again for each block. A null bundle gets no columns, so the
        // loops below never touch it.
        std::vector<std::vector<InputCells>> cells(size_t(bundles.size()));
        for (int b = 0; b < bundles.size(); ++b)
            cells[size_t(b)].resize(bundles[b] ? size_t(bundles[b]->GetNumberOfInputs()) : 0u);
        RowWriter<Stream> writer(stream, format, delimiter);
        bool cancelled = false;
        // The rows count up from 0: the next multiple of the step is the next row with a step event.
        unsigned int nextStep = 0;
        for (unsigned int i0 = 0; i0 < rows && !cancelled; i0 += kBlockRows) {
            // The last block may be shorter: 10000 rows are read as 4096, 4096 and 1808.
            const unsigned int n = std::min(kBlockRows, rows - i0);
            for (int b = 0; b < bundles.size(); ++b)
                for (size_t k = 0; k < cells[size_t(b)].size(); ++k)
                    bundles[b]->ReadCellsFromInput(unsigned(k), i0, n, cells[size_t(b)][k].codes,
                                                   cells[size_t(b)][k].texts);
            for (unsigned int j = 0; j < n; ++j) {
                const unsigned int i = i0 + j;
                for (int b = 0; b < bundles.size(); ++b) {
                    const std::vector<InputCells>& columns = cells[size_t(b)];
                    for (size_t k = 0; k < columns.size(); ++k) {
                        const ZStringValue& value = columns[k].texts[int(j)];
                        // A failed or empty value writes no text, but the delimiter after it is
                        // still written, so later values keep their columns.
                        if (columns[k].codes[int(j)] == ZData::DataError::NoError && !value.IsEmpty())
                            writer.PutCell(value.GetText());
                        if (k + 1 < columns.size())
                            writer.Put(delimiter);
                    }
                    // Written once per bundle, even for one without inputs: a delimiter between
                    // bundles, the line end after the last.
                    writer.Put(b + 1 == bundles.size() ? END_OF_LINE : delimiter);
                }
                // Tested after the line end, so a cancelled export stops at a complete row.
                if (progress && i == nextStep) {
                    nextStep += step;
                    if (RaiseProgress(Progress::Rows, Progress::Step, 1)) {
                        // The rows written so far stay, but the export did not finish.
                        result = false;
                        cancelled = true;
                        break;
                    }
                }
            }
        }
        // Must come before the finishing events, so that the listeners hear of the end when the
        // last rows are in the stream.
        writer.Flush();
        // These events also follow a cancel inside the row loop, but not one before the rows
        // began, which has already left the lambda.
        if (progress) {
            if (RaiseProgress(Progress::Rows, Progress::Finished, 0)
                || RaiseProgress(Progress::WholeExport, Progress::Finished, 0))
                result = false;
        }
    }();
    ReleaseBundleList(bundles, bundles.size());
    return result;
}

// Writes one heading per input and returns the largest data size seen on the way, which spares the
// caller a second pass. The type decides whether a heading holds the run name, the measurement or
// both.
template <typename Stream>
unsigned int ZDataExport::ExportSpecialRow(WriteNameType type, ExportFormat format, bool shortNames, Stream& stream,
                                           const QString& delimiter, int bundleCount, BundleList& bundles,
                                           QString& extraHeader)
{
    const bool rightToLeft = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout();
    unsigned int largest = 0;
    // The smaller number wins, so a count that exceeds the list can't lead past its end.
    const int n = std::min(bundleCount, int(bundles.size()));
    for (int b = 0; b < n; ++b) {
        ZData::IDataBundlenD* bundle = bundles[b];
        const unsigned int inputs = bundle ? bundle->GetNumberOfInputs() : 0u;
        for (unsigned int i = 0; i < inputs; ++i) {
            // Counted before the cell is looked at, so inputs without a heading still add to the
            // row count.
            largest = std::max(largest, bundle->GetDataSizeForInput(i));
            ZData::IDataInfo* info = bundle->GetInputDataInfo(i);
            ZData::IDataMeasurement* measurement = info ? info->GetContainingMeasurement() : nullptr;
            QString cell;
            if (type == DataSetName) {
                if (info)
                    cell = EscapeCell(info->GetName(), format, delimiter);
            } else if (measurement) {
                QString text = MeasurementHeaderCell(measurement, shortNames);
                // A heading Speed in Run 1 becomes "Speed Run 1", or "Run 1 Speed" in a
                // right-to-left layout. info can't be null here, since the measurement was reached
                // through it.
                if (type == MeasurementAndDataSetName)
                    text = QString(QLatin1String(rightToLeft ? "%2 %1" : "%1 %2")).arg(text, info->GetName());
                // Measurement headings in CSV are quoted whether they need it or not, unlike the
                // data cells. Only one of the two calls may run, because quoting twice would
                // double the quotes.
                cell = format == CSV ? QuoteCell(text) : EscapeCell(text, format, delimiter);
            }
            stream << cell;
            if (i + 1 < inputs)
                stream << delimiter;
        }
        if (b + 1 < n) {
            stream << delimiter;
        } else if (!extraHeader.isEmpty()) {
            // Two delimiters leave an empty column between the data and the extra header.
            stream << delimiter;
            stream << delimiter;
            stream << EscapeCell(extraHeader, format, delimiter);
        }
    }
    stream << END_OF_LINE;
    return largest;
}

// Used by the tests; nothing in the core calls it.
template <typename Stream>
void ZDataExport::ExportBundleDataAtIndex(Stream& stream, ZData::IDataBundlenD* bundle, int row, QString& delimiter,
                                          ExportFormat format)
{
    if (!bundle)
        return;
    const unsigned int inputs = bundle->GetNumberOfInputs();
    for (unsigned int i = 0; i < inputs; ++i) {
        ZStringValue value;
        if (bundle->GetDataFromInput(i, unsigned(row), value) == ZData::DataError::NoError && !value.IsEmpty())
            stream << EscapeCell(value.GetText(), format, delimiter);
        // Delimiters go between cells only, and no line end is written; that is left to the
        // caller.
        if (i + 1 < inputs)
            stream << delimiter;
    }
}

// Puts each data set in a column of its own and lines them up by index, with no regard to time.
// Both header rows and the data rows have one cell per reader.
template <typename Stream>
bool ZDataExport::ExportAllIndexAlignedDataToStream(Stream& stream, const QList<ZDataToken>&, ExportFormat format,
                                                    unsigned int)
{
    const QString delimiter = GetDelimiterString(format);
    QList<ExperimentUID> ids;
    if (IdentifyAllDataMeasurements(ids) == 0)
        return false;
    QList<ZData::IDataRead*> readers;
    // Having measurements but no data sets counts as success with nothing written, while having no
    // measurements at all is a failure.
    if (IdentifyAllDataSets(ids, readers) == 0)
        return true;

    unsigned int largest = 0;
    for (int c = 0; c < readers.size(); ++c) {
        ZData::IDataInfo* info = readers[c]->GetDataInfo();
        stream << EscapeCell(info ? info->GetName() : QString(), format, delimiter);
        stream << (c + 1 == readers.size() ? END_OF_LINE : delimiter);
        // The longest data set sets the number of lines. Reads that fail in the shorter ones leave
        // empty cells.
        largest = std::max(largest, readers[c]->GetDataSize());
    }
    for (int c = 0; c < readers.size(); ++c) {
        ZData::IDataInfo* info = readers[c]->GetDataInfo();
        ZData::IDataMeasurement* measurement = info ? info->GetContainingMeasurement() : nullptr;
        // Without a measurement only the text is left out. The delimiter below is still written,
        // so the headings stay above their data.
        if (measurement)
            stream << EscapeCell(MeasurementHeaderCell(measurement, false), format, delimiter);
        stream << (c + 1 == readers.size() ? END_OF_LINE : delimiter);
    }
    for (unsigned int index = 0; index < largest; ++index) {
        for (int c = 0; c < readers.size(); ++c) {
            ZStringValue value;
            if (readers[c]->GetDataAtIndex(index, value) == ZData::DataError::NoError && !value.IsEmpty())
                stream << EscapeCell(value.GetText(), format, delimiter);
            stream << (c + 1 == readers.size() ? END_OF_LINE : delimiter);
        }
    }
    return true;
}

// The templates are defined in this source file, so code elsewhere can link only to the stream
// types named here. A change to a signature has to be repeated in these lines.
template bool ZDataExport::ExportTimeAlignedDataToStream(QTextStream&, const QList<ZDataToken>&, ExportFormat,
                                                         ZData::ZAlignmentMode::Enum, unsigned int, QString);
template bool ZDataExport::ExportTimeAlignedDataToStream(ListStream&, const QList<ZDataToken>&, ExportFormat,
                                                         ZData::ZAlignmentMode::Enum, unsigned int, QString);
template bool ZDataExport::ExportAllIndexAlignedDataToStream(QTextStream&, const QList<ZDataToken>&, ExportFormat,
                                                             unsigned int);
template bool ZDataExport::ExportAllIndexAlignedDataToStream(ListStream&, const QList<ZDataToken>&, ExportFormat,
                                                             unsigned int);
template unsigned int ZDataExport::ExportSpecialRow(WriteNameType, ExportFormat, bool, QTextStream&, const QString&,
                                                    int, BundleList&, QString&);
template unsigned int ZDataExport::ExportSpecialRow(WriteNameType, ExportFormat, bool, ListStream&, const QString&,
                                                    int, BundleList&, QString&);
template void ZDataExport::ExportBundleDataAtIndex(QTextStream&, ZData::IDataBundlenD*, int, QString&, ExportFormat);
template void ZDataExport::ExportBundleDataAtIndex(ListStream&, ZData::IDataBundlenD*, int, QString&, ExportFormat);
