// The parameter keys of the generated application header: each names the
// key that the command's own parameter class reads, including keys that
// are not plain names, the keys of a command that two classes parse, and
// the commands that have no row in the definition tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VX9/KCommandParams.h"
#include "vx9codes.h"

namespace {

// The value the command's class reads for the key from a text of one pair.
template <typename Params>
std::function<std::string(const char*)> ReadBy() {
    return [](const char* key) {
        std::string text = std::string(key) + "=\"seen\"";
        Params params(text.data());
        const char* value = params.ValueOf(key);
        return std::string(value ? value : "");
    };
}

TEST(KCodesHeader, EveryKeyIsTheOneItsCommandsClassReads) {
    struct Case {
        const char* macro;
        const char* key;
        std::function<std::string(const char*)> read;
    } cases[] = {
        {CM_MAKE_CALL_KEY_DEST_ADDR, "dest_addr", ReadBy<KMakeCallParams>()},
        {CM_MAKE_CALL_KEY_SIP_DIVERSION_2_EXTENSION, "sip_diversion[2].extension",
         ReadBy<KMakeCallParams>()},
        {CM_RINGBACK_KEY_SIP_DIVERSION_0_DISPLAY_NAME, "sip_diversion[0].display_name",
         ReadBy<KRingBackParams>()},
        {CM_DISCONNECT_KEY_ISDN_CAUSE, "isdn_cause", ReadBy<KDisconnectParams>()},
        {CM_CONNECT_KEY_VOIP_CODECS, "voip_codecs", ReadBy<KConnectParams>()},
        // Two classes parse the text of a fax reception.
        {CM_START_FAX_RX_KEY_FILENAME, "filename", ReadBy<KFaxAddFileParams>()},
        {CM_START_FAX_RX_KEY_ORIG_ADDR, "orig_addr", ReadBy<KStartFaxParams>()},
        // Two keys that differ only in case and in their underscore.
        {CM_START_FAX_TX_KEY_ORIGADDR, "OrigAddr", ReadBy<KStartFaxParams>()},
        // Commands of the SIP device and the watchdog.
        {CM_SIP_REGISTER_KEY_PASSWORD, "password", ReadBy<KRegisterParams>()},
        {CM_CANCEL_SIP_CALL_KEY_CALL_ID, "call_id", ReadBy<KAssociateChannelParams>()},
        {CM_START_SEVRANO_KEY_TIMEOUT, "timeout", ReadBy<KWatchDogStartParams>()},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.macro, c.key);
        EXPECT_EQ(c.read(c.macro), "seen") << c.key;
    }
}

}  // namespace
