#pragma once
// Q.703 transmission control for the Q.781 test link: the algorithm of the
// normal block, except that it sends only between Start and Stop, sends
// one unit per "line free" (CanTransmit) of the physical side, sends LSSUs
// with the link's configured status-field length, and can put single
// units on the line at once, outside its buffers (the scripts' unexpected
// signal units).

#include <array>
#include <deque>

#include "ROzozi/KThreadMutex.h"
#include "ss7/mtp2/Mtp2Types.h"
#include "ss7/mtp2/uint7.h"

class MTP2Test;

class TransmissionControlTest {
public:
    explicit TransmissionControlTest(MTP2Test& link) : link(link) {}
    ~TransmissionControlTest();
    TransmissionControlTest(const TransmissionControlTest&) = delete;
    TransmissionControlTest& operator=(const TransmissionControlTest&) = delete;

    void Start();
    void Stop();
    void Send(tagLSSU_StatusIndication status);
    void SendFISU();
    void SendMSU();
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

    // An LSSU whose status field is first (and second when twoOctets), or a
    // FISU when first is 0, transmitted at once.
    void SendNow(uint8_t first, uint8_t second, bool twoOctets);
    void SendFISU_Now();
    // A unit whose payload is the text's characters, transmitted at once.
    void SendMSU_Now(const char* text);

    bool IsStarted() const { return started; }
    bool InLssuMode() const { return lssuMode; }
    bool InFisuMode() const { return fisuMode; }
    bool MayTransmit() const { return mayTransmit; }
    tagLSSU_StatusIndication StoredStatus() const { return storedStatus; }
    size_t QueuedMessages() const { return transmissionBuffer.size(); }

private:
    bool RetransmissionBufferEmpty() const;
    void FreeSlots(uint7 from, uint7 to);
    void TransmitSU(const uint8_t* payload, unsigned length);
    void TransmitLssu();
    void TransmitMsuMode();
    void Received(const char* event);

    MTP2Test& link;
    bool lssuMode = false;
    bool remoteBusy = false;
    bool rtbFull = false;
    bool fisuMode = false;
    bool mayTransmit = true;
    bool started = false;
    tagLSSU_StatusIndication storedStatus = SIO;
    std::deque<mtp2_su> transmissionBuffer;
    std::array<mtp2_su, 128> retransmissionBuffer;
    rozozi::KThreadMutex bufferMutex;
};
