#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/FaxConfig.h"
#include "ROzozi/KBaseException.h"
#include "VX9/KDevice.h"
#include "VX9/Media/tests/KMediaTestSupport.h"

using namespace vx9test;

namespace {

// What one call did: its answer or refusal, and the codes and payloads of
// the requests it sent to the media server.
std::string Outcome(const std::function<int()>& call) {
    const size_t before = MediaServer().Received().size();
    std::string outcome;
    try {
        outcome = "answered " + std::to_string(call());
    } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
    }
    const std::vector<comm::KEnvelope> all = MediaServer().Received();
    for (size_t i = before; i < all.size(); ++i) {
        // The connection's own messages come on its own schedule.
        if (all[i].module == comm::KEnvelope::CommModule)
            continue;
        outcome += " | m" + std::to_string(all[i].module) + " c" + std::to_string(all[i].code);
        const KBytes payload = PayloadOf(all[i]);
        outcome.append(payload.begin(), payload.end());
    }
    return outcome;
}

class KFaxCommandsTest : public KMonitorFixture {};

// Each command does what the channel's own operation does, with the
// command's text, on a fresh channel.
TEST_F(KFaxCommandsTest, EachCommandIsItsChannelOperation) {
    // The Fax section that fax transmissions take their defaults from.
    config::FaxConfig fax;
    config::KConfigReloader::Reload(fax, false, YAML::Load("{}"));
    config::KConfig<config::FaxConfig>::object = &fax;
    const rozozi::kstring text("filename=\"f.tif\" rate=\"4800\"");
    using Operation = std::function<int(KChannel&)>;
    const struct {
        int code;
        Operation operation;
    } cases[] = {
        {80, [&](KChannel& c) { return c.StartFaxTx(text); }},
        {81, [](KChannel& c) { return c.StopFaxTx(); }},
        {82, [&](KChannel& c) { return c.AddFaxFile(text); }},
        {84, [&](KChannel& c) { return c.StartFaxRx(text); }},
        {85, [](KChannel& c) { return c.StopFaxRx(); }},
    };
    uint32_t channel = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        KMediaDevice device(2);
        const std::string direct = Outcome([&] { return c.operation(*device.Ref(channel)); });
        std::string params = text;
        VX9_COMMAND command{static_cast<int32_t>(channel + 1), c.code, params.data()};
        EXPECT_EQ(Outcome([&] { return KDevice::CmdFax(&device, &command); }), direct);
        channel += 2;
    }
    config::KConfig<config::FaxConfig>::object = nullptr;
}

TEST_F(KFaxCommandsTest, PageBreaksAreNotAvailableUnknownCodesAndObjectsPastTheMapThrow) {
    KMediaDevice device(24);
    VX9_COMMAND pageBreak{3, 83, nullptr};
    EXPECT_EQ(KDevice::CmdFax(&device, &pageBreak), ksNotAvailable);
    VX9_COMMAND unknown{3, 86, nullptr};
    try {
        KDevice::CmdFax(&device, &unknown);
        FAIL() << "an unknown fax command";
    } catch (const KNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "Function CmdFax not implemented");
    }
    VX9_COMMAND past{static_cast<int32_t>(KMediaDevice::MappedChannels) + 1, 80, nullptr};
    EXPECT_THROW(KDevice::CmdFax(&device, &past), std::out_of_range);
}

}  // namespace
