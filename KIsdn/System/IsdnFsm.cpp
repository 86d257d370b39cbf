#include "KIsdn/System/IsdnFsm.h"

#include "KIsdn/System/IsdnLog.h"

namespace isdnfsm {

void LogInvalidEntry(uint8_t op) {
    IsdnLog_general().Notice("Invalid Entry in FSMTable[]-%d !!\n", op);
}

void LogStateWithoutList(uint8_t state, uint8_t event) {
    IsdnLog_general().Error("FSM: state %d has no transition list (event %d)", state, event);
}

}  // namespace isdnfsm
