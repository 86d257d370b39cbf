// The VoIP channel's in-call commands: the entry points the SIP device puts
// into its command table, and the gateway commands they send for the call.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/Commands/KChannelCommands.h"
#include "VX9/Channels/Commands/KChannelMediaServer.h"
#include "VX9/Channels/Commands/KParsedParams.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Channels/KVoIPChannelSipI.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KUUEncDec.h"
#include "VX9/Mixer/KRowHandlers.h"

namespace {

// API command codes of the in-call commands.
enum KInCallCommand : int {
    // BindInCallCommands looks these codes up in the device's command table. The three digit
    // commands (4, 176 and 209) are also kept in dtmfCommand while a string runs, so that
    // NotifyDtmfSendFinish can pick the event that belongs to the command.
    kCmAttendedTransferCall = 32,
    kCmUnattendedTransferCall = 33,
    kCmDialDtmf = 4,
    kCmSendSipData = 23,
    kCmAcceptTransferCall = 34,
    kCmCallHoldStart = 36,
    kCmCallHoldStop = 37,
    kCmAssociateSipChannel = 38,
    kCmSwitchToT38 = 40,
    kCmResetChannel = 42,
    kCmSwitchToT38Response = 45,
    kCmSipDialDtmf = 176,
    kCmSendHeaderExtensions = 177,
    kCmSdpUpdate = 182,
    kCmSdpUpdatedResponse = 183,
    kCmSipMessage = 184,
    kCmSendInfo = 185,
    kCmSendDtmf = 209,
};

// How the digits of a string go: in band through the media server, or in
// an INFO as dtmf-relay, dtmf or telephone-event.
constexpr int32_t kInBandDtmf = 0;
// NoDtmfType (4) lies just above this limit, so one comparison with it refuses both an unknown
// type and the mark for no string in progress.
constexpr int32_t kLastSipDtmfType = 3;

char* TextOf(const VX9_COMMAND* command) { return static_cast<char*>(command->Params); }

// A call id as the application writes it: decimal digits only, within 32 bits.
bool ReadCallId(const char* text, uint32_t& value) {
    // strtoull by itself skips leading blanks and takes a sign, so " 5" and "-1" would pass.
    // Requiring a digit first refuses them, as well as a null or empty text.
    if (!text || *text < '0' || *text > '9')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = strtoull(text, &end, 10);
    // The whole text must be used up and fit 32 bits: "4294967295" is read, while "4294967296" and
    // "12a" are refused. The output value is left untouched on every refusal.
    if (errno != 0 || *end != '\0' || read > 0xFFFFFFFFull)
        return false;
    value = uint32_t(read);
    return true;
}

// An entry point for an operation without parameters; the command is ignored. The built-in ->*
// does not go through the reference's own operator->, so the plain pointer is fetched first.
// Virtual operations still reach the override of the channel's actual class.
template <int32_t (KVoIPChannel::*Operation)()>
int Bare(const KChannelRef& channel, VX9_COMMAND*) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    return (voip.operator->()->*Operation)();
}

// An entry point whose parameter text is parsed by Params; an absent text
// is a text without keys.
template <typename Params, int32_t (KVoIPChannel::*Operation)(Params*)>
int Keyed(const KChannelRef& channel, VX9_COMMAND* command) {
    // The parsed parameters live only until the operation returns, so an operation that needs a
    // value for longer has to copy it.
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    KParsedParams<Params> params(TextOf(command));
    return (voip.operator->()->*Operation)(params.get());
}

// An entry point that hands the command's parameters on unchanged.
template <typename Param, int32_t (KVoIPChannel::*Operation)(Param)>
int Raw(const KChannelRef& channel, VX9_COMMAND* command) {
    // Nothing is tested here, not even for null, so the operation has to check the pointer itself,
    // as SendInfoData and SendDtmf do before reading from it.
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    return (voip.operator->()->*Operation)(static_cast<Param>(command->Params));
}

// Only "false" and "no" in any letter case, and exactly "0", count as false. A null text is not a
// false word, so a caller that negates the result reads an absent key as true unless it tests for
// null first.
bool FalseWord(const char* text) {
    return text && (strcasecmp(text, "false") == 0 || strcasecmp(text, "no") == 0 ||
                    strcmp(text, "0") == 0);
}

// A type of CM_SIP_DIAL_DTMF: an unsigned 16-bit number, 4 when it is none.
int32_t DtmfTypeOf(const char* text) {
    // Base 0 lets the prefix choose the base: "2" and "0x2" both give 2, while "010" is octal and
    // gives 8. Text that is no number gives 4, which SipDialDtmf refuses by the same limit as a
    // real 4 or 8.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = strtoul(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || value > 0xFFFF)
        return KVoIPChannel::NoDtmfType;
    return int32_t(value);
}

}  // namespace

// Unlike the entry points built on Keyed, an absent text fails here with ksFail and does not count
// as a text without keys.
int KVoIPChannel::CmdAssociateChannel(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KVoIPChannel> voip{KChannelRef(channel)};
    if (!TextOf(command))
        return ksFail;
    KAssociateChannelParams params(TextOf(command));
    return voip->AssociateChannel(&params);
}

int KVoIPChannel::CmdAcceptTransferCall(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::AcceptTransferCall>(channel, command);
}
int KVoIPChannel::CmdCallHoldStart(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::CallHoldStart>(channel, command);
}
int KVoIPChannel::CmdCallHoldStop(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::CallHoldStop>(channel, command);
}
int KVoIPChannel::CmdSdpUpdate(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::SdpUpdate>(channel, command);
}

int KVoIPChannel::CmdSipMessage(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSipMessageParams, &KVoIPChannel::Message>(channel, command);
}
int KVoIPChannel::CmdSwitchToT38(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSwitchToT38Params, &KVoIPChannel::SwitchToT38>(channel, command);
}
int KVoIPChannel::CmdSwitchToT38Response(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSwitchToT38ResponseParams, &KVoIPChannel::SwitchToT38Response>(channel, command);
}
int KVoIPChannel::CmdSdpUpdatedResponse(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSdpUpdatedResponseParams, &KVoIPChannel::SdpUpdatedResponse>(channel, command);
}
int KVoIPChannel::CmdResetChannel(const KChannelRef& channel, VX9_COMMAND* command) {
    return Bare<&KVoIPChannel::ResetChannel>(channel, command);
}
int KVoIPChannel::CmdSendHeaderExtensions(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSendHeaderExtensionsParams, &KVoIPChannel::SendHeaderExtensions>(channel, command);
}
int KVoIPChannel::CmdSendInfo(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSipInfoParams, &KVoIPChannel::SendInfo>(channel, command);
}
int KVoIPChannel::CmdSipDialDtmf(const KChannelRef& channel, VX9_COMMAND* command) {
    return Keyed<KSipDialDtmfParams, &KVoIPChannel::SipDialDtmf>(channel, command);
}
int KVoIPChannel::CmdSendSipData(const KChannelRef& channel, VX9_COMMAND* command) {
    return Raw<const void*, &KVoIPChannel::SendInfoData>(channel, command);
}
int KVoIPChannel::CmdDialDtmf(const KChannelRef& channel, VX9_COMMAND* command) {
    return Raw<const char*, &KVoIPChannel::DialDtmf>(channel, command);
}
int KVoIPChannel::CmdSendDtmf(const KChannelRef& channel, VX9_COMMAND* command) {
    return Raw<const char*, &KVoIPChannel::SendDtmf>(channel, command);
}

// A new in-call command needs its code in KInCallCommand, a static entry point and a row in this
// table; without the row the device's handler for that code is not set here.
void KVoIPChannel::BindInCallCommands(KDevice& device) {
    using rowhandlers::ChannelCommandRow;
    const struct {
        int code;
        KDefHandler handler;
    } rows[] = {
        {kCmAssociateSipChannel, ChannelCommandRow<&KVoIPChannel::CmdAssociateChannel>()},
        {kCmAcceptTransferCall, ChannelCommandRow<&KVoIPChannel::CmdAcceptTransferCall>()},
        {kCmAttendedTransferCall, ChannelCommandRow<&KVoIPChannel::CmdAttendedTransferCall>()},
        {kCmUnattendedTransferCall, ChannelCommandRow<&KVoIPChannel::CmdUnattendedTransferCall>()},
        {kCmCallHoldStart, ChannelCommandRow<&KVoIPChannel::CmdCallHoldStart>()},
        {kCmCallHoldStop, ChannelCommandRow<&KVoIPChannel::CmdCallHoldStop>()},
        {kCmSdpUpdate, ChannelCommandRow<&KVoIPChannel::CmdSdpUpdate>()},
        {kCmSipMessage, ChannelCommandRow<&KVoIPChannel::CmdSipMessage>()},
        {kCmSwitchToT38, ChannelCommandRow<&KVoIPChannel::CmdSwitchToT38>()},
        {kCmSwitchToT38Response, ChannelCommandRow<&KVoIPChannel::CmdSwitchToT38Response>()},
        {kCmSdpUpdatedResponse, ChannelCommandRow<&KVoIPChannel::CmdSdpUpdatedResponse>()},
        {kCmResetChannel, ChannelCommandRow<&KVoIPChannel::CmdResetChannel>()},
        {kCmSendHeaderExtensions, ChannelCommandRow<&KVoIPChannel::CmdSendHeaderExtensions>()},
        {kCmSendInfo, ChannelCommandRow<&KVoIPChannel::CmdSendInfo>()},
        {kCmSendSipData, ChannelCommandRow<&KVoIPChannel::CmdSendSipData>()},
        {kCmDialDtmf, ChannelCommandRow<&KVoIPChannel::CmdDialDtmf>()},
        {kCmSendDtmf, ChannelCommandRow<&KVoIPChannel::CmdSendDtmf>()},
        {kCmSipDialDtmf, ChannelCommandRow<&KVoIPChannel::CmdSipDialDtmf>()},
    };
    // A code the device has no definition for is skipped, so one table serves devices that define
    // different sets of commands.
    for (const auto& row : rows)
        if (device.GetCmdDef(row.code))
            device.InitCmdDef(row.code, row.handler);
}

// This needs a free channel, where most other operations here need a call in progress, and the
// global parameter must be switched on as well. The state is tested before the parameters, so a
// busy channel gets ksInvalidState even for a bad call id.
int32_t KVoIPChannel::AssociateChannel(KAssociateChannelParams* params) {
    if (!GlobalParameters[voip::kAssociateChannelParameter] || GetCurrentCallStatus() != kcsFree)
        return ksInvalidState;
    // Read strictly: a text that is no number names no call (not call 0).
    uint32_t callId = 0;
    if (!ReadCallId(params->ValueOf("call_id"), callId))
        return ksInvalidParams;
    return SendCommand(voip::KGwCmdId::ASSOCIATE_SIP_CHANNEL, rozozi::KPlainData<uint32_t>(callId));
}

// Outside a call nothing reaches the gateway; within one, the caller gets the result of handing
// the command over. Hold and SDP update follow the same pattern.
int32_t KVoIPChannel::AcceptTransferCall() {
    return InCall() ? SendCommand(voip::KGwCmdId::ACCEPT_TRANSFER_CALL) : ksInvalidState;
}
int32_t KVoIPChannel::CallHoldStart() {
    return InCall() ? SendCommand(voip::KGwCmdId::CALL_HOLD_START) : ksInvalidState;
}
int32_t KVoIPChannel::CallHoldStop() {
    return InCall() ? SendCommand(voip::KGwCmdId::CALL_HOLD_STOP) : ksInvalidState;
}
int32_t KVoIPChannel::SdpUpdate() {
    return InCall() ? SendCommand(voip::KGwCmdId::SDP_UPDATE) : ksInvalidState;
}

// The text a\"b becomes a"b, while a backslash before the letter n is refused. A lone backslash at
// the end is refused too, because the next character is then the terminator, so the extra step
// never runs past the end. The output is written only on success.
bool KVoIPChannel::UnescapedMessage(const char* text, rozozi::kstring& out) {
    std::string unescaped;
    for (const char* c = text; *c; ++c) {
        if (*c == '\\') {
            if (c[1] != '\\' && c[1] != '"')
                return false;
            ++c;
        }
        unescaped += *c;
    }
    out = unescaped;
    return true;
}

int32_t KVoIPChannel::Message(KSipMessageParams* params) {
    if (!InCall())
        return ksInvalidState;
    const char* data = params->ValueOf("data");
    voip::KVoIPMessageMsg message;
    // The length is measured before the escapes are undone: 600 escaped quotes are 1200 characters
    // and are refused, although they would shrink to 600. The test order matters, since strlen
    // must not see a null pointer.
    if (!data || strlen(data) > MessageCapacity || !UnescapedMessage(data, message.data))
        return ksInvalidParams;
    return SendCommand(voip::KGwCmdId::MESSAGE, message);
}

int32_t KVoIPChannel::SwitchToT38(KSwitchToT38Params* params) {
    if (!InCall())
        return ksInvalidState;
    voip::KVoIPSwitchToT38Msg request;
    // An absent key allows the fallback to G.711; only a false word turns it off.
    request.fallback_g711 = !FalseWord(params->ValueOf("fallback_g711"));
    return SendCommand(voip::KGwCmdId::SWITCH_TO_T38, request);
}

template <typename Record>
int32_t KVoIPChannel::SendAccept(uint16_t code, const char* accept) {
    if (!InCall())
        return ksInvalidState;
    // An absent answer has to be refused here, because FalseWord gives false for null and the line
    // below would turn that into an acceptance.
    if (!accept)
        return ksInvalidParams;
    Record answer;
    answer.accept = !FalseWord(accept);
    return SendCommand(code, answer);
}

int32_t KVoIPChannel::SwitchToT38Response(KSwitchToT38ResponseParams* params) {
    return SendAccept<voip::KVoIPSwitchToT38ResponseMsg>(voip::KGwCmdId::SWITCH_TO_T38_RESPONSE,
                                                        params->ValueOf("accept"));
}

int32_t KVoIPChannel::SdpUpdatedResponse(KSdpUpdatedResponseParams* params) {
    return SendAccept<voip::KVoIPSdpUpdatedResponseMsg>(voip::KGwCmdId::SDP_UPDATED_RESPONSE,
                                                       params->ValueOf("accept"));
}

int32_t KVoIPChannel::SendHeaderExtensions(KSendHeaderExtensionsParams* params) {
    if (!InCall())
        return ksInvalidState;
    const char* headers = params->ValueOf("headers");
    if (!headers)
        return ksInvalidParams;
    voip::KVoIPSendHeaderExtensionsMsg record;
    // Any nonzero result of the header parser ends the command and goes back to the caller
    // unchanged, before anything is sent.
    if (int result = ZAruDevice::GetHeaderExtensionParams(headers, record.header_extensions))
        return result;
    return SendCommand(voip::KGwCmdId::SEND_HEADER_EXTENSIONS, record);
}

int32_t KVoIPChannel::SendInfo(KSipInfoParams* params) {
    if (!InCall())
        return ksInvalidState;
    voip::KVoIPInfoMsg info;
    // Both keys are optional. A sip_i value that is present but cannot be converted refuses the
    // whole command; an absent one leaves the record's field as constructed.
    if (const char* sipI = params->ValueOf("sip_i"); sipI && !KVoIPChannelSipI::HexBody(sipI, info.sip_i))
        return ksInvalidParams;
    if (const char* v = params->ValueOf("sip_i_content_type_params"))
        info.sip_i_content_type_params = v;
    return SendCommand(voip::KGwCmdId::INFO, info);
}

int32_t KVoIPChannel::SendInfoData(const void* block) {
    if (!InCall())
        return ksInvalidState;
    // No block, or a length that is no size of the block's data, sends nothing.
    if (!block)
        return ksInvalidParams;
    // The block is an untyped pointer that need not be aligned for a 32-bit read, so the length is
    // copied out byte by byte.
    int32_t length = 0;
    memcpy(&length, block, sizeof length);
    // Lengths 0 to 248 pass, 249 does not. Testing the sign first keeps the cast to an unsigned
    // size meaningful.
    if (length < 0 || size_t(length) > SipDataCapacity)
        return ksInvalidParams;
    std::string text;
    // The data begins right after the four length bytes. It is uuencoded because the gateway
    // record carries text, and raw bytes may include zeros.
    KUUEncDec::CodeToUU(static_cast<const unsigned char*>(block) + sizeof length, length, &text);
    return SendCommand(voip::KGwCmdId::SEND_SIP_DATA,
                       rozozi::KPlainData<rozozi::kstring>(rozozi::kstring(text)));
}

// A string in progress is refused before the fields change: its digits
// still to come read them from the timer thread.
template <typename Start>
int32_t KVoIPChannel::StartDtmf(int32_t command, int32_t type, Start start) {
    if (!Binding().GetDtmfBehavior().IsFree())
        return ksBusy;
    // The fields must be set before start() runs, since SendSipDtmf reads dtmfType for each digit
    // and could otherwise find 4 and refuse the first one. From idle, a type 2 string changes the
    // pair from 0 and 4 to 176 and 2; a failed start puts 0 and 4 back, and a good one leaves them
    // for NotifyDtmfSendFinish to clear.
    const int32_t savedCommand = dtmfCommand, savedType = dtmfType;
    dtmfCommand = command;
    dtmfType = type;
    const int32_t result = start();
    if (result != ksSuccess) {
        dtmfCommand = savedCommand;
        dtmfType = savedType;
    }
    return result;
}

// The digits are tested before StartDtmf, so a bad string gets ksInvalidParams even while another
// string is in progress.
int32_t KVoIPChannel::DialDtmf(const char* digits) {
    if (KChannelCommands::TestDtmf(digits) != ksSuccess)
        return ksInvalidParams;
    return StartDtmf(kCmDialDtmf, kInBandDtmf,
                     [&] { return KChannelCommands::DialDtmf(Binding(), digits); });
}

// Only the first character is sent: "12" sends 1.
int32_t KVoIPChannel::SendDtmf(const char* digit) {
    if (!digit || !*digit)
        return ksInvalidParams;
    return StartDtmf(kCmSendDtmf, kInBandDtmf,
                     [&] { return Binding().GetDtmfBehavior().SendDtmf(digit[0]); });
}

int32_t KVoIPChannel::SipDialDtmf(KSipDialDtmfParams* params) {
    const char* type = params->ValueOf("type");
    const char* digits = params->ValueOf("dtmf");
    if (!type || !digits)
        return ksInvalidParams;
    const int32_t dtmf = DtmfTypeOf(type);
    if (dtmf > kLastSipDtmfType || KChannelCommands::TestDtmf(digits) != ksSuccess)
        return ksInvalidParams;
    // Type 0 is allowed here too: the digits then go in band, but the finish event still follows
    // the command, not the type.
    return StartDtmf(kCmSipDialDtmf, dtmf,
                     [&] { return KChannelCommands::DialDtmf(Binding(), digits); });
}

int32_t KVoIPChannel::SendSipDtmf(char digit) {
    if (dtmfType == kInBandDtmf) {
        // The media server is addressed by the device's serial number and the channel number;
        // without a device the serial is sent as 0.
        const uint32_t device = GetDevice() ? uint32_t(GetDevice()->GetSerial()) : 0;
        comm::KEnvelope request(ZAruDevice::MediaModule, ZAruDevice::kmcDtmf, device, GetNumber(),
                                rozozi::KPlainData<char>(digit));
        return KChannelMediaServer::Send(request);
    }
    // This catches NoDtmfType, so a digit that comes when no string is in progress is not sent.
    if (dtmfType < kInBandDtmf || dtmfType > kLastSipDtmfType)
        return ksInvalidState;
    voip::KVoIPSendDtmfMsg record;
    record.dtmf_type = uint32_t(dtmfType);
    record.digit = uint8_t(digit);
    return SendCommand(voip::KGwCmdId::SEND_DTMF, record);
}

void KVoIPChannel::NotifyDtmfSendFinish() {
    // The command that started the string decides the event: the two plain digit commands use the
    // framework's own, CM_SIP_DIAL_DTMF raises EV 122. With 0 stored nothing is raised.
    if (dtmfCommand == kCmDialDtmf || dtmfCommand == kCmSendDtmf)
        KChannel::NotifyDtmfSendFinish();
    else if (dtmfCommand == kCmSipDialDtmf)
        Raise(kvceSipDtmfSendFinish);
    // Cleared only after the event is chosen, because the choice reads dtmfCommand. A repeated
    // call then raises nothing.
    dtmfCommand = 0;
    dtmfType = NoDtmfType;
}

// The fax starts record what the media server needs to take the fax over
// when the gateway falls back to G.711 without T.38.
int32_t KVoIPChannel::StartFaxTx(rozozi::kstring text) {
    if (!InCall())
        return ksInvalidState;
    // Once gatewayFax is off, the framework's own fax start takes the same text and none of the
    // fields below are touched.
    if (!gatewayFax)
        return KChannel::StartFaxTx(text);
    KParsedParams<KStartFaxParams> fax(text);
    voip::KVoIPStartFaxTxMsg start;
    start.orig_addr = fax->GetOrigAddr();
    start.rate = uint32_t(fax->GetFaxRate());
    start.header_text = fax->GetHeaderText();
    const char* mode = fax->ValueOf("foip_mode");
    start.SetFoipMode(mode ? mode : "");
    const int32_t result = SendCommand(voip::KGwCmdId::START_FAX_TX, start);
    // Nothing is recorded unless the command succeeded, so a refused start leaves the parameters
    // and files of an earlier fax as they were.
    if (result != ksSuccess)
        return result;
    Binding().SetFaxTransmission(true);
    // The lock covers only the recorded fields and is not held while the command is sent.
    std::lock_guard<std::recursive_mutex> hold(faxMutex);
    // State 0 marks a transmission and 1 a reception; the field starts at 2. Each start clears the
    // other direction's text and the file list, so files have to be added after the start, or they
    // are dropped from the record.
    faxState = 0;
    faxTxParams = text;
    faxRxParams.clear();
    faxFiles.clear();
    return result;
}

int32_t KVoIPChannel::StartFaxRx(rozozi::kstring text) {
    if (!InCall())
        return ksInvalidState;
    if (!gatewayFax)
        return KChannel::StartFaxRx(text);
    // The same text is parsed twice, because the fax settings and the file name are read through
    // different parameter classes.
    KParsedParams<KStartFaxParams> fax(text);
    KParsedParams<KFaxAddFileParams> file(text);
    voip::KVoIPStartFaxRxMsg start;
    start.orig_addr = fax->GetOrigAddr();
    start.file_name = file->GetFileName();
    const char* mode = fax->ValueOf("foip_mode");
    start.SetFoipMode(mode ? mode : "");
    const int32_t result = SendCommand(voip::KGwCmdId::START_FAX_RX, start);
    if (result != ksSuccess)
        return result;
    Binding().SetFaxReception(true);
    std::lock_guard<std::recursive_mutex> hold(faxMutex);
    faxState = 1;
    faxTxParams.clear();
    faxRxParams = text;
    faxFiles.clear();
    return result;
}

int32_t KVoIPChannel::AddFaxFile(rozozi::kstring text) {
    if (!InCall())
        return ksInvalidState;
    if (!gatewayFax)
        return KChannel::AddFaxFile(text);
    KParsedParams<KFaxAddFileParams> file(text);
    voip::KVoIPAddFaxFileMsg add;
    add.file_name = file->GetFileName();
    add.last = file->IsLastFile();
    const int32_t result = SendCommand(voip::KGwCmdId::ADD_FAX_FILE, add);
    if (result != ksSuccess)
        return result;
    std::lock_guard<std::recursive_mutex> hold(faxMutex);
    // The full parameter text is kept, not just the file name, so the last-file mark stays with
    // it. Files are kept in the order they were accepted, and a refused file is not listed.
    faxFiles.push_back(text);
    return result;
}

// The gateway does not stop a fax it negotiates.
int32_t KVoIPChannel::StopFaxTx() { return gatewayFax ? ksNotAvailable : KChannel::StopFaxTx(); }
int32_t KVoIPChannel::StopFaxRx() { return gatewayFax ? ksNotAvailable : KChannel::StopFaxRx(); }
