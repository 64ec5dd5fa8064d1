/*
 * Checks how events deliver to their delegates and how events and handler hosts keep track of each
 * other. Subscribing records the event in the host, so whichever side dies first can detach from
 * the other. Handlers write to a shared log, and the exact log contents prove which handlers ran
 * and in what order. Many cases change the subscriptions, destroy an object or throw from inside a
 * running handler, because a raise has to cope with its list changing under it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Events/ZEventHandlerHost.h"

namespace {

// Declared early because the event alias names Publisher& before the class exists, and the class
// in turn holds a member of that alias.
class Publisher;

struct ValueArgs : ZEventArgs
{
    int value = 0;
};

using TwoArgEvent = ZEvent<Publisher&, ValueArgs&>;
using OneArgEvent = ZEvent<int>;

class Publisher
{
public:
    TwoArgEvent Changed;
    OneArgEvent Counted;
};

// Points at the running fixture's log between SetUp and TearDown. The handlers dereference it
// unchecked, so no event with a Subscriber may be raised outside that span.
std::vector<std::string>* gLog = nullptr;

class Subscriber : public ZEventHandlerHost
{
public:
    explicit Subscriber(std::string name) : mName(std::move(name)) {}

    using Delegate = ZTwoArgDelegate<Subscriber, Subscriber, Publisher&, ValueArgs&>;

    void OnChanged(Publisher&, ValueArgs& args)
    {
        // The entry is written before the action runs: the action may delete this object, after
        // which mName could not be read. It also puts an outer call ahead of the entries of a
        // nested raise.
        gLog->push_back(mName + ":a" + std::to_string(args.value));
        if (mAction)
            mAction();
    }
    void OnChangedB(Publisher&, ValueArgs& args)
    {
        gLog->push_back(mName + ":b" + std::to_string(args.value));
        if (mActionB)
            mActionB();
    }
    void OnCounted(int value) { gLog->push_back(mName + ":n" + std::to_string(value)); }

    // Builds a new delegate on each call. Tests subscribe one object and unsubscribe another,
    // which works because delegates are matched by host and method, not by identity.
    Delegate A() { return Delegate(this, &Subscriber::OnChanged); }
    Delegate B() { return Delegate(this, &Subscriber::OnChangedB); }
    ZOneArgDelegate<Subscriber, Subscriber, int> N() { return {this, &Subscriber::OnCounted}; }

    std::string mName;
    std::function<void()> mAction;
    std::function<void()> mActionB;
};

class ZEventTest : public ::testing::Test
{
protected:
    void SetUp() override { gLog = &mLog; }
    void TearDown() override { gLog = nullptr; }

    void RaiseChanged(int value)
    {
        ValueArgs args;
        args.value = value;
        mPublisher.Changed.Raise(mPublisher, args);
    }

    std::vector<std::string> mLog;
    // Outlives the subscribers that are locals of a test body, so in the usual case hosts are
    // destroyed first and have to remove themselves from these events.
    Publisher mPublisher;
};

using Log = std::vector<std::string>;

TEST_F(ZEventTest, RaiseWithoutSubscribersCallsNothing)
{
    RaiseChanged(1);
    mPublisher.Counted.Raise(3);
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 0);
}

TEST_F(ZEventTest, HandlersRunInSubscriptionOrderAndDuplicatesAreIgnored)
{
    Subscriber s1("s1"), s2("s2");
    mPublisher.Changed.Subscribe(s2.A());
    mPublisher.Changed.Subscribe(s1.A());
    // A repeat of the first subscription. It neither adds an entry nor moves s2 behind s1, so the
    // count stays at 3 and s2 still runs first.
    mPublisher.Changed.Subscribe(s2.A());
    mPublisher.Changed.Subscribe(s1.B());
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 3);
    RaiseChanged(7);
    EXPECT_EQ(mLog, (Log{"s2:a7", "s1:a7", "s1:b7"}));
}

TEST_F(ZEventTest, OneArgumentEventPassesItsValue)
{
    Subscriber s1("s1");
    mPublisher.Counted.Subscribe(s1.N());
    mPublisher.Counted.Raise(42);
    EXPECT_EQ(mLog, (Log{"s1:n42"}));
}

TEST_F(ZEventTest, ReferenceArgumentsAreNotCopied)
{
    struct Answerer : ZEventHandlerHost
    {
        // Writes through the reference. The caller reads 99 from its own object afterwards, which
        // would still be 0 had any step on the way copied the arguments.
        void OnChanged(Publisher&, ValueArgs& args) { args.value = 99; }
    } answerer;
    mPublisher.Changed.Subscribe(
        ZTwoArgDelegate<Answerer, Answerer, Publisher&, ValueArgs&>(&answerer, &Answerer::OnChanged));
    ValueArgs args;
    mPublisher.Changed.Raise(mPublisher, args);
    EXPECT_EQ(args.value, 99);
}

TEST_F(ZEventTest, UnsubscribeOneOfTwoHandlersKeepsTheOtherAndTheHostRecord)
{
    auto s1 = std::make_unique<Subscriber>("s1");
    mPublisher.Changed.Subscribe(s1->A());
    mPublisher.Changed.Subscribe(s1->B());
    mPublisher.Changed.Unsubscribe(s1->A());
    // The host keeps its record of the event as long as one of its delegates is listed there. Were
    // it dropped with the first Unsubscribe, destroying s1 below would leave the OnChangedB
    // delegate pointing at a dead object.
    EXPECT_TRUE(s1->IsSubscribedTo(&mPublisher.Changed));
    RaiseChanged(1);
    EXPECT_EQ(mLog, (Log{"s1:b1"}));

    s1.reset();
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 0);
    mLog.clear();
    RaiseChanged(2);
    EXPECT_TRUE(mLog.empty());
}

TEST_F(ZEventTest, UnsubscribeMatchesHostAndMethodOnly)
{
    Subscriber s1("s1"), s2("s2");
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Unsubscribe(s1.B()); // same host, other method
    mPublisher.Changed.Unsubscribe(s2.A()); // same method, other host
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 1);
    mPublisher.Changed.Unsubscribe(s1.A());
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 0);
    EXPECT_FALSE(s1.IsSubscribedTo(&mPublisher.Changed));
    mPublisher.Changed.Unsubscribe(s1.A()); // not subscribed: nothing
}

TEST_F(ZEventTest, HandlerUnsubscribingItselfLetsTheRaiseContinue)
{
    Subscriber s1("s1"), s2("s2");
    // Removes the very delegate the raise is standing on. The raise must still find its way to s2,
    // hence s2:a1 in the log.
    s1.mAction = [&] { mPublisher.Changed.Unsubscribe(s1.A()); };
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Subscribe(s2.A());
    RaiseChanged(1);
    RaiseChanged(2);
    EXPECT_EQ(mLog, (Log{"s1:a1", "s2:a1", "s2:a2"}));
    EXPECT_FALSE(s1.IsSubscribedTo(&mPublisher.Changed));
}

TEST_F(ZEventTest, HandlerUnsubscribingALaterSubscriberSkipsIt)
{
    Subscriber s1("s1"), s2("s2"), s3("s3");
    // s2 is removed after the raise has begun but before its turn, so the raise has to honour the
    // current list and not one fixed at the start.
    s1.mAction = [&] { mPublisher.Changed.Unsubscribe(s2.A()); };
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Subscribe(s2.A());
    mPublisher.Changed.Subscribe(s3.A());
    RaiseChanged(1);
    EXPECT_EQ(mLog, (Log{"s1:a1", "s3:a1"}));
}

TEST_F(ZEventTest, DelegateAddedDuringRaiseRunsFromTheNextRaise)
{
    Subscriber s1("s1"), s2("s2"), s3("s3");
    // s1 removes s2 and adds s3 in the same handler: the new delegate may even
    // reuse the freed one's memory, and must still wait for the next raise.
    s1.mAction = [&] {
        mPublisher.Changed.Unsubscribe(s2.A());
        mPublisher.Changed.Subscribe(s3.A());
        s1.mAction = nullptr;
    };
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Subscribe(s2.A());
    RaiseChanged(1);
    // Only s1 shows up: s2 was removed before its turn and s3 was added too late for this raise.
    EXPECT_EQ(mLog, (Log{"s1:a1"}));
    RaiseChanged(2);
    EXPECT_EQ(mLog, (Log{"s1:a1", "s1:a2", "s3:a2"}));
}

TEST_F(ZEventTest, HandlerDestroyingItsOwnHostSkipsThatHostsOtherDelegates)
{
    // A raw pointer because the handler deletes the object itself; an owning pointer in the test
    // would delete it a second time.
    auto* s1 = new Subscriber("s1");
    Subscriber s2("s2");
    s1->mAction = [&] { delete s1; };
    mPublisher.Changed.Subscribe(s1->A());
    mPublisher.Changed.Subscribe(s2.A());
    mPublisher.Changed.Subscribe(s1->B());
    mPublisher.Changed.Subscribe(s2.B());
    RaiseChanged(1);
    // The list is s1.A, s2.A, s1.B, s2.B. Deleting s1 during the first call takes out both of its
    // entries, so s1:b1 never appears and 4 - 2 = 2 delegates remain.
    EXPECT_EQ(mLog, (Log{"s1:a1", "s2:a1", "s2:b1"}));
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 2);
}

TEST_F(ZEventTest, EventDestroyedFirstDetachesFromItsHosts)
{
    Subscriber s1("s1"), s2("s2");
    {
        Publisher local;
        local.Changed.Subscribe(s1.A());
        local.Counted.Subscribe(s1.N());
        local.Changed.Subscribe(s2.B());
        // Counts events, not delegates: s1 listens to Changed and Counted.
        EXPECT_EQ(s1.GetSubscribedEventCount(), 2);
    }
    EXPECT_EQ(s1.GetSubscribedEventCount(), 0);
    EXPECT_EQ(s2.GetSubscribedEventCount(), 0);
    // s1 and s2 are destroyed afterwards without touching the dead events
    // (the sanitizer would report it).
}

TEST_F(ZEventTest, RemovingAHostsDelegatesDetachesTheEventFromTheHost)
{
    Subscriber s1("s1");
    {
        Publisher local;
        local.Changed.Subscribe(s1.A());
        local.Changed.Subscribe(s1.B());
        local.Counted.Subscribe(s1.N());
        // Affects this one event only. Both of s1's delegates on Changed go, and with them the
        // host's record of Changed, while Counted stays subscribed.
        local.Changed.RemoveDelegatesOfHost(&s1);
        EXPECT_EQ(local.Changed.GetDelegateCount(), 0);
        EXPECT_FALSE(s1.IsSubscribedTo(&local.Changed));
        EXPECT_TRUE(s1.IsSubscribedTo(&local.Counted));
        EXPECT_EQ(s1.GetSubscribedEventCount(), 1);
    }
    EXPECT_EQ(s1.GetSubscribedEventCount(), 0);
    // s1 goes after the events without reaching the one it no longer listens to
    // (the sanitizer would report it).
}

TEST_F(ZEventTest, HandlerDestroyingThePublisherEndsTheRaise)
{
    // Allocated by hand since s1's handler deletes it in the middle of the raise.
    auto* publisher = new Publisher;
    Subscriber s1("s1"), s2("s2");
    s1.mAction = [&] { delete publisher; };
    publisher->Changed.Subscribe(s1.A());
    publisher->Changed.Subscribe(s2.A());
    ValueArgs args;
    args.value = 5;
    // When the handler returns, the event whose Raise is running no longer exists. Raise must
    // notice that without reading its own members and stop, so s2 is not called. The arguments
    // live in the test and survive the publisher.
    publisher->Changed.Raise(*publisher, args);
    EXPECT_EQ(mLog, (Log{"s1:a5"}));
    EXPECT_EQ(s1.GetSubscribedEventCount(), 0);
    EXPECT_EQ(s2.GetSubscribedEventCount(), 0);
}

TEST_F(ZEventTest, NestedRaiseCallsEachDelegateOncePerRaise)
{
    Subscriber s1("s1"), s2("s2");
    int depth = 0;
    s1.mAction = [&] {
        // Only the first call raises again; without the depth check the recursion would not end.
        if (depth++ == 0)
            RaiseChanged(2);
    };
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Subscribe(s2.A());
    RaiseChanged(1);
    // The inner raise runs to its end inside s1's first call, so both a2 entries come before
    // s2:a1. The outer raise then carries on at s2, its own position unaffected by the inner one.
    EXPECT_EQ(mLog, (Log{"s1:a1", "s1:a2", "s2:a2", "s2:a1"}));
}

TEST_F(ZEventTest, ThrowingHandlerEndsTheDeliveryAndKeepsTheList)
{
    Subscriber s1("s1"), s2("s2");
    s1.mAction = [] { throw 7; };
    mPublisher.Changed.Subscribe(s1.A());
    mPublisher.Changed.Subscribe(s2.A());
    EXPECT_THROW(RaiseChanged(1), int);
    EXPECT_EQ(mLog, (Log{"s1:a1"}));
    EXPECT_EQ(mPublisher.Changed.GetDelegateCount(), 2);
    s1.mAction = nullptr;
    // The exception must not leave the event believing a raise is still under way: the next raise
    // starts at the first delegate and reaches both.
    RaiseChanged(2);
    EXPECT_EQ(mLog, (Log{"s1:a1", "s1:a2", "s2:a2"}));
}

// A handler declared in a base and overridden: the delegate calls the override.
class BaseHandler : public ZEventHandlerHost
{
public:
    virtual void OnCounted(int value) { gLog->push_back("base" + std::to_string(value)); }
};
class DerivedHandler : public BaseHandler
{
public:
    void OnCounted(int value) override { gLog->push_back("derived" + std::to_string(value)); }
};

TEST_F(ZEventTest, BaseClassHandlerDispatchesToTheOverride)
{
    DerivedHandler handler;
    // The method pointer names the base method, and calling a virtual method through such a
    // pointer picks the override of the actual object.
    mPublisher.Counted.Subscribe(
        ZOneArgDelegate<DerivedHandler, BaseHandler, int>(&handler, &BaseHandler::OnCounted));
    mPublisher.Counted.Raise(3);
    EXPECT_EQ(mLog, (Log{"derived3"}));
}

TEST_F(ZEventTest, PublisherSubscribedToItsOwnEventIsDestroyedCleanly)
{
    // Members are destroyed before base classes, so Own goes while the host part of the same
    // object is still alive. It detaches itself there, and the host part then finds no event left
    // to contact.
    struct Self : ZEventHandlerHost
    {
        ZEvent<int> Own;
        void OnOwn(int) {}
    };
    auto* self = new Self;
    self->Own.Subscribe(ZOneArgDelegate<Self, Self, int>(self, &Self::OnOwn));
    EXPECT_TRUE(self->IsSubscribedTo(&self->Own));
    delete self;
}

TEST_F(ZEventTest, DelegateNameIsUnnamedEvent)
{
    Subscriber s1("s1");
    EXPECT_EQ(s1.A().GetName(), QStringLiteral("Unnamed event"));
}

} // namespace

namespace {

// Events declared with pointers, plain values and const references.
enum class State { Idle, Busy };

class ValueListener : public ZEventHandlerHost
{
public:
    void OnState(Publisher* sender, State state)
    {
        mSender = sender;
        mState = state;
    }
    // Keeps the address and not the text, so that the test can tell the original string from a
    // copy. The pointer is good only while the caller's string lives.
    void OnText(const std::string& text) { mText = &text; }

    Publisher* mSender = nullptr;
    State mState = State::Idle;
    const std::string* mText = nullptr;
};

TEST(ZEventArgumentKindsTest, PointerValueAndConstReferenceArgumentsPassThrough)
{
    ZEvent<Publisher*, State> stateChanged;
    // With ZNullTypelist as second argument the event acts as a one-argument event: it takes a
    // ZOneArgDelegate and Raise gets a single value.
    ZEvent<const std::string&, ZNullTypelist> text;
    ValueListener listener;
    stateChanged.Subscribe(
        ZTwoArgDelegate<ValueListener, ValueListener, Publisher*, State>(&listener, &ValueListener::OnState));
    text.Subscribe(ZOneArgDelegate<ValueListener, ValueListener, const std::string&>(&listener, &ValueListener::OnText));
    Publisher publisher;
    stateChanged.Raise(&publisher, State::Busy);
    const std::string message = "hello";
    text.Raise(message);
    EXPECT_EQ(listener.mSender, &publisher);
    EXPECT_EQ(listener.mState, State::Busy);
    EXPECT_EQ(listener.mText, &message);
}

// A subscriber that is no handler host: it stays listed until unsubscribed.
TEST(ZEventArgumentKindsTest, DelegateWithoutAHostIsKeptUntilUnsubscribed)
{
    struct Plain
    {
        int calls = 0;
        void OnValue(int) { ++calls; }
    } plain;
    ZEvent<int> event;
    ZOneArgDelegate<Plain, Plain, int> delegate(&plain, &Plain::OnValue);
    EXPECT_EQ(delegate.GetHost(), nullptr);
    event.Subscribe(delegate);
    // Duplicates are recognised without a host as well: two subscriptions and one raise give one
    // call.
    event.Subscribe(delegate);
    event.Raise(1);
    EXPECT_EQ(plain.calls, 1);
    // With no host there is nothing to remove the delegate when the object dies, so the subscriber
    // has to unsubscribe by itself while the event is in use.
    event.Unsubscribe(delegate);
    event.Raise(2);
    EXPECT_EQ(plain.calls, 1);
}

} // namespace
