#pragma once
// The ROSE components of the call transfer (ECMA-178) and single step
// transfer (ECMA-299) operations: an invoke (0xA1) with its invoke id, the
// opcode and the operation's argument. Each derived operation encodes and
// decodes only its argument; the component header is the base's.

#include <cstdint>

#include "KIsdn/Qsig/QsigTypes.h"

// The opcodes (local values) of the operations the stack knows.
enum QsigOpcode : int32_t {
    opPathReplacePropose = 4,
    opCallTransferIdentify = 7,
    opCallTransferAbandon = 8,
    opCallTransferInitiate = 9,
    opCallTransferActive = 11,
    opCallTransferComplete = 12,
    opCallTransferUpdate = 13,
    opSubaddressTransfer = 14,
    opSsctInitiate = 99,
    opSsctSetup = 100,
};

// The ROSE component tags (X.880).
enum RoseComponent : uint8_t {
    rcInvoke = 0xA1,
    rcReturnResult = 0xA2,
    rcReturnError = 0xA3,
    rcReject = 0xA4,
};

class CTOperation {
public:
    CTOperation(int32_t id, int32_t code) : invokeId(id), opcode(code) {}
    virtual ~CTOperation() = default;
    // The whole invoke component; answers its size.
    virtual int encode(uint8_t* buffer) const;
    // Reads the component header (invoke id, a linked id skipped, the
    // opcode) and then the argument; answers the covered octets, 0 when
    // refused.
    virtual int decode(const uint8_t* buffer, int size);

    Asn1Integer invokeId;
    Asn1Integer opcode;

protected:
    virtual int encodeArgument(uint8_t*) const { return 0; }
    virtual int decodeArgument(const uint8_t*, int) { return 1; }
    virtual const char* wrongTag() const { return "Can't decode CTOperation, wrong tag!"; }
};

class CTIdentifyOperation : public CTOperation {
public:
    explicit CTIdentifyOperation(int32_t id = 0) : CTOperation(id, opCallTransferIdentify) {}
};

class CTAbandonOperation : public CTOperation {
public:
    explicit CTAbandonOperation(int32_t id = 0) : CTOperation(id, opCallTransferAbandon) {}
};

class CTInitiateOperation : public CTOperation {
public:
    explicit CTInitiateOperation(int32_t id = 0) : CTOperation(id, opCallTransferInitiate) {}
    CTInitiateArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
};

// The return result of callTransferIdentify: 0xA2, the invoke id, then a
// SEQUENCE of the opcode and the result. decode reads only the result, from
// the octets after the opcode.
class CTIdentifyResult {
public:
    explicit CTIdentifyResult(int32_t id = 0) : invokeId(id) {}
    int encode(uint8_t* buffer) const;
    int decode(const uint8_t* buffer, int size) { return result.decode(buffer, size); }
    Asn1Integer invokeId;
    CTInitiateArg result;
};

class CTActiveOperation : public CTOperation {
public:
    explicit CTActiveOperation(int32_t id = 0) : CTOperation(id, opCallTransferActive) {}
    CTActiveArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
};

class CTCompleteOperation : public CTOperation {
public:
    explicit CTCompleteOperation(int32_t id = 0) : CTOperation(id, opCallTransferComplete) {}
    CTCompleteArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
};

class CTUpdateOperation : public CTOperation {
public:
    explicit CTUpdateOperation(int32_t id = 0) : CTOperation(id, opCallTransferUpdate) {}
    CTUpdateArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
};

class SubaddressTransferOperation : public CTOperation {
public:
    explicit SubaddressTransferOperation(int32_t id = 0) : CTOperation(id, opSubaddressTransfer) {}
    SubaddressTransferArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
};

class SsctInitiateOperationApdu : public CTOperation {
public:
    explicit SsctInitiateOperationApdu(int32_t id = 0) : CTOperation(id, opSsctInitiate) {}
    SsctInitiateArg argument;

protected:
    int encodeArgument(uint8_t* buffer) const override { return argument.encode(buffer); }
    int decodeArgument(const uint8_t* buffer, int size) override {
        return argument.decode(buffer, size);
    }
    const char* wrongTag() const override {
        return "Can't decode SsctInitiateOperationApdu, wrong tag!.";
    }
};

class SsctSetupOperationApdu : public CTOperation {
public:
    explicit SsctSetupOperationApdu(int32_t id = 0) : CTOperation(id, opSsctSetup) {}
};
