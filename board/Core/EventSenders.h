#pragma once
// How the board's engines report to the host: one sender per event kind,
// each building the event's payload for the control-protocol client, which
// drops it while the host connection is not ready. The CAS bits, the MFC
// signals and the link state of a link that runs R2 on the module go to the
// board's R2 engine first.

#include <cstdint>

#include "board/Common/RivizRecords/KLinkRecords.h"

void NotifyLinkStatus(uint32_t link, uint32_t alarms);
void NotifyLinkErrors(uint32_t link, const uint16_t (&counters)[KRiviz::KLinkErrorsMsg::CounterCount]);
void OnLinkUp(uint32_t link);
void OnLinkDown(uint32_t link);
void OnCasLineState(uint32_t link, uint32_t position, uint8_t bits);
void NotifyCasLineState(uint32_t link, uint32_t position, uint8_t bits);
void NotifyHdlcDataConf(uint32_t link, uint32_t id, uint8_t result);
// flags 3 is a whole frame (HDLC_DATA_RECV); any other value a part of one
// (HDLC_DATA_CHUNK, carrying the flags).
void NotifyHdlcDataRecv(uint32_t link, uint32_t id, uint32_t flags, const uint8_t* frame,
                        uint32_t length);
void NotifyLineSyncMode(uint32_t link);
void NotifyHoldoverMode();
void NotifyFreerunMode();
void NotifyLinkByPassNotPresent(uint32_t link);
void NotifyLinkByPassEnabled(uint32_t link);
void NotifyLinkByPassDisabled(uint32_t link);
// The n 16-bit words of a DSP event frame, as 2n bytes.
void NotifyDspEventData(uint32_t count, const uint16_t* words);
void NotifyDspGenerationFinish(uint32_t channel);
// The tone word's low 12 bits are the frequency in Hz.
void NotifyDspToneDetected(uint32_t channel, uint32_t toneWord, uint8_t flag, uint32_t value);
void NotifyDspDtmfDetected(uint32_t channel, char digit);
// Board R2 only: a signal on a channel of a link without board R2 is lost.
void OnDspMfcDetected(uint32_t channel, uint32_t signal);
void NotifyFxoLineState(uint32_t line, uint32_t state);
void NotifyFxoHookChanged(uint32_t line, uint32_t hook);
void NotifyFxoRingChanged(uint32_t line, uint32_t ring);
void NotifyFxoPolarityReversal(uint32_t line);
void NotifyFxsBranchState(uint32_t line, uint32_t state);
void NotifyFxsHookChanged(uint32_t line, uint32_t hook);
void NotifyGsmAtEvent(uint32_t modem, const uint8_t* bytes, uint32_t length);
void NotifySimPdEvent(uint32_t modem, uint32_t value);
void NotifyEchoCancellerInfo(uint32_t index, uint32_t kind, uint32_t count, uint32_t state);

// The tone class of a detected frequency.
uint32_t ToneClassOf(uint32_t frequency);
// With Trace on the TRUNK logger: "<head>[link,id]<len>{ bytes in hex }".
void TraceHdlc(const char* head, uint32_t link, uint32_t id, const uint8_t* frame,
               uint32_t length);
