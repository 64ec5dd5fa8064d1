// The table's rows as the page reads them: a window of cell texts per
// column, and, while experiment control samples manually, the kept rows
// merged with the preview row that shows the value to be kept next.
#include "viewmodels/TableViewModel.h"

#include "request/JSONText.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Model/ICalculationExpression.h"
#include "Repository/ICalculationMeasurement.h"
#include "Repository/ZDataAddress.h"
#include "Sources/IDataMeasurement.h"

#include <QVector>

namespace {

const char* const kColorArray = "colorArray";
const char* const kSuccess = "success";
const char* const kNoColor = "#000000";

// Can be null, so callers test the pointer before they use it.
ExperimentControls::IExperimentControl* Control()
{
    return ExperimentControls::ExperimentControl();
}

// Without experiment control the list is empty, the same answer as having no targets, so callers
// need to test only for emptiness before taking the first.
QVector<ZDataAddress> Targets()
{
    ExperimentControls::IExperimentControl* control = Control();
    return control ? control->GetManualSamplingTargets() : QVector<ZDataAddress>();
}

// A cell's text as a JSON string. The short ASCII texts numbers are written
// as go straight in; others through UTF-8.
rapidjson::Value CellText(const QString& text, rapidjson::Document::AllocatorType& allocator)
{
    // The buffer needs no room for a terminator, because the length is passed along: a text of
    // exactly 64 characters still takes the short way.
    constexpr int kShort = 64;
    const int size = text.size();
    if (size <= kShort) {
        char bytes[kShort];
        const QChar* chars = text.constData();
        int i = 0;
        // Stops at the first character beyond ASCII. If that happens, i stays below size, the
        // bytes so far are dropped and the whole text goes through JSONText.
        for (; i < size && chars[i].unicode() < 0x80; ++i)
            bytes[i] = char(chars[i].unicode());
        // The constructor with an allocator copies the bytes, which is needed because the buffer
        // is gone on return. An empty text passes here too, with both numbers 0.
        if (i == size)
            return rapidjson::Value(bytes, rapidjson::SizeType(size), allocator);
    }
    return JSONText::Text(text, allocator);
}

// The texts of the cells as strings of a JSON array.
void AppendCells(rapidjson::Value& array, const QVector<ZStringValue>& cells, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    // Room for the whole batch is made at once, so the array does not grow step by step while the
    // cells are pushed.
    array.Reserve(array.Size() + rapidjson::SizeType(cells.size()), allocator);
    for (const ZStringValue& cell : cells)
        array.PushBack(CellText(cell.GetText(), allocator), allocator);
}

// What a window read found so far: the rules every column of a read follows.
struct WindowState
{
    // The two flags are independent: a table with one filled and one empty column ends up with
    // both set.
    bool dataExists = false;
    bool dataIsEmpty = false;
    unsigned int largest = 0;
    // Stays 0 when no column delivers cells, so it means something only together with dataExists.
    unsigned int last = 0;

    // A column's cells from row first: the longest read so far sets the last row.
    void Take(unsigned int first, const QVector<ZStringValue>& cells) { Take(first, unsigned(cells.size())); }
    // With first 10, a column of 5 cells sets last to 14; a following one of 3 cells leaves it
    // there, since only a longer column moves it.
    void Take(unsigned int first, unsigned int count)
    {
        // An empty read must not set dataExists, so it leaves the state untouched.
        if (count == 0)
            return;
        if (count > largest) {
            largest = count;
            last = first + count - 1;
        }
        dataExists = true;
    }
};

// A column's window as a plain read takes it; answers the column's whole data size.
unsigned int ReadWindow(const ZData::IDataBundlenD& bundle, unsigned int input, unsigned int first, unsigned int count,
                        WindowState& window, rapidjson::Value& cells, JSONDocument& reply)
{
    QVector<ZStringValue> texts;
    const ZData::DataError::Enum code = bundle.GetDataRangeAtIndexFromInput(input, first, count, texts);
    // This is the size of the whole column, not of the window; callers report it as the column's
    // count even when the read itself fails.
    const unsigned int size = bundle.GetDataSizeForInput(input);
    // InvalidIndex alone may just mean that the window lies beyond the data. Only together with a
    // size of 0 does it mark the column as empty.
    if (code == ZData::DataError::InvalidIndex && size == 0)
        window.dataIsEmpty = true;
    if (code == ZData::DataError::NoError) {
        window.Take(first, texts);
        AppendCells(cells, texts, reply);
    }
    return size;
}

// A column's window as a plain read takes it, its cells written straight as
// the texts of an array; answers the column's whole data size. A numeric
// column's texts are its values formatted here, one text after another, as
// the bundle's text read would give them: no text is kept per cell.
unsigned int WriteWindow(const ZData::IDataBundlenD& bundle, unsigned int input, unsigned int first, unsigned int count,
                         WindowState& window, QVector<ZDataValue>& numbers, JSONDocument::ValueWriter& cells)
{
    const ZData::IDataMeasurement* source = bundle.GetDataMeasurementAccess(input);
    // Columns of other types, and inputs without a source, take the text read, because only
    // numeric values can be formatted here.
    const bool formatHere = source && source->GetDataType() == ZData::DataType::Numeric;
    QVector<ZStringValue> texts;
    ZData::DataError::Enum code;
    // The caller passes the same buffer for one column after another, so its memory can be reused;
    // clearing it keeps values of the previous column out of this one.
    numbers.clear();
    if (formatHere)
        code = bundle.GetDataRangeAtIndexFromInput(input, first, count, numbers);
    else
        code = bundle.GetDataRangeAtIndexFromInput(input, first, count, texts);
    const unsigned int size = bundle.GetDataSizeForInput(input);
    if (code == ZData::DataError::InvalidIndex && size == 0)
        window.dataIsEmpty = true;
    // The array is opened and closed whatever the read gave. A failed column thus writes an empty
    // array, and the arrays stay in step with the counts.
    cells.StartArray();
    if (code == ZData::DataError::NoError) {
        if (!formatHere) {
            window.Take(first, texts);
            for (const ZStringValue& text : qAsConst(texts))
                cells.Text(text.GetText());
        } else {
            // The rows are limited to what was asked for and what arrived: 12 numbers for a count
            // of 50 give 12 cells.
            const unsigned int rows = std::min(count, unsigned(numbers.size()));
            window.Take(first, rows);
            const ZNumberFormatter formatter = bundle.GetCurrentNumberFormatterForInput(input);
            ZStringValue text;
            for (unsigned int row = 0; row < rows; ++row) {
                const ZDataValue& number = numbers.at(int(row));
                // The text object is reused from row to row, so an empty number has to clear it,
                // or the cell would repeat the text of the row before.
                if (number.IsEmpty())
                    text.SetEmpty();
                else
                    text.FormatDataValue(number, formatter);
                cells.Text(text.GetText());
            }
        }
    }
    cells.EndArray();
    return size;
}

} // namespace

// Answers false and adds nothing when the input has no data info. The caller then appends the
// neutral colour, which keeps the array at one colour per column.
bool TableViewModel::AppendDataSetColorToArray(int input, rapidjson::Value& array, JSONDocument& reply)
{
    ZData::IDataInfo* info = mDataBundle ? mDataBundle->GetInputDataInfo(unsigned(input)) : nullptr;
    if (!info)
        return false;
    array.PushBack(JSONText::Text(info->GetDataSetColor().GetRGBHexString(), reply.GetAllocator()),
                   reply.GetAllocator());
    return true;
}

void TableViewModel::AppendNoColor(rapidjson::Value& array, JSONDocument& reply)
{
    // The constant lives as long as the program, so it is referenced without a copy.
    array.PushBack(rapidjson::StringRef(kNoColor), reply.GetAllocator());
}

// The counts and the table data are moved into value and are null for the caller afterwards. The
// profile itself stays open, and callers may add further members to it.
void TableViewModel::ConstructDataTableInfoProfile(rapidjson::Value& value, bool dataExists, bool dataIsEmpty,
                                                   unsigned int first, unsigned int last, unsigned int alignedSize,
                                                   unsigned int maximumSize, rapidjson::Value& columnCounts,
                                                   rapidjson::Value& tableData, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    value.AddMember(rapidjson::StringRef(JSONKey_DataExists), dataExists, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_DataIsEmpty), dataIsEmpty, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_FirstDataIndex), first, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_LastDataIndex), last, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_AlignedSize), alignedSize, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_MaximumSize), maximumSize, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_ColumnCounts), columnCounts, allocator);
    value.AddMember(rapidjson::StringRef(JSONKey_TableData), tableData, allocator);
}

namespace {

// "result": {"TableDataInfo": info, "TableDataStats": [...] when asked}.
template <typename Statistics>
void AddReadResult(rapidjson::Value& info, bool statistics, JSONDocument& reply, const Statistics& addStatistics)
{
    auto& allocator = reply.GetAllocator();
    // The statistics are added while result is still a local value, before it is moved into the
    // reply. The callback runs only when they were asked for.
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(TableViewModel::JSONKey_TableDataInfo), info, allocator);
    if (statistics)
        addStatistics(result);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, allocator);
}

} // namespace

// Answers a window of rows for the columns, or, while the control waits for the start, one preview
// value for each. Both ways fill the same profile; the preview index and the colours are added
// only while waiting.
void TableViewModel::ReadData(unsigned int first, unsigned int count, bool statistics, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value info(rapidjson::kObjectType);
    rapidjson::Value counts(rapidjson::kArrayType);
    rapidjson::Value data(rapidjson::kArrayType);
    WindowState window;
    ExperimentControls::IExperimentControl* control = Control();
    const bool waiting = control && control->GetState() == ExperimentControls::State::Waiting;

    if (waiting) {
        // Before the start each column shows its preview value alone.
        rapidjson::Value colors(rapidjson::kArrayType);
        for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it) {
            const unsigned int input = unsigned(it.value());
            rapidjson::Value cells(rapidjson::kArrayType);
            // Remembers whether a colour was added, so that a column without a preview or without
            // data info still gets its place in the colour array.
            bool colored = false;
            // The preview value counts as one row. The count falls to 0 only for an input without
            // data; with another error it stays 1 although the cell array is empty.
            unsigned int columnCount = 1;
            ZStringValue value;
            const ZData::DataError::Enum code = mDataBundle->GetCurrentPreviewValue(input, value);
            if (code == ZData::DataError::NoError) {
                cells.PushBack(JSONText::Text(value.GetText(), allocator), allocator);
                colored = AppendDataSetColorToArray(int(input), colors, reply);
                window.dataExists = true;
            } else if (code == ZData::DataError::InvalidIndex && mDataBundle->GetDataSizeForInput(input) == 0) {
                window.dataIsEmpty = true;
                columnCount = 0;
            }
            counts.PushBack(columnCount, allocator);
            data.PushBack(cells, allocator);
            if (!colored)
                AppendNoColor(colors, reply);
        }
        info.AddMember(rapidjson::StringRef(JSONKey_PreviewDataIndex), 0u, allocator);
        info.AddMember(rapidjson::StringRef(kColorArray), colors, allocator);
        // The requested start does not apply to a single preview row, so the profile reports row 0
        // as both first and last.
        first = 0;
        window.last = 0;
    } else {
        // The cells, the bulk of the reply, are written straight: "TableData" is three objects deep.
        JSONDocument::ValueWriter& cells = reply.WriteValue(3);
        // Declared outside the loop so that one buffer serves the numeric columns in turn.
        QVector<ZDataValue> numbers;
        cells.StartArray();
        // WriteWindow writes a column's cells and answers its size in the same step, so an entry
        // of the counts and the cell array at the same position belong to the same column.
        for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it)
            counts.PushBack(WriteWindow(*mDataBundle, unsigned(it.value()), first, count, window, numbers, cells),
                            allocator);
        cells.EndArray();
        data = reply.Mark(cells);
    }
    ConstructDataTableInfoProfile(info, window.dataExists, window.dataIsEmpty, first, window.last,
                                  mDataBundle ? mDataBundle->GetAlignedDataSize() : 0u,
                                  mDataBundle ? mDataBundle->GetMaxDataSizeOfAllInputs(false) : 0u, counts, data,
                                  reply);
    AddReadResult(info, statistics, reply, [this, &reply](rapidjson::Value& result) {
        ConstructStatisticsProfileArray(result, reply);
    });
}

// Decides whether a column shows a preview row and where. On false the output values may be unset,
// and the caller reads the column as a plain window.
bool TableViewModel::GetManualSamplingReadMetrics(unsigned int column, unsigned int first, unsigned int count,
                                                  unsigned int& kept, bool& readPreview, unsigned int& previewIndex)
{
    unsigned int input = 0;
    if (!mDataBundle || !InputOfColumn(column, input))
        return false;
    if (!mDataBundle->IsInputActivelyCollectingData(input)) {
        // A calculation over sensor measurements whose data set is live previews too.
        auto* calculation = dynamic_cast<ZData::ICalculationMeasurement*>(
                mDataBundle->GetCalculationMeasurementAccess(input));
        ZCalculationSupport::ICalculationExpression* expression =
                calculation ? calculation->GetCalculationExpression() : nullptr;
        ZData::IDataInfo* info = mDataBundle->GetInputDataInfo(input);
        // A calculation passes only if it has an expression that depends on sensor measurements
        // and its data set is still being updated; otherwise its rows are treated as finished
        // data.
        if (!expression || !expression->HasSensorMeasurementDependencies() || !info || !info->IsDataSetUpdating())
            return false;
    }
    kept = mDataBundle->GetNonPreviewDataSizeForInput(input);
    const QVector<ZDataAddress> targets = Targets();
    // Without a target the preview follows the last kept row: with 12 kept rows it is row 12. For
    // first 0 and count 12 that row is still read, being directly after the window, while row 13
    // would not be. The comparison is made in 64 bits so that first + count cannot wrap.
    previewIndex = targets.isEmpty() ? kept : unsigned(targets.first().mIndex);
    // In the window or directly after it.
    readPreview = previewIndex >= first && quint64(previewIndex) <= quint64(first) + count;
    return true;
}

// Builds the table column by column. A column with a preview has its kept rows and the preview
// value merged, and other columns are read as plain windows. The figures on kept rows and preview
// are added to the profile after the loop.
void TableViewModel::ReadManuallySampledData(unsigned int first, unsigned int count, bool statistics,
                                             JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value info(rapidjson::kObjectType);
    rapidjson::Value counts(rapidjson::kArrayType);
    rapidjson::Value data(rapidjson::kArrayType);
    rapidjson::Value colors(rapidjson::kArrayType);
    WindowState window;
    // Set once a column is sampled manually. While it is false, the largest kept size is not
    // reported and the maximum size stays as the bundle gave it.
    bool sampled = false;
    unsigned int largestKept = 0;
    // This and the preview index are overwritten by each sampled column, so the reply carries the
    // values of the last one, whereas largestKept is the maximum over them.
    unsigned int lastKept = 0;
    unsigned int lastPreviewIndex = 0;

    for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it) {
        const unsigned int input = unsigned(it.value());
        rapidjson::Value cells(rapidjson::kArrayType);
        const unsigned int keepSize = mDataBundle->GetNonPreviewDataSizeForInput(input);
        unsigned int kept = 0;
        bool readPreview = false;
        unsigned int previewIndex = 0;
        bool colored = false;
        if (!GetManualSamplingReadMetrics(it.key(), first, count, kept, readPreview, previewIndex)) {
            counts.PushBack(ReadWindow(*mDataBundle, input, first, count, window, cells, reply), allocator);
        } else {
            sampled = true;
            QVector<ZStringValue> texts;
            ZData::DataError::Enum code = ZData::DataError::NoError;
            // No kept row at or after the first one: nothing to read.
            if (kept > first) {
                // Reads from the first row asked for up to the last kept one: with first 10 and 12
                // kept rows these are the 2 rows 10 and 11.
                code = mDataBundle->GetDataRangeAtIndexFromInput(input, first, kept - first, texts);
                // After a failed read the preview is skipped, which also keeps the error in code,
                // so no cells of this column are added below.
                if (code != ZData::DataError::NoError)
                    readPreview = false;
            }
            largestKept = qMax(largestKept, kept);
            if (readPreview) {
                ZStringValue preview;
                code = mDataBundle->GetCurrentPreviewValue(input, preview);
                if (code == ZData::DataError::NoError) {
                    // Take first 10 and 12 kept rows: a preview at row 12 is appended as the third
                    // text, while one at row 11 replaces the text at position 1, since the target
                    // then points at a row already kept.
                    if (previewIndex >= kept || previewIndex < first)
                        texts.append(preview);
                    else if (previewIndex - first < unsigned(texts.size()))
                        texts[int(previewIndex - first)] = preview;
                    colored = AppendDataSetColorToArray(int(input), colors, reply);
                }
            }
            // Code begins as NoError, so a column without kept rows in reach passes as well and
            // may show the preview alone.
            if (code == ZData::DataError::NoError) {
                window.Take(first, texts);
                AppendCells(cells, texts, reply);
            }
            // One more than the kept rows, to make room for the value to be kept next: 12 kept
            // rows count as 13.
            counts.PushBack(keepSize + 1, allocator);
            lastKept = kept;
            lastPreviewIndex = previewIndex;
        }
        data.PushBack(cells, allocator);
        if (!colored)
            AppendNoColor(colors, reply);
    }

    unsigned int maximumSize = mDataBundle ? mDataBundle->GetMaxDataSizeOfAllInputs(true) : 0u;
    if (sampled) {
        info.AddMember(rapidjson::StringRef(JSONKey_MaximumKept), largestKept, allocator);
        // A target beyond the data stretches the table so that its row exists: with 12 kept rows,
        // a maximum of 13 and the preview at row 20, the size becomes 21.
        if (lastPreviewIndex >= largestKept && lastPreviewIndex >= maximumSize)
            maximumSize = lastPreviewIndex + 1;
    }
    ConstructDataTableInfoProfile(info, window.dataExists, window.dataIsEmpty, first, window.last,
                                  mDataBundle ? mDataBundle->GetAlignedDataSize() : 0u, maximumSize, counts, data,
                                  reply);
    // These members are written even when no column was sampled, and both numbers are then 0.
    info.AddMember(rapidjson::StringRef(JSONKey_PreviewDataIndex), lastPreviewIndex, allocator);
    info.AddMember(rapidjson::StringRef(JSONKey_NumberOfKeptPoints), lastKept, allocator);
    info.AddMember(rapidjson::StringRef(kColorArray), colors, allocator);
    AddReadResult(info, statistics, reply, [this, &reply](rapidjson::Value& result) {
        ConstructStatisticsProfileArray(result, reply);
    });
}

// Turns "the last count rows" into a first row and passes it to the read that fits the recording
// mode.
void TableViewModel::ReadLastData(unsigned int count, ZData::RecordingMode::Enum mode, bool statistics,
                                  JSONDocument& reply)
{
    if (mode == ZData::RecordingMode::Manual) {
        const unsigned int size = mDataBundle ? mDataBundle->GetMaxDataSizeOfAllInputs(true) : 0u;
        // The window starts two rows later than a plain one would: size 100 and count 20 give 82,
        // not 80. The comparison keeps the unsigned subtraction from wrapping, so size 10 and
        // count 20 start at 0.
        const unsigned int first = size + 1 >= count ? size + 2 - count : 0;
        ReadManuallySampledData(first, count, statistics, reply);
        return;
    }
    const unsigned int size = mDataBundle ? mDataBundle->GetMaxDataSizeOfAllInputs(false) : 0u;
    // Size 100 and count 20 start at row 80; a table shorter than count is read from row 0.
    ReadData(size >= count ? size - count : 0, count, statistics, reply);
}

// Moves the row at which the next value is kept and reports the old and the new position, so the
// page can update both rows.
void TableViewModel::SetManualSamplingTarget(unsigned int row, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ExperimentControls::IExperimentControl* control = Control();
    QVector<ZDataAddress> targets = Targets();
    // With no control or no target there is nothing to move, and the reply holds only the failed
    // success member.
    if (!control || targets.isEmpty()) {
        result.AddMember(rapidjson::StringRef(kSuccess), false, allocator);
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    // Read before the target is changed, since the list is fetched anew afterwards.
    const unsigned int old = unsigned(targets.first().mIndex);
    // The token of the first target is kept and only the row changes, so sampling stays with the
    // same data.
    control->SetManualSamplingTarget(ZDataAddress(targets.first().mToken, qint32(row)));
    // Asked again so that the reply gives the row the control now reports, not just the one
    // requested. If the list comes back empty, the old row is reported.
    targets = Targets();
    const unsigned int current = targets.isEmpty() ? old : unsigned(targets.first().mIndex);
    unsigned int kept = 0;
    // The largest kept size over the columns is reported. Iterating through qAsConst keeps the Qt
    // container from detaching, which would copy it if it is shared.
    if (mDataBundle)
        for (int input : qAsConst(mColumnInputs))
            kept = qMax(kept, mDataBundle->GetNonPreviewDataSizeForInput(unsigned(input)));
    result.AddMember(rapidjson::StringRef(JSONKey_OldPreviewDataIndex), old, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_PreviewDataIndex), current, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_NumberOfKeptPoints), kept, allocator);
    result.AddMember(rapidjson::StringRef(kSuccess), true, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}
