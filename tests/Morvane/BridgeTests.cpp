// The scan and save bridges: forwarding to the delegate, defaults without one, the did-scan
// and did-save relays, and the shared instances under racing first calls.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRScanUtility.h"

namespace {

// A Scan workspace stand-in that records every request.
class RecordingScanWorkspace : public KTRScanUtilityDelegate {
public:
    // Requests are kept in arrival order, with a bool argument written into the text, so one
    // vector comparison checks order, count and arguments together.
    std::vector<std::string> calls;
    // The default of 1 differs from the 0 that the bridge answers without a delegate, so a
    // forwarded result cannot be mistaken for the fallback.
    ScanRunResult scanResult = 1;
    bool hwScan = false;
    std::vector<std::string> photos;

    void KTRScanUtilityShowPanel() override { calls.push_back("ShowPanel"); }
    ScanRunResult KTRScanUtilityDoScan() override
    {
        calls.push_back("DoScan");
        return scanResult;
    }
    void KTRScanUtilityDoCalibration() override { calls.push_back("DoCalibration"); }
    void KTRScanUtilitySkipScan(bool skip) override { calls.push_back(skip ? "SkipScan:YES" : "SkipScan:NO"); }
    void KTRScanUtilitySetNextScan(bool pending) override
    {
        calls.push_back(pending ? "SetNextScan:YES" : "SetNextScan:NO");
    }
    bool KTRScanUtilityIsHWScan() override
    {
        calls.push_back("IsHWScan");
        return hwScan;
    }
    void KTRScanUtilityAddPhoto(const std::vector<std::string>& filePaths) override
    {
        calls.push_back("AddPhoto");
        // The list is replaced rather than appended to, so it holds the paths of the latest
        // request.
        photos = filePaths;
    }
};

// One object listens to both relays, which lets a test show that a did-save does not arrive as a
// did-scan.
class CountingListener : public KTRScanUtilityNotifyDelegate, public KTRSaveUtilityNotifyDelegate {
public:
    int didScan = 0;
    int didSave = 0;
    void KTRScanUtilityNotifyDidScan() override { ++didScan; }
    void KTRSaveUtilityNotifyDidSave() override { ++didSave; }
};

class RecordingSaveWorkspace : public KTRSaveUtilityDelegate {
public:
    std::vector<std::pair<bool, bool>> saves;
    void KTRSaveUtilityDoSave(bool warnFirst, bool finishAnyway) override { saves.emplace_back(warnFirst, finishAnyway); }
};

void postDidScan(const void* sender = nullptr)
{
    NSNotificationCenter::defaultCenter().postNotificationName(KTRScanUtilityTabViewControllerDidScanNotification, sender);
}

}  // namespace

TEST(BridgeTest, ScanBridgeWithoutDelegateDropsEveryRequest)
{
    KTRScanUtility* bridge = KTRScanUtility::scanUtility();
    // The bridges are shared by the whole process. The tests here that set a delegate or listener
    // clear it again at their end, and this check depends on that: a leftover delegate would
    // receive the calls below.
    ASSERT_EQ(bridge->delegate(), nullptr);
    EXPECT_EQ(bridge->doScan(), 0);
    EXPECT_FALSE(bridge->isHWScan());
    bridge->showScanUtilityUI();
    bridge->doCalibration();
    bridge->skipScan(true);
    bridge->setNextScan(true);
    bridge->addPhoto({"/tmp/a.png"});
    KTRSaveUtility::saveUtility()->doSave(true, false);
    // A did-scan before any workspace listens changes nothing.
    postDidScan();
    EXPECT_EQ(bridge->notify_delegate(), nullptr);
}

TEST(BridgeTest, ScanBridgeForwardsEveryRequestUnchanged)
{
    RecordingScanWorkspace scan;
    KTRScanUtility* bridge = KTRScanUtility::scanUtility();
    bridge->setDelegate(&scan);
    EXPECT_EQ(bridge->delegate(), &scan);

    bridge->showScanUtilityUI();
    scan.scanResult = 255;   // a cancelled scan keeps all 8 bits
    EXPECT_EQ(bridge->doScan(), 255);
    scan.scanResult = 1;
    EXPECT_EQ(bridge->doScan(), 1);
    bridge->doCalibration();
    bridge->skipScan(true);
    bridge->skipScan(false);
    bridge->setNextScan(true);
    scan.hwScan = true;
    EXPECT_TRUE(bridge->isHWScan());
    bridge->addPhoto({"/tmp/one.png", "/tmp/two words.jpg"});

    // DoScan appears twice because the scan ran once with the result 255 and once with 1. IsHWScan
    // is recorded too, although it is a query.
    EXPECT_EQ(scan.calls, (std::vector<std::string>{"ShowPanel", "DoScan", "DoScan", "DoCalibration", "SkipScan:YES",
                                                    "SkipScan:NO", "SetNextScan:YES", "IsHWScan", "AddPhoto"}));
    EXPECT_EQ(scan.photos, (std::vector<std::string>{"/tmp/one.png", "/tmp/two words.jpg"}));

    // The recorder lives on this test's stack while the bridge lives on, so it must be detached
    // before the test returns. The 0 shows the fallback is back, and the count staying at 9 shows
    // the detached recorder was not called.
    bridge->setDelegate(nullptr);
    EXPECT_EQ(bridge->doScan(), 0);
    EXPECT_EQ(scan.calls.size(), 9u);
}

TEST(BridgeTest, DidScanReachesTheLastNotifyDelegateSet)
{
    CountingListener edit, view;
    KTRScanUtility* bridge = KTRScanUtility::scanUtility();
    bridge->setNotifyDelegate(&edit);
    // Just a distinct non-null address to post from; its value is not read.
    int sender = 0;
    postDidScan(&sender);   // from any sender; the sender is not passed on
    EXPECT_EQ(edit.didScan, 1);

    // The View workspace takes it over; Edit hears nothing more until it sets itself again.
    bridge->setNotifyDelegate(&view);
    // Two posts take the new listener from 0 to 2 while the earlier one stays at 1, so the
    // delegate was replaced and not added to a list.
    postDidScan();
    postDidScan();
    EXPECT_EQ(edit.didScan, 1);
    EXPECT_EQ(view.didScan, 2);

    // Other notifications are not relayed.
    NSNotificationCenter::defaultCenter().postNotificationName("KTRMorvaneWillMoveToScanUtilityNotification");
    EXPECT_EQ(view.didScan, 2);
    bridge->setNotifyDelegate(nullptr);
}

TEST(BridgeTest, SaveBridgeForwardsBothFlagsAndRelaysDidSave)
{
    KTRSaveUtility* bridge = KTRSaveUtility::saveUtility();
    RecordingSaveWorkspace save;
    bridge->setDelegate(&save);
    // The two calls use opposite flags, so swapped or fixed arguments would not match the recorded
    // pairs.
    bridge->doSave(true, false);   // Edit workspace, scanner-button round
    bridge->doSave(false, true);   // one-click completion
    EXPECT_EQ(save.saves, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));

    // Nothing sets the notify delegate in the program; without one the relay does nothing.
    NSNotificationCenter::defaultCenter().postNotificationName(KTRSaveUtilityTabViewControllerDidSaveNotification);
    CountingListener listener;
    bridge->setNotifyDelegate(&listener);
    NSNotificationCenter::defaultCenter().postNotificationName(KTRSaveUtilityTabViewControllerDidSaveNotification);
    // The listener was attached after the first post, so a count of 1 covers the second post
    // alone; nothing is held back for a late listener.
    EXPECT_EQ(listener.didSave, 1);
    EXPECT_EQ(listener.didScan, 0);
    bridge->setNotifyDelegate(nullptr);
    bridge->setDelegate(nullptr);
}

TEST(BridgeTest, RacingFirstCallsGiveOneInstanceAndOneRegistration)
{
    std::vector<std::thread> threads;
    // Both vectors get their full size before the threads start, so each thread writes its own
    // element and no reallocation can race with those writes.
    std::vector<KTRScanUtility*> scans(8);
    std::vector<KTRSaveUtility*> saves(8);
    // The index is captured by value because the loop changes i while earlier threads may still be
    // running.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            scans[i] = KTRScanUtility::scanUtility();
            saves[i] = KTRSaveUtility::saveUtility();
        });
    // The results may be read only after the joins, which order the threads' writes before the
    // checks below.
    for (auto& thread : threads) thread.join();
    // A set drops duplicates, so eight equal pointers shrink to a size of 1.
    EXPECT_EQ(std::set<KTRScanUtility*>(scans.begin(), scans.end()).size(), 1u);
    EXPECT_EQ(std::set<KTRSaveUtility*>(saves.begin(), saves.end()).size(), 1u);
    EXPECT_EQ(scans[0], KTRScanUtility::scanUtility());

    auto& center = NSNotificationCenter::defaultCenter();
    // A second registration would deliver one post twice, which the listener's count of 1 further
    // down would also reveal.
    EXPECT_EQ(center.registrationCount(scans[0], KTRScanUtilityTabViewControllerDidScanNotification), 1u);
    EXPECT_EQ(center.registrationCount(saves[0], KTRSaveUtilityTabViewControllerDidSaveNotification), 1u);

    CountingListener listener;
    scans[0]->setNotifyDelegate(&listener);
    postDidScan();
    EXPECT_EQ(listener.didScan, 1);
    scans[0]->setNotifyDelegate(nullptr);
}
