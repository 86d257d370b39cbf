#pragma once
// Q.703 transmission control (TXC) with basic error correction of a normal
// level-2 link: chooses the next signal unit (the stored LSSU, a FISU, a
// retransmitted or a new MSU), keeps the transmission and retransmission
// buffers, builds the header and supervises acknowledgement delay (T7) and
// remote congestion (T6); every request sends a unit.

#include "ss7/mtp2/KTransmissionCore.h"
#include "ss7/mtp2/Mtp2Block.h"

class TransmissionControl : public Mtp2Block, public KTransmissionCore {
public:
    explicit TransmissionControl(MTP2Impl& link) : Mtp2Block(link) {}

    // Resets the modes and variables, then sends SIOS.
    void Start();

private:
    Mtp2Variables& Vars() const override { return link.vars; }
    void StartTimer(tagmtp2_timer timer) override { link.StartTimer(timer); }
    void StopTimer(tagmtp2_timer timer) override { link.StopTimer(timer); }
    void Emit(const uint8_t* unit, unsigned length) override;
    void DebugLine(KLogLevel level, const char* text) override;
    void ReceivedLine(const char* event) override { Received(event); }
    void Failure() override;
};
