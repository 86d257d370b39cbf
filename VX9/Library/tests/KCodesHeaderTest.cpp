// The parameter keys of the generated application header: each names the
// key that the command's own parameter class reads, including keys that
// are not plain names, the keys of a command that two classes parse, and
// the commands that have no row in the definition tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VX9/KAppCmdMonitor.h"
#include "VX9/KAppEvtMonitor.h"
#include "VX9/KCommandParams.h"
#include "vx9codes.h"
// The SS7 functions as an application declares them and as the library
// defines them: declarations that differ do not compile together.
#include "VX9/vx9ss7.h"
#include "ss7/SS7.h"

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

// The library's own logs print a code by the header's name of it.
TEST(KCodesHeader, TheLibraryLogsEachCodeByTheHeadersName) {
    struct Case {
        unsigned code;
        const char* name;
        bool event;
    } cases[] = {
        {CM_END_OF_NUMBER, "CM_END_OF_NUMBER", false},
        {CM_SIP_REGISTER, "CM_SIP_REGISTER", false},
        {CM_HDLC_SEND_DATA, "CM_HDLC_SEND_DATA", false},
        {EV_PULSE_DETECTED, "EV_PULSE_DETECTED", true},
        {EV_COLLECT_CALL, "EV_COLLECT_CALL", true},
        {EV_DEVICE_STATUS_CHANGED, "EV_DEVICE_STATUS_CHANGED", true},
        {EV_HDLC_DATA_RECV, "EV_HDLC_DATA_RECV", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.event ? KAppEvtMonitor::EventName(c.code).c_str()
                                      : KAppCmdMonitor::CommandName(c.code).c_str()),
                  c.name);
}

}  // namespace
