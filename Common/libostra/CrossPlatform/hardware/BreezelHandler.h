#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/OutputDeviceType.h"

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

// The page object "BreezelHandler": the page's controls of the cart's fan
// output, or of another output kind that "deviceType" names. All output work
// goes through the cart's accessories, which cache it for the experiment XML;
// a fan state read from an experiment waits in the fan's model. One static
// object whose state belongs to the data-engine thread, where its requests
// run their work.
class BreezelHandler
{
public:
    static BreezelHandler sInstance;

    // The dispatcher's entry; forwards to sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    void dohandle(const PageRequest& request, HandlerCallbackFunction completion);

    // "deviceID" (the null id when it names none) and "deviceType" (7 unless an integer).
    static ExperimentUID GetDeviceIDFromParams(ParamReader& params, Zelka::OutputDeviceType::Enum& kind);

    bool SetBreezelAmplitude(ParamReader& params);
    bool SetBreezelState(ParamReader& params);
    bool SetBreezelSettings(ParamReader& params);
    // The found output's settings into the reply; false without an output.
    bool AddBreezelCurrentValues(ParamReader& params, JSONDocument& reply);

    // The "messageIndex" of the last update carried out.
    quint32 mLastMessageIndex = 0;

private:
    // The methods the handler answers, each with its "result"; every one
    // needs "params" as an object.
    static const MethodRow<BreezelHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::BareReply};
    // "getBZSupported" and "getBZActive": whether the output of the kind the request names is on.
    void OutputEnabled(MethodCall& call);
    void GetBZSettings(MethodCall& call);
    void SetBZAmplitude(MethodCall& call);
    void SetBZState(MethodCall& call);
    // Answers true whatever happened.
    void SetBZSettings(MethodCall& call);
    void EnumOutputDevices(MethodCall& call);
    // "result": the work's answer, on the data-engine thread, where a key of
    // a kind no request may carry refuses the request.
    static void Answer(MethodCall& call, const std::function<bool(ParamReader& params)>& work);

    // False for an update older than the last one carried out.
    bool IsInSequence(ParamReader& params) const;
    void Accept(ParamReader& params);
};
