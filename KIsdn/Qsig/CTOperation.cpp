#include "KIsdn/Qsig/CTOperation.h"

#include "KIsdn/System/IsdnLog.h"

int CTOperation::encode(uint8_t* buffer) const {
    int n = invokeId.encode(buffer + 2, kUniversalTag);
    n += opcode.encode(buffer + 2 + n, kUniversalTag);
    n += encodeArgument(buffer + 2 + n);
    return Asn1Wrap(buffer, rcInvoke, n);
}

int CTOperation::decode(const uint8_t* buffer, int size) {
    if (size < 1 || buffer[0] != rcInvoke) {
        IsdnLog_q931().Notice("%s", wrongTag());
        return 0;
    }
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    int at = 2;
    int n = invokeId.decode(buffer + at, covered - at);
    if (n == 0)
        return 0;
    at += n;
    if (at < covered && buffer[at] == 0x80) {  // linkedId
        if ((n = Asn1ElementSize(buffer + at, covered - at)) == 0)
            return 0;
        at += n;
    }
    if ((n = opcode.decode(buffer + at, covered - at)) == 0)
        return 0;
    at += n;
    return decodeArgument(buffer + at, covered - at) ? covered : 0;
}

int CTIdentifyResult::encode(uint8_t* buffer) const {
    int n = invokeId.encode(buffer + 2, kUniversalTag);
    uint8_t* sequence = buffer + 2 + n;
    int inner = Asn1Integer(opCallTransferIdentify).encode(sequence + 2, kUniversalTag);
    inner += result.encode(sequence + 2 + inner);
    n += Asn1Wrap(sequence, 0x30, inner);
    return Asn1Wrap(buffer, rcReturnResult, n);
}
