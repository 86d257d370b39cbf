// The process's ISUP manager on the process's stack: the device manager's
// reload rebuilds the running stack from the reloaded ss7.yaml.
#include "KIsupTestSupport.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Devices/KDeviceManagerSource.h"
#include "tests/support/KTestEnvironment.h"

namespace {

// ss7.yaml with one circuit group of that name, or none.
void WriteSs7(const std::string& group) {
    const std::string groups =
        group.empty() ? " []\n"
                      : "\n      - " + group +
                            ": {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, "
                            "Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n";
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/ss7.yaml",
        "ss7:\n  PointCodes:\n    - A: [1, 2, 3]\n    - B: [2, 100, 5]\n"
        "  Isup:\n    CircuitGroups:" +
            groups);
}

void Reload() {
    config::KConfigReloader::Reload(config::Kss7::Instance(), false);
    // The SS7 part of the device manager's reload callback.
    KDeviceManagerSource().ReloadSS7();
}

std::string Groups(SS7& stack) {
    char answer[64] = "";
    return stack.QuerySS7("isup.circuitGroup", answer, sizeof answer) == 0 ? answer : "(none)";
}

TEST(ISUPProcessStack, AConfigurationReloadRebuildsTheRunningStack) {
    ss7test::KManualTimers timers;
    WriteSs7("First");
    ISUPManager& manager = ISUPManager::GetInstance();
    SS7& stack = SS7::Instance();
    Reload();  // a stack left by an earlier run of this test in the process
    EXPECT_EQ(manager.Stack(), &stack);
    EXPECT_EQ(Groups(stack), "First");
    {
        ISUPCircuit* circuit = manager.GetCircuit(4);
        ASSERT_NE(circuit, nullptr);
        circuit->GetTimers()->StartTimer(isupT5);
    }
    WriteSs7("Second");
    Reload();
    EXPECT_EQ(Groups(stack), "Second");
    EXPECT_EQ(timers.Pending(), 0u);  // the old circuit's timer went with it
    ASSERT_TRUE(manager.GetSPRC().WaitIdle(isuptest::kPatienceMs));
    // No circuit outlives this test's timers.
    WriteSs7("");
    Reload();
    EXPECT_EQ(Groups(stack), "");
    stack.Finalize();
}

}  // namespace
