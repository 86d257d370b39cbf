/*
 * Translates between SIP method names and the kit's one-byte codes by scanning one constant table
 * in both directions, so a row added there serves both lookups.
 */
#include "sipkit/KSipCodes.h"

#include <cstring>

namespace sipkit {
namespace {

struct KMethodRow {
    uint8_t code;
    const char* name;
};
constexpr KMethodRow kMethods[] = {
    {kInvite, "INVITE"}, {kAck, "ACK"}, {kOptions, "OPTIONS"}, {kBye, "BYE"},
    {kCancel, "CANCEL"}, {kRegister, "REGISTER"}, {kInfo, "INFO"}, {kPrack, "PRACK"},
    {kSubscribe, "SUBSCRIBE"}, {kNotify, "NOTIFY"}, {kRefer, "REFER"}, {kUpdate, "UPDATE"},
    {kMessage, "MESSAGE"}, {kPublish, "PUBLISH"},
};

}  // namespace

uint8_t MethodCode(const char* name) {
    for (const KMethodRow& row : kMethods)
        if (name && std::strcmp(row.name, name) == 0)
            return row.code;
    // A null name ends here, as does one in another case, since strcmp is case-sensitive.
    return kUnknownMethod;
}

const char* MethodName(uint8_t code) {
    for (const KMethodRow& row : kMethods)
        if (row.code == code)
            return row.name;
    // kCloseSession has no row and ends here too.
    return "";
}

}  // namespace sipkit
