// The module's identity: the kernel command line (own address, boot
// server, board name, MAC board number), the identification data in the
// flash partition or its text-file fallback, and the getters over them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogClient.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "ROzozi/KConfig.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KFileDownloader.h"
#include "board/Common/KNvpd/KNvpd.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {

constexpr size_t kLineLimit = 2047;
constexpr size_t kAddressLimit = 79;
constexpr size_t kMinPartition = 256;
constexpr size_t kVpdReadLimit = 16384;
constexpr uint32_t kVpdRebootMs = 99;
constexpr uint32_t kMaxAudioChannels = 120;
constexpr uint32_t kLinkChannels = 30;

// The system log of the board program ("Pelmo").
KErrLogger& SystemLog() {
    static KErrLogger log("fw_obx", dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe()));
    return log;
}

void SystemLogFormat(const char* fmt, const char* text) {
    char line[512];
    snprintf(line, sizeof line, fmt, text);
    SystemLog().Error(line);
}

// The fields of the "ip=" value that a ':' follows.
std::vector<std::string> IpFields(const std::string& line) {
    std::vector<std::string> fields;
    const size_t ip = line.find("ip=");
    if (ip == std::string::npos)
        return fields;
    // The value ends at the next blank: the colons of later options (the
    // MAC address of "ethaddr=") are none of its separators.
    const std::string value = line.substr(ip + 3, line.find_first_of(" \t", ip) - ip - 3);
    size_t start = 0;
    for (size_t colon; (colon = value.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(value.substr(start, colon - start));
    return fields;
}

int HexPair(const std::string& text, size_t at) {
    if (at + 2 > text.size() || !isxdigit(uint8_t(text[at])) || !isxdigit(uint8_t(text[at + 1])))
        return -1;
    return int(strtoul(text.substr(at, 2).c_str(), nullptr, 16));
}

// b3 x 65536 + b4 x 256 + b5 of "ethaddr=b0:b1:b2:b3:b4:b5", 0 when the
// value is not there.
uint32_t MacBoardNumber(const std::string& line) {
    const size_t at = line.find("ethaddr=");
    if (at == std::string::npos)
        return 0;
    const std::string value = line.substr(at + 8);
    uint32_t number = 0;
    for (size_t k = 0; k < 3; ++k) {
        const int byte = HexPair(value, 9 + 3 * k);
        if (byte < 0)
            return 0;
        number = number << 8 | uint32_t(byte);
    }
    return number;
}

std::string FirstLine(const std::string& modulePath) {
    std::ifstream in(board::KModuleSystem::Current().Path(modulePath));
    std::string line;
    std::getline(in, line);
    if (line.size() > kLineLimit)
        line.resize(kLineLimit);
    return line;
}

// The whole text of a node of the module's device nodes.
std::string NodeText(const std::string& path) {
    board::KDeviceNode& nodes = board::KDeviceNode::Current();
    const int descriptor = nodes.Open(path, O_RDONLY);
    if (descriptor < 0)
        return "";
    std::string text;
    char block[512];
    for (long got; (got = nodes.Read(descriptor, block, sizeof block)) > 0;)
        text.append(block, size_t(got));
    nodes.Close(descriptor);
    return text;
}

// Reads up to size bytes at offset of the partition (a sequential node:
// the bytes before the offset are read past); fewer when it ends or fails.
std::vector<uint8_t> ReadAt(int descriptor, uint32_t offset, size_t size) {
    board::KDeviceNode& nodes = board::KDeviceNode::Current();
    std::vector<uint8_t> bytes(std::max<size_t>(offset, size));
    size_t skipped = 0;
    while (skipped < offset) {
        const long got = nodes.Read(descriptor, bytes.data(), offset - skipped);
        if (got <= 0)
            return {};
        skipped += size_t(got);
    }
    size_t done = 0;
    while (done < size) {
        const long got = nodes.Read(descriptor, bytes.data() + done, size - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

// The identification data of the flash: the parsed container and whether
// it is valid.
bool ReadFlashVpd(KNvpd& vpd) {
    const int descriptor = PravikEnv::ReadMtdPartition();
    if (descriptor < 0)
        return false;
    std::pair<uint32_t, uint32_t> base{0, 0};
    try {
        base = vpd.BoardBase(SystemInfo::Ref().BoardName);
    } catch (const rozozi::KException& error) {
        SystemLogFormat("Error retrieving VPD base information [%s]", error.what());
        RebootCountdown(kVpdRebootMs, "");
    }
    const size_t wanted = std::min<size_t>(base.second, kVpdReadLimit);
    const std::vector<uint8_t> bytes = ReadAt(descriptor, base.first, wanted);
    board::KDeviceNode::Current().Close(descriptor);
    if (bytes.size() < wanted)
        SystemLog().Error("Reading VPD");
    try {
        return vpd.Parse(bytes.data(), bytes.size());
    } catch (const rozozi::KException& error) {
        SystemLogFormat("Retrieving VPD data [%s]", error.what());
    }
    return false;
}

// The first word of the resource into field; unchanged without one.
void TakeWord(const KNvpd& vpd, uint32_t id, uint32_t& field) {
    const std::vector<const KNvpd::Field*> view = vpd.View(id);
    if (!view.empty() && view.front()->data.size() >= 4)
        field = VpdWord(*view.front(), 0);
}

void AddCount(SystemInfo& info, uint32_t type, uint32_t count, uint32_t& e1HiModules) {
    switch (type) {
        case 1:
            info.ModemCount += count;
            break;
        case 2:
            info.FxsCount += count;
            break;
        case 3:
            info.FxoCount += count;
            break;
        case 4:
            info.LinkCount += count;
            break;
        case 5:
            e1HiModules += count;
            break;
    }
}

// Applies valid identification data to a copy of the description, so that
// a missing property leaves the description as it was.
void ApplyVpd(const KNvpd& vpd) {
    SystemInfo next = SystemInfo::Ref();
    const uint32_t serial = vpd.GetSerialNumber();
    const uint32_t year = vpd.GetSerialYear();
    const uint32_t boardType = vpd.GetBaseBoardType();
    uint32_t resources = vpd.GetBaseResourceCount();
    next.VoipResourceCount = vpd.GetVoipResourceCount(0);
    TakeWord(vpd, KNvpd::BaseBoardType, next.BaseBoard);
    TakeWord(vpd, KNvpd::ModemDevice, next.ModemDevice);
    TakeWord(vpd, KNvpd::FpgaType, next.FpgaType);
    TakeWord(vpd, KNvpd::ProductType, next.ProductType);
    next.SerialNumber = serial & 0xFFFFFF;
    const std::vector<const KNvpd::Field*> declared = vpd.View(KNvpd::DeclaredModule);
    rozozi::kstring modules;
    if (resources != 0) {
        if (next.BaseBoard == 2)
            next.ModemCount += resources;
        else if (next.BaseBoard == 3)
            next.FxsCount += resources;
        else if (next.BaseBoard == 4)
            next.FxoHiCount += resources;
    } else if (next.BaseBoard == 1) {
        next.VpdModules.clear();
        for (const KNvpd::Field* field : declared) {
            const uint32_t index = VpdWord(*field, 0), type = VpdWord(*field, 1);
            const uint32_t count = VpdWord(*field, 2);
            AddCount(next, type, count, resources);
            next.SlotTypes.push_back(type);
            next.VpdModules.push_back(SlotModule{type, count, 0, 0, 0});
            if (!modules.empty())
                modules += ", ";
            modules.AppendFormat("{ I=%d, T=%d, C=%d }", int(index), int(type), int(count));
        }
        while (next.VpdModules.size() < 3)
            next.VpdModules.push_back(SlotModule{});
        next.LinkCount += 2 * resources;
        next.TrunkVersion = next.LinkCount != 0 ? 1 : 0;
    }
    rozozi::kstring text;
    text.Format("SN=%d, SY=%d, BB=%d, RC=%d, VC=%d, PT=%d, SS=%d {", int(serial), int(year),
                int(boardType), int(resources), int(next.VoipResourceCount), int(next.ProductType),
                int(declared.size()));
    text += modules + "}";
    text.AppendFormat(" MT=%d FT=%d", int(next.ModemDevice), int(next.FpgaType));
    next.Loaded = true;
    SystemInfo::Ref() = next;
    DeviceLog(HardwareInit::note, "VPD: " + text);
    std::cout << "VPD: " << text << std::endl;
}

struct KVpdKey {
    const char* key;
    uint32_t SystemInfo::*field;
    uint32_t accepted;  // bit v set: value v accepted; 0: any value
};
const KVpdKey kVpdKeys[] = {
    {"TrunkCount", &SystemInfo::LinkCount, 0},
    {"FxoLines", &SystemInfo::FxoCount, 0},
    {"FxsLines", &SystemInfo::FxsCount, 0},
    {"GsmModems", &SystemInfo::ModemCount, 0},
    {"ModemDevice", &SystemInfo::ModemDevice, 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6},
    {"FpgaType", &SystemInfo::FpgaType, 1u << 1 | 1u << 2},
    {"BaseBoard", &SystemInfo::BaseBoard, 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4},
};

void ReadVpdLine(SystemInfo& info, const std::string& line) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (key.empty())
        return;  // a blank line says nothing
    char* end = nullptr;
    const unsigned long number = value.empty() ? 0 : strtoul(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || value[0] == '-') {
        DeviceLog(HardwareInit::warn, "Invalid vpd line: " + line);
        return;
    }
    for (const KVpdKey& row : kVpdKeys) {
        if (key != row.key)
            continue;
        if (row.accepted == 0 || (number < 32 && (row.accepted >> number & 1)))
            info.*row.field = uint32_t(number);
    }
}

// A modular board whose counts name one kind of module only has three of
// that kind.
void FillSingleKindSlots(SystemInfo& info) {
    const uint32_t kinds[][2] = {
        {info.LinkCount, 4}, {info.FxoCount, 3}, {info.FxsCount, 2}, {info.ModemCount, 1}};
    uint32_t type = 0;
    int named = 0;
    for (const auto& kind : kinds)
        if (kind[0] != 0) {
            type = kind[1];
            ++named;
        }
    if (named == 1)
        info.SlotTypes.insert(info.SlotTypes.end(), 3, type);
}

uint32_t Loaded(uint32_t SystemInfo::*field) {
    if (!SystemInfo::Ref().Loaded)
        PravikEnv::LoadSystemInfo();
    return SystemInfo::Ref().*field;
}

std::shared_ptr<const config::KNetworkValues> Network() {
    return config::KConfig<config::NetworkConfig>::instance()->Get();
}

}  // namespace

void PravikEnv::ReadBoardIdentity() {
    const std::string line = FirstLine("/proc/cmdline");
    const std::vector<std::string> fields = IpFields(line);
    if (fields.empty())
        return;
    SystemInfo& info = SystemInfo::Ref();
    info.ModuleAddress = fields[0].substr(0, kAddressLimit);
    if (fields.size() > 1)
        info.BootServerAddress = fields[1].substr(0, kAddressLimit);
    if (fields.size() <= 4)
        return;
    info.BoardName = fields[4].substr(0, std::min(fields[4].find('-'), kAddressLimit));
    if (info.MacBoardNumber == 0)
        info.MacBoardNumber = MacBoardNumber(line);
}

rozozi::kstring PravikEnv::GetModuleAddress() {
    if (SystemInfo::Ref().ModuleAddress.empty())
        ReadBoardIdentity();
    return SystemInfo::Ref().ModuleAddress;
}

rozozi::kstring PravikEnv::GetBootServerAddress() {
    if (SystemInfo::Ref().BootServerAddress.empty())
        ReadBoardIdentity();
    return SystemInfo::Ref().BootServerAddress;
}

rozozi::kstring PravikEnv::GetSignalingServerAddress() {
    const rozozi::kstring address = Network()->SignalingServerAddress;
    return address.empty() ? GetBootServerAddress() : address;
}

uint32_t PravikEnv::GetSignalingServerPort() {
    return Network()->SignalingServerPort;
}

rozozi::kstring PravikEnv::GetMediaServerAddress() {
    const rozozi::kstring address = Network()->MediaServerAddress;
    return address.empty() ? GetBootServerAddress() : address;
}

uint32_t PravikEnv::GetMediaServerPort() {
    return Network()->MediaServerPort;
}

uint32_t PravikEnv::GetLocalAudioPort() {
    return Network()->LocalAudioPort;
}

rozozi::kstring PravikEnv::GetSimServerAddress() {
    return Network()->SimServerAddress;
}

uint32_t PravikEnv::GetSimServerPort() {
    return Network()->SimServerPort;
}

uint32_t PravikEnv::GetSimClientLog() {
    return Network()->SimClientLog;
}

int PravikEnv::ReadMtdPartition() {
    std::istringstream table(NodeText("/proc/mtd"));
    for (std::string line; std::getline(table, line);) {
        if (line.size() > kLineLimit)
            line.resize(kLineLimit);
        if (line.find("pelmo") == std::string::npos)
            continue;
        int number = -1;
        if (sscanf(line.c_str(), "mtd%d:", &number) != 1 || number < 0)
            return -1;
        char node[32];
        snprintf(node, sizeof node, "/dev/mtd%dro", number);
        board::KDeviceNode& nodes = board::KDeviceNode::Current();
        const int descriptor = nodes.Open(node, O_RDONLY);
        if (descriptor < 0)
            return -1;
        mtd_info_user partition{};
        if (nodes.Ioctl(descriptor, MEMGETINFO, &partition) < 0 || partition.size < kMinPartition) {
            nodes.Close(descriptor);
            return -1;
        }
        return descriptor;
    }
    return -1;
}

void PravikEnv::LoadSystemInfo() {
    ReadBoardIdentity();
    KNvpd vpd;
    const bool valid = ReadFlashVpd(vpd);
    ReportInitStep("VPD", valid);
    if (valid) {
        try {
            ApplyVpd(vpd);
            return;
        } catch (const KTemplateException<EnvError>& error) {
            SystemLogFormat("Processing VPD data [%s]", error.what());
            DeviceLog(HardwareInit::error, rozozi::kstring("Error processing VPD data:") + error.what());
        }
    }
    SystemLog().Error("!validVPD");
    ReadVpdFiles();
    SystemInfo::Ref().Loaded = true;
}

void PravikEnv::ReadVpdFiles() {
    board::KModuleSystem& system = board::KModuleSystem::Current();
    std::ifstream in(system.Path("vpd.txt"));
    if (!in) {
        GetPacket("vpd.dat");
        in = std::ifstream(system.Path("vpd.dat"));
    }
    SystemInfo& info = SystemInfo::Ref();
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ReadVpdLine(info, line);
    }
    rozozi::kstring text;
    text.Format("FAKE VPD: SN = %u, TRUNK = %u, FXO = %u, FXS = %u, GSM = %u", info.SerialNumber,
                info.LinkCount, info.FxoCount, info.FxsCount, info.ModemCount);
    std::cout << text;
    if (info.ModemCount != 0)
        std::cout << ", Modem = " << info.ModemDevice;
    std::cout << ", BaseBoard = " << info.BaseBoard << std::endl;
    DeviceLog(HardwareInit::info, text);
    if (info.BaseBoard == 1)
        FillSingleKindSlots(info);
    info.Loaded = true;
}

uint32_t PravikEnv::GetLinkCount() {
    return Loaded(&SystemInfo::LinkCount);
}
uint32_t PravikEnv::GetFxsCount() {
    return Loaded(&SystemInfo::FxsCount);
}
uint32_t PravikEnv::GetFxoCount() {
    return Loaded(&SystemInfo::FxoCount);
}
uint32_t PravikEnv::GetFxoHiCount() {
    return Loaded(&SystemInfo::FxoHiCount);
}
uint32_t PravikEnv::GetModemCount() {
    return Loaded(&SystemInfo::ModemCount);
}
uint32_t PravikEnv::GetModemDevice() {
    return Loaded(&SystemInfo::ModemDevice);
}
uint32_t PravikEnv::GetFpgaType() {
    return Loaded(&SystemInfo::FpgaType);
}
uint32_t PravikEnv::GetProductType() {
    return Loaded(&SystemInfo::ProductType);
}
uint32_t PravikEnv::GetVoipResourceCount() {
    return Loaded(&SystemInfo::VoipResourceCount);
}

uint32_t PravikEnv::GetAudioChannelCount() {
    SystemInfo& info = SystemInfo::Ref();
    if (info.AudioChannelCount != 0)
        return info.AudioChannelCount;
    uint32_t count =
        info.LinkCount * kLinkChannels + info.FxsCount + info.FxoCount + info.ModemCount + info.FxoHiCount;
    if (count > kMaxAudioChannels) {
        DeviceLogFormat(HardwareInit::warn,
                        "Chopping maximum audio resources to %u, some channels may not have audio!",
                        kMaxAudioChannels);
        count = kMaxAudioChannels;
    }
    info.AudioChannelCount = count;
    return count;
}
