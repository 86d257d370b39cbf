#include "ss7/isup/SS7Message.h"

#include <array>

namespace {

struct NameRow {
    SS7Message type;
    const char* name;
    bool coded;
};

constexpr std::array kNames = {
    NameRow{SS7Message::IAM, "IAM", true},    NameRow{SS7Message::SAM, "SAM", true},
    NameRow{SS7Message::INR, "INR", false},   NameRow{SS7Message::INF, "INF", false},
    NameRow{SS7Message::COT, "COT", true},    NameRow{SS7Message::ACM, "ACM", true},
    NameRow{SS7Message::CON, "CON", true},    NameRow{SS7Message::FOT, "FOT", true},
    NameRow{SS7Message::ANM, "ANM", true},    NameRow{SS7Message::REL, "REL", true},
    NameRow{SS7Message::SUS, "SUS", true},    NameRow{SS7Message::RES, "RES", true},
    NameRow{SS7Message::RLC, "RLC", true},    NameRow{SS7Message::CCR, "CCR", true},
    NameRow{SS7Message::RSC, "RSC", true},    NameRow{SS7Message::BLO, "BLO", true},
    NameRow{SS7Message::UBL, "UBL", true},    NameRow{SS7Message::BLA, "BLA", true},
    NameRow{SS7Message::UBA, "UBA", true},    NameRow{SS7Message::GRS, "GRS", true},
    NameRow{SS7Message::CGB, "CGB", true},    NameRow{SS7Message::CGU, "CGU", true},
    NameRow{SS7Message::CGBA, "CGBA", true},  NameRow{SS7Message::CGUA, "CGUA", true},
    NameRow{SS7Message::FAR, "FAR", true},    NameRow{SS7Message::FAA, "FAA", true},
    NameRow{SS7Message::FRJ, "FRJ", true},    NameRow{SS7Message::LPA, "LPA", false},
    NameRow{SS7Message::PAM, "PAM", false},   NameRow{SS7Message::GRA, "GRA", true},
    NameRow{SS7Message::CQM, "CQM", true},    NameRow{SS7Message::CQR, "CQR", true},
    NameRow{SS7Message::CPG, "CPG", true},    NameRow{SS7Message::USR, "USR", true},
    NameRow{SS7Message::UCIC, "UCIC", false}, NameRow{SS7Message::CFN, "CFN", true},
    NameRow{SS7Message::OLM, "OLM", false},   NameRow{SS7Message::CRG, "CRG", false},
    NameRow{SS7Message::NRM, "NRM", false},   NameRow{SS7Message::FAC, "FAC", false},
    NameRow{SS7Message::UPT, "UPT", false},   NameRow{SS7Message::UPA, "UPA", false},
    NameRow{SS7Message::IDR, "IDR", false},   NameRow{SS7Message::IRS, "IRS", false},
    NameRow{SS7Message::SGM, "SGM", true},    NameRow{SS7Message::LOP, "LOP", false},
    NameRow{SS7Message::APM, "APM", false},   NameRow{SS7Message::PRI, "PRI", false},
    NameRow{SS7Message::SDM, "SDM", false},
};

const NameRow* Find(uint32_t type) {
    for (const NameRow& row : kNames)
        if (static_cast<uint32_t>(row.type) == type)
            return &row;
    return nullptr;
}

}  // namespace

const char* SS7MessageName(SS7Message type) {
    const NameRow* row = Find(static_cast<uint32_t>(type));
    return row ? row->name : "Unknown";
}

bool SS7MessageIsCoded(uint32_t type) {
    const NameRow* row = Find(type);
    return row && row->coded;
}
