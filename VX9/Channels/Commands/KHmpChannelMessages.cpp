#include "VX9/Channels/Commands/KHmpChannelMessages.h"

namespace hmp {

const char* GetStringChannelMsgCode(KChannelMsgCode code) {
    switch (code) {
        case kcmSwitch:
            return "Switch";
        case kcmClearSwitch:
            return "ClearSwitch";
        case kcmDetectionTones:
            return "DetectionTones";
        case kcmStartFaxTx:
            return "StartFaxTx";
        case kcmStartFaxRx:
            return "StartFaxRx";
        case kcmStopFax:
            return "StopFax";
        case kcmAddFaxFile:
            return "AddFaxFile";
    }
    return "unknown";
}

void KSwitchMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(device).Field(channel).Field(enable).Field(bridgeMode).Field(reserved);
}

void KDetectionToneMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(enable);
    s.Serialize(reserved, sizeof(reserved));
    s.Field(locale);
}

void KStopFaxMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(direction);
}

void KStartFaxTxMsg::Serialize(rozozi::KSerializer& s) {
    s& origAddr& headerText;
    s.Field(rate);
}

void KStartFaxRxMsg::Serialize(rozozi::KSerializer& s) {
    s& fileName& origAddr;
}

void KAddFaxFileMsg::Serialize(rozozi::KSerializer& s) {
    s& fileName;
    s.Field(last);
}

}  // namespace hmp
