// Reading a plotted line as pixels for the page, and the single points the
// page's tools show: by index, the next selected one, the anchor and the
// coordinate tool's points; the data-point and slope members of replies.
#include "viewmodels/GraphViewModel.h"

#include "Bundles/IDataBundle2D.h"
#include "DataSets/ZDataBlock.h"
#include "Statistics/ZStatisticsInfo.h"
#include "request/JSONText.h"

#include <QtDebug>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Marks a selected value; ReadData tests it on y, GetSelDataPointByIndex on x and y together.
constexpr unsigned int kSelectedBit = 0x10000;
constexpr unsigned int kPreRecordingBit = 0x400;

using JSONText::Text;

// Moves the result into the reply and leaves the local value null, so it has to be the last step,
// after all members are added.
void AddResult(JSONDocument& reply, rapidjson::Value& result)
{
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

// A pixel coordinate from its exact double: truncated toward zero, clamped
// to 32 bits; false for a non-finite one.
bool ToPixel(double value, int& pixel)
{
    // Nearly every pixel: inside the 32 bits, where the conversion truncates
    // toward zero as std::trunc does (NaN fails both tests).
    if (value > -2147483648.0 && value < 2147483647.0) {
        pixel = int(value);
        return true;
    }
    // NaN and both infinities end here, and the caller treats the row as having no pixel.
    if (!std::isfinite(value))
        return false;
    // Out of range values must be clamped first, since converting them to int directly is
    // undefined: 3e9 becomes 2147483647 and -3e9 becomes -2147483648.
    const double truncated = std::trunc(value);
    if (truncated >= 2147483647.0)
        pixel = std::numeric_limits<int>::max();
    else if (truncated <= -2147483648.0)
        pixel = std::numeric_limits<int>::min();
    else
        pixel = int(truncated);
    return true;
}

} // namespace

// Turns rows from beginIndex on into pixels. Each piece of rows goes through xSink, which fills
// rowX, and ySink, which pairs the y values with it through takeY; takeY drops repeated pixels and
// gathers the selection blocks. The page passes the returned next index and its last pixel back in
// to continue the line. An unknown axis, bundle or plot area gives an empty result and no error.
ZData::DataError::Enum GraphViewModel::ReadData(ExperimentUID axisID, ExperimentUID dataInterfaceID,
                                                unsigned int beginIndex, unsigned int maxPoints,
                                                const QPoint& lastPixel, int pixelPointCount, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    const auto axisIt = mYAxisInfos.constFind(axisID);
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    // The plot area is looked up only when the axis was found, as the end iterator must not be
    // dereferenced.
    const auto area = axisIt == mYAxisInfos.constEnd() ? mPlotAreas.constEnd()
                                                       : mPlotAreas.constFind(axisIt->mPlotAreaID);
    if (axisIt == mYAxisInfos.constEnd() || !bundle || axisIt->mPlotAreaID.isNull() || area == mPlotAreas.constEnd()) {
        AddResult(reply, result);
        return ZData::DataError::NoError;
    }
    const AxisInfo& axis = axisIt.value();
    // The state of the first y value stands for the whole line.
    const ZDataValue first = GetFirstYDataValue(bundle);
    const bool preRecording = !first.IsEmpty() && (first.GetState() & kPreRecordingBit) != 0;

    std::vector<int> xPixels;
    std::vector<int> yPixels;
    // When a line is continued, the page's last pixel goes in first so that the new part joins the
    // old one. Negative coordinates, or 0x7FFFFFFF in both, mean there is no such pixel, and
    // pre-recording data do not use it.
    if (beginIndex != 0 && lastPixel.x() >= 0 && lastPixel.y() >= 0
        && !(lastPixel.x() == 0x7FFFFFFF && lastPixel.y() == 0x7FFFFFFF) && !preRecording) {
        xPixels.push_back(lastPixel.x());
        yPixels.push_back(lastPixel.y());
    }
    const unsigned int n = bundle->GetAlignedDataSize();
    // In a manual recording with real rows next to the preview, the line does not continue from
    // the earlier pixel.
    if (mIsManualRecording && bundle->GetAlignedNonPreviewDataSize() != 0) {
        xPixels.clear();
        yPixels.clear();
    }
    // A negative pixelPointCount turns into a huge unsigned number, so the data size becomes the
    // limit.
    const unsigned int wanted = std::min(n, unsigned(pixelPointCount));
    // Remembers whether the joining pixel is in the arrays, so that it alone can be kept when the
    // read starts past the end.
    const size_t lead = xPixels.size();

    const PlotAreaInfo& plot = area.value();
    const double xMin = mXAxisInfo.mMinimum;
    const double xPerUnit = mXAxisInfo.mPixelsPerUnit;
    const double yMin = axis.mMinimum;
    const double yPerUnit = axis.mPixelsPerUnit;
    // Held here, not read through the plot at every row (the pixel stores may alias it).
    const double xOffset = plot.mXPixelOffset;
    const double yOffsetOfPlot = plot.mYPixelOffset;
    // Held in 64 bits so that subtracting a 32-bit offset cannot overflow before the clamp.
    const qint64 bottom = plot.mPixelBottom;

    // The rows are read a piece at a time, so that what is held for them
    // stays small however many there are: first each row's x pixel, or none
    // where its x gives none; then the y values, walked with them. Only the
    // points put out are kept.
    constexpr unsigned int kPiece = 4096;
    // Below anything a 32-bit pixel can hold, so it cannot be mistaken for a real coordinate.
    constexpr qint64 kNoPixel = std::numeric_limits<qint64>::min();
    std::vector<qint64> rowX;
    rowX.reserve(std::min(wanted, kPiece));
    xPixels.reserve(lead + std::min(wanted, kPiece));
    yPixels.reserve(lead + std::min(wanted, kPiece));
    unsigned int pieceWanted = 0;
    // Takes no more rows than the piece wants, and pushes one entry for each, also for an empty x.
    // That keeps the position in rowX equal to the row's position in the piece, which takeY relies
    // on.
    auto xSink = MakeDataBlockSink([&](const ZDataBlock& values) {
        values.Part(0, pieceWanted - unsigned(rowX.size())).ForEach([&](const ZDataValue& x) {
            int px = 0;
            // The added 0.5 turns truncation into rounding for positive coordinates: with offset
            // 10, minimum 0 and 2 pixels per unit, x = 3.3 gives 10 + 6.6 + 0.5 = 17.1, pixel 17.
            const bool ok = !x.IsEmpty() && ToPixel(xOffset + (x.GetValue() - xMin) * xPerUnit + 0.5, px);
            rowX.push_back(ok ? qint64(px) : kNoPixel);
        });
        return true;
    });

    unsigned int rows = 0;
    unsigned int pieceFirst = 0;
    unsigned int emitted = 0;
    int selectedCount = 0;
    bool stopped = false;
    // Starting from the page's last pixel means that a first row falling on it again is not put
    // out twice.
    int previousX = lastPixel.x();
    int previousY = lastPixel.y();
    rapidjson::Value blocks(rapidjson::kArrayType);
    rapidjson::Value block;
    bool open = false;
    // PushBack moves the block away, so it is marked closed and a new array must be made before
    // the next index is added. Calling this with no open block does nothing.
    const auto closeBlock = [&] {
        if (open) {
            blocks.PushBack(block, allocator);
            open = false;
        }
    };
    // Handles the y value of the next row, in row order, and needs that row's x already in rowX.
    const auto takeY = [&](const ZDataValue& y) {
        // Rows after the stop are not counted, so the next read begins with the first of them.
        if (stopped)
            return;
        const qint64 px64 = rowX[rows - pieceFirst];
        // Counted before any of the skips below, because the next index is worked out from rows
        // read and not from points put out.
        ++rows;
        int yOffset = 0;
        if (px64 == kNoPixel || y.IsEmpty()
            || !ToPixel(yOffsetOfPlot + (y.GetValue() - yMin) * yPerUnit + 0.5, yOffset))
            return;
        const int px = int(px64);
        // Screen y grows downward, so the offset is taken from the plot's bottom: bottom 400 and
        // offset 150 give pixel 250. The clamp brings the 64-bit difference back into int range.
        const int py = int(std::max<qint64>(std::numeric_limits<int>::min(),
                                            std::min<qint64>(std::numeric_limits<int>::max(),
                                                             bottom - qint64(yOffset))));
        const bool selected = (y.GetState() & kSelectedBit) != 0;
        // Successive rows on the same pixel become one point. If a hidden row is selected and no
        // block is open, the point already put out starts a block, so that the selection still
        // shows.
        if (px == previousX && py == previousY) {
            if (!open && selected) {
                block = rapidjson::Value(rapidjson::kArrayType);
                open = true;
                // The index of the point put out last. The cast comes before the subtraction,
                // which gives -1 and not a huge unsigned number when the row repeats the page's
                // last pixel before anything was put out.
                block.PushBack(int(emitted) - 1, allocator);
                ++selectedCount;
            }
            return;
        }
        xPixels.push_back(px);
        yPixels.push_back(py);
        previousX = px;
        previousY = py;
        // An unselected point ends the run, so each block holds the indices of one unbroken
        // stretch of selected points.
        if (!selected) {
            closeBlock();
        } else {
            if (!open) {
                block = rapidjson::Value(rapidjson::kArrayType);
                open = true;
            }
            // Counts new points only, without the joining pixel: when that is present, index 0 is
            // found at position 1 of the pixel arrays.
            block.PushBack(int(emitted), allocator);
            ++selectedCount;
        }
        ++emitted;
        // Tested after the point was put out, so with maxPoints 500 the 501st point still goes out
        // and then the walk stops.
        if (emitted > maxPoints)
            stopped = true;
    };
    // y values of rows whose x is not read yet wait here.
    QVector<ZDataValue> waiting;
    auto ySink = MakeDataBlockSink([&](const ZDataBlock& values) {
        // Rows of this piece whose y has already come in, whether handled or waiting.
        const unsigned int taken = rows - pieceFirst + unsigned(waiting.size());
        // The inner minimum keeps the unsigned subtraction from wrapping when the piece is already
        // full.
        const ZDataBlock part = values.Part(0, pieceWanted - std::min(pieceWanted, taken));
        // A part is used at once only if the x of all its rows is there: with 100 x values and 80
        // rows taken, a part of 30 needs 110 and waits. Once something waits, later parts must
        // wait too, or the rows would get out of order.
        if (!waiting.isEmpty() || rowX.size() < size_t(taken) + part.Size()) {
            part.AppendTo(waiting);
            return true;
        }
        part.ForEach(takeY);
        return !stopped;
    });
    ZData::DataError::Enum error = ZData::DataError::NoError;
    // Reads piece by piece: 10000 wanted rows come as 4096, 4096 and 1808.
    for (unsigned int read = 0;;) {
        pieceWanted = std::min(kPiece, wanted - read);
        // The sinks count within the piece, so its first row, the x pixels and the waiting values
        // must be reset together before each read.
        pieceFirst = rows;
        rowX.clear();
        waiting.clear();
        unsigned int count = pieceWanted;
        const ZData::DataError::Enum code = bundle->ReadDataPointBlocks(beginIndex + read, count, xSink, ySink);
        // A piece starting at the end, after others, is no error: the rows ended with the one before.
        if (code != ZData::DataError::NoError) {
            // At the very first piece an invalid index is kept, since it means that the request
            // began past the end.
            if (read == 0 || code != ZData::DataError::InvalidIndex)
                error = code;
            break;
        }
        // Rows without an x entry cannot be paired, so they are not counted as read.
        count = std::min(count, unsigned(rowX.size()));
        // With the piece read, the x values are in place and the waiting y values can be taken in
        // order.
        for (int i = 0; i < waiting.size() && rows - pieceFirst < count; ++i)
            takeY(waiting.at(i));
        read += count;
        // Fewer rows than asked for means that the data have ended, so no further read is tried.
        if (stopped || count < pieceWanted || read >= wanted)
            break;
    }
    // Stays at the start of the request when there was nothing to read, so the page can ask again
    // from the same row.
    unsigned int next = beginIndex;
    bool haveStatistics = false;
    if (error == ZData::DataError::InvalidIndex) {
        // Past the end: no points and no statistics.
        xPixels.resize(lead);
        // Cuts both arrays back to the joining pixel, if there was one.
        yPixels.resize(lead);
        selectedCount = 0;
    } else if (error != ZData::DataError::NoError) {
        // A real read error is reported in place of the points, and the pixels gathered so far are
        // dropped.
        SetDataError(reply, result, int(error));
        qDebug().noquote() << QStringLiteral("Graph View Model readData error %1").arg(int(error));
        return error;
    } else {
        // A selected run that reaches the last row has no unselected point to end it, so it is
        // closed here or it would be missing from the reply.
        closeBlock();
        // Rows, not points: 1000 rows that fall on 300 pixels still move the next index on by
        // 1000.
        next = beginIndex + rows;
        haveStatistics = true;
    }
    if (haveStatistics)
        GetStats(bundle, result, reply);
    // A manual recording sends the page back to row 0, so that the whole line is read anew each
    // time.
    const unsigned int nextIndex = mIsManualRecording ? 0u : next;
    result.AddMember(rapidjson::StringRef(JSONKey_NextDataPointIndex), nextIndex, allocator);
    reply.AddIntArrayMember(result, JSONKey_XPixels, std::move(xPixels));
    reply.AddIntArrayMember(result, JSONKey_YPixels, std::move(yPixels));
    // Counts selected points after repeats were merged, not selected rows; without any, the
    // selection member is left out.
    if (selectedCount > 0) {
        rapidjson::Value state(rapidjson::kObjectType);
        state.AddMember(rapidjson::StringRef(JSONKey_SelectionBlocks), blocks, allocator);
        state.AddMember(rapidjson::StringRef(JSONKey_NumSelectedPoints), selectedCount, allocator);
        result.AddMember(rapidjson::StringRef(JSONKey_SelectionState), state, allocator);
    }
    // The test for at least one row comes first because n - 1 would wrap for an empty bundle.
    result.AddMember(rapidjson::StringRef(JSONKey_MoreDataToGet), n >= 1 && nextIndex < n - 1, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_PreRecording), preRecording, allocator);
    AddResult(reply, result);
    return ZData::DataError::NoError;
}

// Reads the point twice, as values and as display texts, and uses it only if both reads succeed.
// Bounds changed by the rescale are collected and announced after the result is in the reply.
void GraphViewModel::GetDataPointByIndex(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int index,
                                         bool rescale, bool xLocked, bool yLocked, bool getSlope, bool lastOnPastEnd,
                                         JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    if (!mYAxisInfos.contains(axisID) || !bundle) {
        AddResult(reply, result);
        return;
    }
    AxisBoundsChanges changes;
    ZDataValue x;
    ZDataValue y;
    ZStringValue xText;
    ZStringValue yText;
    const ZData::DataError::Enum valueError = bundle->GetDataPoint(index, x, y);
    const ZData::DataError::Enum textError = bundle->GetDataPoint(index, xText, yText);
    if (valueError == ZData::DataError::NoError && textError == ZData::DataError::NoError) {
        if (rescale)
            RescaleToFitDataPointIfNecessary(axisID, x.GetValue(), y.GetValue(), xLocked, yLocked, changes);
        AddDataPointFoundValues(index, x.GetValue(), y.GetValue(), xText.GetText(), yText.GetText(), result,
                                allocator);
        if (getSlope)
            CalculateAndAddSlopeValue(dataInterfaceID, index, x.GetValue(), y.GetValue(), result, reply);
    } else {
        const unsigned int n = bundle->GetAlignedDataSize();
        // Retries with the last row when the index lies past the end: index 50 of 10 rows becomes
        // 9. The flag is passed as false, so this can happen only once, and the inner call writes
        // the reply, which is why nothing is added here.
        if (valueError == ZData::DataError::InvalidIndex && lastOnPastEnd && n != 0) {
            GetDataPointByIndex(axisID, dataInterfaceID, n - 1, rescale, xLocked, yLocked, getSlope, false, reply);
            return;
        }
        result.AddMember(rapidjson::StringRef(JSONKey_DataError), int(valueError), allocator);
    }
    AddResult(reply, result);
    if (!changes.isEmpty())
        RaiseAxisBoundsChangedEvent(changes);
}

// Looks for the nearest selected row after or before the index, without testing the index itself.
// If there is none, the point at the index is returned. An unknown axis or bundle gives the index
// with zeros and empty texts.
void GraphViewModel::GetSelDataPointByIndex(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int index,
                                            bool searchForNext, bool rescale, bool xLocked, bool yLocked,
                                            bool getSlope, bool lastFlag, JSONDocument& reply)
{
    (void)lastFlag;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    AxisBoundsChanges changes;
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    if (!mYAxisInfos.contains(axisID) || !bundle) {
        AddDataPointFoundValues(index, 0.0, 0.0, QString(), QString(), result, allocator);
        if (getSlope)
            CalculateAndAddSlopeValue(dataInterfaceID, index, 0.0, 0.0, result, reply);
    } else {
        const unsigned int n = bundle->GetAlignedDataSize();
        bool found = false;
        unsigned int k = index;
        ZDataValue x;
        ZDataValue y;
        // Leaves the tested row's values in x and y, so after a hit they need no second read. A
        // row that cannot be read counts as not selected.
        const auto selectedAt = [&](unsigned int row) {
            if (bundle->GetDataPoint(row, x, y) != ZData::DataError::NoError)
                return false;
            return ((x.GetState() | y.GetState()) & kSelectedBit) != 0;
        };
        if (searchForNext) {
            // The second test catches the wrap of index + 1: for index 4294967295 the row becomes
            // 0, which is not above the index, and the loop ends at once.
            for (unsigned int row = index + 1; row < n && row > index; ++row)
                if (selectedAt(row)) {
                    found = true;
                    k = row;
                    break;
                }
        } else {
            // Counts down to row 0 without going below it: index 5 tries rows 4 to 0, and index 50
            // of 10 rows tries 9 to 0.
            for (unsigned int row = std::min(index, n); row-- > 0;)
                if (selectedAt(row)) {
                    found = true;
                    k = row;
                    break;
                }
        }
        ZStringValue xText;
        ZStringValue yText;
        // The search has overwritten x and y with other rows, so the point at the index is read
        // again.
        if (!found) {
            k = index;
            bundle->GetDataPoint(k, x, y);
        }
        bundle->GetDataPoint(k, xText, yText);
        // The axes move only for a real hit, not for the fallback point.
        if (found && rescale)
            RescaleToFitDataPointIfNecessary(axisID, x.GetValue(), y.GetValue(), xLocked, yLocked, changes);
        AddDataPointFoundValues(k, x.GetValue(), y.GetValue(), xText.GetText(), yText.GetText(), result, allocator);
        if (getSlope)
            CalculateAndAddSlopeValue(dataInterfaceID, k, x.GetValue(), y.GetValue(), result, reply);
    }
    AddResult(reply, result);
    if (!changes.isEmpty())
        RaiseAxisBoundsChangedEvent(changes);
}

// Checks the axis first, then the bundle, and writes the first failure into the reply. A caller
// that gets null must therefore return without adding a result of its own.
ZData::IDataBundle* GraphViewModel::CheckedToolBundle(GraphViewModelFunction function, const ExperimentUID& axisID,
                                                      const ExperimentUID& dataInterfaceID, JSONDocument& reply) const
{
    if (axisID.isNull()) {
        SetConnectError(reply, function, ViewModelErrorCode::MissingAxisID);
        return nullptr;
    }
    if (!mYAxisInfos.contains(axisID)) {
        SetConnectError(reply, function, ViewModelErrorCode::UnknownAxisID);
        return nullptr;
    }
    if (dataInterfaceID.isNull()) {
        SetConnectError(reply, function, ViewModelErrorCode::MissingDataInterfaceID);
        return nullptr;
    }
    ZData::IDataBundle* bundle = mBundles.value(dataInterfaceID, nullptr);
    if (!bundle)
        SetConnectError(reply, function, ViewModelErrorCode::UnknownDataInterfaceID);
    return bundle;
}

// With nothing selected, picks a row near the middle of the visible x range whose y is also in
// view; with a selection, uses the selection's anchor. The chosen row's values and texts form the
// reply.
void GraphViewModel::GetAnchorPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, bool getSlope,
                                    JSONDocument& reply)
{
    ZData::IDataBundle* bundle = CheckedToolBundle(GraphViewModelFunction::GetAnchorPoint, axisID, dataInterfaceID,
                                                   reply);
    if (!bundle)
        return;
    const auto axisIt = mYAxisInfos.constFind(axisID);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    const unsigned int n = bundle->GetAlignedDataSize();
    if (n == 0) {
        AddResult(reply, result);
        return;
    }
    unsigned int i = 0;
    if (bundle->GetSelectionList(1).isEmpty()) {
        // Gives 0xFFFFFFFF when the lookup sets no row, which the code below tests for.
        const auto closest = [bundle](double value, bool forward) {
            ZDataValue found;
            ZStringValue text;
            unsigned int row = 0xFFFFFFFFu;
            bool more = false;
            bundle->FindClosestDataValueInInput(0, ZDataValue(value), forward, found, text, row, more);
            return row;
        };
        // The middle of the x axis as shown: bounds 10 and 30 give 20.
        const double c = mXAxisInfo.mMinimum + (mXAxisInfo.mMaximum - mXAxisInfo.mMinimum) * 0.5;
        i = closest(c, true);
        if (i == 0xFFFFFFFFu) {
            // With no row found from the middle on, the rows nearest to both ends of the axis are
            // halved instead: 10 and 21 give 10 + 11 / 2 = 15.
            const unsigned int a = closest(mXAxisInfo.mMinimum, true);
            const unsigned int b = closest(mXAxisInfo.mMaximum, false);
            // Lookups that found nothing or crossed fall back to the middle row.
            i = a == 0xFFFFFFFFu || b == 0xFFFFFFFFu || b < a ? n / 2 : a + (b - a) / 2;
        }
        // Keeps the later reads and the two searches inside the data; n is at least 1 here.
        if (i > n - 1)
            i = n - 1;
        const double yMin = axisIt->mMinimum;
        const double yMax = axisIt->mMaximum;
        // Only y is tested, with both bounds included. A value that cannot be read, or NaN, is not
        // visible.
        const auto visible = [&](unsigned int row) {
            ZDataValue y;
            if (bundle->GetDataFromInput(1, row, y) != ZData::DataError::NoError)
                return false;
            const double v = y.GetValue();
            return v >= yMin && v <= yMax;
        };
        bool downFound = false;
        unsigned int down = 0;
        // Starts at the row itself and goes down to 0. The search upward starts there as well, so
        // a visible row is found by both.
        for (unsigned int row = i + 1; row-- > 0;)
            if (visible(row)) {
                downFound = true;
                down = row;
                break;
            }
        bool upFound = false;
        unsigned int up = 0;
        for (unsigned int row = i; row < n; ++row)
            if (visible(row)) {
                upFound = true;
                up = row;
                break;
            }
        // With no visible row the middle row is used, with one side found that side, and with both
        // the nearer. From row 50, hits at 47 and 52 give 52; at equal distance the upper row
        // wins. If both searches stopped at the row itself, it stays.
        if (!downFound && !upFound)
            i = n / 2;
        else if (downFound && !upFound)
            i = down;
        else if (upFound && !downFound)
            i = up;
        else if (!(down == i && up == i))
            i = (i - down) < (up - i) ? down : up;
    } else {
        // A selected bundle without a selection object falls back to row 0.
        const GraphSelection* selection = mSelections.value(dataInterfaceID, nullptr);
        const double anchor = selection ? selection->mAnchorIndex : 0.0;
        // The range is tested before the conversion, which is undefined for NaN or values outside
        // the unsigned range; those and negative anchors give row 0.
        i = std::isfinite(anchor) && anchor > 0.0 && anchor < 4294967295.0 ? unsigned(anchor) : 0u;
    }
    ZDataValue x;
    ZDataValue y;
    ZStringValue xText;
    ZStringValue yText;
    // Reads input by input, since this bundle need not be a 2D one. The slope further down is
    // added only if it is.
    bundle->GetDataFromInput(0, i, x);
    bundle->GetDataFromInput(1, i, y);
    bundle->GetDataFromInput(0, i, xText);
    bundle->GetDataFromInput(1, i, yText);
    result.AddMember(rapidjson::StringRef(JSONKey_DataIndex), i, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointX), x.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointY), y.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointXStr), Text(xText.GetText(), allocator), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointYStr), Text(yText.GetText(), allocator), allocator);
    if (getSlope)
        CalculateAndAddSlopeValue(dataInterfaceID, i, x.GetValue(), y.GetValue(), result, reply);
    AddResult(reply, result);
}

// Gives the coordinate tool the first, last and middle points. An empty bundle gets an empty
// result, which also keeps n - 1 from wrapping.
void GraphViewModel::GetCoordToolPoints(ExperimentUID axisID, ExperimentUID dataInterfaceID, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    const unsigned int n = bundle ? bundle->GetAlignedDataSize() : 0u;
    if (!mYAxisInfos.contains(axisID) || !bundle || n == 0) {
        AddResult(reply, result);
        return;
    }
    ZDataValue x0, y0, x1, y1, xm, ym;
    bundle->GetDataPoint(0, x0, y0);
    bundle->GetDataPoint(n - 1, x1, y1);
    // Of 10 rows this is row 5, next to rows 0 and 9; with a single row all three points are the
    // same.
    bundle->GetDataPoint(n / 2, xm, ym);
    result.AddMember(rapidjson::StringRef(JSONKey_NumberOfPoints), n, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_StartPointX), x0.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_StartPointY), y0.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_EndPointX), x1.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_EndPointY), y1.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_DataIndex), n / 2, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointX), xm.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointY), ym.GetValue(), allocator);
    AddResult(reply, result);
}

// Slope from the neighbouring rows: forward at the first row, backward at the last and across both
// neighbours in between. The x and y passed in are used at the two ends only. Too few rows or a
// failed read give 0.
double GraphViewModel::CalculateSlope(ZData::IDataBundle2D* bundle, unsigned int index, double x, double y)
{
    if (!bundle)
        return 0.0;
    const unsigned int n = bundle->GetAlignedDataSize();
    if (n < 2)
        return 0.0;
    ZDataValue px;
    ZDataValue py;
    // With the point (0, 1) and the next one (2, 5) this is (5 - 1) / (2 - 0) = 2.
    if (index == 0) {
        if (bundle->GetDataPoint(1, px, py) != ZData::DataError::NoError)
            return 0.0;
        return (py.GetValue() - y) / (px.GetValue() - x);
    }
    if (index == n - 1) {
        if (bundle->GetDataPoint(index - 1, px, py) != ZData::DataError::NoError)
            return 0.0;
        return (y - py.GetValue()) / (x - px.GetValue());
    }
    // Asks for the row before, the row itself and the row after. For x of 1, 2, 3 and y of 1, 4, 9
    // the slope is (9 - 1) / (3 - 1) = 4.
    unsigned int count = 3;
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    if (bundle->GetDataPointRangeAtIndex(index - 1, count, xs, ys) != ZData::DataError::NoError)
        return 0.0;
    // The read may deliver fewer rows than asked for, so the last one present in both lists is
    // used, and at least two are needed.
    const int m = std::min({3, int(xs.size()), int(ys.size())});
    if (m < 2)
        return 0.0;
    return (ys.at(m - 1).GetValue() - ys.at(0).GetValue()) / (xs.at(m - 1).GetValue() - xs.at(0).GetValue());
}

// Adds the slope as number and as text to a result still being built, so it must run before
// AddResult moves that away. Without a 2D bundle no member is added.
void GraphViewModel::CalculateAndAddSlopeValue(ExperimentUID dataInterfaceID, unsigned int index, double x, double y,
                                               rapidjson::Value& target, JSONDocument& reply)
{
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    if (!bundle)
        return;
    auto& allocator = reply.GetAllocator();
    const double slope = CalculateSlope(bundle, index, x, y);
    // The slope has no formatter of its own and is shown in the format of the y values.
    ZNumberFormatter formatter = bundle->GetCurrentNumberFormatterForInput(1);
    target.AddMember(rapidjson::StringRef(JSONKey_SlopeValue), slope, allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_SlopeStr), Text(formatter.FormatString(slope), allocator),
                     allocator);
}

void GraphViewModel::AddDataPointFoundValues(unsigned int index, double x, double y, QString xText, QString yText,
                                             rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator)
{
    // StringRef stores only a pointer, so the key texts must outlive the reply.
    target.AddMember(rapidjson::StringRef(JSONKey_DataIndex), index, allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointX), x, allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointY), y, allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointXStr), Text(xText, allocator), allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointYStr), Text(yText, allocator), allocator);
}

// Adds nothing for an unknown or empty bundle, so the caller's object simply lacks these members.
void GraphViewModel::AddDataMidPointValue(ExperimentUID dataInterfaceID, rapidjson::Value& target, JSONDocument& reply)
{
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    const unsigned int n = bundle ? bundle->GetAlignedDataSize() : 0u;
    if (n == 0)
        return;
    auto& allocator = reply.GetAllocator();
    // The same middle row as in GetCoordToolPoints: 7 rows give row 3, a single row gives 0.
    const unsigned int i = n / 2;
    ZDataValue x;
    ZDataValue y;
    bundle->GetDataPoint(i, x, y);
    target.AddMember(rapidjson::StringRef(JSONKey_DataIndex), i, allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointX), x.GetValue(), allocator);
    target.AddMember(rapidjson::StringRef(JSONKey_PointY), y.GetValue(), allocator);
}

void GraphViewModel::GetStats(ZData::IDataBundle2D* bundle, rapidjson::Value& target, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value statistics(rapidjson::kArrayType);
    // One inner array for each input, x first. Without a bundle both are still added, empty, so
    // the positions keep their meaning.
    for (unsigned int input = 0; input < 2; ++input) {
        rapidjson::Value values(rapidjson::kArrayType);
        if (bundle) {
            const ZStatisticsInfo info = bundle->GetStatistics(input);
            for (const ZPhysicalQuantity& quantity : info.mStatistics)
                values.PushBack(quantity.GetValue(), allocator);
        }
        statistics.PushBack(values, allocator);
    }
    target.AddMember(rapidjson::StringRef(JSONKey_Statistics), statistics, allocator);
}
