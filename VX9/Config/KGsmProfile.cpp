#include "VX9/Config/KGsmProfile.h"

#include "ROzozi/KConfigLoad.h"

void KGsmProfile::LoadFrom(YAML::Node const& node) {
    using config::Load;
    Load(node, "TimeOutModem", TimeOutModem, def::TimeOutModem, true);
    Load(node, "CheckNetworkTimeOut", CheckNetworkTimeOut, def::CheckNetworkTimeOut, true);
    Load(node, "EnableCallHold", EnableCallHold, false, true);
    Load(node, "DisableCallForward", DisableCallForward, true, true);
    Load(node, "ReceivePduSms", ReceivePduSms, false, true);
    Load(node, "SendDtmfBySignaling", SendDtmfBySignaling, false, true);
    Load(node, "DefaultSmsTextCoding", DefaultSmsTextCoding, SmsTextCodingDefault, true);
    Load(node, "HexEncodeReceived8bitSms", HexEncodeReceived8bitSms, true, false);
}
