#include "KIsdn/Q931/Q931Dlc.h"

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/KIsdnExports.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"

namespace {
// The NAIs whose context has been initialised.
bool gContexts[kIsdnMaxNai];
}  // namespace

void Q931Dlc_initContext(int nai) {
    if (nai >= 0 && nai < kIsdnMaxNai)
        gContexts[nai] = true;
}

// The data-link control's machine runs here.
void Q931Dlc_processMsg(IsdnEvent& record) {
    if (record.nai < 0 || record.nai >= kIsdnMaxNai || !gContexts[record.nai]) {
        IsdnLog_q931().Notice("Can't find DLC (nai=%d)", record.nai);
        return;
    }
    IsdnMgr_logLink(klNotice, record.nai, "Q931 DLC Message not handled: MsgId=0x%02X",
                    record.msgType);
}
