#pragma once
// A bench for the software SIP device: the media-server stand-in on a
// loopback port of the system's choice, the gateway on the recording SIP
// stack (no SIP port is bound), the VoIP section of the test, and VoIP
// channels that write every indication they receive into one journal.

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KParser.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KInterconnectionChannel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "gw/tests/KGwTestSupport.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"
#include "voip/Config/VoIPConfig.h"

namespace zarutest {

// What the channels were told, one line per indication: "<channel> <call>".
class KJournal {
public:
    static KJournal& Get() {
        static KJournal journal;
        return journal;
    }
    void Add(std::string line) {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    // False when fewer than n lines came within the limit.
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return lines.size() >= n; });
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(mutex);
        return lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        lines.clear();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

inline std::string Codes(const std::vector<voip::KVoIPCodecIndex>& codecs) {
    std::string text;
    for (auto codec : codecs)
        text += (text.empty() ? "" : ",") + std::to_string(codec);
    return text;
}

template <typename Base>
class KRecorded : public Base {
public:
    using Base::Base;
    void IndRelease() override { Note("IndRelease"); }
    void IndChannelUnavailable() override { Note("IndChannelUnavailable"); }
    void IndNewCall(const voip::KVoIPSeizeEventMsg& r) override {
        Note("IndNewCall " + r.dest_addr + " " + std::to_string(r.call_id) + " sip_i=" +
             std::to_string(r.sip_i.size()));
    }
    void IndConnect(unsigned long expires, voip::KVoIPAudioTransportType& audio,
                    const KVoIPChannel::KCodecs& codecs) override {
        Note("IndConnect " + std::to_string(expires) + " " + std::to_string(audio) + " " +
             Codes(codecs));
    }
    void IndBye(unsigned short cause, const std::vector<unsigned char>& body,
                rozozi::kstring& params) override {
        Note("IndBye " + std::to_string(cause) + " " + std::to_string(body.size()) + " " + params);
    }
    void IndCallSuccess(int value) override { Note("IndCallSuccess " + std::to_string(value)); }
    void IndCallFail(int status, unsigned short cause, rozozi::kstring contact,
                     const std::vector<unsigned char>& body, rozozi::kstring params,
                     const std::vector<voip::KVoIPDiversion>& diversions) override {
        Note("IndCallFail " + std::to_string(status) + " " + std::to_string(cause) + " [" +
             contact + "] " + std::to_string(body.size()) + " [" + params + "] " +
             std::to_string(diversions.size()));
    }
    void IndSipInfoData(rozozi::kstring data) override { Note("IndSipInfoData " + data); }
    void IndHoldStart() override { Note("IndHoldStart"); }
    void IndHoldStop() override { Note("IndHoldStop"); }
    void IndSipDtmfDetected(char digit) override {
        Note(std::string("IndSipDtmfDetected ") + digit);
    }
    void IndAttendedTransfer(bool ok) override { Note("IndAttendedTransfer " + Flag(ok)); }
    void IndUnattendedTransfer(bool ok) override { Note("IndUnattendedTransfer " + Flag(ok)); }
    void IndTransferReceived(rozozi::kstring display, rozozi::kstring addr,
                             rozozi::kstring network, unsigned short port, bool attended) override {
        Note("IndTransferReceived " + display + " " + addr + " " + network + " " +
             std::to_string(port) + " " + Flag(attended));
    }
    void IndProgressIndicator(voip::KVoIPAudioTransportType& audio,
                              const KVoIPChannel::KCodecs& codecs) override {
        Note("IndProgressIndicator " + std::to_string(audio) + " " + Codes(codecs));
    }
    void IndSwitchToT38() override { Note("IndSwitchToT38"); }
    void IndSwitchToT38Result(bool ok, bool fallback) override {
        Note("IndSwitchToT38Result " + Flag(ok) + " " + Flag(fallback));
    }
    void IndSdpUpdated(bool needs) override { Note("IndSdpUpdated " + Flag(needs)); }
    void IndSdpUpdateResult(bool ok) override { Note("IndSdpUpdateResult " + Flag(ok)); }
    void IndTransferResult(bool ok) override { Note("IndTransferResult " + Flag(ok)); }
    void IndMessage(rozozi::kstring data, rozozi::kstring type) override {
        Note("IndMessage " + data + " " + type);
    }
    void IndTrying() override { Note("IndTrying"); }
    void IndInfo(voip::KVoIPInfoEventMsg& r) override { Note("IndInfo " + r.data); }
    void IndMediaStart() override { Note("IndMediaStart"); }
    void IndFaxRemoteInfo(rozozi::kstring addr) override { Note("IndFaxRemoteInfo " + addr); }
    void IndFaxPageConfirmation() override { Note("IndFaxPageConfirmation"); }
    void IndFaxFileSent(rozozi::kstring file) override { Note("IndFaxFileSent " + file); }
    void IndFaxChannelFree(KFaxResult result) override {
        Note("IndFaxChannelFree " + std::to_string(static_cast<int>(result)));
    }
    void StunMessage(voip::KVoipStunMessageMsg& r) override {
        Note("StunMessage " + std::to_string(r.packet.size()));
    }
    int32_t Disconnect(KDisconnectParams* params) override {
        Note(params ? "Disconnect with parameters" : "Disconnect");
        return ksSuccess;
    }

private:
    static std::string Flag(bool value) { return value ? "true" : "false"; }
    void Note(const std::string& what) {
        KJournal::Get().Add(std::to_string(this->GetNumber()) + " " + what);
    }
};

// The caller's and callee's items of an INVITE text as the API's own
// parser reads them, as an application does.
class KInviteItems : public KParser {
public:
    explicit KInviteItems(const std::string& text) : KParser(text.c_str()) {
        keyList = keys;
        values = slots;
        keyCount = 3;
        Parse();
    }
    std::string DestAddr() const { return Value(0); }
    std::string OrigDisplay() const { return Value(1); }
    std::string OrigAddr() const { return Value(2); }

private:
    std::string Value(int slot) const { return slots[slot] ? slots[slot] : "<none>"; }
    const char* keys[3] = {"dest_addr", "orig_display", "orig_addr"};
    char* slots[3] = {};
};

using KRecordedVoIPChannel = KRecorded<KVoIPChannel>;
using KRecordedInterconnectionChannel = KRecorded<KInterconnectionChannel>;

// The section is made anew when a case before forgot it; its first load
// then fails when system.yaml holds another case's documents and no VoIP one,
// and leaves the section at its defaults for the text to replace.
inline void LoadVoIP(const std::string& yaml) {
    config::VoIPConfig* live = nullptr;
    try {
        live = config::KConfig<config::VoIPConfig>::instance();
    } catch (const std::exception&) {
        live = config::KConfig<config::VoIPConfig>::object;
    }
    live->LoadConfig(YAML::Load(yaml));
}

// The process's media server: the library connects to one media server
// once per process, and closes the connection before the process ends.
inline mediaserver::KMediaServerStandIn*& MediaServerSlot() {
    static mediaserver::KMediaServerStandIn* server = nullptr;
    return server;
}

class KMediaServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        ZAruConnection::Close();
        ZAruConnection::SetRoute(ZAruConnection::VoIPModule, nullptr);
        delete MediaServerSlot();
        MediaServerSlot() = nullptr;
    }
};
inline ::testing::Environment* const kMediaServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new KMediaServerEnvironment);

inline mediaserver::KMediaServerStandIn& MediaServer() {
    static mediaserver::KMediaServerStandIn* server = [] {
        auto* made = new mediaserver::KMediaServerStandIn();
        MediaServerSlot() = made;
        const unsigned port = made->Up();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  MediaServerPort: " + std::to_string(port) + "\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        ZAruConnection::SetRoute(ZAruConnection::VoIPModule, &ZAruDevice::MediaServerRoute);
        return made;
    }();
    return *server;
}

// The API's globals, the media server, the gateway on the recording stack
// and the recording channel classes, for one test.
class KSipDeviceBench : public gwtest::KGwManagerTest {
protected:
    void SetUp() override {
        gwtest::KGwManagerTest::SetUp();
        // A monitor the test program keeps (its end stops the process's
        // timer service) is used as it is.
        if (!Monitor) {
            Monitor = new KMonitor();
            ownMonitor = true;
        }
        ProtocolDefsManager = new KProtocolDefsManager();
        MediaServer();
        try {
            ZAruConnection::Connection();
        } catch (const KBaseException& e) {
            // A test of the connection itself closed it for good in this
            // process; the device cannot start without one.
            GTEST_SKIP() << e.what() << ": the media-server connection was closed earlier";
        }
        firstRequest = MediaServer().Received().size();
        manager.SetReloadConfigHandler();
        // As at the process's start: the first reload renews.
        manager.ReloadSnapshot = voip::KGwReloadSnapshot();
        // One loopback address: the gateway starts on the recording stack.
        manager.SetAddressSource([](std::list<voip::KGwInterfaceAddress>& out) {
            out.push_back(Address("127.0.0.1"));
            return true;
        });
        KJournal::Get().Clear();
        KChannelFactory::SetClass(ksigSIP, [](KChannelGroup* g) -> KMixerChannel* {
            return new KRecordedVoIPChannel(g);
        });
        KChannelFactory::SetClass(ksigInterconnection, [](KChannelGroup* g) -> KMixerChannel* {
            return new KRecordedInterconnectionChannel(g);
        });
        GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
    }
    void TearDown() override {
        KChannelFactory::SetClass(ksigSIP, nullptr);
        KChannelFactory::SetClass(ksigInterconnection, nullptr);
        GlobalParameters[ZAruDevice::SipInviteParameter] = 0;
        LoadVoIP("{}");
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        if (ownMonitor) {
            delete Monitor;
            Monitor = nullptr;
        }
        gwtest::KGwManagerTest::TearDown();
    }
    static void Counts(uint32_t voip, uint32_t interconnection) {
        LoadVoIP("VoIPChannels: " + std::to_string(voip) +
                 "\nInterconnectionChannels: " + std::to_string(interconnection));
    }
    // The media server's requests of the SIP device's module since the
    // test began.
    std::vector<comm::KEnvelope> MediaRequests() {
        std::vector<comm::KEnvelope> all = MediaServer().Received();
        std::vector<comm::KEnvelope> mine;
        for (size_t n = firstRequest; n < all.size(); ++n)
            if (all[n].module == ZAruDevice::MediaModule)
                mine.push_back(all[n]);
        return mine;
    }
    static std::vector<std::string> Journal() { return KJournal::Get().Lines(); }
    static std::string ApiLog() {
        return rozozi::test::KTestEnvironment::ReadFile(
            rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
    }

    size_t firstRequest = 0;
    bool ownMonitor = false;
};

}  // namespace zarutest
