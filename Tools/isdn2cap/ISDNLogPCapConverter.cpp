#include "Tools/isdn2cap/ISDNLogPCapConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace isdn2cap {

namespace {

void Put16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// pcap files are written in the host's byte order, which is little-endian
// on every host this runs on; written byte by byte all the same.
void PutLe32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A pair of characters as a hexadecimal number: the value of its leading
// hexadecimal digits, 0 without one.
uint8_t HexPair(const std::string& pair) {
    unsigned value = 0;
    for (char c : pair) {
        if (!IsHex(c))
            break;
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return static_cast<uint8_t>(value);
}

// LINUX_LAPD: the header of the Linux LAPD sockets' captures, the frame
// without its FCS after it.
constexpr uint32_t kLinkTypeLinuxLapd = 177;
constexpr uint16_t kPacketHost = 0;      // received
constexpr uint16_t kPacketOutgoing = 4;  // sent
constexpr uint16_t kArphrdLapd = 8445;
constexpr uint16_t kEthPLapd = 0x0030;

// The stack's logger writes the logger's module label ("LAPD    ") as a
// column of its own between the time and the link label; older traces have
// no such column. A line with it has four separators before its direction.
std::string WithoutModuleColumn(const std::string& line) {
    const size_t end = std::min(line.find("LAPD MSG"), line.size());
    if (std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(end), '|') != 4)
        return line;
    const size_t second = line.find('|', line.find('|') + 1);
    const size_t third = line.find('|', second + 1);
    return line.substr(0, second + 1) + line.substr(third + 1);
}

}  // namespace

PacketInfo::PacketInfo(const std::string& traceLine) {
    const std::string line = WithoutModuleColumn(traceLine);
    int field = 0;
    for (char c : line) {
        if (c == '|' || c == ']') {
            if (field == 1)
                TakeNumber();
            ++field;
            continue;
        }
        switch (field) {
        case 1:
            TimeCharacter(c);
            break;
        case 2:
            label.push_back(static_cast<uint8_t>(c));
            break;
        case 3:
            if (c == ' ')
                break;
            if (c == '-')
                direction = 0;
            else if (c == '<')
                direction = 1;
            else
                std::fprintf(stderr, "invalid direction char: '%c'\n", c);
            field = 4;
            break;
        case 5:
            FrameCharacter(c);
            if (c == '\r' || c == '\n')
                field = 6;
            break;
        case 0:
        case 4:
        case 6:
            break;
        default:
            std::fprintf(stderr, "should never reach here!!!\n");
            break;
        }
    }
    if (field == 1)
        TakeNumber();
}

void PacketInfo::TimeCharacter(char c) {
    if (c == ' ' || c == '.' || c == '/' || c == ':') {
        TakeNumber();
        return;
    }
    number += c;
    // The milliseconds are taken as soon as they have their three digits.
    if (numbersTaken == 6 && number.size() == 3)
        TakeNumber();
}

void PacketInfo::TakeNumber() {
    if (number.empty())
        return;
    // A date or time field has a few digits; a longer run of them is
    // bounded so that the month and year arithmetic below cannot overflow.
    constexpr long kFieldLimit = 1000000;
    const long read = std::strtol(number.c_str(), nullptr, 10);
    const int value = static_cast<int>(std::clamp(read, -kFieldLimit, kFieldLimit));
    number.clear();
    if (numbersTaken >= 7) {
        std::fprintf(stderr, "should never reach here (time)!!!\n");
        return;
    }
    numbers[numbersTaken++] = value;
    if (numbersTaken < 7)
        return;
    // day/month/year hour:minute:second in local standard time
    std::tm when{};
    when.tm_mday = numbers[0];
    when.tm_mon = numbers[1] - 1;
    when.tm_year = numbers[2] - 1900;
    when.tm_hour = numbers[3];
    when.tm_min = numbers[4];
    when.tm_sec = numbers[5];
    when.tm_isdst = 0;
    seconds = static_cast<uint32_t>(std::mktime(&when));
    microseconds = static_cast<uint32_t>(numbers[6]) * 1000u;
}

void PacketInfo::FrameCharacter(char c) {
    if (c == ' ' || c == '\r' || c == '\n')
        return;
    pair += c;
    if (pair.size() < 2)
        return;
    const uint8_t byte = HexPair(pair);
    pair.clear();
    frame.push_back(byte);
}

std::optional<bool> NetworkSideOf(const PacketInfo& info) {
    const Bytes& f = info.frame;
    if (f.size() < 3)
        return std::nullopt;
    const bool cr = (f[0] & 0x02) != 0;
    const uint8_t control = f[2];
    bool command;
    if ((control & 0x01) == 0) {
        command = true;  // I
    } else if ((control & 0x03) == 0x01) {
        return std::nullopt;  // RR, RNR, REJ: commands or responses
    } else {
        switch (control & 0xEF) {
        case 0x6F:  // SABME
        case 0x43:  // DISC
        case 0x03:  // UI
            command = true;
            break;
        case 0x63:  // UA
        case 0x0F:  // DM
        case 0x87:  // FRMR
            command = false;
            break;
        default:
            return std::nullopt;
        }
    }
    const bool senderIsNetwork = command == cr;
    return info.direction == 0 ? senderIsNetwork : !senderIsNetwork;
}

ISDNLogPCapConverter::ISDNLogPCapConverter(FILE* output) : output(output) {}

ISDNLogPCapConverter::~ISDNLogPCapConverter() { Close(); }

bool ISDNLogPCapConverter::Close() {
    if (!output)
        return true;
    const bool closed = output != stdout ? std::fclose(output) == 0 : std::fflush(output) == 0;
    output = nullptr;
    return closed;
}

bool ISDNLogPCapConverter::WriteGlobalHeader() {
    Bytes header;
    PutLe32(header, 0xA1B2C3D4u);
    header.push_back(2);  // major version, 16-bit
    header.push_back(0);
    header.push_back(4);  // minor version
    header.push_back(0);
    PutLe32(header, 0);            // time zone
    PutLe32(header, 0);            // timestamp accuracy
    PutLe32(header, 0xFFFF0000u);  // snapshot length, as analysers have always read it
    PutLe32(header, kLinkTypeLinuxLapd);
    return std::fwrite(header.data(), 1, header.size(), output) == header.size();
}

Bytes ISDNLogPCapConverter::Frame(const PacketInfo& info, bool networkSide) {
    Bytes record;
    Put16(record, info.direction == 0 ? kPacketOutgoing : kPacketHost);
    Put16(record, kArphrdLapd);
    Put16(record, 1);  // address length
    // The address: its first octet says whether this side is the network.
    record.push_back(networkSide ? 1 : 0);
    record.insert(record.end(), 7, 0);
    Put16(record, kEthPLapd);
    record.insert(record.end(), info.frame.begin(), info.frame.end());
    return record;
}

bool ISDNLogPCapConverter::Write(const std::string& line) {
    const PacketInfo info(line);
    if (const std::optional<bool> side = NetworkSideOf(info))
        networkSides[info.label] = *side;
    const auto known = networkSides.find(info.label);
    const Bytes frame = Frame(info, known != networkSides.end() && known->second);
    Bytes record;
    PutLe32(record, info.seconds);
    PutLe32(record, info.microseconds);
    PutLe32(record, static_cast<uint32_t>(frame.size()));
    PutLe32(record, static_cast<uint32_t>(frame.size()));
    record.insert(record.end(), frame.begin(), frame.end());
    if (std::fwrite(record.data(), 1, record.size(), output) != record.size())
        return false;
    ++records;
    return true;
}

namespace {

struct Failure {
    std::string text;
};

}  // namespace

int Run(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::printf("Usage: isdn2cap INPUT_FILE [OUTPUT_FILE]\n");
        return 1;
    }
    const std::string input = argv[1];
    if (input == "-v" || input == "--version") {
        std::printf("isdn2cap - PELMO ISDN 2 PCAP converter - %u.%u.%u (%s %s)\n", 1u, 0u, 3u, __DATE__,
                    __TIME__);
        return 0;
    }
    struct stat info;
    if (stat(input.c_str(), &info) != 0) {
        std::fprintf(stderr, "Error obtaining input file information: %s. %s\n", input.c_str(),
                     std::strerror(errno));
        return 1;
    }
    FILE* in = std::fopen(input.c_str(), "r");
    if (!in) {
        std::fprintf(stderr, "Error opening input file: %s. %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string outputName = argc == 3 ? argv[2] : input + ".cap";
    FILE* out = nullptr;
    try {
        out = outputName == "-" ? stdout : std::fopen(outputName.c_str(), "wb");
        if (!out)
            throw Failure{"Unable to open file: " + outputName + ". " + std::strerror(errno)};
        ISDNLogPCapConverter converter(out);
        if (!converter.WriteGlobalHeader())
            throw Failure{std::string("Error writing global pcap header. ") + std::strerror(errno)};
        const double size = info.st_size > 0 ? static_cast<double>(info.st_size) : 1.0;
        int count = 0;
        char line[1024];
        while (std::fgets(line, sizeof line, in)) {
            ++count;
            if (count % 100 == 0)
                std::fprintf(stderr, "\r%02.2lf%% (%d lines processed)",
                             100.0 * static_cast<double>(std::ftell(in)) / size, count);
            if (std::strstr(line, "LAPD MSG") && !converter.Write(line))
                throw Failure{std::string("Error writing a capture record. ") + std::strerror(errno)};
        }
        // A folder, or a read that failed, is not the end of a trace.
        const bool unread = std::ferror(in) != 0;
        const int readError = errno;
        std::fprintf(stderr, "\n");
        if (unread)
            throw Failure{"Error reading input file: " + input + ". " + std::strerror(readError)};
        if (converter.Records() == 0)
            throw Failure{"No \"LAPD MSG\" line in " + input + ": nothing to capture"};
        if (!converter.Close())
            throw Failure{"Error writing output file: " + outputName + ". " + std::strerror(errno)};
    } catch (const Failure& failure) {
        std::fprintf(stderr, failure.text.empty() ? "Unknown Error!\n" : "Error: %s\n", failure.text.c_str());
        // No capture is left behind by a run that failed.
        if (out && out != stdout)
            std::remove(outputName.c_str());
        std::fclose(in);
        return 1;
    }
    std::fclose(in);
    return 0;
}

}  // namespace isdn2cap
