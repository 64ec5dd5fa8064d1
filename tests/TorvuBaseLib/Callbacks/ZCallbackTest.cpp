/*
 * Exercises callbacks that bind an object and method, or a free function, together with stored
 * arguments, and the holders that own them. The tests hand a callback made with new to a holder,
 * invoke it, and read the effect from Target's members, gStaticSum or a captured variable. Copying
 * a holder gives a second one that works on its own, while assigning one holder to another moves
 * the callback out of the right side. Tracked's live count shows when stored arguments are
 * released.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <string>

#include "Callbacks/ZCallback.h"
#include "Callbacks/ZCallbackOut1.h"
#include "Callbacks/ZCallbackWithOutput1.h"

namespace {

// Counts live copies, so a test can see when a stored value is released.
struct Tracked
{
    // Both constructors raise it and the destructor lowers it, so 0 means that no stored or passed
    // value is left. The declared copy constructor also suppresses an implicit move, so moves are
    // counted as copies.
    static int sAlive;
    int value;
    explicit Tracked(int v = 0) : value(v) { ++sAlive; }
    Tracked(const Tracked& o) : value(o.value) { ++sAlive; }
    ~Tracked() { --sAlive; }
};
int Tracked::sAlive = 0;

class Target
{
public:
    void Ping() { ++mPings; }
    void Pong() { ++mPongs; }
    void Bump(int& value) { ++value; }
    void Take(Tracked t)
    {
        mLast = t.value;
        t.value = -1; // must not reach the stored copy
    }
    void Result(std::string text) { mResults += text; }

    // Atomic because the last test raises it on the invoker thread while the main thread polls it.
    std::atomic<int> mPings{0};
    int mPongs = 0;
    int mLast = 0;
    std::string mResults;
};

// Shared by the tests that call free functions, so a test must reset it before summing.
int gStaticSum = 0;
void AddBoth(int a, int b) { gStaticSum += a + b; }
void AddOther(int a, int b) { gStaticSum -= a + b; }
void AddOne(Tracked t) { gStaticSum += t.value; }

using Ping0 = ZCallback0<Target, Target>;

TEST(ZCallbackTest, HolderInvokesItsCallbackAndCopiesAreIndependent)
{
    Target target;
    // Held on the heap so that it can be destroyed before the copy is invoked; the second ping
    // proves that the copy does not depend on it.
    auto* original = new ZCallback(new Ping0(&target, &Target::Ping));
    ZCallback copy(*original);
    original->Invoke();
    delete original;
    copy.Invoke();
    EXPECT_EQ(target.mPings, 2);
}

TEST(ZCallbackTest, EmptyHolderAndItsCopyDoNothing)
{
    ZCallback empty;
    ZCallback copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    copy.Invoke();
    empty.Invoke();
}

TEST(ZCallbackTest, AssignmentTakesOverAndReleasesThePreviousCallback)
{
    Target target;
    {
        ZCallback left(new ZCallback1V<Target, Target, Tracked>(&target, &Target::Take, Tracked(1)));
        ZCallback right(new ZCallback1V<Target, Target, Tracked>(&target, &Target::Take, Tracked(2)));
        // The temporaries passed to the constructors are gone by now, which leaves one stored
        // value in each callback.
        EXPECT_EQ(Tracked::sAlive, 2);
        // The callback holding 1 is released and the one holding 2 changes owner, so the count
        // drops to 1 and invoking the emptied right side does nothing.
        left = right;
        EXPECT_EQ(Tracked::sAlive, 1);
        EXPECT_TRUE(right.IsEmpty());
        right.Invoke();
        left.Invoke();
        EXPECT_EQ(target.mLast, 2);

        ZCallback empty;
        left = empty; // assigning an empty holder releases the callback
        EXPECT_TRUE(left.IsEmpty());
        EXPECT_EQ(Tracked::sAlive, 0);
    }
    EXPECT_EQ(Tracked::sAlive, 0);
}

TEST(ZCallbackTest, ValueCallbackPassesAFreshCopyEveryCall)
{
    Target target;
    ZCallback cb(new ZCallback1V<Target, Target, Tracked>(&target, &Target::Take, Tracked(5)));
    cb.Invoke();
    // Cleared so that the second call has to set it again. Reading 5 and not -1 shows that Take
    // changed only its own parameter.
    target.mLast = 0;
    cb.Invoke();
    EXPECT_EQ(target.mLast, 5);
}

TEST(ZCallbackTest, ReferenceCallbackPassesTheSameObject)
{
    Target target;
    int counter = 10;
    ZCallback cb(new ZCallback1<Target, Target, int>(&target, &Target::Bump, counter));
    // The copied holder still refers to the same int, so the two calls take counter from 10 to 12.
    ZCallback copy(cb);
    cb.Invoke();
    copy.Invoke();
    EXPECT_EQ(counter, 12);
}

TEST(ZCallbackTest, StaticCallbacksCallWithStoredCopies)
{
    gStaticSum = 0;
    ZCallback two(new ZStaticCallback2<int, int>(&AddBoth, 2, 3));
    ZCallback one(new ZStaticCallback1<Tracked>(&AddOne, Tracked(4)));
    // Invokes a temporary copy, which adds 5; two itself adds another 5 and one adds 4, giving 14.
    ZCallback(two).Invoke();
    two.Invoke();
    one.Invoke();
    EXPECT_EQ(gStaticSum, 14);
}

TEST(ZCallbackTest, EqualityComparesObjectAndFunction)
{
    Target a, b;
    // The callbacks here are raw pointers without a holder, so the loop has to delete both sides.
    // Equality looks at the target object and function and ignores stored arguments.
    struct Case
    {
        const char* what;
        ICallback* left;
        ICallback* right;
        bool equal;
    } cases[] = {
        {"same object and method", new Ping0(&a, &Target::Ping), new Ping0(&a, &Target::Ping), true},
        {"other method", new Ping0(&a, &Target::Ping), new Ping0(&a, &Target::Pong), false},
        {"other object", new Ping0(&a, &Target::Ping), new Ping0(&b, &Target::Ping), false},
        {"static, other stored values", new ZStaticCallback2<int, int>(&AddBoth, 1, 2),
         new ZStaticCallback2<int, int>(&AddBoth, 3, 4), true},
        {"static, other function", new ZStaticCallback2<int, int>(&AddBoth, 1, 2),
         new ZStaticCallback2<int, int>(&AddOther, 1, 2), false},
        {"member against static", new Ping0(&a, &Target::Ping), new ZStaticCallback2<int, int>(&AddBoth, 1, 2),
         false},
        {"value callback, other stored values",
         new ZCallback1V<Target, Target, Tracked>(&a, &Target::Take, Tracked(1)),
         new ZCallback1V<Target, Target, Tracked>(&a, &Target::Take, Tracked(2)), true},
    };
    for (const Case& c : cases) {
        // Checked in both directions because the two sides can be of different callback classes,
        // as in the member against static case.
        EXPECT_EQ(c.left->Equals(*c.right), c.equal) << c.what;
        EXPECT_EQ(c.right->Equals(*c.left), c.equal) << c.what;
        ICallback* clone = c.left->Clone();
        EXPECT_TRUE(clone->Equals(*c.left)) << c.what;
        delete clone;
        delete c.left;
        delete c.right;
    }
    EXPECT_EQ(Tracked::sAlive, 0);
}

TEST(ZCallbackTest, OutputHolderPassesTheValueAndIgnoresAnEmptyTarget)
{
    Target target;
    ZCallbackOut1<std::string> empty;
    empty.Invoke("lost");
    EXPECT_TRUE(empty.IsEmpty());

    ZCallbackOut1<std::string> holder(
        new ZCallbackWithOutput1<Target, Target, std::string>(&target, &Target::Result));
    ZCallbackOut1<std::string> copy(holder);
    holder.Invoke("a");
    copy.Invoke("b");
    EXPECT_EQ(target.mResults, "ab");

    // Assigning an empty holder drops the callback, so "c" reaches nobody and the results stay
    // "ab".
    holder = empty;
    EXPECT_TRUE(holder.IsEmpty());
    holder.Invoke("c");
    EXPECT_EQ(target.mResults, "ab");
}

TEST(ZCallbackTest, HolderMayBeReplacedWhileAnotherThreadInvokesIt)
{
    Target target;
    ZCallback shared(new Ping0(&target, &Target::Ping));
    std::atomic<bool> stop{false};
    QThread* invoker = QThread::create([&] {
        while (!stop)
            shared.Invoke();
    });
    invoker->start();
    // Waits until the other thread has invoked at least once, so that the replacements below
    // overlap with running calls.
    while (target.mPings == 0)
        QThread::yieldCurrentThread();
    for (int i = 0; i < 2000; ++i) {
        ZCallback next(new Ping0(&target, (i % 2) ? &Target::Ping : &Target::Pong));
        // Each assignment drops the callback that the other thread may be invoking at that moment.
        // next is left empty, so its destruction has nothing to release.
        shared = next;
    }
    // The thread's lambda captures shared, stop and target by reference, so it must be stopped and
    // joined before they go out of scope.
    stop = true;
    invoker->wait();
    delete invoker;
    EXPECT_GT(target.mPings, 0);
}

} // namespace
