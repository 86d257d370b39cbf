#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KBaseInterface.h"
#include "VX9/Interface/KDsp.h"
#include "tests/support/KTestEnvironment.h"

namespace {

// A DSP's memories behind the indirect port: an address with bit 14 set
// selects data memory (16-bit words), otherwise program memory (24-bit
// instructions, four bytes each in the port's order); every transfer
// advances the selected address.
class KDspMemory : public KBridge {
public:
    void StartInitialization() override {}
    void FinishInitialization() override {}
    bool SetAddr(KBridgeContext*, int address) override {
        Select(address);
        return true;
    }
    int WriteBuffer16(KBridgeContext*, int address, uint16_t value) override {
        Select(address);
        data[current++] = value;
        return 1;
    }
    uint16_t ReadBuffer16(KBridgeContext*, int address) override {
        Select(address);
        const uint32_t at = current++;
        auto word = data.find(at);
        return word == data.end() ? 0 : Corrupted(at, word->second);
    }
    int WriteBuffer(KBridgeContext*, int address, const void* bytes, int length) override {
        Select(address);
        const auto* b = static_cast<const uint8_t*>(bytes);
        for (int n = 0; n + 3 < length; n += 4) {
            const uint32_t at = current++;
            program[at] = uint32_t(b[n]) << 16 | uint32_t(b[n + 1]) << 8 | b[n + 3];
            programWrites.push_back(at);
        }
        return length;
    }
    int ReadBuffer(KBridgeContext*, int address, void* bytes, int length) override {
        Select(address);
        auto* b = static_cast<uint8_t*>(bytes);
        for (int n = 0; n + 3 < length; n += 4) {
            const uint32_t at = current++;
            auto word = program.find(at);
            const uint32_t value = word == program.end() ? 0 : Corrupted(at, word->second);
            b[n] = static_cast<uint8_t>(value >> 16);
            b[n + 1] = static_cast<uint8_t>(value >> 8);
            b[n + 2] = 0;
            b[n + 3] = static_cast<uint8_t>(value);
        }
        return length;
    }

    std::map<uint32_t, uint16_t> data;
    std::map<uint32_t, uint32_t> program;
    std::vector<uint32_t> programWrites;  // addresses, in the order written
    uint32_t flipped = 0xFFFFFFFF;        // an address that reads back wrong

private:
    void Select(int address) {
        if (address != KDsp::Continue)
            current = static_cast<uint32_t>(address);
    }
    template <typename T>
    T Corrupted(uint32_t at, T value) const {
        return at == flipped ? static_cast<T>(value ^ 1) : value;
    }
    uint32_t current = 0;
};

class KDspFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsp.SetBridge(&memory, &context, &mutex);
        dsp.SetBases(0x4000, 0x0000);
    }
    std::string Load(const std::string& text) {
        const std::string path = std::string(KHostSystem::GetWorkDirectory()) + "test.qfw";
        rozozi::test::KTestEnvironment::WriteFile(path, text);
        try {
            dsp.SendFile(path.c_str());
        } catch (const KBaseInterfaceException& e) {
            return e.what();
        }
        return "";
    }

    KDspMemory memory;
    KBridgeContext context;
    std::recursive_mutex mutex;
    KDsp dsp;
};

// A program at the base (its first instruction held back), a data block
// and a program block elsewhere; each checksum carries the running sum.
//   @P 0: 0 + 0x123456 + 0x000010 + 0x000020           = 0x123486
//   @D 4100: the sum goes on: + 0x0011 + 0x0022         = 0x1234B9
//   @P 80: restarts at 0x80: + 0x0A0B0C                 = 0x0A0B8C
const std::string kGood =
    "@P\n0\n123456\n10\n20\n#CHK00123486\n"
    "@D\n4100\n11\n22\n#CHK001234B9\n"
    "@P\n80\nA0B0C\n#CHK000A0B8C\n"
    "\x1b\x1bo\n";

}  // namespace

TEST_F(KDspFileTest, AGoodFileLoadsEveryBlockAndStartsTheDspLast) {
    ASSERT_EQ(Load(kGood), "");
    EXPECT_EQ(memory.program, (std::map<uint32_t, uint32_t>{
                                  {0x00, 0x123456}, {0x01, 0x10}, {0x02, 0x20}, {0x80, 0x0A0B0C}}));
    EXPECT_EQ(memory.data, (std::map<uint32_t, uint16_t>{{0x4100, 0x11}, {0x4101, 0x22}}));
    // Writing the first instruction starts the DSP: it goes in after all else.
    ASSERT_FALSE(memory.programWrites.empty());
    EXPECT_EQ(memory.programWrites.back(), 0x00u);
    EXPECT_EQ(std::count(memory.programWrites.begin(), memory.programWrites.end(), 0x00u), 1);
}

TEST_F(KDspFileTest, FileFaultsStopTheLoadWithTheirText) {
    const struct {
        std::string file;
        const char* text;
    } cases[] = {
        {"@P\n80\n#CHK00000080\n", "QFW file error: unexpected check sum."},
        {"@P\nXYZ\n", "QFW file error: invalid address."},
        {"@P\n0\n", "QFW file error: invalid instruction."},
        {"123\n", "QFW file error: invalid instruction(2)."},
        {"@P\n80\n12G4\n", "QFW file error: invalid instruction(3)."},
        {"@P\n80\n5\n#CHK00000086\n", "QFW file error: invalid data check sum."},
        // A data block keeps the running sum: its own words alone are not it.
        {"@P\n80\n5\n#CHK00000085\n@D\n4000\n7\n#CHK00000007\n",
         "QFW file error: invalid data check sum."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Load(c.file), c.text);
    }
    const std::string missing = "/nonexistent/x.qfw";
    EXPECT_THROW(dsp.SendFile(missing.c_str()), KBaseInterfaceException);
}

TEST_F(KDspFileTest, WordsThatReadBackWrongFailTheirBlockOrTheFinalCheck) {
    memory.flipped = 0x4101;  // a data word
    EXPECT_EQ(Load(kGood), "Firmware upload error: check sum error.");
    KDspMemory fresh;
    dsp.SetBridge(&fresh, &context, &mutex);
    fresh.flipped = 0x02;  // a word of the program at the base
    EXPECT_EQ(Load(kGood), "Firmware upload error: invalid final check sum.");
    // The DSP is not started: its first instruction was never written.
    EXPECT_EQ(fresh.program.count(0x00), 0u);
}
