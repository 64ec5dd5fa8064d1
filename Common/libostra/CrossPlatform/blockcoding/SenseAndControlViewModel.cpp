/*
 * Builds and tears down the block-coding view model and keeps its workbook section. Construction
 * runs in a fixed order: subscribe to repository and hardware events, hook up the sources that
 * exist already, prepare the import helper, then start the Lua thread and wait for its
 * interpreter. Save and Open mirror each other through the shared element and attribute names,
 * with two helpers that handle both sprite lists. After loading, the workspace text is rewritten
 * so that its comments come up unpinned.
 */
#include "blockcoding/SenseAndControlViewModel.h"

#include "Enumerations/ZDataKinds.h"
#include "Events/ZDelegate.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/IDataSource.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Sources/ZDataSummary.h"
#include "Xml/DomUtils.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"
#include "engine/DataEngineHelper.h"

#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QThread>

// The order and the size of six have to agree with the declaration in the header. The values are
// stored as plain ints, so code that needs the enum casts them back.
const int SenseAndControlViewModel::kUnsupportedInterfaceTypes[6] = {
    ZData::InterfaceType::Kiral,        ZData::InterfaceType::Kessa,          ZData::InterfaceType::QuentaUniversal,
    ZData::InterfaceType::QZFGenerator, ZData::InterfaceType::OOSpectrometer, ZData::InterfaceType::Spectrometer};

namespace {

using Model = SenseAndControlViewModel;
// Ties one of the model's member functions to a sender type and an argument type. The destructor
// builds such delegates anew to unsubscribe, so object and method have to be the same as when
// subscribing.
template <typename S, typename A>
using Handler = ZTwoArgDelegate<Model, Model, S, A>;
using MatchErrorDelegate = Handler<ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs&>;
using MatchRenameDelegate = Handler<ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs&>;

// These strings are the stored format of the section. Save and Open both use them, so a changed
// string makes Open pass over what earlier workbooks hold under the old one.
const char kSection[] = "XTagSenseAndControl";
const char kXML[] = "XTagSenseAndControlXML";
const char kImage[] = "XTagSenseAndControlImage";
const char kFileName[] = "FileName";
const char kSprites[] = "XTagSenseAndControlSprites";
const char kSprite[] = "XTagSenseAndControlSprite";
// The container's tag ends in GroupSprite and the tag of its items in Group, unlike the plural and
// singular pair above. Both directions use the same two constants, so the pair has to stay as it
// is.
const char kGroupSprites[] = "XTagSenseAndControlGroupSprite";
const char kGroupSprite[] = "XTagSenseAndControlGroup";
const char kName[] = "XTagSenseAndControlName";
const char kId[] = "XTagSenseAndControlId";
const char kExecutionEnabled[] = "ExecutionEnabled";
// How long construction waits for the interpreter at most.
constexpr qint64 kLuaStartWaitMs = 10000;

// Writes one container with an item for each sprite, in list order. An empty list still gives an
// empty container, which OpenSprites reads back as no sprites.
void SaveSprites(QDomDocument& document, QDomElement& section, const char* container, const char* item,
                 const QList<Model::Sprite>& sprites)
{
    QDomElement holder = document.createElement(QLatin1String(container));
    for (const Model::Sprite& sprite : sprites) {
        QDomElement entry = document.createElement(QLatin1String(item));
        entry.setAttribute(QLatin1String(kName), sprite.first);
        // Decimal text, because OpenSprites parses the id in base 10.
        entry.setAttribute(QLatin1String(kId), QString::number(sprite.second));
        holder.appendChild(entry);
    }
    section.appendChild(holder);
}

// Appends to the given list and doesn't clear it. A section without the container leaves the list
// as it was.
void OpenSprites(const QDomElement& section, const char* container, const char* item, QList<Model::Sprite>& sprites)
{
    const QDomElement holder = section.firstChildElement(QLatin1String(container));
    if (holder.isNull())
        return;
    for (QDomElement entry = holder.firstChildElement(QLatin1String(item)); !entry.isNull();
         entry = entry.nextSiblingElement(QLatin1String(item))) {
        // An entry has to carry both name and id; one that lacks either is dropped and reading
        // goes on with the next.
        if (!entry.hasAttribute(QLatin1String(kName)) || !entry.hasAttribute(QLatin1String(kId)))
            continue;
        // Text that is no number reads as 0.
        const qint64 id = entry.attribute(QLatin1String(kId)).toLongLong(nullptr, 10);
        sprites.append(Model::Sprite(entry.attribute(QLatin1String(kName)), id));
    }
}

} // namespace

SenseAndControlViewModel::SenseAndControlViewModel(ExperimentUID id) : ViewModelBase(id, ViewModelType::SenseAndControl)
{
    // Covers objects that appear from now on; the loop below takes care of the sources that are
    // there already.
    SubscribeEvents();

    // The sources that exist already.
    if (ZData::IRepository* repository = ZData::Repository()) {
        ZDataSummary summary;
        DataEngineHelper::SummarizeDataSources(*repository, summary);
        for (int child = 0; child < summary.GetChildCount(); ++child) {
            ZDataSummary* node = summary.GetChildAtIndex(child);
            // A missing child counts as one without a source, so the test below skips both cases.
            ZData::IDataSource* source = node ? node->GetDataSource() : nullptr;
            if (source && SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
                AddDataSourceEventHandlers(source);
        }
    }

    // Import matching: the constructor creates what is missing; these types are neither matched nor made.
    mImportHelper.mHardwareConstructor = &mHardwareConstructor;
    // The table holds ints, hence the cast back to the enum type the helper takes.
    for (int type : kUnsupportedInterfaceTypes)
        mImportHelper.AddUnsupportedInterfaceType(ZData::InterfaceType::Enum(type));
    // Both subscriptions point at this object, so the destructor has to take them back.
    mImportHelper.MatchError.Subscribe(MatchErrorDelegate(this, &Model::OnMatchError));
    mImportHelper.MatchRename.Subscribe(MatchRenameDelegate(this, &Model::OnMatchRename));

    // Last, so that the interpreter is there before the first run request. The thread sets its
    // interpreter up on its own and drops a program handed over before that, so the start is
    // waited for (it needs no other thread).
    mLuaThread = new LuaThread;
    // Returns while the new thread is still building its interpreter, which is why the loop below
    // polls IsStarted.
    mLuaThread->StartThread();
    QElapsedTimer clock;
    clock.start();
    // Looks about once a millisecond and gives up after 10000 ms. Construction then finishes
    // anyway, and Execute goes on ignoring programs until the thread reports that it has started.
    // The calling thread is blocked meanwhile.
    while (!mLuaThread->IsStarted() && clock.elapsed() < kLuaStartWaitMs)
        QThread::msleep(1);
}

SenseAndControlViewModel::~SenseAndControlViewModel()
{
    // Interrupts a running program and waits for the thread to end.
    delete mLuaThread;
    // Cleared so that nothing called during the rest of the teardown finds a pointer to a deleted
    // object.
    mLuaThread = nullptr;
    // The helper goes before the host would detach these.
    mImportHelper.MatchError.Unsubscribe(MatchErrorDelegate(this, &Model::OnMatchError));
    mImportHelper.MatchRename.Unsubscribe(MatchRenameDelegate(this, &Model::OnMatchRename));
}

// Repository and hardware are looked up separately. Without a repository the hardware events are
// still attached; without hardware the method ends after the repository part.
void SenseAndControlViewModel::SubscribeEvents()
{
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->DataSourceAdded.Subscribe(
                Handler<ZData::IRepository&, ZData::ZDataSourceEventArgs&>(this, &Model::OnDataSourceAdded));
        repository->DataSourceDeleted.Subscribe(
                Handler<ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs&>(this, &Model::OnDataSourceDeleted));
        repository->DataSourceUndeleted.Subscribe(Handler<ZData::IRepository&, ZData::ZDataSourceUndeletedEventArgs&>(
                this, &Model::OnDataSourceUndeleted));
    }
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    using InterfaceHandler = Handler<Zelka::IZelka&, Zelka::InterfaceEventArgs&>;
    using SensorHandler = Handler<Zelka::IZelka&, Zelka::SensorEventArgs&>;
    using OutputHandler = Handler<Zelka::IOutput&, Zelka::OutputChangedEventArgs&>;
    using AccessoryHandler = Handler<Zelka::IZelka&, Zelka::AccessoryChangedEventArgs&>;
    // The four events that share InterfaceEventArgs use one alias. Removal has an argument type of
    // its own, so its delegate is spelled out.
    hardware->InterfaceAdded.Subscribe(InterfaceHandler(this, &Model::OnInterfaceAdded));
    hardware->InterfaceRemoved.Subscribe(
            Handler<Zelka::IZelka&, Zelka::InterfaceRemovedEventArgs&>(this, &Model::OnInterfaceRemoved));
    hardware->InterfaceConnected.Subscribe(InterfaceHandler(this, &Model::OnInterfaceConnected));
    hardware->InterfaceDisconnected.Subscribe(InterfaceHandler(this, &Model::OnInterfaceDisconnected));
    hardware->InterfaceIDNameChanged.Subscribe(InterfaceHandler(this, &Model::OnInterfaceIDNameChanged));
    hardware->SensorAdded.Subscribe(SensorHandler(this, &Model::OnSensorAdded));
    hardware->SensorRemoved.Subscribe(SensorHandler(this, &Model::OnSensorRemoved));
    hardware->SensorConnected.Subscribe(SensorHandler(this, &Model::OnSensorConnected));
    hardware->ChannelIDNameChanged.Subscribe(SensorHandler(this, &Model::OnChannelIDNameChanged));
    hardware->SensorTurnedOn.Subscribe(SensorHandler(this, &Model::OnSensorTurnedOn));
    hardware->SensorTurnedOff.Subscribe(SensorHandler(this, &Model::OnSensorTurnedOff));
    // The sender of the output events is the output itself, not the hardware object as with the
    // sensor events above.
    hardware->OutputAdded.Subscribe(OutputHandler(this, &Model::OnOutputAdded));
    hardware->OutputRemoved.Subscribe(OutputHandler(this, &Model::OnOutputRemoved));
    hardware->OutputChanged.Subscribe(OutputHandler(this, &Model::OnOutputChanged));
    hardware->OutputIDNameChanged.Subscribe(OutputHandler(this, &Model::OnOutputIDNameChanged));
    hardware->AccessoryAdded.Subscribe(AccessoryHandler(this, &Model::OnAccessoryAdded));
    hardware->AccessoryRemoved.Subscribe(AccessoryHandler(this, &Model::OnAccessoryRemoved));
    hardware->AccessoryIDNameChanged.Subscribe(AccessoryHandler(this, &Model::OnAccessoryIDNameChanged));
    hardware->TorvucodeStatusChanged.Subscribe(
            Handler<Zelka::IZelka&, Zelka::TorvucodeStatusChangedEventArgs&>(this, &Model::OnTorvucodeStatusChanged));
}

// ---- the workbook section ----

void SenseAndControlViewModel::Save(QDomElement& element)
{
    // New nodes come from the document that owns the target element, so that they can be appended
    // to it.
    QDomDocument document = element.ownerDocument();
    QDomElement section = document.createElement(QLatin1String(kSection));
    // The workspace markup is kept as one attribute value, not as child elements; QDom escapes and
    // restores its angle brackets and quotes.
    section.setAttribute(QLatin1String(kXML), mBlocklyXML);
    for (const QString& image : mImages) {
        QDomElement entry = document.createElement(QLatin1String(kImage));
        entry.setAttribute(QLatin1String(kFileName), image);
        section.appendChild(entry);
    }
    SaveSprites(document, section, kSprites, kSprite, mSprites);
    SaveSprites(document, section, kGroupSprites, kGroupSprite, mGroupSprites);
    DomUtils::WriteBool(section, QLatin1String(kExecutionEnabled), mExecutionEnabled);
    element.appendChild(section);
}

void SenseAndControlViewModel::Open(QDomElement& element)
{
    QDomElement section = element.firstChildElement(QLatin1String(kSection));
    // A workbook without the section leaves the fields as they are, so a new view model keeps its
    // empty text and its enabled execution switch.
    if (section.isNull())
        return;
    // A missing attribute reads as an empty string and so replaces the text with an empty one. The
    // lists filled below are appended to instead.
    mBlocklyXML = section.attribute(QLatin1String(kXML));
    if (!mBlocklyXML.isEmpty())
        HideCommentsViaModifyingBlocklyString();
    DomUtils::ReadBool(section, QLatin1String(kExecutionEnabled), mExecutionEnabled);
    OpenSprites(section, kSprites, kSprite, mSprites);
    OpenSprites(section, kGroupSprites, kGroupSprite, mGroupSprites);
    for (QDomElement image = section.firstChildElement(QLatin1String(kImage)); !image.isNull();
         image = image.nextSiblingElement(QLatin1String(kImage)))
        if (image.hasAttribute(QLatin1String(kFileName)))
            mImages.append(image.attribute(QLatin1String(kFileName)));
}

void SenseAndControlViewModel::HideCommentsViaModifyingBlocklyString()
{
    static const QString kCommentStart = QStringLiteral("<comment");
    static const QString kPinned = QStringLiteral("pinned=");
    static const QString kCommentEnd = QStringLiteral("</comment>");
    static const QString kTrue = QStringLiteral("\"true\"");
    static const QString kFalse = QStringLiteral("\"false\"");

    // The loop below starts only with an index of at least 1. That lets its range test also reject
    // the -1 that indexOf returns when it finds nothing.
    int comment = mBlocklyXML.indexOf(kCommentStart, 0, Qt::CaseSensitive);
    if (comment <= 0)
        return;
    for (;;) {
        const int pinned = mBlocklyXML.indexOf(kPinned, comment + 1, Qt::CaseSensitive);
        const int end = mBlocklyXML.indexOf(kCommentEnd, comment + 1, Qt::CaseSensitive);
        // The attribute has to lie before the closing tag that was found. A -1 for either index
        // breaks this chain and ends the loop.
        if (!(comment < pinned && pinned < end))
            return;
        const int value = pinned + kPinned.size();
        // Replaces the quoted value in place; another value stays as it is. The text grows by one
        // character here, from six to seven.
        if (mBlocklyXML.midRef(value, kTrue.size()) == kTrue)
            mBlocklyXML = mBlocklyXML.left(value) + kFalse + mBlocklyXML.mid(value + kTrue.size());
        // The end index was taken before the replacement. With the closing tag found at 40,
        // comment becomes 50; after a replacement the tag covers 41 to 50, so the next search
        // starts at 51, just behind it.
        comment = end + kCommentEnd.size();
    }
}
