// The one reply rule: a call is answered exactly once, by the method through
// the completion it took or by the call when the method returns, in the
// shapes the handler's policy names.
#include "OstraTestSupport.h"
#include "request/MethodTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OstraTest::CompletionRecord;

// A handler of a few methods, each answering one way.
class ProbeHandler
{
public:
    static const MethodRow<ProbeHandler> kMethods[];

    // Writes its result.
    void Plain(MethodCall& call) { call.reply.AddMember("result", true, call.Allocator()); }
    // Writes its result, then its params refuse the request.
    void Refusing(MethodCall& call)
    {
        call.reply.AddMember("result", 5, call.Allocator());
        call.params.RequiredInt("count");
    }
    // Takes the completion and answers at once; the call must send nothing more.
    void TakeAndAnswer(MethodCall& call) { call.TakeCompletion().Send("taken"); }
    // Hands the completion on as a callback that is copied and invoked twice.
    void HandOnTwice(MethodCall& call)
    {
        HandlerCallbackFunction first = call.TakeCompletion().Callback();
        HandlerCallbackFunction second(first);
        first.Invoke(HandlerArgs("first", call.Id()));
        second.Invoke(HandlerArgs("second", call.Id()));
    }
    // Keeps the completion for later.
    void Keep(MethodCall& call) { mKept = call.TakeCompletion(); }
    // Takes the completion twice; the second is empty.
    void TakeTwice(MethodCall& call)
    {
        RequestCompletion first = call.TakeCompletion();
        call.TakeCompletion().Send("second");
        first.Send("first");
    }

    RequestCompletion mKept;
};

const MethodRow<ProbeHandler> ProbeHandler::kMethods[] = {
    {"plain", &ProbeHandler::Plain},
    {"refusing", &ProbeHandler::Refusing},
    {"takeAndAnswer", &ProbeHandler::TakeAndAnswer},
    {"handOnTwice", &ProbeHandler::HandOnTwice},
    {"keep", &ProbeHandler::Keep},
    {"takeTwice", &ProbeHandler::TakeTwice},
};

const char* const kBare = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\"\n}";
const char* const kCount = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"result\": 5\n}";
const char* const kCountWithError = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"result\": 5,\n"
                                    "    \"error\": {\n        \"code\": -32602\n    }\n}";
const char* const kErrorAlone = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n"
                                "    \"error\": {\n        \"code\": -32602\n    }\n}";
const char* const kCountWithBareCode = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"result\": 5,\n"
                                       "    \"error\": -32602\n}";
const char* const kResultFalse = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"result\": false\n}";
const char* const kUnrecognized = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"error\": {\n"
                                  "        \"code\": -1,\n        \"message\": \"Unrecognized Command\"\n    }\n}";

const ReplyPolicy kAddError = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::BareReply};

// The answers of one request to the probe under the policy.
std::vector<std::string> Answers(const std::string& method, const std::string& params, const ReplyPolicy& policy,
                                 ProbeHandler& handler)
{
    const PageRequestPtr request = PageRequest::Parse("{\"id\":\"p1\",\"object\":\"Probe\",\"method\":\"" + method
                                                      + "\",\"params\":" + params + "}");
    EXPECT_NE(request, nullptr);
    CompletionRecord record;
    HandlerCallbackFunction completion = record.Completion();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    // The call owns the completion from here on: the handler's own is empty.
    EXPECT_TRUE(completion.IsEmpty());
    AnswerCall(handler, FindMethod(ProbeHandler::kMethods, method), policy, call);
    std::vector<std::string> texts;
    for (const HandlerArgs& args : record.Calls()) {
        EXPECT_EQ(args.id, "p1");
        texts.push_back(args.response);
    }
    return texts;
}

struct ShapeCase
{
    const char* method;
    const char* params;
    ReplyPolicy policy;
    std::string answer;
};

TEST(MethodCallTest, EachShapeOfThePolicyIsTheAnswerOnce)
{
    using Refused = ReplyPolicy::Refused;
    using Unknown = ReplyPolicy::Unknown;
    const ShapeCase cases[] = {
        {"plain", "{}", kAddError, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p1\",\n    \"result\": true\n}"},
        {"refusing", "{\"count\":2}", kAddError, kCount},
        {"refusing", "{\"count\":\"2\"}", {Refused::AddError, Unknown::BareReply}, kCountWithError},
        {"refusing", "{}", {Refused::AddError, Unknown::BareReply}, kCountWithError},
        {"refusing", "{\"count\":\"2\"}", {Refused::AddErrorUnlessOnlyMissing, Unknown::BareReply}, kCountWithError},
        {"refusing", "{}", {Refused::AddErrorUnlessOnlyMissing, Unknown::BareReply}, kCount},
        {"refusing", "{}", {Refused::ErrorAlone, Unknown::BareReply}, kErrorAlone},
        {"refusing", "{}", {Refused::AddBareErrorCode, Unknown::BareReply}, kCountWithBareCode},
        {"refusing", "{}", {Refused::AsWritten, Unknown::BareReply}, kCount},
        {"none", "{}", {Refused::AddError, Unknown::BareReply}, kBare},
        {"none", "{}", {Refused::AddError, Unknown::EmptyText}, ""},
        {"none", "{}", {Refused::AddError, Unknown::ResultFalse}, kResultFalse},
        {"none", "{}", {Refused::AddError, Unknown::UnrecognizedCommand}, kUnrecognized},
    };
    for (const ShapeCase& c : cases) {
        ProbeHandler handler;
        EXPECT_EQ(Answers(c.method, c.params, c.policy, handler), std::vector<std::string>{c.answer})
            << c.method << " " << c.params;
    }
}

TEST(MethodCallTest, AMethodThatTakesTheCompletionIsTheOnlyOneToAnswer)
{
    ProbeHandler handler;
    EXPECT_EQ(Answers("takeAndAnswer", "{}", kAddError, handler), std::vector<std::string>{"taken"});
    // A refusal after the take changes nothing: the method answered.
    EXPECT_EQ(Answers("takeTwice", "{}", kAddError, handler), std::vector<std::string>{"first"});
    // Copies of the handed-on completion share the one answer.
    EXPECT_EQ(Answers("handOnTwice", "{}", kAddError, handler), std::vector<std::string>{"first"});
}

TEST(MethodCallTest, AKeptCompletionAnswersLaterAndOnce)
{
    ProbeHandler handler;
    const PageRequestPtr request = PageRequest::Parse(R"({"id":"p1","object":"Probe","method":"keep","params":{}})");
    ASSERT_NE(request, nullptr);
    CompletionRecord record;
    HandlerCallbackFunction completion = record.Completion();
    {
        JSONDocument reply(request->Id());
        MethodCall call(*request, reply, completion);
        AnswerCall(handler, FindMethod(ProbeHandler::kMethods, "keep"), kAddError, call);
        EXPECT_TRUE(call.CompletionTaken());
        // The call's own sends go nowhere once the method took the completion.
        call.Send("late");
    }
    EXPECT_TRUE(record.Calls().empty());
    EXPECT_FALSE(handler.mKept.Sent());
    handler.mKept.Send("later");
    handler.mKept.Send("again");
    EXPECT_TRUE(handler.mKept.Sent());
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].response, "later");
}

TEST(MethodCallTest, TheCallSendsOnceWhateverTheHandlerAsks)
{
    const PageRequestPtr request = PageRequest::Parse(R"({"id":"p1","object":"Probe","method":"plain"})");
    ASSERT_NE(request, nullptr);
    CompletionRecord record;
    HandlerCallbackFunction completion = record.Completion();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    call.Send("one");
    call.Finish(kAddError);
    call.AnswerUnknown(kAddError);
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].response, "one");
}

TEST(MethodCallTest, AnIncompleteEnvelopeIsRefusedWithTheError)
{
    // No "object": the envelope is not complete.
    const PageRequestPtr request = PageRequest::Parse(R"({"id":"p1","method":"plain","params":{}})");
    ASSERT_NE(request, nullptr);
    CompletionRecord record;
    HandlerCallbackFunction completion = record.Completion();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    EXPECT_TRUE(call.RefuseIncomplete());
    call.Finish(kAddError);
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].response, kErrorAlone);
}

TEST(MethodCallTest, TheTableNamesItsMethodsInOrder)
{
    EXPECT_EQ(MethodNames(ProbeHandler::kMethods),
              (std::vector<std::string>{"plain", "refusing", "takeAndAnswer", "handOnTwice", "keep", "takeTwice"}));
}

} // namespace
