// Exports to a caller's stream or list stream, row ranges of one bundle, and the element-driven export.

#include "Export/ZDataExport.h"

#include "Adapters/ZQuickCalcAdapter.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Locale/ZLocaleSettings.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Strings/QStringHelper.h"
#include "Values/ZStringValue.h"

#include <QTextStream>

#include <algorithm>

namespace {

constexpr int kSameAxisValues = 5;
constexpr auto kInverse = ZData::QuickCalcType::Inverse;
constexpr auto kNaturalLog = ZData::QuickCalcType::NaturalLog;

// The cell rules of the format a delimiter belongs to.
ZDataExport::ExportFormat FormatOfDelimiter(const QString& delimiter)
{
    if (delimiter == QLatin1String("\t"))
        return ZDataExport::TabText;
    if (delimiter == QLatin1String(",") || delimiter == QLatin1String(";"))
        return ZDataExport::CSV;
    // Any delimiter other than tab, comma and semicolon gets the KML cell rules.
    return ZDataExport::KML;
}

// Whether two wavelength data sets share their axis: one set, or the same size and the same first values.
bool SameWavelengthAxis(ZData::IDataRead* a, ZData::IDataRead* b)
{
    if (a == b)
        return true;
    if (!a || !b || a->GetDataSize() != b->GetDataSize())
        return false;
    // The sizes are equal at this point. Axes of 3 rows are compared over 3 values, axes of 400
    // rows over the first 5, and two empty axes count as the same.
    const unsigned int n = std::min(a->GetDataSize(), unsigned(kSameAxisValues));
    for (unsigned int i = 0; i < n; ++i) {
        ZDataValue x;
        ZDataValue y;
        a->GetIndependentValueAtIndex(i, x);
        b->GetIndependentValueAtIndex(i, y);
        // An empty cell matches only another empty one; values are compared when both exist.
        if (x.IsEmpty() != y.IsEmpty() || (!x.IsEmpty() && !(x == y)))
            return false;
    }
    return true;
}

} // namespace

// Chooses by format first and alignment second: KML and GPX take their own path whatever the mode,
// and the other formats split on index or time alignment. The extra header reaches the
// time-aligned branch alone.
template <typename Stream>
bool ZDataExport::ExportDataToStream(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat format,
                                     ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit, QString extraHeader)
{
    // PassesTokenFilter rejects everything when filtering is on with an empty list, so the flag is
    // raised for a non-empty list and otherwise left as it was.
    if (!tokens.isEmpty())
        mFilterByTokens = true;
    bool result = false;
    if (format == KML) {
        // Head and tail are written even if the export between them reports failure, so the
        // document is closed either way.
        WriteKMLHead(stream);
        result = ExportAllTimeAlignedDataToKMLFile(stream, tokens, format, mode, rowLimit);
        WriteKMLTail(stream);
    } else if (format == GPX) {
        WriteGPXHead(stream);
        result = ExportAllTimeAlignedDataToGPXFile(stream, tokens, format, mode, rowLimit);
        WriteGPXTail(stream);
    } else if (mode == ZData::ZAlignmentMode::Index) {
        result = ExportAllIndexAlignedDataToStream(stream, tokens, format, rowLimit);
    } else {
        result = ExportTimeAlignedDataToStream(stream, tokens, format, mode, rowLimit, extraHeader);
    }
    return result;
}

bool ZDataExport::ExportAllDataToListStream(ListStream& stream, ZData::ZAlignmentMode::Enum mode,
                                            unsigned int rowLimit)
{
    return ExportTimeAlignedDataToStream(stream, QList<ZDataToken>(), TabText, mode, rowLimit, QString());
}

// Appends to header and rows without clearing them. Columns follow the order of inputs in both,
// and without inputs the header stays untouched.
bool ZDataExport::ExportData(ExportFormat format, ZData::IDataBundlenD* bundle, QList<unsigned int> inputs,
                             int firstRow, int lastRow, QString& header, QString& rows)
{
    if (!bundle)
        return false;
    const int size = int(bundle->GetMaxDataSizeOfAllInputs(true));
    if (size < lastRow) {
        lastRow = size - 1;
        if (lastRow <= firstRow)
            return false;
    }
    const QString delimiter = GetDelimiterString(format);
    if (!inputs.isEmpty()) {
        for (int n = 0; n < inputs.size(); ++n) {
            const unsigned int input = inputs[n];
            ZData::IDataMeasurement* measurement = bundle->GetDataMeasurementAccess(input);
            QString unit;
            bundle->GetCurrentUnitForInput(input, unit);
            ZData::IDataInfo* info = bundle->GetInputDataInfo(input);
            const QString name = QStringHelper::BuildMeasurementUnitName(DetermineMeasurementName(measurement, false),
                                                                         unit, false, false);
            header += EscapeCell(name + QLatin1Char(' ') + (info ? info->GetName() : QString()), format, delimiter);
            header += n + 1 < inputs.size() ? delimiter : END_OF_LINE;
        }
    }
    for (int row = std::max(firstRow, 0); row <= lastRow; ++row) {
        for (int n = 0; n < inputs.size(); ++n) {
            ZStringValue value;
            // A value that is empty or cannot be read leaves its cell blank, but the delimiter
            // below is still written, so later columns stay in place.
            if (bundle->GetDataFromInput(inputs[n], unsigned(row), value) == ZData::DataError::NoError
                && !value.IsEmpty())
                rows += EscapeCell(value.GetText(), format, delimiter);
            if (n + 1 < inputs.size())
                rows += delimiter;
        }
        // No line end follows the last row, so a caller joining several row ranges has to put one
        // between them.
        if (row < lastRow)
            rows += END_OF_LINE;
    }
    return true;
}

// Cuts the element list into groups, one per later bundle. bundleStarts holds each group's first
// element index and independentSets, at the same position, the data set for its independent
// column; the two lists grow together. Wavelength elements at 0 and 2 with different axes, then a
// time element at 4, give the starts 0, 2 and 4.
int ZDataExport::PreprocessExportElements(const ZDataExportElements& elements, QList<int>& bundleStarts,
                                          QList<ExperimentUID>& independentSets)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    bundleStarts.clear();
    independentSets.clear();
    // Group 0 exists from the outset, so elements ahead of the first independent one have a group
    // too. Its data set stays null until an axis turns up.
    bundleStarts.append(0);
    independentSets.append(ZData::NullSetID);

    int previousType = -1;
    ZData::IDataRead* previousWavelength = nullptr;
    bool anyWavelength = false;
    double previousInterval = 0.0;
    bool anyTime = false;
    unsigned int largestTime = 0;

    auto startGroup = [&](int index, const ExperimentUID& independent) {
        // A group that already begins at this element gets its data set replaced, because a second
        // entry with the same start would break the strictly rising order GenerateBundles relies
        // on.
        if (bundleStarts.last() == index) {
            independentSets.last() = independent;
            return;
        }
        bundleStarts.append(index);
        independentSets.append(independent);
    };

    for (int j = 0; j < elements.Count(); ++j) {
        const ZDataExportElement& element = elements.At(j);
        if (!element.Has(ZDataExportElement::IndependentColumn))
            continue;
        ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(element.mMeasurementID)
                                                          : nullptr;
        if (!measurement)
            continue;
        ZData::IDataRead* read = measurement->GetData(element.mDataSetID);
        ZData::IDataInfo* info = read ? read->GetDataInfo() : nullptr;
        if (!info)
            break;
        const int type = int(info->GetIndependentVariableType());
        if (type == int(ZData::IndependentVariableType::Wavelength)) {
            const bool sameAxis = previousType == type && SameWavelengthAxis(previousWavelength, read);
            // The first wavelength element fills in group 0 even when it comes later in the list,
            // so plain data elements ahead of it share its bundle.
            if (!anyWavelength && previousType < 0)
                independentSets.last() = info->GetSetID();
            else if (!sameAxis)
                startGroup(j, info->GetSetID());
            anyWavelength = true;
            previousWavelength = read;
        } else if (type == int(ZData::IndependentVariableType::Time)) {
            const double interval = info->GetIndependentDataInterval();
            const unsigned int size = read->GetDataSize();
            // The interval is compared with that of the previous time element, and a change cuts
            // only where this element asks for it. largestTime then restarts at this element's
            // size, so the new group picks its own longest set.
            if (anyTime && element.Has(ZDataExportElement::SplitOnIntervalChange) && interval != previousInterval) {
                startGroup(j, info->GetSetID());
                largestTime = size;
            } else if (previousType >= 0 && previousType != type) {
                startGroup(j, info->GetSetID());
                largestTime = size;
            } else if (!anyTime || size > largestTime) {
                // Within a group the longest time set supplies the time column, so it covers the
                // rows of the shorter ones: sizes 100, 250 and 180 pick the second. A tie keeps
                // the earlier set.
                independentSets.last() = info->GetSetID();
                largestTime = size;
            }
            anyTime = true;
            previousInterval = interval;
        } else {
            // Any other kind of independent variable gets a group of its own without an axis set,
            // even right after an element of the same kind.
            startGroup(j, ZData::NullSetID);
        }
        previousType = type;
    }
    return bundleStarts.size();
}

// Builds one bundle per group found by PreprocessExportElements and records in mElementMap which
// element each input came from, so that ExportSpecialRow can name the columns. The mode argument
// is not used; these bundles are index-aligned.
int ZDataExport::GenerateBundles(const ZDataExportElements& elements, ZData::ZAlignmentMode::Enum,
                                 BundleList& bundles)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || elements.Count() == 0)
        return bundles.size();
    QList<int> starts;
    QList<ExperimentUID> independentSets;
    PreprocessExportElements(elements, starts, independentSets);
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(1);
    formatter.SetFixedPrecision(3);

    ZData::IDataBundlenD* bundle = nullptr;
    QMap<int, int> codes;
    bool hasIndependent = false;
    int group = -1;
    auto finish = [&]() {
        if (!bundle)
            return;
        // The key is the index the bundle is about to get in the list, so the codes must be stored
        // before the append.
        mElementMap[bundles.size()] = codes;
        bundle->EndBatchAdd(true);
        bundles.append(bundle);
        bundle = nullptr;
    };

    for (int j = 0; j < elements.Count(); ++j) {
        // The starts rise strictly from 0, so one test per element is enough and element 0 opens
        // the first bundle. If no bundle can be made, the elements of that group are skipped
        // below.
        if (group + 1 < starts.size() && j == starts[group + 1]) {
            finish();
            ++group;
            codes.clear();
            hasIndependent = false;
            bundle = PrepareNewBundle(ZData::ZAlignmentMode::Index);
        }
        const ZDataExportElement& element = elements.At(j);
        if (!bundle || !element.Has(ZDataExportElement::ExportColumn | ZDataExportElement::IndependentColumn))
            continue;
        ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(element.mMeasurementID);
        ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(element.mDataSetID) : nullptr;
        if (!info)
            continue;
        // hasIndependent is set only once an input was accepted, so when this element yields no
        // axis a later one in the group can still try. Handling the axis ahead of the element's
        // own data puts it to the left of that data.
        if (element.Has(ZDataExportElement::IndependentColumn) && !hasIndependent) {
            const int type = int(info->GetIndependentVariableType());
            ZDataToken axis;
            if (type == int(ZData::IndependentVariableType::Wavelength))
                axis = repository->GetWavelengthDataToken();
            else if (type == int(ZData::IndependentVariableType::Time))
                axis = repository->GetTimeDataToken();
            ZData::IDataMeasurement* axisMeasurement = axis.GetDataSourceID() == ZData::NullDataSourceID
                                                           ? nullptr
                                                           : repository->GetDataMeasurement(axis.GetDataSourceID());
            ZData::IDataInfo* axisInfo = axisMeasurement && group >= 0 && group < independentSets.size()
                                             ? axisMeasurement->GetDataInfo(independentSets[group])
                                             : nullptr;
            if (axisInfo) {
                const ZData::ZInputIndex k = bundle->AddDataInput(axisInfo->GetDataToken());
                if (k != 0xFFFFFFFFu) {
                    // The flag marks the input as independent while the remaining bits keep the
                    // element index: element 3 is stored as 3 combined with kIndependentCode, and
                    // ExportSpecialRow takes the two apart again.
                    codes[int(k)] = int(quint32(j) | kIndependentCode);
                    hasIndependent = true;
                }
            }
        }
        if (element.Has(ZDataExportElement::ExportColumn)) {
            const ZData::ZInputIndex k = bundle->AddDataInput(info->GetDataToken());
            // This value is treated as a refused input: there is no index to record a code for or
            // to attach the formatter and adapter to.
            if (k == 0xFFFFFFFFu)
                continue;
            codes[int(k)] = j;
            bundle->SetNumberFormatterForInput(k, formatter);
            // With both flags set the reciprocal wins. DetermineMeasurementAndUnitName tests them
            // in the same order, so the data column's header names the calculation that is shown.
            if (element.Has(ZDataExportElement::QuickCalcInverse))
                bundle->ProcessAdapterToken(k, ZAdapterToken::CreateQuickCalcAdapterToken(kInverse));
            else if (element.Has(ZDataExportElement::QuickCalcNaturalLog))
                bundle->ProcessAdapterToken(k, ZAdapterToken::CreateQuickCalcAdapterToken(kNaturalLog));
        }
    }
    // The last group has no following start to close it.
    finish();
    return bundles.size();
}

QString ZDataExport::DetermineMeasurementAndUnitName(ZData::IDataInfo* info, const ZDataExportElement& element,
                                                     bool independent) const
{
    if (!info)
        return QStringLiteral("Unknown");
    ZData::IDataMeasurement* measurement = info->GetContainingMeasurement();
    QString unit = measurement ? measurement->GetDefaultUnitString() : QString();
    QString name;
    if (element.Has(ZDataExportElement::UseLabel) && !independent)
        name = element.mLabel;
    else
        name = DetermineMeasurementName(measurement, element.Has(ZDataExportElement::UseShortName));
    if (element.Has(ZDataExportElement::QuickCalcInverse)) {
        name = ZQuickCalcAdapter::FormatQuickCalcName(kInverse, name, false);
        // A missing unit stays empty, so the header does not show the reciprocal of nothing.
        if (!unit.isEmpty())
            unit = ZQuickCalcAdapter::FormatQuickCalcName(kInverse, unit, true);
        return QStringHelper::BuildMeasurementUnitName(name, unit, false, false);
    }
    // The unit is dropped here, as a logarithm carries none.
    if (element.Has(ZDataExportElement::QuickCalcNaturalLog))
        return ZQuickCalcAdapter::FormatQuickCalcName(kNaturalLog, name, false);
    return QStringHelper::BuildMeasurementUnitName(name, unit, false, false);
}

// An input without an entry gives 0, which reads as the data column of element 0. The lookup uses
// value(), so it adds nothing to the map.
int ZDataExport::ElementCode(int bundle, int input) const
{
    return mElementMap.value(bundle).value(input, 0);
}

// Writes one header row across the first bundleCount bundles, or fewer if the list is shorter. On
// the way it finds the size of the longest input and returns it, so the caller needs no second
// pass for that.
template <typename Stream>
unsigned int ZDataExport::ExportSpecialRow(WriteNameType type, ExportFormat format,
                                           const ZDataExportElements& elements, Stream& stream,
                                           const QString& delimiter, int bundleCount, BundleList& bundles,
                                           QString extraHeader, bool endWithLineFeed)
{
    const bool rightToLeft = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout();
    const ZDataExportElement none;
    unsigned int largest = 0;
    const int n = std::min(bundleCount, int(bundles.size()));
    for (int b = 0; b < n; ++b) {
        ZData::IDataBundlenD* bundle = bundles[b];
        const unsigned int inputs = bundle ? bundle->GetNumberOfInputs() : 0u;
        for (unsigned int k = 0; k < inputs; ++k) {
            largest = std::max(largest, bundle->GetDataSizeForInput(k));
            const quint32 code = quint32(ElementCode(b, int(k)));
            const bool independent = (code & kIndependentCode) != 0;
            const int index = int(code & kElementIndexMask);
            // An index past the elements, as with an empty list, falls back to an element without
            // flags or label, so the cell is built from the plain names.
            const ZDataExportElement& element = index < elements.Count() ? elements.At(index) : none;
            ZData::IDataInfo* info = bundle->GetInputDataInfo(k);
            QString cell;
            if (type == MeasurementName) {
                if (info)
                    cell = DetermineMeasurementAndUnitName(info, element, independent);
            } else if (type == DataSetName) {
                if (info)
                    cell = info->GetName();
            } else if (independent || !element.Has(ZDataExportElement::LabelOnlyInCombinedHeader)) {
                if (info) {
                    cell = DetermineMeasurementAndUnitName(info, element, independent);
                    // One arg call fills in both texts, so a percent sequence inside a name is not
                    // taken for the second placeholder. Under right-to-left layout the data set
                    // name comes first.
                    if (!independent)
                        cell = QString(QLatin1String(rightToLeft ? "%2 %1" : "%1 %2")).arg(cell, info->GetName());
                }
            } else {
                cell = element.mLabel;
            }
            // Written even when empty, so that later headers stay over their columns.
            stream << EscapeCell(cell, format, delimiter);
            if (k + 1 < inputs)
                stream << delimiter;
        }
        if (b + 1 < n) {
            stream << delimiter;
        } else if (!extraHeader.isEmpty()) {
            // Two delimiters leave one empty column between the last bundle and the extra header.
            stream << delimiter;
            stream << delimiter;
            stream << EscapeCell(extraHeader, format, delimiter);
        }
    }
    // Without a line feed the row ends in a delimiter, so further cells can follow on the same
    // line.
    stream << (endWithLineFeed ? END_OF_LINE : delimiter);
    return largest;
}

// Used by the tests; nothing in the core calls it.
template <typename Stream>
void ZDataExport::ExportContextDataLine(Stream& stream, const QString& delimiter, int row,
                                        const ZDataExportContextData& context, const ZDataExportElements&)
{
    const ExportFormat format = FormatOfDelimiter(delimiter);
    stream << delimiter;
    if (row == 0) {
        // With headers A and B and a semicolon as delimiter this row reads ;;A;B; and a later one
        // ;label;a;b; so each header stands over its values.
        for (const QString& header : context.mColumnHeaders) {
            stream << delimiter;
            stream << EscapeCell(header, format, delimiter);
        }
        stream << delimiter;
        stream << END_OF_LINE;
        return;
    }
    stream << EscapeCell(context.mRowLabels.value(row), format, delimiter);
    stream << delimiter;
    for (const QList<QString>& column : context.mColumns) {
        // A column shorter than the others gives an empty string here, and its delimiter still
        // keeps the place.
        stream << EscapeCell(column.value(row), format, delimiter);
        stream << delimiter;
    }
    stream << END_OF_LINE;
}

// The templates are defined in this source file, so other files can link only against the stream
// types instantiated here. A new stream type needs its own line after the macro, and a changed
// signature has to be repeated in it.
#define OSTRANA_EXPORT_ELEMENT_WRITERS(Stream)                                                                      \
    template bool ZDataExport::ExportDataToStream(Stream&, const QList<ZDataToken>&, ExportFormat,                  \
                                                  ZData::ZAlignmentMode::Enum, unsigned int, QString);              \
    template unsigned int ZDataExport::ExportSpecialRow(WriteNameType, ExportFormat, const ZDataExportElements&,    \
                                                        Stream&, const QString&, int, BundleList&, QString, bool);  \
    template void ZDataExport::ExportContextDataLine(Stream&, const QString&, int, const ZDataExportContextData&, \
                                                     const ZDataExportElements&);

OSTRANA_EXPORT_ELEMENT_WRITERS(QTextStream)
OSTRANA_EXPORT_ELEMENT_WRITERS(ListStream)
