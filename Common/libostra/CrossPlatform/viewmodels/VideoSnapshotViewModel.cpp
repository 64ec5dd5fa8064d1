/*
 * Lets the page browse the still images recorded for a video source. A connect request chooses a
 * source and run, keeps their ids and subscribes to the source's set events and the run's value
 * events; the read requests then move mIndex and write the picture at that row. New rows, new runs
 * and deletions move the same fields from the event side and are announced to the page. An mIndex
 * of -1 means the last row and is resolved by the next read. No pointer to a source or set is
 * kept: each use looks it up again by id.
 */
#include "viewmodels/VideoSnapshotViewModel.h"

#include "viewmodels/SensorToolViewModel.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "DataSets/ZVideoSnapshotSet.h"
#include "Events/ZDelegate.h"
#include "Formatting/ZTimeFormatter.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IVideoDataSource.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Sources/ZDataSummary.h"
#include "Xml/DomUtils.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <climits>
#include <cmath>

const char* const VideoSnapshotViewModel::JSONKey_Snapshot = "Snapshot";
const char* const VideoSnapshotViewModel::JSONKey_width = "width";
const char* const VideoSnapshotViewModel::JSONKey_height = "height";
const char* const VideoSnapshotViewModel::JSONKey_fileName = "fileName";
const char* const VideoSnapshotViewModel::JSONKey_TimeCode = "TimeCode";
const char* const VideoSnapshotViewModel::JSONKey_isFirst = "isFirst";
const char* const VideoSnapshotViewModel::JSONKey_isLast = "isLast";
const char* const VideoSnapshotViewModel::JSONKey_hasSnapshot = "hasSnapshot";
const char* const VideoSnapshotViewModel::JSEvent_DataInterfaceDataSetChanged = "DataInterfaceDataSetChanged";
const char* const VideoSnapshotViewModel::JSEvent_NewVideoSnapshotAdded = "NewVideoSnapshotAdded";

namespace {

using Self = VideoSnapshotViewModel;
using ValuesDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>;
using Run = ZData::DataParameter::DataGroup;

const QString kVideoSnapshotInfo = QStringLiteral("VideoSnapshotInfo");
const QString kEUID = QStringLiteral("EUID");
const QString kDataSetID = QStringLiteral("DataSetID");
const QString kRunNumber = QStringLiteral("RunNumber");
const QString kIndex = QStringLiteral("Index");
// Just below the largest qint64, about 9.22e18, so the conversion in TimeCode cannot overflow.
constexpr double kLargestMilliseconds = 9.2e18;

QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

ZDataRepository* VideoRepository()
{
    // dynamic_cast passes null through, so callers need one test for both no repository and one of
    // another type.
    return dynamic_cast<ZDataRepository*>(ZData::Repository());
}

ZData::IVideoDataSource* VideoSource(const ExperimentUID& id)
{
    ZDataRepository* repository = VideoRepository();
    // A null id is answered with null at once, so callers may pass mSourceID before anything is
    // connected.
    return repository && !id.isNull() ? repository->GetVideoDataSource(id) : nullptr;
}

// The number attribute; 0 when it is missing or malformed.
int ReadNumberAttribute(QDomElement& element, const QString& name)
{
    int value = 0;
    return DomUtils::ReadInt(element, name, value) ? value : 0;
}

} // namespace

VideoSnapshotViewModel::VideoSnapshotViewModel(ExperimentUID id) : ViewModelBase(id, ViewModelType::VideoSnapshot) {}

// Set events and value events are separate subscriptions, and both point at this object, so both
// must end before it goes.
VideoSnapshotViewModel::~VideoSnapshotViewModel()
{
    if (ZData::IVideoDataSource* source = VideoSource(mSourceID))
        ClearDataSetEvents(source);
    StopFollowingValues();
}

// ---- requests ----

void VideoSnapshotViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // Dispatch gets the whole reply beside result because the handlers need its allocator for the
    // values they write.
    AnswerInResult(params, reply,
                   [&](int function, rapidjson::Value& result) { return Dispatch(function, params, result, reply); });
}

bool VideoSnapshotViewModel::Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result,
                                      JSONDocument& reply)
{
    using Function = VideoSnapshotViewModelFunction;
    switch (Function(function)) {
    case Function::ConnectToFirstSource: return HandleConnectToFirstSource(result, reply);
    case Function::ConnectToData: return HandleConnectToData(params, result, reply);
    case Function::ReadVideoSnapshot: return HandleReadVideoSnapshot(result, reply);
    case Function::ReadPreviousSnapshot: return HandleReadPreviousSnapshot(result, reply);
    case Function::ReadNextSnapshot: return HandleReadNextSnapshot(result, reply);
    case Function::ReadLastSnapshot: return HandleReadLastSnapshot(result, reply);
    }
    // An unknown function number is accepted and writes nothing.
    return true;
}

bool VideoSnapshotViewModel::HandleConnectToFirstSource(rapidjson::Value& result, JSONDocument& reply)
{
    const ExperimentUID found = FindSnapshotSource();
    // Run 0 asks for the latest run. When no source is found, the request still succeeds and
    // nothing is written to result.
    if (!found.isNull())
        ConnectToData(found, 0, result, reply);
    return true;
}

bool VideoSnapshotViewModel::HandleConnectToData(const rapidjson::Value& params, rapidjson::Value& result,
                                                 JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID source;
    int run = 0;
    read.RequireId(JSONKey_MeasurementEUID, source);
    read.RequireInt(JSONKey_RunNumber, run);
    // Both members are read before the test, and a refusal leaves the present connection
    // untouched.
    if (read.Refused())
        return false;
    ConnectToData(source, run, result, reply);
    return true;
}

bool VideoSnapshotViewModel::HandleReadVideoSnapshot(rapidjson::Value& result, JSONDocument& reply)
{
    ReadVideoSnapshot(result, reply);
    return true;
}

bool VideoSnapshotViewModel::HandleReadPreviousSnapshot(rapidjson::Value& result, JSONDocument& reply)
{
    // Stops at the first row. An index still at -1 stays there and shows the last row: with 5
    // rows, a first request after connecting shows row 4 and the next one row 3.
    if (mIndex > 0)
        --mIndex;
    ReadVideoSnapshot(result, reply);
    return true;
}

bool VideoSnapshotViewModel::HandleReadNextSnapshot(rapidjson::Value& result, JSONDocument& reply)
{
    // The end of the set is not checked here, because ReadVideoSnapshot brings an index past it
    // back to the last row. The test only prevents signed overflow.
    if (mIndex < INT_MAX)
        ++mIndex;
    ReadVideoSnapshot(result, reply);
    return true;
}

bool VideoSnapshotViewModel::HandleReadLastSnapshot(rapidjson::Value& result, JSONDocument& reply)
{
    // Resolved when the row is read, so rows added up to that moment count.
    mIndex = -1;
    ReadVideoSnapshot(result, reply);
    return true;
}

ExperimentUID VideoSnapshotViewModel::FindSnapshotSource()
{
    ZDataRepository* repository = VideoRepository();
    if (!repository)
        return ExperimentUID();
    // Asks for two levels, a video category with its data sources below, which is the shape that
    // the loop further down walks.
    ZDataSummaryDefinition definition;
    if (ZDataSummaryDefinition* category = definition.AddChildGroup(ZDataSummaryType::VideoCategory2))
        category->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    repository->GetDataSummaryList(summary, definition, DataSummaryFilter::IncludeInternal,
                                   ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                   ZData::UnitType::None, QList<ZData::GenericMeasurementType::Enum>());
    // Without any group the loop condition fails at once and the null id is answered.
    const ZDataSummary* group = summary.GetChildAtIndex(0);
    for (int i = 0; group && i < group->GetChildCount(); ++i) {
        const ZDataSummary* node = group->GetChildAtIndex(i);
        ZData::IDataSource* source = node && node->mType == ZDataSummaryType::DataSource ? node->GetDataSource()
                                                                                         : nullptr;
        // The node gives only a general data source; asking the repository by its id tells whether
        // it is a video source. The first match wins.
        if (source && repository->GetVideoDataSource(source->GetID()))
            return source->GetID();
    }
    return ExperimentUID();
}

// Switches to a source and one of its runs: a positive number picks that run, 0 the latest, and a
// negative number none. An unknown source leaves the present connection alone and is answered with
// the null id and run 0. A known source is connected even if the run is not found, so its later
// runs are still noticed, and run 0 is reported.
void VideoSnapshotViewModel::ConnectToData(const ExperimentUID& sourceID, int runNumber, rapidjson::Value& result,
                                           JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    ZData::IVideoDataSource* source = VideoSource(sourceID);
    if (!source) {
        JSONHelper::WriteQString(result, JSONKey_MeasurementEUID, Braced(ExperimentUID()), allocator);
        JSONHelper::WriteInt(result, JSONKey_RunNumber, 0, allocator);
        return;
    }
    // Compared before mSourceID is overwritten. Connecting again to the same source must not
    // subscribe to its set events twice.
    const bool otherSource = mSourceID != sourceID;
    if (otherSource && !mSourceID.isNull()) {
        if (ZData::IVideoDataSource* previous = VideoSource(mSourceID))
            ClearDataSetEvents(previous);
        StopFollowingValues();
    }
    mSourceID = sourceID;
    if (otherSource)
        HandleDataSetEvents(source);

    ZData::IDataInfo* set = nullptr;
    if (runNumber > 0)
        set = source->GetDataInfo(Run::Run, unsigned(runNumber));
    else if (runNumber == 0)
        set = source->GetDataInfo(source->GetLatestDataSetID(Run::Run));

    JSONHelper::WriteQString(result, JSONKey_MeasurementEUID, Braced(sourceID), allocator);
    JSONHelper::WriteQString(result, JSONKey_MeasurementName, source->GetLongName(), allocator);
    if (!set) {
        JSONHelper::WriteInt(result, JSONKey_RunNumber, 0, allocator);
        return;
    }
    // Takes the run number from the set itself, so a request for run 0 is answered with the real
    // number, such as 7 when run 7 is the latest.
    ShowSet(set);
    FollowValues(set);
    JSONHelper::WriteInt(result, JSONKey_RunNumber, mRunNumber, allocator);
    const ZDataSymbol* symbol = set->GetDataSetSymbol();
    // A shape of -1 tells the page that the set has no symbol.
    JSONHelper::WriteInt(result, JSONKey_DataSymbol, symbol ? int(symbol->GetShape()) : -1, allocator);
    JSONHelper::WriteQString(result, JSONKey_DataColor, set->GetDataSetColor().GetRGBHexString(), allocator);
    RaiseDataSetChanged(unsigned(mRunNumber));
}

// Only changes what is shown and subscribes to nothing; that is left to FollowValues. The index of
// -1 makes the next read start at the newest row.
void VideoSnapshotViewModel::ShowSet(ZData::IDataInfo* set)
{
    mSetID = set->GetSetID();
    mRunNumber = int(set->GetDataGroupNumber());
    mIndex = -1;
}

// Keeps at most one value subscription. Its place is recorded in mValuesSourceID and mValuesSetID,
// apart from the shown ids, because those move on when a new run arrives. Needs mSourceID to be
// the set's source already. Following the same set again returns early and so avoids a double
// subscription.
void VideoSnapshotViewModel::FollowValues(ZData::IDataInfo* set)
{
    if (mValuesSetID == set->GetSetID() && mValuesSourceID == mSourceID)
        return;
    StopFollowingValues();
    ZData::IDataRead* read = set->GetDataRead();
    if (!read)
        return;
    read->DataValuesChanged.Subscribe(ValuesDelegate(this, &Self::OnDataValuesHaveChanged));
    // Recorded only after subscribing; a set without a reader leaves both ids null, as
    // StopFollowingValues left them.
    mValuesSourceID = mSourceID;
    mValuesSetID = set->GetSetID();
}

// Finds the followed set again through the recorded ids, since it may have been deleted meanwhile;
// then there is nothing to unsubscribe from. The ids are cleared either way, so calling this twice
// does no harm.
void VideoSnapshotViewModel::StopFollowingValues()
{
    ZData::IVideoDataSource* source = VideoSource(mValuesSourceID);
    ZData::IDataInfo* set = source && !mValuesSetID.isNull() ? source->GetDataInfo(mValuesSetID) : nullptr;
    if (ZData::IDataRead* read = set ? set->GetDataRead() : nullptr)
        read->DataValuesChanged.Unsubscribe(ValuesDelegate(this, &Self::OnDataValuesHaveChanged));
    mValuesSourceID = ExperimentUID();
    mValuesSetID = ExperimentUID();
}

// Run 0 is what OnDataSetDeleted sends when the source has no data left.
void VideoSnapshotViewModel::RaiseDataSetChanged(unsigned int runNumber)
{
    // The viewer shows no bundle: the data interface is the null id.
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceDataSetChanged),
               QStringLiteral("%1:\"%2\",%3:\"%4\",%5:%6")
                       .arg(QLatin1String(JSONKey_DataInterfaceID), Braced(ExperimentUID()),
                            QLatin1String(JSONKey_MeasurementEUID), Braced(mSourceID),
                            QLatin1String(JSONKey_RunNumber), QString::number(runNumber)));
}

// Null when the source is not found, offers no snapshots, or no set has been chosen, so callers
// need a single test.
ZVideoSnapshotSet* VideoSnapshotViewModel::ShownSet() const
{
    ZData::IVideoDataSource* source = VideoSource(mSourceID);
    ZData::IVideoSnapshotDataSource* snapshots = source ? source->GetVideoSnapshotDataSource() : nullptr;
    return snapshots && !mSetID.isNull() ? snapshots->GetVideoSnapshotSet(mSetID) : nullptr;
}

// Settles mIndex on an existing row where there is one, then writes the time code, the picture and
// the position flags. Without a set, hasSnapshot false is the whole answer.
void VideoSnapshotViewModel::ReadVideoSnapshot(rapidjson::Value& result, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    ZVideoSnapshotSet* set = ShownSet();
    const qint64 count = set ? qint64(set->GetDataSize()) : 0;
    // An index of -1 can only be resolved when there are rows; past this point it would turn into
    // a huge unsigned row number.
    if (!set || (count == 0 && mIndex < 0)) {
        JSONHelper::WriteBool(result, JSONKey_hasSnapshot, false, allocator);
        return;
    }
    // Both "last" and past the end become the last row: with 5 rows, -1 and 5 both give 4. The
    // result stays in mIndex, so the next step starts from the row really shown.
    if (count > 0 && (mIndex < 0 || mIndex > count - 1))
        mIndex = int(qMin<qint64>(count - 1, INT_MAX));
    const unsigned int row = unsigned(mIndex);

    // Empty when the time cannot be read.
    QString timeCode;
    ZDataValue time;
    // TimeCode leaves the text alone when it fails, so its answer can be ignored.
    if (set->GetIndependentValueAtIndex(row, time) == ZData::DataError::NoError && !time.IsImaginary())
        TimeCode(time.GetNumber(), timeCode);
    bool hasSnapshot = false;
    ZStringValue name;
    if (set->GetDataAtIndex(row, name) == ZData::DataError::NoError) {
        const QString path = ImagePath(name.GetText(), false);
        int width = 0;
        int height = 0;
        // A refused name or unreadable image only drops the picture. The time code and flags are
        // still sent, so the page keeps its position and can step on.
        if (!path.isEmpty() && GetImageDimensions(path, width, height)) {
            rapidjson::Value snapshot(rapidjson::kObjectType);
            JSONHelper::WriteInt(snapshot, JSONKey_width, width, allocator);
            JSONHelper::WriteInt(snapshot, JSONKey_height, height, allocator);
            JSONHelper::WriteQString(snapshot, JSONKey_fileName, path, allocator);
            // AddMember moves the object and leaves snapshot null, so it must be filled before
            // this.
            result.AddMember(rapidjson::StringRef(JSONKey_Snapshot), snapshot, allocator);
            hasSnapshot = true;
        }
    }
    JSONHelper::WriteQString(result, JSONKey_TimeCode, timeCode, allocator);
    JSONHelper::WriteBool(result, JSONKey_isFirst, mIndex == 0, allocator);
    // In a set with a single row, isFirst and isLast are both true.
    JSONHelper::WriteBool(result, JSONKey_isLast, qint64(mIndex) == count - 1, allocator);
    JSONHelper::WriteBool(result, JSONKey_hasSnapshot, hasSnapshot, allocator);
}

// ---- helpers ----

bool VideoSnapshotViewModel::GetImageDimensions(const QString& path, int& width, int& height)
{
    // The reader can often take the size from the file's header without decoding. Formats that
    // cannot do so give an invalid size, and then the whole image is loaded.
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid()) {
        const QImage image = reader.read();
        // On failure width and height keep the caller's values.
        if (image.isNull())
            return false;
        size = image.size();
    }
    width = size.width();
    height = size.height();
    return true;
}

// Places a stored name under the images folder, or answers an empty string if the name is empty,
// absolute or has a ".." part. The checks work on a copy with forward slashes; the result keeps
// the stored slashes unless forwardSlashes is set.
QString VideoSnapshotViewModel::ImagePath(const QString& fileName, bool forwardSlashes)
{
    // The names come from the snapshot sets, and so from any workbook opened.
    QString checked = fileName;
    // Without this, a name such as a\..\b.png would not be split at its backslashes and the ".."
    // would go unnoticed. Whole parts are compared, so a..b.png is still accepted.
    checked.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (checked.isEmpty() || QDir::isAbsolutePath(checked)
        || checked.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    // The two are joined as they stand, so this relies on ImagesFolder() ending with a separator.
    return SensorToolViewModel::ImagesFolder() + (forwardSlashes ? checked : fileName);
}

// Rounds to whole milliseconds before formatting: 12.3456 s becomes 12346 ms. The text is set only
// on success.
bool VideoSnapshotViewModel::TimeCode(double seconds, QString& text)
{
    const double milliseconds = std::round(seconds * 1000.0);
    // The size test alone would let NaN through, since comparing with NaN is false.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > kLargestMilliseconds)
        return false;
    ZTimeFormatter formatter(ZTimeFormatter::IncludeHoursAlways, 2);
    text = formatter.GetFormattedTimeString(qint64(milliseconds));
    return true;
}

// ---- repository events ----

void VideoSnapshotViewModel::OnDataValuesHaveChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args)
{
    // Events come from the run being followed, which is no longer the shown one after
    // OnDataSetAdded has moved on; such events are dropped.
    ZVideoSnapshotSet* shown = ShownSet();
    // The cast makes both sides addresses of the same base class, so the comparison really tells
    // whether it is the same set.
    if (!shown || static_cast<ZData::IDataRead*>(shown) != &reader)
        return;
    // Only the last row of a change is announced: if rows 3 to 5 arrive together, the page hears
    // of row 5.
    const unsigned int row = args.mLastIndex;
    ZDataValue time;
    ZStringValue name;
    QString timeCode;
    // Stricter than ReadVideoSnapshot: if the time, the name or the image cannot be read, no event
    // is sent at all.
    if (reader.GetIndependentValueAtIndex(row, time) != ZData::DataError::NoError || time.IsImaginary()
        || !TimeCode(time.GetNumber(), timeCode) || reader.GetDataAtIndex(row, name) != ZData::DataError::NoError)
        return;
    const QString path = ImagePath(name.GetText(), true);
    int width = 0;
    int height = 0;
    if (path.isEmpty() || !GetImageDimensions(path, width, height))
        return;
    // The first arg call fills %1 to %9 and the second %10 to %12. The file name goes in with the
    // last call, so a percent sign in it is not taken for a placeholder.
    RaiseEvent(QLatin1String(JSEvent_NewVideoSnapshotAdded),
               QStringLiteral("%1:\"%2\",%3:%4,%5:\"%6\",%7:%8,%9:%10,%11:\"%12\"")
                       .arg(QLatin1String(JSONKey_MeasurementEUID), Braced(mSourceID),
                            QLatin1String(JSONKey_RunNumber), QString::number(mRunNumber),
                            QLatin1String(JSONKey_TimeCode), EventManager::EscapeJavascriptString(timeCode),
                            QLatin1String(JSONKey_width), QString::number(width), QLatin1String(JSONKey_height))
                       .arg(QString::number(height), QLatin1String(JSONKey_fileName),
                            EventManager::EscapeJavascriptString(path)));
    // The new picture becomes the current one, and a request for the previous snapshot steps back
    // from it. A row too large for int leaves mIndex alone.
    if (row <= unsigned(INT_MAX))
        mIndex = int(row);
}

// Moves the viewer to a new run of the connected source. A positive group number names the run,
// otherwise the latest is taken. The base class gets the event first, whatever its source.
void VideoSnapshotViewModel::OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args)
{
    ViewModelBase::OnDataSetAdded(measurement, args);
    if (mSourceID.isNull() || measurement.GetID() != mSourceID)
        return;
    auto* source = dynamic_cast<ZData::IVideoDataSource*>(&measurement);
    if (!source)
        return;
    ZData::IDataInfo* set = args.mGroupNumber > 0 ? source->GetDataInfo(Run::Run, args.mGroupNumber)
                                                  : source->GetDataInfo(source->GetLatestDataSetID(Run::Run));
    if (!set)
        return;
    // The arrivals of the new run are followed once the page connects to it.
    ShowSet(set);
    RaiseDataSetChanged(unsigned(mRunNumber));
}

// Acts only when the deleted set is the one shown. If the source still has data, the viewer moves
// to the latest run; otherwise the page is told run 0.
void VideoSnapshotViewModel::OnDataSetDeleted(ZData::IDataMeasurement& measurement,
                                              ZData::ZDataSetDeletedEventArgs& args)
{
    ViewModelBase::OnDataSetDeleted(measurement, args);
    if (mSourceID.isNull() || measurement.GetID() != mSourceID || args.mDataSetID != mSetID)
        return;
    auto* source = dynamic_cast<ZData::IVideoDataSource*>(&measurement);
    if (!source)
        return;
    if (!source->HasData()) {
        RaiseDataSetChanged(0);
        return;
    }
    ZData::IDataInfo* latest = source->GetDataInfo(source->GetLatestDataSetID(Run::Run));
    if (!latest)
        return;
    ShowSet(latest);
    RaiseDataSetChanged(unsigned(mRunNumber));
}

// ---- persistence ----

void VideoSnapshotViewModel::Save(QDomElement& element)
{
    // Qt elements are created by a document, so the new one comes from the document that owns its
    // future parent.
    QDomElement info = element.ownerDocument().createElement(kVideoSnapshotInfo);
    info.setAttribute(kEUID, Braced(mSourceID));
    info.setAttribute(kDataSetID, Braced(mSetID));
    info.setAttribute(kRunNumber, QString::number(mRunNumber));
    // An index of -1 is saved as it stands and keeps its meaning of the last row.
    info.setAttribute(kIndex, QString::number(mIndex));
    element.appendChild(info);
}

// Restores the saved place, or keeps the present one when the element has no snapshot info. The
// old subscriptions must end before the ids are overwritten, because the previous source is found
// through mSourceID. Only the source's set events are taken up here; the values of the run are
// followed once the page connects.
void VideoSnapshotViewModel::Open(QDomElement& element)
{
    QDomElement info = element.firstChildElement(kVideoSnapshotInfo);
    if (info.isNull())
        return;
    if (ZData::IVideoDataSource* previous = VideoSource(mSourceID))
        ClearDataSetEvents(previous);
    StopFollowingValues();
    mSourceID = ExperimentUID(info.attribute(kEUID));
    mSetID = ExperimentUID(info.attribute(kDataSetID));
    mRunNumber = ReadNumberAttribute(info, kRunNumber);
    mIndex = ReadNumberAttribute(info, kIndex);
    if (ZData::IVideoDataSource* source = VideoSource(mSourceID))
        HandleDataSetEvents(source);
}
