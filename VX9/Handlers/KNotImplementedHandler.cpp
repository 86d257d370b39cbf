/*
 * Answers link, line and DSP operations by throwing an exception that names the operation. The
 * bodies all go through Refuse, the one place that sets the exception type and the wording.
 * Parameters are unnamed and unread, so the outcome is the same for any argument and nothing
 * changes before the throw. No method returns normally, so a caller that can do without an
 * operation has to catch the exception.
 */
#include "VX9/Handlers/KNotImplementedHandler.h"

#include "ROzozi/KBaseException.h"

// The name fills the %s, so "StartLink" gives "Function StartLink not implemented". The names are
// plain literals that the compiler does not compare with the methods, so renaming a method means
// changing its text too.
void KNotImplementedHandler::Refuse(const char* operation) {
    throw KNotImplementedException("Function %s not implemented", operation);
}

void KNotImplementedHandler::SendLinkConfig(uint32_t, const KChannelGroupProfile&) {
    Refuse("SendLinkConfig");
}
void KNotImplementedHandler::ConfigureCRC4(uint32_t, bool) {
    Refuse("ConfigureCRC4");
}
void KNotImplementedHandler::StartLink(uint32_t) {
    Refuse("StartLink");
}
// Stopping throws just as starting does. Clean-up code in a destructor needs a catch around it,
// because an exception leaving a destructor ends the program by default.
void KNotImplementedHandler::StopLink(uint32_t) {
    Refuse("StopLink");
}
void KNotImplementedHandler::RequestLineState(const KChannelRef&) {
    Refuse("RequestLineState");
}
void KNotImplementedHandler::PreConnect(const KChannelRef&) {
    Refuse("PreConnect");
}
void KNotImplementedHandler::ConfigureMFC(const KChannelRef&, KCallStatus) {
    Refuse("ConfigureMFC");
}
void KNotImplementedHandler::EnableAudioCAS(const KChannelRef&, bool) {
    Refuse("EnableAudioCAS");
}
void KNotImplementedHandler::SendMfc(const KChannelRef&, uint8_t) {
    Refuse("SendMfc");
}
void KNotImplementedHandler::SetLine(const KChannelRef&, uint8_t) {
    Refuse("SetLine");
}
void KNotImplementedHandler::SetDetectionTrigger(const KChannelRef&) {
    Refuse("SetDetectionTrigger");
}
void KNotImplementedHandler::SetHook(const KChannelRef&, KHook::Options) {
    Refuse("SetHook");
}
void KNotImplementedHandler::SetRing(const KChannelRef&, KRing::Options) {
    Refuse("SetRing");
}
void KNotImplementedHandler::Flash(const KChannelRef&, uint32_t) {
    Refuse("Flash");
}
void KNotImplementedHandler::EnableHighImpedanceEvents(const KChannelRef&, bool) {
    Refuse("EnableHighImpedanceEvents");
}
void KNotImplementedHandler::SendModemControl(const KChannelRef&, uint32_t) {
    Refuse("SendModemControl");
}
void KNotImplementedHandler::EnableModem(const KChannelRef&) {
    Refuse("EnableModem");
}
void KNotImplementedHandler::DisableModem(const KChannelRef&) {
    Refuse("DisableModem");
}
// The command text is neither read nor kept, so the caller's buffer is not needed after the throw.
void KNotImplementedHandler::SendAtCommand(const KChannelRef&, const char*, bool) {
    Refuse("SendAtCommand");
}
void KNotImplementedHandler::GsmLedControl(const KChannelRef&, char) {
    Refuse("GsmLedControl");
}
void KNotImplementedHandler::SetAudioCCS(const KChannelRef&, int16_t, bool) {
    Refuse("SetAudioCCS");
}
// The device pointer is not followed, so even a null gives this same exception.
void KNotImplementedHandler::HdlcLinkActivateRequest(KDevice*, uint32_t) {
    Refuse("HdlcLinkActivateRequest");
}
void KNotImplementedHandler::HdlcPhysicalDataRequest(KDevice*, uint32_t, const void*, uint32_t) {
    Refuse("HdlcPhysicalDataRequest");
}
void KNotImplementedHandler::RequestLinkErrors(KDevice*, uint32_t) {
    Refuse("RequestLinkErrors");
}
void KNotImplementedHandler::ClearLinkErrors(KDevice*, uint32_t) {
    Refuse("ClearLinkErrors");
}
// The DSP features declared in KDspHandler begin here. ConnectTestEquipment is not among these
// bodies, as KDspHandler itself gives it one that throws the same wording.
void KNotImplementedHandler::Beep(const KChannelRef&, uint32_t, uint32_t) {
    Refuse("Beep");
}
void KNotImplementedHandler::SetVolume(const KChannelRef&, KFeatureLocation::Location, uint16_t) {
    Refuse("SetVolume");
}
void KNotImplementedHandler::SetDetectionTones(const KChannelRef&, uint32_t) {
    Refuse("SetDetectionTones");
}
void KNotImplementedHandler::ActivateEchoCanceller(const KChannelRef&, bool) {
    Refuse("ActivateEchoCanceller");
}
void KNotImplementedHandler::RetrieveEchoCanceller() {
    Refuse("RetrieveEchoCanceller");
}
void KNotImplementedHandler::ActivateDtmfSuppression(const KChannelRef&, bool) {
    Refuse("ActivateDtmfSuppression");
}
void KNotImplementedHandler::ActivateAgc(const KChannelRef&, KFeatureLocation::Location, bool) {
    Refuse("ActivateAgc");
}
void KNotImplementedHandler::ActivateFskDetection(const KChannelRef&, bool,
                                                  KDemodFSKFrequencies::Frequency, char) {
    Refuse("ActivateFskDetection");
}
void KNotImplementedHandler::ActivateTdd(const KChannelRef&, bool) {
    Refuse("ActivateTdd");
}
void KNotImplementedHandler::TddSendMessage(const KChannelRef&, const rozozi::kstring&) {
    Refuse("TddSendMessage");
}
void KNotImplementedHandler::TddReset(const KChannelRef&) {
    Refuse("TddReset");
}
// The bool reference is not written before the throw, so the caller's variable keeps its earlier
// value and must not be taken as an answer about the timer.
void KNotImplementedHandler::SendDtmf(const KChannelRef&, char, bool&) {
    Refuse("SendDtmf");
}
void KNotImplementedHandler::SendDtmfBuffer(const KChannelRef&, const char*, uint32_t) {
    Refuse("SendDtmfBuffer");
}
// Both overloads report the same name, so the message does not tell whether the raw buffer or the
// timed form was called.
void KNotImplementedHandler::SendDtmfBuffer(const KChannelRef&, const rozozi::kstring&, uint32_t,
                                            uint32_t) {
    Refuse("SendDtmfBuffer");
}
// The reference is not const, but the parameters stay as the caller filled them and can be passed
// to another transport.
void KNotImplementedHandler::SendFSK(const KChannelRef&, FSKGenParams&) {
    Refuse("SendFSK");
}
void KNotImplementedHandler::GenerateFrequency(const KChannelRef&, KGeneratingFrequency::Frequency,
                                               uint32_t) {
    Refuse("GenerateFrequency");
}
void KNotImplementedHandler::ClearFrequencies(const KChannelRef&) {
    Refuse("ClearFrequencies");
}
// The times array is not read, so a null pointer or a count of 0 makes no difference.
void KNotImplementedHandler::GenerateCadence(const KChannelRef&, const uint32_t*, uint32_t,
                                             uint32_t) {
    Refuse("GenerateCadence");
}
void KNotImplementedHandler::ClearCadence(const KChannelRef&) {
    Refuse("ClearCadence");
}
