#pragma once
// Q.703 transmission control (TXC) with basic error correction: chooses the
// next signal unit (the stored LSSU, a FISU, a retransmitted or a new MSU),
// keeps the transmission and retransmission buffers, builds the header and
// supervises acknowledgement delay (T7) and remote congestion (T6).

#include <array>
#include <deque>

#include "ROzozi/KThreadMutex.h"
#include "ss7/mtp2/Mtp2Block.h"

class TransmissionControl : public Mtp2Block {
public:
    explicit TransmissionControl(MTP2Impl& link) : Mtp2Block(link) {}
    ~TransmissionControl() override;

    void Start();
    void Send(tagLSSU_StatusIndication status);
    void SendFISU();
    void SendMSU();
    // Queues a copy of one MSU (SIO and SIF); false when refused.
    bool MessageForTransmission(const uint8_t* data, unsigned length);
    void CanTransmit();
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
    size_t QueuedMessages() const { return transmissionBuffer.size(); }
    // MSUs sent and not yet acknowledged.
    int Unacknowledged() const;
    tagLSSU_StatusIndication StoredStatus() const { return storedStatus; }

private:
    bool RetransmissionBufferEmpty() const;
    void FreeSlots(uint7 from, uint7 to);
    void TransmitSU(const uint8_t* payload, unsigned length);
    void TransmitLssu();
    void TransmitMsuMode();

    bool lssuMode = false;
    bool remoteBusy = false;
    bool rtbFull = false;
    bool fisuMode = false;
    bool mayTransmit = true;
    tagLSSU_StatusIndication storedStatus = SIO;
    std::deque<mtp2_su> transmissionBuffer;
    std::array<mtp2_su, 128> retransmissionBuffer;
    rozozi::KThreadMutex bufferMutex;
};
