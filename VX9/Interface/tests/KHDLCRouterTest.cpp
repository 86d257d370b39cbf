#include "VX9/Interface/KHDLCRouter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/Links/KLink.h"
#include "VX9/SS7/KSS7BoardLinks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What reached the owners: "<what> <link> <bytes including the link byte>".
class KRecordingOwners : public KHdlcOwners {
public:
    void IsdnPhyDataInd(KDevice*, int link, uint8_t* frame, uint32_t length) override {
        Take("isdn", link, frame, length);
    }
    void IsdnPhyDataConf(KDevice*, int link, int status) override {
        seen.push_back("isdn conf " + std::to_string(link) + " " + std::to_string(status));
    }
    void IsdnLinkActivateInd(KDevice*, int link) override {
        seen.push_back("isdn up " + std::to_string(link));
    }
    void IsdnLinkDeactivateInd(KDevice*, int link) override {
        seen.push_back("isdn down " + std::to_string(link));
    }
    // Lent: copied, neither kept nor freed.
    void Ss7SignalUnit(KDevice*, int link, const uint8_t* frame, uint32_t length) override {
        seen.push_back("ss7 " + std::to_string(link) + " " + std::to_string(length));
        frames.emplace_back(frame, frame + length);
    }
    void Ss7SignalUnitInError(KDevice*, int link) override {
        seen.push_back("ss7 error " + std::to_string(link));
    }
    void Ss7TransmissionRequest(KDevice*, int link) override {
        seen.push_back("ss7 conf " + std::to_string(link));
    }
    void Ss7LinkActivateInd(KDevice*, int link) override {
        seen.push_back("ss7 up " + std::to_string(link));
    }
    void Ss7LinkDeactivateInd(KDevice*, int link) override {
        seen.push_back("ss7 down " + std::to_string(link));
    }

    std::vector<std::string> seen;
    std::vector<Bytes> frames;  // ISDN frames with their link byte

private:
    void Take(const char* who, int link, uint8_t* frame, uint32_t length) {
        seen.push_back(std::string(who) + " " + std::to_string(link) + " " +
                       std::to_string(length));
        frames.emplace_back(frame, frame + length + 1);
        free(frame);
    }
};

// A device whose links carry the signallings the test gives.
class KHdlcDevice : public e1test::KE1LineDevice {
public:
    KHdlcDevice(e1test::KRecordingTransport& transport, KEventQueue::Delivery delivery)
        : KE1LineDevice(transport, 7400, std::move(delivery)) {
        for (uint32_t l = 0; l < 4; ++l)
            links.push_back(std::make_unique<KLink>(*this, l, transport));
    }
    int GetLinkCount() const override { return static_cast<int>(links.size()); }
    KLink* GetLink(uint32_t link) override { return links.at(link).get(); }
    KSignaling GetLinkSignaling(int link) override { return signalings.at(link); }

    std::map<int, KSignaling> signalings{
        {0, ksigISDNUser}, {1, ksigISUP}, {2, ksigOpenCCS}, {3, ksigR2Digital}};

private:
    std::vector<std::unique_ptr<KLink>> links;
};

Bytes Filled(size_t n, uint8_t first = 1) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class KHDLCRouterTest : public vx9test::KMonitorFixture {
protected:
    void Piece(int link, int kind, const Bytes& data) {
        router.HdlcPartialData(&device, link, kind, data.data(), static_cast<uint32_t>(data.size()));
    }
    static size_t LogCount(const std::string& text) { return vx9test::LogCount("vx9", text); }

    e1test::KRecordingTransport transport;
    vx9test::KEventRecorder events;
    KHdlcDevice device{transport, events.Delivery()};
    KRecordingOwners owners;
    KHDLCRouter router{owners};
};

TEST_F(KHDLCRouterTest, AModulesWholeFrameLosesItsCheckBytesAndCarriesItsLink) {
    device.obx = true;
    Piece(0, KHDLCRouter::kpComplete, Filled(10));
    ASSERT_EQ(owners.seen, std::vector<std::string>{"isdn 0 8"});
    Bytes expected = Filled(8);
    expected.push_back(0);
    EXPECT_EQ(owners.frames[0], expected);
    Piece(0, KHDLCRouter::kpComplete, Filled(1));
    EXPECT_EQ(owners.seen.size(), 1u) << "shorter than the check bytes: no frame";
}

TEST_F(KHDLCRouterTest, PiecesOfABoardAreJoinedInOrder) {
    Piece(1, KHDLCRouter::kpFirst, {1, 2});
    Piece(1, KHDLCRouter::kpMiddle, {3});
    Piece(1, KHDLCRouter::kpFinal, {4, 5});
    ASSERT_EQ(owners.seen, std::vector<std::string>{"ss7 1 5"});
    EXPECT_EQ(owners.frames[0], (Bytes{1, 2, 3, 4, 5})) << "a signal unit carries no link byte";
    Piece(1, KHDLCRouter::kpFinal, {6});
    EXPECT_EQ(owners.seen.size(), 1u) << "the final part emptied the entry";
}

TEST_F(KHDLCRouterTest, AFrameTooLongIsWarnedOnceAndDroppedToItsFinalPart) {
    Piece(0, KHDLCRouter::kpFirst, Filled(3000));
    Piece(0, KHDLCRouter::kpMiddle, Filled(2000));
    Piece(0, KHDLCRouter::kpMiddle, Filled(2000));
    Piece(0, KHDLCRouter::kpFinal, Filled(10));
    EXPECT_TRUE(owners.seen.empty());
    EXPECT_EQ(LogCount("Reassembled packet too long (>4096) (data=0102030405060708090A0B0C0D0E0F"
                       "1011121314...)"),
              1u);
    Piece(0, KHDLCRouter::kpFirst, {7});
    Piece(0, KHDLCRouter::kpFinal, {8});
    EXPECT_EQ(owners.seen, std::vector<std::string>{"isdn 0 2"}) << "a new frame is whole again";
}

TEST_F(KHDLCRouterTest, PiecesOutOfOrderOrOfUnknownKindAreLoggedAndDropped) {
    Piece(0, KHDLCRouter::kpFinal, {1, 2});
    Piece(0, KHDLCRouter::kpMiddle, {1});
    Piece(1, 7, {1});
    EXPECT_EQ(owners.seen, std::vector<std::string>{"ss7 error 1"});
    EXPECT_EQ(LogCount("PartialPacket[len=2]-Final packet without the initial one."), 1u);
    EXPECT_EQ(LogCount("PartialPacket[len=1]-Middle packet without the initial one."), 1u);
    EXPECT_EQ(LogCount("DataInd[ctrl=0x07, len=1] - Invalid ctrl"), 1u);
    Piece(3, KHDLCRouter::kpComplete, {1});
    EXPECT_EQ(owners.seen.size(), 1u) << "an R2 link has no HDLC owner";
}

TEST_F(KHDLCRouterTest, OpenCcsFramesBecomeEventsOnlyOnceRawEventsAreOn) {
    Piece(2, KHDLCRouter::kpComplete, {0xAB, 0x01});
    router.EnableRawEvents(true);
    Piece(2, KHDLCRouter::kpComplete, {0xAB, 0x01});
    auto seen = events.Await(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, KHDLCRouter::EvHdlcDataRecv);
    EXPECT_EQ(seen[0].object, 2);
    EXPECT_EQ(seen[0].objectType, VX9_OBJ_LINK);
    EXPECT_EQ(seen[0].params, std::string("data=\"AB 01\"") + '\0');
}

TEST_F(KHDLCRouterTest, BoardEventsReachTheirOwners) {
    uint8_t data[] = {230, 5, 0, KHDLCRouter::kpComplete, 9, 8, 7};
    router.DataInd(&device, data);
    uint8_t isdnConf[] = {229, 2, 0, 3}, ss7Conf[] = {229, 2, 1, 0};
    router.DataConf(&device, isdnConf);
    router.DataConf(&device, ss7Conf);
    router.LinkActivateInd(&device, 0);
    router.LinkDeactivateInd(&device, 1);
    router.LinkActivateInd(&device, 3);
    EXPECT_EQ(owners.seen, (std::vector<std::string>{"isdn 0 3", "isdn conf 0 3", "ss7 conf 1",
                                                     "isdn up 0", "ss7 down 1"}));
    EXPECT_EQ(router.LinkActivateRequest(&device, 2), 0);
    const uint8_t frame[] = {1, 2};
    EXPECT_EQ(router.PhyDataReq(&device, 0, frame, 2), 0);
    EXPECT_EQ(transport.Calls(), std::vector<std::string>{"activate 2"});
    EXPECT_EQ(transport.frames.at(0).second, (Bytes{1, 2}));
}

// The owners of a process whose SS7 links have no owner of their own: the
// ISDN side only.
class KIsdnOnlyOwners : public KHdlcOwners {
public:
    void IsdnPhyDataInd(KDevice*, int, uint8_t* frame, uint32_t) override { free(frame); }
    void IsdnPhyDataConf(KDevice*, int, int) override {}
    void IsdnLinkActivateInd(KDevice*, int) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
};

// The process's SS7 manager as the board side reaches it.
class KRecordingSs7 : public KSS7BoardLinks {
public:
    void AddLink(KDevice*, int, KSignaling) override {}
    int FinalizeInit() override { return 0; }
    void TransmissionRequest(int dev, int link, const rozozi::kstring& addr) override {
        Add("conf", dev, link, addr);
    }
    void SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                    const rozozi::kstring& addr) override {
        Add("unit", dev, link, addr);
        units.emplace_back(data, data + length);
    }
    void SignalUnitInError(int dev, int link, const rozozi::kstring& addr) override {
        Add("error", dev, link, addr);
    }
    void LinkActivateInd(int dev, int link, const rozozi::kstring& addr) override {
        Add("up", dev, link, addr);
    }
    void LinkDeactivateInd(int dev, int link, const rozozi::kstring& addr) override {
        Add("down", dev, link, addr);
    }

    std::vector<std::string> seen;
    std::vector<Bytes> units;

private:
    void Add(const char* what, int dev, int link, const rozozi::kstring& addr) {
        seen.push_back(std::string(what) + " D" + std::to_string(dev) + " L" +
                       std::to_string(link) + " [" + addr.c_str() + "]");
    }
};

// The manager that exists, or none; the HDLC path never asks for one to be
// made (the test fails loudly if it does).
KRecordingSs7* gSs7 = nullptr;
KSS7BoardLinks* ProvideSs7(bool create) {
    if (create)
        throw std::logic_error("the HDLC path made an SS7 manager");
    return gSs7;
}

class KHDLCRouterSs7Test : public KHDLCRouterTest {
protected:
    KHDLCRouterSs7Test() {
        gSs7 = &ss7;
        KSS7BoardLinks::SetProvider(&ProvideSs7);
    }
    ~KHDLCRouterSs7Test() override {
        KSS7BoardLinks::SetProvider(nullptr);
        gSs7 = nullptr;
    }
    KRecordingSs7 ss7;
    KIsdnOnlyOwners isdnOnly;
    KHDLCRouter isdnRouter{isdnOnly};
};

TEST_F(KHDLCRouterSs7Test, SignalLinksReachTheProcesssSs7ManagerAsThisProcesssBoard) {
    isdnRouter.LinkActivateInd(&device, 1);
    isdnRouter.HdlcPartialData(&device, 1, KHDLCRouter::kpFirst, Bytes{0x81, 0x82}.data(), 2);
    isdnRouter.HdlcPartialData(&device, 1, KHDLCRouter::kpFinal, Bytes{0x3F}.data(), 1);
    isdnRouter.HdlcPartialData(&device, 1, 9, Bytes{1}.data(), 1);
    uint8_t ss7Conf[] = {229, 2, 1, 0};
    isdnRouter.DataConf(&device, ss7Conf);
    isdnRouter.LinkDeactivateInd(&device, 1);
    // The ISDN link's events stay with the ISDN side.
    isdnRouter.LinkActivateInd(&device, 0);
    EXPECT_EQ(ss7.seen, (std::vector<std::string>{"up D7400 L1 []", "unit D7400 L1 []",
                                                  "error D7400 L1 []", "conf D7400 L1 []",
                                                  "down D7400 L1 []"}));
    // The unit was lent: what the manager copied is the whole frame.
    ASSERT_EQ(ss7.units.size(), 1u);
    EXPECT_EQ(ss7.units[0], (Bytes{0x81, 0x82, 0x3F}));
}

// While no manager runs (the library stopping) the events are dropped with
// a notice; a program without any SS7 manager refuses them.
TEST_F(KHDLCRouterSs7Test, WithoutAnSs7ManagerASignalLinksEventGoesNowhere) {
    gSs7 = nullptr;
    isdnRouter.HdlcPartialData(&device, 1, KHDLCRouter::kpComplete, Bytes{0x81, 0x82, 0}.data(), 3);
    EXPECT_EQ(LogCount("SS7 link event dropped: no SS7 manager is running"), 1u);
    EXPECT_TRUE(ss7.seen.empty());
    KSS7BoardLinks::SetProvider(nullptr);
    try {
        isdnRouter.LinkActivateInd(&device, 1);
        FAIL() << "no refusal";
    } catch (const KNotImplementedException& e) {
        EXPECT_NE(std::string(e.what()).find("no SS7 manager"), std::string::npos) << e.what();
    }
}

}  // namespace

// Without a stack that installed its own, the library's manager takes the
// links: SS7 links reach the process's SS7 manager, ISDN frames are dropped.
TEST_F(KHDLCRouterSs7Test, TheLibrarysOwnManagerServesLinksWithoutAnIsdnManager) {
    KHDLCManager::Install(nullptr);
    KHDLCManager& manager = KHDLCManager::Instance();
    ASSERT_NE(dynamic_cast<KHDLCRouter*>(&manager), nullptr);
    manager.LinkActivateInd(&device, 1);
    manager.LinkDeactivateInd(&device, 0);
    manager.HdlcPartialData(&device, 1, KHDLCRouter::kpComplete, Filled(3).data(), 3);
    manager.HdlcPartialData(&device, 0, KHDLCRouter::kpComplete, Filled(3).data(), 3);
    EXPECT_EQ(ss7.seen, (std::vector<std::string>{"up D7400 L1 []", "unit D7400 L1 []"}));
    KHDLCManager::Install(nullptr);
}
