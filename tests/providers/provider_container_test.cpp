#include "support/level_notifier.h"
#include "providers/provider_container.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSemaphore>
#include <gtest/gtest.h>

namespace container_test {

// Reads whose results the test hands out, one promise per compute, in call order.
struct Gate {
    struct Call {
        int key;
        std::shared_ptr<QPromise<int>> promise;
    };
    std::vector<Call> calls;

    std::function<QFuture<int>(ProviderRef&, const int&)> compute() {
        return [this](ProviderRef&, const int& key) {
            auto promise = startedPromise<int>();
            calls.push_back({key, promise});
            return promise->future();
        };
    }
    // Each finishes the read, then lets its result reach the container through the event loop.
    void resolve(size_t i, int value) {
        calls.at(i).promise->addResult(value);
        calls.at(i).promise->finish();
        QCoreApplication::processEvents();
    }
    void fail(size_t i, const QString& message) {
        calls.at(i).promise->setException(std::make_exception_ptr(UserError(message)));
        calls.at(i).promise->finish();
        QCoreApplication::processEvents();
    }
};

// What a watcher saw: "loading", "error: ...", or the value.
struct Seen {
    QStringList events;
    std::function<void(const AsyncValue<int>&)> record() {
        return [this](const AsyncValue<int>& v) {
            if (v.hasValue())
                events << QString::number(v.value());
            else if (v.hasError())
                events << "error: " + v.errorMessage();
            else
                events << "loading";
        };
    }
};

QFuture<int> unused(ProviderRef&, const int&) { return readyFuture(-1); }

const AsyncFamily<int, int> keptNumbers{"keptNumbers", Lifetime::kept, Reads{}, unused};
const AsyncFamily<int, int> watchedNumbers{"watchedNumbers", Lifetime::whileWatched, Reads{}, unused};

// A kept family whose value is key * 100 plus the number of computes so far.
int computes = 0;
const AsyncFamily<int, int> countingNumbers{"countingNumbers", Lifetime::kept, Reads{}, [](ProviderRef&, const int& key) {
                                                return readyFuture(key * 100 + ++computes);
                                            }};

// Half of keptNumbers' value for the same key, following it.
const AsyncFamily<int, int> halves{"halves", Lifetime::whileWatched, Reads{}, [](ProviderRef& ref, const int& key) {
                                       return ref.follow(keptNumbers, key, [](const int& v) { return v / 2; });
                                   }};

// A while-watched source whose compute has finished by the time it returns (as a database
// read may on a busy machine), counting its computes, and two values that follow it as a
// list's first page and its count follow the list's head.
int headReads = 0;
const AsyncFamily<int, int> quickHeads{"quickHeads", Lifetime::whileWatched, Reads{}, [](ProviderRef&, const int& key) {
                                           ++headReads;
                                           return readyFuture(key * 10);
                                       }};
const AsyncFamily<int, int> headPages{"headPages", Lifetime::whileWatched, Reads{}, [](ProviderRef& ref, const int& key) {
                                          return ref.follow(quickHeads, key, [](const int& v) { return v + 1; });
                                      }};
const AsyncFamily<int, int> headCounts{"headCounts", Lifetime::whileWatched, Reads{}, [](ProviderRef& ref, const int& key) {
                                           return ref.follow(quickHeads, key, [](const int& v) { return v + 2; });
                                       }};

struct Thing {
    int made = 0;
};
int thingsMade = 0;
const Provider<Thing> thingProvider{"thing", [](ProviderContainer&) { return std::make_shared<Thing>(Thing{++thingsMade}); }};

const Provider<LevelNotifier> levelProvider{"level", [](ProviderContainer&) { return std::make_shared<LevelNotifier>(); }};
const AsyncProvider<int> levelTimesTen{"levelTimesTen", Lifetime::whileWatched, Reads{}, [](ProviderRef& ref) {
                                           return readyFuture(ref.watch(levelProvider).value * 10);
                                       }};

// A shop whose keptNumbers (and, when asked, watchedNumbers) are computed by the gate.
class GatedContainer : public ::testing::Test {
protected:
    GatedContainer() { c.overrideCompute(keptNumbers, gate.compute()); }

    TempShop shop;
    ProviderContainer& c = shop.container();
    Gate gate;
    Seen seen;
    QObject screen;
};

}  // namespace container_test

using namespace container_test;

TEST(ProviderContainer, KeptObjectsAreMadeOnceAndBelongToTheirContainer) {
    TempShop a;
    TempShop b;
    Thing& first = a.container().read(thingProvider);
    EXPECT_EQ(&first, &a.container().read(thingProvider));
    EXPECT_NE(&first, &b.container().read(thingProvider));
    EXPECT_NE(first.made, b.container().read(thingProvider).made);

    TempShop c;
    c.container().overrideProvider<Thing>(thingProvider, [](ProviderContainer&) { return std::make_shared<Thing>(Thing{-7}); });
    EXPECT_EQ(c.container().read(thingProvider).made, -7);
    EXPECT_THROW(c.container().overrideProvider<Thing>(thingProvider, nullptr), std::logic_error);
}

TEST_F(GatedContainer, AValueLoadsThenShowsItsDataOrItsErrorUntilInvalidated) {
    auto sub = c.watch(&screen, keptNumbers, 1, seen.record());
    ASSERT_EQ(gate.calls.size(), 1u);
    gate.fail(0, "The shop file is locked.");
    EXPECT_EQ(seen.events, QStringList({"loading", "error: The shop file is locked."}));

    // The error is kept like a value: a read gets it without a new compute.
    EXPECT_THROW(awaitFuture(c.read(keptNumbers, 1)), UserError);
    EXPECT_EQ(gate.calls.size(), 1u);

    c.invalidate(keptNumbers);
    ASSERT_EQ(gate.calls.size(), 2u);
    gate.resolve(1, 42);
    EXPECT_EQ(seen.events, QStringList({"loading", "error: The shop file is locked.", "loading", "42"}));
    EXPECT_EQ(awaitFuture(c.read(keptNumbers, 1)), 42);
    EXPECT_EQ(gate.calls.size(), 2u);
}

TEST_F(GatedContainer, AReadInFlightWhenInvalidatedNeverLands) {
    auto sub = c.watch(&screen, keptNumbers, 5, seen.record());
    QFuture<int> waiting = c.read(keptNumbers, 5);  // waits for the load in flight

    c.invalidate(keptNumbers, 5);
    ASSERT_EQ(gate.calls.size(), 2u);
    gate.resolve(0, 10);  // the stale read finishes first
    EXPECT_EQ(seen.events, QStringList({"loading", "loading"}));
    EXPECT_FALSE(waiting.isFinished());
    gate.resolve(1, 20);
    EXPECT_EQ(seen.events, QStringList({"loading", "loading", "20"}));
    EXPECT_EQ(awaitFuture(waiting), 20);
    EXPECT_EQ(c.peek(keptNumbers, 5).value(), 20);
}

TEST_F(GatedContainer, AWatcherDestroyedMidLoadIsNeverCalled) {
    int calls = 0;
    auto page = std::make_unique<QObject>();
    auto sub = c.watch(page.get(), keptNumbers, 3, [&](const AsyncValue<int>&) { ++calls; });
    EXPECT_EQ(calls, 1);  // loading
    page.reset();
    gate.resolve(0, 9);
    EXPECT_EQ(calls, 1);
    sub.reset();  // after its receiver went: nothing left to do
    EXPECT_EQ(c.peek(keptNumbers, 3).value(), 9);
}

TEST_F(GatedContainer, WhileWatchedValuesGoWithTheirLastWatcherKeptOnesStay) {
    c.overrideCompute(watchedNumbers, gate.compute());
    for (const AsyncFamily<int, int>* p : {&watchedNumbers, &keptNumbers}) {
        SCOPED_TRACE(p->name());
        const bool kept = p == &keptNumbers;
        auto one = c.watch(&screen, *p, 1, [](const AsyncValue<int>&) {});
        auto two = c.watch(&screen, *p, 1, [](const AsyncValue<int>&) {});
        gate.resolve(gate.calls.size() - 1, 1);
        one.reset();
        EXPECT_TRUE(c.contains(*p, 1));
        two.reset();
        EXPECT_EQ(c.contains(*p, 1), kept);
    }
    // A one-off read of a while-watched value computes it and lets it go.
    QFuture<int> once = c.read(watchedNumbers, 2);
    EXPECT_TRUE(c.contains(watchedNumbers, 2));
    gate.resolve(gate.calls.size() - 1, 22);
    EXPECT_EQ(awaitFuture(once), 22);
    EXPECT_FALSE(c.contains(watchedNumbers, 2));
    // A watcher that leaves mid-load drops the load with the value.
    auto leaving = c.watch(&screen, watchedNumbers, 3, [](const AsyncValue<int>&) {});
    leaving.reset();
    gate.resolve(gate.calls.size() - 1, 33);
    EXPECT_FALSE(c.contains(watchedNumbers, 3));
}

TEST_F(GatedContainer, AFollowingValueLandsInTheTurnItsSourceLands) {
    // One turn of the event loop lands the source (the gate's resolve) and the value that
    // follows it: its value, or its failure.
    auto one = c.watch(&screen, halves, 1, seen.record());
    gate.resolve(0, 42);
    EXPECT_EQ(seen.events, QStringList({"loading", "21"}));
    Seen failed;
    auto two = c.watch(&screen, halves, 2, failed.record());
    gate.fail(1, "The shop file is locked.");
    EXPECT_EQ(failed.events, QStringList({"loading", "error: The shop file is locked."}));

    // A source already read gives it at once; a follower of a compute started again lands
    // only once, with the source's value.
    EXPECT_EQ(awaitFuture(c.read(halves, 1)), 21);
    Seen again;
    auto three = c.watch(&screen, halves, 3, again.record());
    c.invalidate(halves, 3);
    gate.resolve(2, 60);
    EXPECT_EQ(again.events, QStringList({"loading", "loading", "30"}));
    EXPECT_EQ(gate.calls.size(), 3u);
}

TEST(ProviderContainer, ValuesFollowingASourceReadAtOnceShareItsOneRead) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    QObject screen;
    Seen page, count;
    headReads = 0;
    auto one = c.watch(&screen, headPages, 4, page.record());
    auto two = c.watch(&screen, headCounts, 4, count.record());
    EXPECT_EQ(headReads, 1);
    EXPECT_EQ(page.events, QStringList({"loading", "41"}));
    EXPECT_EQ(count.events, QStringList({"loading", "42"}));
    // Nobody watches the source itself: it goes after that turn.
    EXPECT_TRUE(spinUntil([&] { return !c.contains(quickHeads, 4); }));
    EXPECT_EQ(headReads, 1);
}

TEST(ProviderContainer, InvalidatingAFamilyClearsEveryKeyAndReadsTheWatchedOnesAgain) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    QObject screen;
    std::map<int, int> latest;
    std::vector<ProviderSubscription> subs;
    for (int key : {2, 4})
        subs.push_back(c.watch(&screen, countingNumbers, key, [&latest, key](const AsyncValue<int>& v) {
            if (v.hasValue()) latest[key] = v.value();
        }));
    for (int key : {1, 3, 5}) awaitFuture(c.read(countingNumbers, key));
    EXPECT_EQ(c.keyCount(countingNumbers), 5);
    const int before = computes;

    c.invalidate(countingNumbers);
    EXPECT_EQ(computes, before + 2);  // only the watched keys, at once
    EXPECT_EQ(c.keyCount(countingNumbers), 2);
    for (int key : {1, 3, 5}) EXPECT_FALSE(c.contains(countingNumbers, key));
    EXPECT_GT(latest[2] % 100, before - 2);
    EXPECT_GT(latest[4] % 100, before - 2);
    EXPECT_EQ(latest[2] / 100, 2);
}

TEST(ProviderContainer, ANotifierWatchedByAComputeMakesItComputeAgain) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    QObject screen;
    Seen seen;
    auto sub = c.watch(&screen, levelTimesTen, [&](const AsyncValue<int>& v) { seen.record()(v); });
    c.read(levelProvider).set(4);
    EXPECT_EQ(seen.events, QStringList({"loading", "10", "loading", "40"}));
    sub.reset();
    c.read(levelProvider).set(5);  // nothing watches it now: nothing computes
    EXPECT_EQ(seen.events.size(), 4);
    EXPECT_FALSE(c.contains(levelTimesTen));
}

TEST(ProviderContainer, TwoContainersNeverReachEachOthersWatchers) {
    TempShop a;
    TempShop b;
    QObject screen;
    Seen seenA;
    Seen seenB;
    auto subA = a.container().watch(&screen, levelTimesTen, seenA.record());
    auto subB = b.container().watch(&screen, levelTimesTen, seenB.record());
    a.container().read(levelProvider).set(3);
    a.container().invalidate(levelTimesTen);
    EXPECT_EQ(seenA.events, QStringList({"loading", "10", "loading", "30", "loading", "30"}));
    EXPECT_EQ(seenB.events, QStringList({"loading", "10"}));
}

TEST(ProviderContainer, ScreensFindTheContainerTheyBelongTo) {
    TempShop shop;
    QObject window;
    QObject page(&window);
    QObject row(&page);
    EXPECT_EQ(ProviderContainer::of(&row), nullptr);
    shop.container().attachTo(&window);
    EXPECT_EQ(ProviderContainer::of(&row), &shop.container());
    EXPECT_EQ(ProviderContainer::of(&shop.container()), &shop.container());
}

TEST(ProviderContainer, AContainerDestroyedWithAReadInFlightCallsNobody) {
    int calls = 0;
    QObject screen;
    QSemaphore release;
    {
        TempShop shop;
        ProviderContainer& c = shop.container();
        c.overrideCompute<int, int>(keptNumbers, [](ProviderRef& ref, const int& key) {
            return ref.db().run([key](Executor&) { return key; });
        });
        shop.db().run([&release](Executor&) { release.acquire(); });  // holds the database thread
        auto sub = c.watch(&screen, keptNumbers, 1, [&](const AsyncValue<int>&) { ++calls; });
        release.release();
        // the container goes with the read queued or running
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}
