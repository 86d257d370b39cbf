#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "KLogTestSupport.h"
#include "KTempDir.h"
#include "ROzozi/KDeviceConfigReader.h"
#include "ROzozi/KLogger.h"

using rozozi::test::kHeader;
using rozozi::test::LogLines;

namespace {

struct KTestDevice : KDeviceNumbered {
    int number = 0;
    int GetDeviceNumber() const override { return number; }
};

std::string ExecutableName() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

TEST(KDeviceConfigReader, WarningsCarryTheDeviceNumberOfTheirTime) {
    KTempDir dir;
    KTestDevice device;
    KDeviceConfigReader reader(&device);
    reader.LoadFile(dir.File("dev.cfg", "Gain=3\n").c_str(), false);
    device.number = 4;  // numbered after the reader was made
    EXPECT_EQ(reader.GetIntDef("Absent", 7), 7);
    reader.vWarning("rate 100%s %d", "%", 5);  // a value's '%' is no format

    auto lines = LogLines(ExecutableName() + ".rozozi");
    ASSERT_EQ(lines.size(), 2u);
    const std::string where =
        std::regex_replace(dir.path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("W" + kHeader.substr(7) +
                                                      R"(\|CFGRDR-D\|D4\| Default value \(7\) )"
                                                      "used for configuration \\[" +
                                                      where + R"(/dev\.cfg\]\[Absent\])")))
        << lines[0];
    EXPECT_NE(lines[1].find("|D4| rate 100% 5"), std::string::npos) << lines[1];
}
