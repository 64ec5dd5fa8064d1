/*
 * Keeps the registry of live view models by id, owns them, and connects them to page requests and
 * to the saved experiment. A request enters through handle, which builds the single instance when
 * needed, is matched by name against a method table, and ends in creating, deleting or addressing
 * a view model. Saving and reopening go through XML elements, and reopening shares CreateViewModel
 * with the requests. When an experiment control view model enters or leaves the map, the event
 * manager is given the new source id; the map has to change before that call, and the object is
 * deleted after it.
 */
#include "viewmodels/ViewModelHandler.h"

#include "viewmodels/BarGraphViewModel.h"
#include "viewmodels/DigitsMeterViewModel.h"
#include "viewmodels/ExperimentControlViewModel.h"
#include "viewmodels/FFTViewModel.h"
#include "viewmodels/GISMapViewModel.h"
#include "viewmodels/GraphViewModel.h"
#include "viewmodels/MultiMeterViewModel.h"
#include "viewmodels/ScopeViewModel.h"
#include "blockcoding/SenseAndControlViewModel.h"
#include "viewmodels/SensorToolViewModel.h"
#include "viewmodels/TableViewModel.h"
#include "viewmodels/UpdateManagerViewModel.h"
#include "viewmodels/VideoSnapshotViewModel.h"
#include "viewmodels/ViewModelBase.h"
#include "request/EventManager.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include "Identifiers/ZExperimentUIDManager.h"

#include <QDomDocument>
#include <QDomElement>
#include <QThread>
#include <QtDebug>

// Built on demand by handle and Open. The other static entry points do nothing while it is null.
ViewModelHandler* ViewModelHandler::sInstance = nullptr;

// Serves both as the request and reply key and as the XML attribute name in saved files, so
// changing the text would also stop older files from opening.
const char* const ViewModelHandler::JSONKey_ViewModelID = "ViewModelID";
const char* const ViewModelHandler::JSONKey_Type = "Type";
const char* const ViewModelHandler::JSONKey_Types = "Types";
const char* const ViewModelHandler::Method_CreateViewModel = "CreateViewModel";
const char* const ViewModelHandler::Method_CreateViewModels = "CreateViewModels";
const char* const ViewModelHandler::Method_DeleteViewModel = "DeleteViewModel";
const char* const ViewModelHandler::Method_ViewModelRequest = "ViewModelRequest";

namespace {

// Written by _Save and looked up by _Open, so both names are part of the file format.
const char* const kViewModel = "ViewModel";
const char* const kViewModelType = "ViewModelType";

QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The kinds of which one view model serves every request.
bool IsSingle(int type)
{
    // CreateViewModel asks this first and hands back the existing view model of such a kind
    // instead of building a second one.
    return type == ViewModelType::ExperimentControl || type == ViewModelType::UpdateManager
           || type == ViewModelType::SensorTool;
}

// Kinds whose class exists; the others create nothing yet.
ViewModelBase* Construct(int type, const ExperimentUID& id)
{
    switch (type) {
    case ViewModelType::Scope:
        return new ScopeViewModel(id);
    case ViewModelType::Table:
        return new TableViewModel(id);
    case ViewModelType::ExperimentControl:
        return new ExperimentControlViewModel(id);
    case ViewModelType::UpdateManager:
        return new UpdateManagerViewModel(id);
    case ViewModelType::Graph:
        return new GraphViewModel(id);
    case ViewModelType::MultiMeter:
        return new MultiMeterViewModel(id);
    // The three digits meters share one class, which is told its kind so that the right number can
    // be saved and built again on opening.
    case ViewModelType::DigitsMeter5:
    case ViewModelType::DigitsMeter6:
    case ViewModelType::DigitsMeter14:
        return new DigitsMeterViewModel(id, ViewModelType::Enum(type));
    case ViewModelType::FFT:
        return new FFTViewModel(id);
    case ViewModelType::GISMap:
        return new GISMapViewModel(id);
    case ViewModelType::BarGraph:
        return new BarGraphViewModel(id);
    case ViewModelType::SensorTool:
        return new SensorToolViewModel(id);
    case ViewModelType::VideoSnapshot:
        return new VideoSnapshotViewModel(id);
    case ViewModelType::SenseAndControl:
        return new SenseAndControlViewModel(id);
    default:
        return nullptr;
    }
}

rapidjson::Value IdText(const ExperimentUID& id, rapidjson::Document::AllocatorType& allocator)
{
    // The value is built with the allocator and so copies the characters; a mere reference would
    // dangle once this local byte array is gone.
    const QByteArray text = Braced(id).toUtf8();
    return rapidjson::Value(text.constData(), rapidjson::SizeType(text.size()), allocator);
}

} // namespace

ViewModelHandler::ViewModelHandler()
{
    UpdateCoreSource();
}

ViewModelHandler::~ViewModelHandler()
{
    // Drops everything but the experiment control and the update manager, while the experiment
    // control is still there to be told of each deletion.
    _Reset();
    // The kinds a reset keeps go with the handler.
    const QMap<ExperimentUID, ViewModelBase*> remaining = mViewModels;
    // With the map emptied first, the source update finds no experiment control and publishes a
    // default id before the objects are freed.
    mViewModels.clear();
    UpdateCoreSource();
    for (ViewModelBase* viewModel : remaining)
        delete viewModel;
    EventManager::ClearCoreSource(this);
}

void ViewModelHandler::UpdateCoreSource()
{
    // The id is looked up in the map, so a caller has to insert or remove the entry beforehand.
    EventManager::SetCoreSource(this, GetExperimentControlViewModelEUID());
}

// Both the routing in DoWork and the list from MethodNames come from this table, so a new row is
// enough to route and announce a method.
const MethodRow<ViewModelHandler> ViewModelHandler::kMethods[] = {
    {Method_ViewModelRequest, &ViewModelHandler::ViewModelRequest},
    {Method_CreateViewModel, &ViewModelHandler::CreateViewModelRequest},
    {Method_CreateViewModels, &ViewModelHandler::CreateViewModelsRequest},
    {Method_DeleteViewModel, &ViewModelHandler::DeleteViewModelRequest},
};

std::vector<std::string> ViewModelHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void ViewModelHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    if (!sInstance)
        sInstance = new ViewModelHandler;
    sInstance->DoWork(*request, completion);
}

void ViewModelHandler::DoWork(const PageRequest& request, HandlerCallbackFunction completion)
{
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);
    if (call.RefuseIncomplete())
        return;
    AnswerCall(*this, FindMethod(kMethods, request.Method()), kReplies, call);
}

void ViewModelHandler::ViewModelRequest(MethodCall& call)
{
    ExperimentUID key;
    if (!ParamReader::IdOf(call.params.Optional(JSONKey_ViewModelID, ParamType::String), key)) {
        // No function number has been read at this point, hence the -1.
        ViewModelBase::SetConnectError(call.reply, -1, ViewModelErrorCode::MissingViewModelID);
        return;
    }
    // A null or unregistered id adds nothing to the reply here. The view model gets the whole
    // parameters because it reads its own function and members from them.
    if (ViewModelBase* viewModel = key.isNull() ? nullptr : Find(key))
        viewModel->HandleRequest(call.params.Whole(), call.reply);
}

void ViewModelHandler::CreateViewModelRequest(MethodCall& call)
{
    // None named: no answer.
    const rapidjson::Value* type = call.params.Find(JSONKey_Type, ParamType::Int);
    if (!type)
        return;
    JSONDocument& reply = call.reply;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_ViewModelID), IdText(CreateForRequest(type->GetInt()), allocator),
                     allocator);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, allocator);
}

void ViewModelHandler::CreateViewModelsRequest(MethodCall& call)
{
    const rapidjson::Value* types = call.params.Find(JSONKey_Types, ParamType::IntArray);
    if (!types)
        return;
    JSONDocument& reply = call.reply;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kArrayType);
    // One id per entry, in the order asked. Naming the experiment control twice yields the same id
    // twice, since that kind exists once.
    for (const rapidjson::Value& type : types->GetArray())
        result.PushBack(IdText(CreateForRequest(type.GetInt()), allocator), allocator);
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, allocator);
}

void ViewModelHandler::DeleteViewModelRequest(MethodCall& call)
{
    ExperimentUID key;
    if (!call.params.Id(JSONKey_ViewModelID, key))
        return;
    ViewModelBase* viewModel = key.isNull() ? nullptr : Find(key);
    // Persistent view models stay, whatever the page asks; a reset does not make this check.
    if (!viewModel || viewModel->IsPersistent())
        return;
    // Taken out before the others are told, so the copy below no longer holds it, yet deleted only
    // afterwards, so they can still read the object they are passed.
    mViewModels.remove(key);
    if (viewModel->GetViewModelType() == ViewModelType::ExperimentControl)
        UpdateCoreSource();
    const QMap<ExperimentUID, ViewModelBase*> others = mViewModels;
    for (ViewModelBase* other : others)
        other->OnViewModelDeleted(viewModel);
    delete viewModel;
}

ExperimentUID ViewModelHandler::CreateForRequest(int type)
{
    // The fresh id is only a proposal: CreateViewModel overwrites it when a single kind already
    // exists. For a kind without a class it is returned although nothing is registered under it.
    ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    if (ViewModelBase* created = CreateViewModel(type, id))
        NotifyCreated(created);
    return id;
}

void ViewModelHandler::NotifyCreated(ViewModelBase* created)
{
    // Iterates over a copy, so a callback that changes the registry does not upset the loop. The
    // created view model is in the map too and hears of itself, and a repeated request for a
    // single kind announces the same one again.
    const QMap<ExperimentUID, ViewModelBase*> viewModels = mViewModels;
    for (ViewModelBase* viewModel : viewModels)
        viewModel->OnViewModelCreated(created);
}

// The id is in and out: callers must read it back afterwards. Null means the kind has no class,
// and the registry is then unchanged.
ViewModelBase* ViewModelHandler::CreateViewModel(int type, ExperimentUID& id)
{
    if (IsSingle(type)) {
        if (ViewModelBase* existing = FirstOfType(ViewModelType::Enum(type))) {
            id = existing->GetViewModelEUID();
            return existing;
        }
    }
    // Built before any entry is replaced, so a kind without a class cannot cost a registered view
    // model its place.
    ViewModelBase* viewModel = Construct(type, id);
    if (!viewModel)
        return nullptr;
    if (ViewModelBase* replaced = mViewModels.value(id, nullptr)) {
        // Callers never pass a registered id; should one come, the earlier
        // view model goes rather than living on unowned.
        mViewModels.remove(id);
        if (replaced->GetViewModelType() == ViewModelType::ExperimentControl)
            UpdateCoreSource();
        delete replaced;
    }
    // The entry must be in before the source update, which searches the map. The callback given to
    // the sensor tool holds this handler, which outlives the tool because it owns it.
    mViewModels.insert(id, viewModel);
    // Pushed down: the view models never reach the registry.
    if (type == ViewModelType::ExperimentControl)
        UpdateCoreSource();
    else if (type == ViewModelType::SensorTool)
        static_cast<SensorToolViewModel*>(viewModel)->SetAbortRecording([this] { AbortRecording(); });
    return viewModel;
}

ViewModelBase* ViewModelHandler::FirstOfType(ViewModelType::Enum type) const
{
    // Goes through the map in id order, so where a kind has several view models the one with the
    // lowest id is returned.
    for (ViewModelBase* viewModel : mViewModels)
        if (viewModel->GetViewModelType() == type)
            return viewModel;
    return nullptr;
}

void ViewModelHandler::Reset()
{
    if (sInstance)
        sInstance->_Reset();
}

void ViewModelHandler::ResetEventHandlers()
{
    if (sInstance)
        sInstance->_ResetEventHandlers();
}

void ViewModelHandler::DeleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

void ViewModelHandler::_Reset()
{
    // Looked up once; the pointer stays good because the loop skips this kind.
    ViewModelBase* experimentControl = FirstOfType(ViewModelType::ExperimentControl);
    // Walks a list of keys and looks each one up again, so an entry that vanished during an
    // earlier deletion is passed over by the null check.
    const QList<ExperimentUID> ids = mViewModels.keys();
    for (const ExperimentUID& id : ids) {
        ViewModelBase* viewModel = mViewModels.value(id, nullptr);
        if (!viewModel || viewModel->GetViewModelType() == ViewModelType::ExperimentControl
            || viewModel->GetViewModelType() == ViewModelType::UpdateManager)
            continue;
        mViewModels.remove(id);
        // Only the experiment control is told, unlike a deletion asked for by the page, which
        // tells every remaining view model.
        if (experimentControl)
            experimentControl->OnViewModelDeleted(viewModel);
        // The dropped view model's own shared ids (the bar graph's defaults) go with the experiment.
        viewModel->ResetSharedDataMeasurementIDs();
        delete viewModel;
    }
}

void ViewModelHandler::_ResetEventHandlers()
{
    const QMap<ExperimentUID, ViewModelBase*> viewModels = mViewModels;
    for (ViewModelBase* viewModel : viewModels)
        viewModel->ResetEventHandlers();
}

void ViewModelHandler::Save(QDomElement& section)
{
    if (sInstance)
        sInstance->_Save(section);
}

void ViewModelHandler::Open(QDomElement& section)
{
    // A file opened before the first request still needs a registry to fill.
    if (!sInstance)
        sInstance = new ViewModelHandler;
    sInstance->_Open(section);
}

void ViewModelHandler::_Save(QDomElement& section)
{
    QDomDocument document = section.ownerDocument();
    const QMap<ExperimentUID, ViewModelBase*> viewModels = mViewModels;
    for (auto it = viewModels.constBegin(); it != viewModels.constEnd(); ++it) {
        ViewModelBase* viewModel = it.value();
        const ViewModelType::Enum type = viewModel->GetViewModelType();
        // The two kinds that survive a reset are not written. The sensor tool is, although it too
        // exists only once.
        if (type == ViewModelType::ExperimentControl || type == ViewModelType::UpdateManager)
            continue;
        QDomElement element = document.createElement(QLatin1String(kViewModel));
        // The kind is stored as its number, so renumbering the enum would turn saved view models
        // into other kinds.
        element.setAttribute(QLatin1String(kViewModelType), QString::number(int(type)));
        element.setAttribute(QLatin1String(JSONKey_ViewModelID), Braced(viewModel->GetViewModelEUID()));
        viewModel->Save(element);
        section.appendChild(element);
    }
}

void ViewModelHandler::_Open(QDomElement& section)
{
    // Stays set for the whole loop. Skipped elements use continue, so the line clearing it is
    // reached; an early return would leave it on.
    ViewModelBase::mIsOpening = true;
    for (QDomElement element = section.firstChildElement(QLatin1String(kViewModel)); !element.isNull();
         element = element.nextSiblingElement(QLatin1String(kViewModel))) {
        // A missing attribute reads as -1, and text that is no integer as 0.
        const int type = element.attribute(QLatin1String(kViewModelType), QStringLiteral("-1")).toInt();
        const QString idText = element.attribute(QLatin1String(JSONKey_ViewModelID));
        if (idText.isEmpty())
            continue;
        ExperimentUID id(idText);
        // An id that is no UUID, or one already registered, would replace a
        // live view model whose subscriptions keep raising events: skipped.
        if (id.isNull() || mViewModels.contains(id))
            continue;
        // Normally registers under the saved id. If a sensor tool already exists, that one comes
        // back with its own id, and the saved content is loaded into it.
        ViewModelBase* viewModel = CreateViewModel(type, id);
        if (!viewModel)
            continue;
        // Content is loaded before the announcement, so the others hear of a filled view model.
        // Elements further down the section are not registered yet at this time.
        viewModel->Open(element);
        NotifyCreated(viewModel);
    }
    ViewModelBase::mIsOpening = false;
}

void ViewModelHandler::AbortRecording()
{
    // Reached through the sensor tool's callback; without an experiment control nothing happens.
    if (ViewModelBase* experimentControl = FirstOfType(ViewModelType::ExperimentControl))
        experimentControl->AbortRecording();
}

ExperimentUID ViewModelHandler::GetExperimentControlViewModelEUID() const
{
    ViewModelBase* viewModel = FirstOfType(ViewModelType::ExperimentControl);
    return viewModel ? viewModel->GetViewModelEUID() : ExperimentUID();
}

ExperimentUID ViewModelHandler::GetSenseAndControlViewModelEUID() const
{
    // This kind is not limited to one, so with several the lowest id wins; with none the id is a
    // default one.
    ViewModelBase* viewModel = FirstOfType(ViewModelType::SenseAndControl);
    return viewModel ? viewModel->GetViewModelEUID() : ExperimentUID();
}

void ViewModelHandler::DoTest(const rapidjson::Value& request, JSONDocument&)
{
    const QString object = QString::fromStdString(JSONText::StringMember(request, "object"));
    const QString method = QString::fromStdString(JSONText::StringMember(request, "method"));
    const quintptr thread = reinterpret_cast<quintptr>(QThread::currentThreadId());
    // The thread id is cut to 32 bits and padded to eight hex digits: 0x1a2b prints as 0x00001a2b.
    // Passing all three texts in one arg call keeps a percent sign inside the object or method
    // name from being taken for a placeholder.
    qDebug() << QStringLiteral("********************** TID = 0x%3: Object = %1, Method = %2")
                        .arg(object, method, QStringLiteral("%1").arg(quint32(thread), 8, 16, QLatin1Char('0')));
}
