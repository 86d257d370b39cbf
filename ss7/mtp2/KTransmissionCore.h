#pragma once
// Q.703 transmission control with basic error correction, as the normal
// link's block and the test link's share it: the LSSU, FISU and MSU modes,
// the transmission and retransmission buffers, the header of every unit,
// acknowledgements, negative acknowledgements and remote busy, with T6 and
// T7. A block gives it its link's variables, timers, log lines and the way
// out to the physical side, and decides when it may send and how a
// failure is reported.

#include <array>
#include <deque>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "ss7/mtp2/Mtp2Types.h"
#include "ss7/mtp2/uint7.h"

struct Mtp2Variables;

class KTransmissionCore {
public:
    virtual ~KTransmissionCore();
    KTransmissionCore() = default;
    KTransmissionCore(const KTransmissionCore&) = delete;
    KTransmissionCore& operator=(const KTransmissionCore&) = delete;

    void Send(tagLSSU_StatusIndication status);
    void SendFISU();
    void SendMSU();
    // Queues a copy of one MSU (SIO and SIF); false when refused.
    bool MessageForTransmission(const uint8_t* data, unsigned length);
    void CanTransmit();
    // Sends at most one unit.
    void TransmissionRequest();
    void BSNRandBIBR();
    void NACKtoBeSent();
    void SIBreceived();
    void T6Expired();
    void T7Expired();
    void FlushBuffers();
    void RetrievalRequestAndFSNC();

    bool InLssuMode() const { return lssuMode; }
    bool InFisuMode() const { return fisuMode; }
    bool RemoteBusy() const { return remoteBusy; }
    bool RetransmissionBufferFull() const { return rtbFull; }
    bool MayTransmit() const { return mayTransmit; }
    size_t QueuedMessages() const { return transmissionBuffer.size(); }
    // MSUs sent and not yet acknowledged.
    int Unacknowledged() const;
    tagLSSU_StatusIndication StoredStatus() const { return storedStatus; }

protected:
    // The modes and the sequence variables of a starting link.
    void ResetForStart();
    // Builds the header from the variables and sends the unit.
    void TransmitSU(const uint8_t* payload, unsigned length);
    rozozi::KThreadMutex& BufferMutex() { return bufferMutex; }

    virtual Mtp2Variables& Vars() const = 0;
    virtual void StartTimer(tagmtp2_timer timer) = 0;
    virtual void StopTimer(tagmtp2_timer timer) = 0;
    // The unit, header included, to the trace and the physical side.
    virtual void Emit(const uint8_t* unit, unsigned length) = 0;
    virtual void DebugLine(KLogLevel level, const char* text) = 0;
    // "%s received" on the link's state logger.
    virtual void ReceivedLine(const char* event) = 0;
    // T6 or T7 expired: the link fails.
    virtual void Failure() = 0;
    // Whether a request may send now.
    virtual bool MayRequest() const { return mayTransmit; }
    // Whether the next request may send at once after a unit, or waits for
    // the physical side's CanTransmit.
    virtual bool SendsOnEveryRequest() const { return true; }
    // Octets of an LSSU's status field.
    virtual unsigned StatusOctets() const { return 2; }

    bool lssuMode = false;
    bool fisuMode = false;
    bool mayTransmit = true;

private:
    bool RetransmissionBufferEmpty() const;
    void FreeSlots(uint7 from, uint7 to);
    void TransmitLssu();
    void TransmitMsuMode();

    bool remoteBusy = false;
    bool rtbFull = false;
    tagLSSU_StatusIndication storedStatus = SIO;
    std::deque<mtp2_su> transmissionBuffer;
    std::array<mtp2_su, 128> retransmissionBuffer;
    rozozi::KThreadMutex bufferMutex;
};
