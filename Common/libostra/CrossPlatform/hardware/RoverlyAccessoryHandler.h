#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

// The page object "RoverlyAccessoryHandler": the page's requests on the cart's
// accessories. The accessories' model holds their state; each request's work
// runs on the data-engine thread.
class RoverlyAccessoryHandler
{
public:
    static RoverlyAccessoryHandler sInstance;

    // The dispatcher's entry; forwards to sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    void dohandle(const PageRequest& request, HandlerCallbackFunction completion);

private:
    // The methods the handler answers, each with its "result"; a method that
    // reads parameters needs "params" as an object.
    static const MethodRow<RoverlyAccessoryHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::BareReply};
    void GetVectorDisplayInfo(MethodCall& call);
    void GetVectorDisplayStrings(MethodCall& call);
    void SetCurrentVectorDisplay(MethodCall& call);
    // The settings and the launcher's fire answer false whatever happened.
    void SetVectorDisplayInfo(MethodCall& call);
    void GetLobrexInfo(MethodCall& call);
    void GetLobrexStrings(MethodCall& call);
    void SetLobrexInfo(MethodCall& call);
    void FireLobrex(MethodCall& call);
};
