/*
 * Covers registering, posting and removing on notification centers made for each test, so no
 * observer leaks from one into another. An observer is known by its address, which is why plain
 * integers can stand for observers and senders. Posting calls the matching handlers on the posting
 * thread before it returns, so most checks can read the log straight after the post.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Foundation/Geometry.h"
#include "Foundation/NotificationCenter.h"

TEST(NotificationCenter, SingletonRegistrationIsIdempotentAcrossThreads) {
    NSNotificationCenter center;
    int observer = 0, sender = 0;
    std::atomic<int> deliveries{0}, added{0};
    std::vector<std::thread> threads;
    // Sixteen threads make 1,600 attempts at the same registration. The check for an existing
    // entry and the insertion must be one step, or two threads could both add it.
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (center.addSingletonObserverSelectorNameObject(&observer, [&](const NSNotification&) { ++deliveries; },
                                                                  "Moved", &sender))
                    ++added;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(center.registrationCount(&observer), 1u);
    // Counts the registrations from the outside: a duplicate that slipped in would deliver twice.
    center.postNotificationName("Moved", &sender);
    EXPECT_EQ(deliveries.load(), 1);
    // Another sender is another registration; the plain form registers every time.
    EXPECT_TRUE(center.addSingletonObserverSelectorNameObject(&observer, [](const NSNotification&) {}, "Moved", nullptr));
    center.addObserverSelectorNameObject(&observer, [](const NSNotification&) {}, "Moved", nullptr);
    center.addObserverSelectorNameObject(&observer, [](const NSNotification&) {}, "Moved", nullptr);
    // One registration for the given sender, one singleton for any sender and two plain ones make
    // 4.
    EXPECT_EQ(center.registrationCount(&observer, "Moved"), 4u);
}

TEST(NotificationCenter, DeliversSynchronouslyInOrderWithSenderFilter) {
    NSNotificationCenter center;
    int a = 0, b = 0, c = 0, window = 0, otherWindow = 0;
    std::vector<std::string> log;
    std::thread::id handlerThread;
    center.addSingletonObserverSelectorNameObject(&a, [&](const NSNotification& n) {
        log.push_back("a:" + n.userInfo.stringForKey("toRect"));
        handlerThread = std::this_thread::get_id();
    }, "Resize", nullptr);
    // Registered with a sender, so this handler hears only posts that carry the address of window.
    center.addSingletonObserverSelectorNameObject(&b, [&](const NSNotification&) { log.push_back("b"); }, "Resize", &window);
    center.addSingletonObserverSelectorNameObject(&c, [&](const NSNotification& n) {
        log.push_back("c:" + std::to_string(n.userInfo.integerForKey("count")));
    }, "", nullptr);   // every name

    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(NSStringFromRect(NSMakeRect(0, 0, 10, 20)), "toRect");
    info.setObjectForKey(3u, "count");
    std::thread poster([&] { center.postNotificationName("Resize", &otherWindow, info); });
    // The id has to be taken before join, because a joined std::thread reports an empty id.
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(handlerThread, posterId);
    EXPECT_EQ(log, (std::vector<std::string>{"a:{{0, 0}, {10, 20}}", "c:3"}));   // b filters on its window
    log.clear();
    center.postNotificationName("Resize", &window, info);
    // Handlers run in the order they were registered, and the one for every name takes its place
    // in that order instead of coming first or last.
    EXPECT_EQ(log, (std::vector<std::string>{"a:{{0, 0}, {10, 20}}", "b", "c:3"}));
}

TEST(NotificationCenter, ObserversChangingDuringDelivery) {
    NSNotificationCenter center;
    int first = 0, second = 0, late = 0;
    std::vector<std::string> log;
    center.addSingletonObserverSelectorNameObject(&first, [&](const NSNotification&) {
        log.push_back("first");
        center.removeObserver(&second);   // removed before its turn: not called
        // Added while a post is under way, so it must wait for the next post; the first log below
        // holds only "first".
        center.addSingletonObserverSelectorNameObject(&late, [&](const NSNotification&) { log.push_back("late"); },
                                                      "Go", nullptr);
        center.removeObserver(&first);    // removing itself is safe
    }, "Go", nullptr);
    center.addSingletonObserverSelectorNameObject(&second, [&](const NSNotification&) { log.push_back("second"); },
                                                  "Go", nullptr);
    center.postNotificationName("Go");
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    // By now first and second are gone, so this post reaches late alone and adds one entry.
    center.postNotificationName("Go");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, RemoveFromOneNameOrAll) {
    NSNotificationCenter center;
    int observer = 0;
    int count = 0;
    for (const char* name : {"One", "Two", "Three"})
        center.addSingletonObserverSelectorNameObject(&observer, [&](const NSNotification&) { ++count; }, name, nullptr);
    // Removing by name takes away one registration and leaves "One" and "Three" in place.
    center.removeObserver(&observer, "Two");
    center.postNotificationName("One");
    center.postNotificationName("Two");
    EXPECT_EQ(count, 1);
    center.removeObserver(&observer);
    // "Three" was still registered until the full removal, so an unchanged count shows that the
    // removal reached every name.
    center.postNotificationName("Three");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(center.registrationCount(&observer), 0u);
    EXPECT_EQ(&NSNotificationCenter::defaultCenter(), &NSNotificationCenter::defaultCenter());
}
