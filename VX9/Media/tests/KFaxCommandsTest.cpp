#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ROzozi/KBaseException.h"
#include "VX9/KDevice.h"
#include "VX9/Media/tests/KMediaTestSupport.h"

using namespace vx9test;

namespace {

class KFaxCommandsTest : public KMonitorFixture {
protected:
    static std::string Refusal(KDevice& device, int object, int code) {
        char text[] = "filename=\"f.tif\"";
        VX9_COMMAND command{object, code, text};
        try {
            KDevice::CmdFax(&device, &command);
        } catch (const KNotImplementedException& e) {
            return e.what();
        }
        return "answered";
    }
};

// A channel class without fax names the operation the command reached.
TEST_F(KFaxCommandsTest, EachCommandReachesItsChannelOperation) {
    KMediaDevice device(2);
    const struct {
        int code;
        const char* operation;
    } cases[] = {{80, "StartFaxTx"}, {81, "StopFaxTx"}, {82, "AddFaxFile"},
                 {84, "StartFaxRx"}, {85, "StopFaxRx"}, {86, "CmdFax"}};
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(device, 3, c.code),
                  std::string("Function ") + c.operation + " not implemented")
            << c.code;
}

TEST_F(KFaxCommandsTest, PageBreaksAreNotAvailableAndObjectsPastTheMapThrow) {
    KMediaDevice device(24);
    VX9_COMMAND pageBreak{3, 83, nullptr};
    EXPECT_EQ(KDevice::CmdFax(&device, &pageBreak), ksNotAvailable);
    VX9_COMMAND past{static_cast<int32_t>(KMediaDevice::MappedChannels) + 1, 80, nullptr};
    EXPECT_THROW(KDevice::CmdFax(&device, &past), std::out_of_range);
}

}  // namespace
