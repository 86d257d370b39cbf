// The board identification of a module's boot loader (vendor option 43)
// and the module register: members of KBOOTPServer that its workers run
// under the state lock.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "Tools/BOSY/KBOOTPServer.h"

namespace {

constexpr uint32_t kRegisterKeepSeconds = 7775999;  // 90 days less one second
constexpr uint32_t kIdentificationQuietMs = 119999;

constexpr unsigned kEmpty = 0, kGsm = 1, kFxs = 2, kFxo = 3, kE1Bnc = 4, kE1Hi = 5, kE1Rj45 = 6;

// The slot pairs whose FXO chip families must be in order.
constexpr unsigned COMPARE_SEQ[3][2] = {{0, 2}, {0, 1}, {1, 2}};

bool IsE1(unsigned kind) {
    return kind >= kE1Bnc && kind <= kE1Rj45;
}

bool Contains(const rozozi::kstring& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Leading blanks and "0x" skipped, up to the first non-hexadecimal
// character; no digits give 0.
uint32_t ReadHex(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0)
        at += 2;
    uint32_t value = 0;
    for (; at < text.size() && isxdigit(static_cast<unsigned char>(text[at])); ++at)
        value = value * 16 + uint32_t(std::stoul(text.substr(at, 1), nullptr, 16));
    return value;
}

// Up to the first non-digit; no digits give 0.
uint32_t ReadDecimal(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + uint32_t(c - '0');
    }
    return value;
}

// The register's numbers: decimal, "0x" hexadecimal, a leading 0 octal;
// unreadable is 0.
uint32_t ReadRegisterNumber(const std::string& text) {
    return uint32_t(strtoul(text.c_str(), nullptr, 0));
}

// The table row of a slot's type and variant codes; null when none fits.
const char* SlotRow(uint32_t a, uint32_t type, uint32_t variant) {
    const bool wide = variant & 4;
    switch (type) {
        case 0:
            if ((variant & 5) == 5)
                return "4FXO ZAR";
            if ((variant & 5) == 4)
                return "4FXO SIL";
            return nullptr;
        case 1:
            return (variant == 0 || variant == 2 || variant == 4 || variant == 7) ? "2GSM"
                                                                                  : nullptr;
        case 2:
            if (variant & 2)
                return (a & 0x80) ? (wide ? "60E1BNC" : "30E1BNC")
                                  : (wide ? "60E1RJ45" : "30E1RJ45");
            return (a & 0x80) ? "30E1HI" : nullptr;
        case 3:
            if (variant & 2)
                return (variant & 1) ? (wide ? "60E1BNC" : "30E1BNC")
                                     : (wide ? "60E1RJ45" : "30E1RJ45");
            return (variant & 1) ? "30E1HI" : nullptr;
        case 6:
            return variant == 7 ? "8FXS" : nullptr;
        case 7:
            return "EMPTY";
        default:
            return nullptr;
    }
}

// A register line holds no line break, whatever the boot loader sent.
rozozi::kstring OneLine(const rozozi::kstring& text) {
    rozozi::kstring line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

}  // namespace

KBOOTPServer::KSlotTypes KBOOTPServer::ProcessSlotString(const rozozi::kstring& slots,
                                                         unsigned index, unsigned serial) {
    size_t start = 0;
    for (unsigned blank = 0; blank < index; ++blank) {
        const size_t at = slots.find(' ', start);
        if (at == std::string::npos)
            throw rozozi::KException(
                "Error parsing board (%d) identification string for slot index [%i]! [%s]",
                int(serial), int(index), slots.c_str());
        start = at + 1;
    }
    const size_t end = slots.find(' ', start);
    const rozozi::kstring token =
        slots.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t dash = token.find('-');
    if (dash == std::string::npos)
        throw rozozi::KException(
            "Error parsing board (%d) identification string for slot index [%i] [%s]! [%s]",
            int(serial), int(index), token.c_str(), slots.c_str());
    const uint32_t a = ReadHex(token.substr(0, dash));
    const uint32_t b = ReadHex(token.substr(dash + 1));
    const uint32_t type = ((b >> 12) & 4) | ((b >> 10) & 3);
    const uint32_t variant = ((b >> 7) & 4) | ((b >> 6) & 3);
    const char* row = SlotRow(a, type, variant);
    if (!row)
        throw rozozi::KException(
            "Error parsing board (%d) identification string for slot index [%i], unknown "
            "type[%s]! [%s]",
            int(serial), int(index), token.c_str(), slots.c_str());
    return slotTypes.at(row);
}

bool KBOOTPServer::isValidOBXSlotOrder(unsigned first, unsigned next) {
    if (next == first || next == kEmpty)
        return true;
    if (first == kE1Bnc || first == kE1Rj45)
        return next != kE1Hi;
    if (first == kFxs)
        return next == kFxo || next == kGsm;
    if (first == kFxo)
        return next == kGsm;
    return false;
}

bool KBOOTPServer::isValidOBXSlotOrder(unsigned k0, unsigned k1, unsigned k2) {
    if (k0 == kEmpty)
        return false;
    if (IsE1(k0) && IsE1(k1) && k2 != kEmpty)
        return false;  // at most two E1 modules
    if (k0 == kFxs && k1 == kFxs && k2 == kFxs)
        return false;
    if (!isValidOBXSlotOrder(k0, k1))
        return false;
    return isValidOBXSlotOrder(k1, k2);
}

rozozi::kstring KBOOTPServer::GetAddInfoString(unsigned serial,
                                               const rozozi::kstring& identification) {
    const size_t dash = identification.find('-');
    if (dash == std::string::npos)
        return "";
    const rozozi::kstring prefix = identification.substr(0, dash);
    if (prefix == "OBX")
        return identification;
    if (prefix == "OBX_ER")
        throw rozozi::KException("Bootloader error: %s, serial (%d)",
                                 identification.substr(identification.find("ER-") + 3).c_str(),
                                 int(serial));
    if (prefix != "OBX_V2")
        throw rozozi::KException(
            "Bootloader string not supported! Serial (%d). Old API version? [%s]", int(serial),
            identification.c_str());

    const size_t first = identification.find(' ');
    const size_t second = first == std::string::npos ? first : identification.find(' ', first + 1);
    if (second == std::string::npos)
        throw rozozi::KException("Error parsing board (%d) identification! [%s]", int(serial),
                                 identification.c_str());
    rozozi::kstring model = identification.substr(0, first);
    uint32_t n = ReadDecimal(identification.substr(first + 1, second - first - 1));
    const rozozi::kstring slotPart = identification.substr(second + 1);
    KSlotTypes slot[3];
    for (unsigned i = 0; i < 3; ++i)
        slot[i] = ProcessSlotString(slotPart, i, serial);

    bool modular = Contains(model, "Modular_");
    const bool spx = Contains(model, "_SPX");
    if (!modular) {
        const bool mixed = (slot[1].kind != kEmpty && slot[1].kind != slot[0].kind) ||
                           (slot[2].kind != kEmpty && slot[2].kind != slot[1].kind);
        const bool mismatch =
            (Contains(model, "-E1") && !(slot[0].kind == kE1Bnc || slot[0].kind == kE1Rj45)) ||
            (Contains(model, "-FXS") && slot[0].kind != kFxs) ||
            (Contains(model, "-FXO") && slot[0].kind != kFxo) ||
            (Contains(model, "-GSM") && slot[0].kind != kGsm);
        if (mixed || mismatch) {
            if (spx) {
                model = "OBX_V2-Modular_SPX";
                modular = true;
            } else if (Contains(model, "-FXO")) {
                model = "OBX_V2-Modular_CTI";
                modular = true;
            }
        }
    }

    rozozi::kstring head = model + "_";
    rozozi::kstring slotList;
    unsigned modules = 0;
    for (unsigned i = 0; i < 3; ++i) {
        if (slot[i].kind == kEmpty)
            continue;
        if (i != 0) {
            if (modular)
                head += "/";
            slotList += " ";
        }
        if (modular)
            head += slot[i].name;
        ++modules;
        slotList.AppendFormat("%u:%u:%u", i, slot[i].kind, slot[i].count);
    }
    if (!isValidOBXSlotOrder(slot[0].kind, slot[1].kind, slot[2].kind))
        throw rozozi::KException(
            "Error parsing board (%d) identification, invalid slot layout! [%s/%s/%s]", int(serial),
            slot[0].name.c_str(), slot[1].name.c_str(), slot[2].name.c_str());
    for (const auto& pair : COMPARE_SEQ) {
        const KSlotTypes& q = slot[pair[0]];
        const KSlotTypes& r = slot[pair[1]];
        if (q.kind == kFxo && r.kind == kFxo && q.variant > r.variant)
            throw rozozi::KException(
                "Different FXO modules detected on OBX (%d), must swap slots %d and %d",
                int(serial), int(pair[0] + 1), int(pair[1] + 1));
    }

    if (modular) {
        if (IsE1(slot[0].kind) && IsE1(slot[1].kind) && slot[0].count != 2)
            throw rozozi::KException(
                "Error parsing board (%d) identification, invalid slot positions for modular "
                "board(1E1 + 2E1 or 1E1 + 1E1)!",
                int(serial));
        for (const KSlotTypes& s : slot)
            if (s.kind == kE1Hi)
                throw rozozi::KException(
                    "Error parsing board (%d) identification, invalid slot for modular "
                    "board(E1-HI)!",
                    int(serial));
    } else {
        uint32_t figure = 0;
        // The units of the board's own kinds, per link or per module;
        // a module of another kind fails.
        auto units = [&](std::initializer_list<unsigned> kinds, uint32_t per, bool perLink,
                         const char* board) {
            uint32_t total = 0;
            for (const KSlotTypes& s : slot) {
                if (s.kind == kEmpty)
                    continue;
                if (std::find(kinds.begin(), kinds.end(), s.kind) == kinds.end())
                    throw rozozi::KException(
                        "Error parsing board (%d) identification, invalid slot for %s board! [%s]",
                        int(serial), board, s.name.c_str());
                total += per * (perLink ? s.count : 1);
            }
            return total;
        };
        if (Contains(head, "-E1_")) {
            const uint32_t channels = units({kE1Bnc, kE1Rj45}, 30, true, "E1");
            if (slot[0].count != 2 && slot[1].kind != kEmpty)
                throw rozozi::KException(
                    "Error parsing board (%d) identification, invalid slot positions for E1 "
                    "board(1E1 + 2E1 or 1E1 + 1E1)!",
                    int(serial));
            if (spx) {
                figure = channels * 10;
                n = 0;
            } else if (n != 0) {
                figure = channels * 110;
                n = channels;
            } else {
                figure = channels * 100;
            }
        } else if (Contains(head, "-FXO_")) {
            figure = units({kFxo}, 4, false, "FXO") * 10;
        } else if (Contains(head, "-E1HI_")) {
            figure = units({kE1Hi}, 30, false, "E1-HI") * 10;
        }
        head.AppendFormat("%u", figure);
    }
    return rozozi::fstring("%s 1 0 %u %u %s", head.c_str(), n, modules, slotList.c_str());
}

std::map<uint32_t, KBOOTPServer::KLogMapAux> KBOOTPServer::ReadRegister() {
    std::map<uint32_t, KLogMapAux> entries;
    int zone = 0;
    const uint32_t now = KHostSystem::GetSecondsSinceEpoch(zone);
    std::ifstream in(registerPath.c_str());
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        const uint32_t time = ReadRegisterNumber(line.substr(0, first));
        if (uint32_t(now - time) > kRegisterKeepSeconds)
            continue;  // too old, or in the future
        const std::string serialText =
            first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
        KLogMapAux& entry = entries[ReadRegisterNumber(serialText)];
        entry.time = time;
        entry.description = second == std::string::npos ? "" : line.substr(second + 1);
    }
    return entries;
}

void KBOOTPServer::WriteRegister(const std::map<uint32_t, KLogMapAux>& entries) {
    FILE* file = fopen(registerPath.c_str(), "w");
    if (!file)
        return;
    for (const auto& [serial, entry] : entries)
        fprintf(file, "%u %u %s\n", entry.time, serial, OneLine(entry.description).c_str());
    fclose(file);
}

bool KBOOTPServer::RegisterSerialRequest(unsigned serial, const rozozi::kstring& identification) {
    try {
        std::map<uint32_t, KLogMapAux> entries = ReadRegister();
        int zone = 0;
        const uint32_t now = KHostSystem::GetSecondsSinceEpoch(zone);
        try {
            const rozozi::kstring description = GetAddInfoString(serial, identification);
            entries[serial] = {now, description};
            identificationErrors.erase(serial);
            WriteRegister(entries);
            return true;
        } catch (const std::exception& e) {
            const uint32_t tick = KHostSystem::GetTick();
            const auto last = identificationErrors.find(serial);
            if (last != identificationErrors.end() && tick >= last->second &&
                tick - last->second <= kIdentificationQuietMs)
                return false;
            identificationErrors[serial] = tick;
            logger->Error("%s", e.what());
            entries[serial] = {now, "ERROR"};
            // Refused whether or not the register could be written.
            WriteRegister(entries);
            return false;
        }
    } catch (...) {
        logger->Error("Unknown error while processing info string.");
        return false;
    }
}

void KBOOTPServer::ResetSerialRequests() {
    FILE* file = fopen(registerPath.c_str(), "w");
    if (file)
        fclose(file);
}
