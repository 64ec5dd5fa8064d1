#pragma once

#include "viewmodels/ViewModelType.h"
#include "request/HandlerArgs.h"
#include "request/JSONDocument.h"
#include "request/MethodTable.h"

#include "Identifiers/ExperimentUID.h"

#include <QMap>

#include <string>
#include <vector>

class QDomElement;
class ViewModelBase;

// The registry of the page's view models (the request object
// "ViewModelHandler"), living on the data-engine thread. It owns every view
// model, keyed and walked in id order. Core page events that belong to no
// view model are raised only while the handler exists, with the
// experiment-control view model's id as their source.
class ViewModelHandler
{
public:
    ViewModelHandler();
    ~ViewModelHandler();

    ViewModelHandler(const ViewModelHandler&) = delete;
    ViewModelHandler& operator=(const ViewModelHandler&) = delete;

    // The handler, or null; other subsystems do nothing while it is null.
    static ViewModelHandler* sInstance;

    // The dispatcher's entry: creates the handler on first use.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    void DoWork(const PageRequest& request, HandlerCallbackFunction completion);

    // Null for a type that names no kind. Kinds 7, 9 and 16 reuse an existing
    // view model and overwrite id with its id.
    ViewModelBase* CreateViewModel(int type, ExperimentUID& id);

    // Deletes the view models a data-engine reset removes; nothing without a handler.
    static void Reset();
    // Has every view model renew its event subscriptions; nothing without a handler.
    static void ResetEventHandlers();
    // Destroys the handler, every view model with it, and sets sInstance to null.
    static void DeleteInstance();

    // The "ViewModels" section of the experiment XML.
    static void Save(QDomElement& section);
    static void Open(QDomElement& section);

    void AbortRecording();

    // The experiment-control view model's id; the null id without one.
    ExperimentUID GetExperimentControlViewModelEUID() const;
    // The block-coding view model's id; the null id without one.
    ExperimentUID GetSenseAndControlViewModelEUID() const;

    // Logs the request's object and method with the thread id.
    // A trace aid: logs a request's object, method and thread; the request path does not call it.
    void DoTest(const rapidjson::Value& request, JSONDocument& reply);

    // The registered view model under id, or null.
    ViewModelBase* Find(const ExperimentUID& id) const { return mViewModels.value(id, nullptr); }
    // Read by the tests; the core never asks.
    QList<ExperimentUID> GetViewModelIDs() const { return mViewModels.keys(); }

    static const char* const JSONKey_ViewModelID;
    static const char* const JSONKey_Type;
    static const char* const JSONKey_Types;
    static const char* const Method_CreateViewModel;
    static const char* const Method_CreateViewModels;
    static const char* const Method_DeleteViewModel;
    static const char* const Method_ViewModelRequest;

private:
    // The handler's own methods (the view models' functions go through
    // "ViewModelRequest"); a member of the wrong JSON type gets the
    // invalid-params error.
    static const MethodRow<ViewModelHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::BareReply};
    void ViewModelRequest(MethodCall& call);
    void CreateViewModelRequest(MethodCall& call);
    void CreateViewModelsRequest(MethodCall& call);
    void DeleteViewModelRequest(MethodCall& call);

    void _Reset();
    void _ResetEventHandlers();
    void _Save(QDomElement& section);
    void _Open(QDomElement& section);

    ViewModelBase* FirstOfType(ViewModelType::Enum type) const;
    // Reports created to every view model in id order, itself included.
    void NotifyCreated(ViewModelBase* created);
    // Creates one view model for the request; answers its id.
    ExperimentUID CreateForRequest(int type);
    // The core's own page events go out under the experiment-control view model's id.
    void UpdateCoreSource();

    QMap<ExperimentUID, ViewModelBase*> mViewModels;
};
