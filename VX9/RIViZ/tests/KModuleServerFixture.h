#pragma once
// A module server on loopback with the configured modules 70000 and 4004,
// their devices and a media-server stand-in: the fixture of the tests that
// connect scripted modules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "VX9/RIViZ/tests/KModuleTestSupport.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "VX9/Interface/ZAruConnection.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

namespace modtest {

inline const char* const kSessionLog = "vx9.obx_comm";
inline const char* const kServerLog = "vx9";

// 70000 may connect from this host, 4004 only from 10.9.9.9.
inline const char* const kConfigured =
    R"(- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, {1: {Type: E1}}], ChannelGroups: [{"60-67": {Type: FXS, Profile: Lines}}]}
  4004: {Type: OBXE13000, IP: 10.9.9.9, Links: [{0: {Type: E1}}]})";

inline KRiviz::KDeviceDescriptor DescriptorOf70000() {
    KRiviz::KDeviceDescriptor descriptor;
    descriptor.serial = 70000;
    descriptor.groups = {{30, 0}, {30, 0}, {8, 2}};
    return descriptor;
}

class KModuleServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        modtest::WriteDevices(Configured(), Profiles());
        KRivizInitializer::Instance().LoadFixedList();
        for (uint32_t serial : {70000u, 4004u}) {
            devices.push_back(KRivizInitializer::Instance().TakeDevice(serial));
            devices.back()->Initialize();
        }
        media.Up();
        connection.Connect("127.0.0.1", media.Port());
        KRivizServer::KOptions options;
        options.descriptorTimeoutMs = 2000;
        options.maxPendingSessions = 3;
        server = std::make_unique<KRivizServer>(
            KRivizInitializer::Instance(),
            [this](const comm::KEnvelope& e) {
                if (!mediaOpen || !connection.Client().GetChannel().Send(e))
                    throw KBaseException("Hmp Connection was closed");
            },
            options);
        server->Start("127.0.0.1", 0);
    }
    void TearDown() override {
        server.reset();
        devices.clear();
        connection.Disconnect();
        media.Down();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
    }
    // The devices document and profiles of the test, and the descriptor its
    // module 70000 sends.
    virtual std::string Configured() const { return kConfigured; }
    virtual std::string Profiles() const { return "- Lines: {Type: FXS}"; }
    virtual KRiviz::KDeviceDescriptor Descriptor() const { return DescriptorOf70000(); }
    uint16_t Port() const { return server->GetPort(); }
    KRivizDevice& Device() { return *devices[0]; }

    // A module that connected and was accepted as 70000.
    std::unique_ptr<KScriptedModule> Connected() {
        auto module = std::make_unique<KScriptedModule>(Port());
        module->SendEvent(KRiviz::Evt::DEVICE_DESCR, 0, 0, Descriptor());
        EXPECT_TRUE(module->WaitFor(KRiviz::Cmd::ECHOCANCELLER_RETRIEVE));
        EXPECT_TRUE(Device().IsClientActive());
        return module;
    }

    // Device events queued on the device: their codes and AddInfo.
    std::vector<std::pair<int, int>> Flushed() {
        std::vector<std::pair<int, int>> seen;
        Device().FlushSaveEvents(
            [&](int, VX9_EVENT* e) { seen.emplace_back(e->Code, e->AddInfo); });
        return seen;
    }

    std::vector<std::unique_ptr<KRivizDevice>> devices;
    mediaserver::KMediaServerStandIn media;
    ZAruConnection connection;
    std::atomic<bool> mediaOpen{true};
    std::unique_ptr<KRivizServer> server;
};

}  // namespace modtest
