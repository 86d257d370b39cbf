#pragma once
// Q.703 transmission control for the Q.781 test link: the algorithm of the
// normal block, except that it sends only between Start and Stop, sends
// one unit per "line free" (CanTransmit) of the physical side, sends LSSUs
// with the link's configured status-field length, and can put single
// units on the line at once, outside its buffers (the scripts' unexpected
// signal units).

#include "ss7/mtp2/KTransmissionCore.h"

class MTP2Test;

class TransmissionControlTest : public KTransmissionCore {
public:
    explicit TransmissionControlTest(MTP2Test& link) : link(link) {}

    // Resets the modes and variables; sends nothing.
    void Start();
    void Stop();
    // Writes the status on the test link's debug log first.
    void Send(tagLSSU_StatusIndication status);

    // An LSSU whose status field is first (and second when twoOctets), or a
    // FISU when first is 0, transmitted at once.
    void SendNow(uint8_t first, uint8_t second, bool twoOctets);
    void SendFISU_Now();
    // A unit whose payload is the text's characters, transmitted at once.
    void SendMSU_Now(const char* text);

    bool IsStarted() const { return started; }

private:
    Mtp2Variables& Vars() const override;
    void StartTimer(tagmtp2_timer timer) override;
    void StopTimer(tagmtp2_timer timer) override;
    void Emit(const uint8_t* unit, unsigned length) override;
    void DebugLine(KLogLevel level, const char* text) override;
    void ReceivedLine(const char* event) override;
    void Failure() override;
    bool MayRequest() const override { return started && mayTransmit; }
    bool SendsOnEveryRequest() const override { return false; }
    unsigned StatusOctets() const override;

    MTP2Test& link;
    bool started = false;
};
