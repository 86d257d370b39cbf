#pragma once
// The module's kernel drivers in process, for the bridges' tests:
// - a module system that records every command as the module's shell line
//   and, like the module's insmod and rmmod, loads and unloads the serial
//   audio port driver's core over the system-on-chip stand-in;
// - device nodes that open the driver's minors and carry each request's
//   record and the buffers it points to into the stand-in's user memory and
//   back, as the kernel's copies from and to user space see them.
// Requests the table does not know fail loudly with ENOTTY.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "kmcasp_core.h"
#include "platform/soc/KSoc.h"

namespace board::test {

class KSocModuleSystem : public KRecordingModuleSystem {
public:
    using KRecordingModuleSystem::KRecordingModuleSystem;
    ~KSocModuleSystem() override {
        if (loaded)
            kmcasp_exit();
    }

    int Run(const std::vector<std::string>& arguments, bool quiet) override {
        std::vector<std::string> line = arguments;
        if (quiet)
            line.push_back("2>&-");
        KRecordingModuleSystem::Run(line, false);
        if (arguments.size() == 2 && arguments[1] == "pelmo_am17_mcaspol.ko") {
            if (arguments[0] == "insmod")
                return Insmod();
            if (arguments[0] == "rmmod")
                return Rmmod();
        }
        return runStatus;
    }

    bool loaded = false;
    // The result insmod gives the driver's load.
    bool refuseLoad = false;

private:
    int Insmod() {
        if (loaded || refuseLoad)
            return 1;
        if (kmcasp_init(devices, &engine, &kmcasp_offload) != 0)
            return 1;
        loaded = true;
        return 0;
    }
    int Rmmod() {
        if (!loaded)
            return 1;
        kmcasp_exit();
        loaded = false;
        return 0;
    }

    kos_cdev devices[2]{};
    kos_cdev engine{};
};

class KSocDeviceNodes : public KDeviceNode {
public:
    KSocDeviceNodes() { KDeviceNode::Install(this); }
    ~KSocDeviceNodes() override { KDeviceNode::Install(nullptr); }

    int Open(const std::string& path, int) override {
        const auto node = kMinors.find(path);
        if (node == kMinors.end())
            return -ENOENT;
        const int result = kmcasp_open(node->second);
        if (result < 0)
            return result;
        const int descriptor = next++;
        open[descriptor] = node->second;
        ++opens;
        return descriptor;
    }
    int Close(int descriptor) override {
        const auto found = open.find(descriptor);
        if (found == open.end())
            return -EBADF;
        kmcasp_release(found->second);
        open.erase(found);
        return 0;
    }
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        const auto found = open.find(descriptor);
        if (found == open.end())
            return -EBADF;
        soc::KSoc& chip = soc::KSoc::Get();
        const uint32_t mark = chip.UserMark();
        const long result = Marshalled(found->second, request, record);
        chip.UserRewind(mark);
        return result;
    }

    int opens = 0;

private:
    inline static const std::map<std::string, unsigned> kMinors = {{"/dev/kmcasp0", 0},
                                                                   {"/dev/kmcasp1", 1}};

    static uint32_t In(const void* data, size_t size) {
        soc::KSoc& chip = soc::KSoc::Get();
        const uint32_t address = chip.UserAlloc(size ? size : 1);
        if (data && size)
            chip.UserWrite(address, data, size);
        return address;
    }
    static void Out(uint32_t address, void* data, size_t size) {
        if (data && size)
            soc::KSoc::Get().UserRead(address, data, size);
    }

    long Marshalled(unsigned minor, unsigned long request, void* record) {
        switch (request) {
            case KMCASP_BURST_RW: {
                auto* burst = static_cast<KMcaspBurstRecord*>(record);
                const uint32_t reply = burst->replyData ? In(nullptr, burst->length) : 0;
                const KmcaspBurst user{burst->length, In(burst->sendData, burst->length), reply,
                                       burst->delay, burst->clockMaster};
                const long result = kmcasp_ioctl(minor, unsigned(request), In(&user, sizeof user));
                if (result == 0)
                    Out(reply, burst->replyData, burst->length);
                return result;
            }
            case KMCASP_BURST_VECTOR_RW: {
                auto* burst = static_cast<KMcaspBurstVectorRecord*>(record);
                std::vector<KmcaspVector> vectors;
                for (uint32_t i = 0; i < burst->count; ++i) {
                    const KMcaspVectorRecord& v = burst->vectors[i];
                    vectors.push_back({In(v.sendData, v.length),
                                       v.replyData ? In(nullptr, v.length) : 0, v.length});
                }
                const KmcaspBurstVector user{
                    In(vectors.data(), vectors.size() * sizeof(KmcaspVector)), burst->count,
                    burst->delay, burst->clockMaster};
                const long result = kmcasp_ioctl(minor, unsigned(request), In(&user, sizeof user));
                for (uint32_t i = 0; result == 0 && i < burst->count; ++i)
                    Out(vectors[i].replyData, burst->vectors[i].replyData, vectors[i].length);
                return result;
            }
            case KMCASP_GPIO_RW: {
                auto* write = static_cast<KMcaspGpioRecord*>(record);
                const KmcaspGpioWrite user{write->length, In(write->data, write->length), 0};
                return kmcasp_ioctl(minor, unsigned(request), In(&user, sizeof user));
            }
        }
        ADD_FAILURE() << "request without a marshalling row: " << std::hex << request;
        return -ENOTTY;
    }

    std::map<int, unsigned> open;
    int next = 3;
};

}  // namespace board::test
