/*
 * Turns a link's settings and its channel-group profile into board command bytes and sends them.
 * SendLinkConfig runs the builders one after another over a single shared buffer and sends each
 * result whose length is positive. The CRC-4 setting takes another path: a small heap block goes
 * to the timer manager, and the callback sends it through RawSender. Builders may also change the
 * link (clock source, trimmed prefix) or throw, so a call is not a pure read of the configuration.
 */
#include "VX9/Links/KE1Config.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReader.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KDevice.h"
#include "VX9/KReporterMsg.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/KLinkApiLog.h"
#include "VX9/Links/KLinkSignalings.h"

// Read when the timer fires, not when the block is queued, so a replacement made in between also
// applies to CRC-4 commands already waiting.
KE1Config::KRawSender KE1Config::RawSender = &vx9SendRawCommand;

namespace {

constexpr unsigned char kCmdLineSignaling = 0x20;
constexpr unsigned char kCmdLineConditions = 0x21;
constexpr unsigned char kCmdR2Timers = 0x22;
constexpr unsigned char kCmdLinkTimers = 0x2A;
constexpr unsigned char kCmdPrefix = 0x2B;
constexpr unsigned char kCmdCrc4 = 0x55;

constexpr unsigned kMaxPrefixDigits = 8;
constexpr uint32_t kDefaultCasLineValidateTime = 20;  // ms
constexpr unsigned char kClockFromLine = 0x30;
constexpr unsigned char kClockGenerated = 0x10;

// The line signalling code of command 0x20 and whether the command is sent.
struct KLineSignalingRow {
    unsigned char code;
    // False for the ISDN and ISUP rows: MakeCommand20 still fills in its bytes for them but
    // answers length 0.
    bool sent;
};

// By KSignaling; Digital R2 is 0 on mixer devices (the firmware's R2) and 4 elsewhere.
constexpr KLineSignalingRow kLineSignaling[ksigCount] = {
    {0, true},   // Inactive
    {0, true},   // Digital R2
    {1, true},   // Continuous E+M
    {2, true},   // Pulsed E+M
    {3, true},   // R2 DTMF
    {0, true},   // Analog FXO
    {4, true},   // Open CAS
    {4, true},   // Open R2
    {0, true},   // SIP
    {5, true},   // Open CCS
    {5, false},  // ISDN User
    {4, true},   // Analog FXS
    {5, false},  // ISDN Network
    {5, false},  // ISDN Passive
    {4, true},   // Line Side
    {4, true},   // CAS EL7
    {0, true},   // GSM
    {4, true},   // E1 LC
    {5, false},  // ISUP
    {5, false},  // ISUP Passive
    {0, true},   // Interconnection
};

// The signallings that a passive-record board may carry.
constexpr KSignaling kPassiveRecordSignalings[] = {ksigInactive, ksigOpenCAS,     ksigOpenR2,
                                                   ksigOpenCCS,  ksigISDNPassive, ksigISUPPassive};

// Open R2 is not counted here, so such a link gets no command 0x22, no forced-disconnection flag,
// and the same line conditions as a non-R2 link.
bool IsR2(KSignaling signaling) {
    return signaling == ksigR2Digital || signaling == ksigR2DTMF;
}

bool IsPassiveRecordDevice(const KLink& link) {
    return link.HasTwoReceiveSides();
}

bool IsFxsBoard(const KLink& link) {
    const int type = link.GetDevice().GetDeviceType();
    return type == 9 || type == 10;
}

unsigned char LinkByte(const KLink& link) {
    return static_cast<unsigned char>(link.GetIndex());
}

// One byte holds up to 255 units, that is 1279 ms; 1280 ms would wrap to 0.
unsigned char TimeByte(uint32_t ms) {
    return static_cast<unsigned char>((ms / 5) & 0xFF);
}

// High byte first: 1000 ms is 200 units and is written as 00 C8. Two bytes hold times below 327680
// ms; only the low 16 bits of the unit count are kept.
void PutTime(unsigned char* at, uint32_t ms) {
    const uint32_t units = ms / 5;
    at[0] = static_cast<unsigned char>((units >> 8) & 0xFF);
    at[1] = static_cast<unsigned char>(units & 0xFF);
}

uint32_t CasLineValidateTime(const KLink& link) {
    uint32_t value = 0;
    config::KConfig<config::SystemConfig>::instance()->GetValue(
        "CasLineValidateTime", value, static_cast<unsigned>(link.GetSerial()), link.GetIndex(), "",
        0);
    // Zero counts as not configured, so a validation time of 0 cannot be selected; the default of
    // 20 ms reaches the board as 4 units.
    return value ? value : kDefaultCasLineValidateTime;
}

// The exception leaves through MakeCommand20 and SendLinkConfig, neither of which catches it. By
// then the timer, clock and prefix commands have been handled, while commands 0x20 and 0x21 and
// the CRC-4 setting are not sent.
void CheckPassiveRecordSignaling(const KLink& link) {
    for (KSignaling allowed : kPassiveRecordSignalings)
        if (link.GetSignaling() == allowed)
            return;
    throw KTemplateException<KConfigReader>("Invalid signaling (%s) for passive record board %d",
                                            KReporterMsg::GetString(link.GetSignaling()).c_str(),
                                            link.GetSerial());
}

// A digit of the prefix as the board takes it: "0" is sent as 10.
unsigned char PrefixNibble(char digit) {
    // Sending '0' as 10 keeps it distinct from the zero nibbles that fill the unused places of a
    // short prefix.
    const int value = static_cast<unsigned char>(digit) - 0x30;
    return static_cast<unsigned char>((value == 0 ? 10 : value) & 0x0F);
}

// Gates commands 0x20 and 0x21 only. A changed signalling or digit count therefore reaches the
// board on the first configuration or while a reset is pending, whereas the clock and prefix
// commands go out on every call.
bool LineCommandsDue(const KLink& link) {
    return link.IsFirstConfiguration() || link.IsResetPending();
}

}  // namespace

int KE1Config::MakeCommand22(const KChannelGroupProfile& profile, KLink& link, unsigned char* out) {
    out[0] = kCmdR2Timers;
    out[1] = LinkByte(link);
    // Must precede the profile access below, since the R2 settings are read only for R2
    // signallings. The two bytes already written do no harm: length 0 keeps them from being sent.
    if (!IsR2(link.GetSignaling()))
        return 0;
    PutTime(out + 2, CasLineValidateTime(link));
    const KR2Profile& r2 = profile.GetSignalingConfig<KR2Profile>();
    PutTime(out + 4, r2.MfcPulseTime);
    PutTime(out + 6, r2.ForwardMfcReceptionTimeout);
    PutTime(out + 8, r2.ForwardMfcSendingTimeout);
    PutTime(out + 10, r2.ForwardMfcSilenceTimeout);
    PutTime(out + 12, r2.R2MinLineSendTime);
    PutTime(out + 14, r2.BillingPulseMaxTime);
    memset(out + 16, 0, 18);
    // Written as a ready value, without the division by 5 that PutTime applies.
    out[34] = 0x5D;  // 24000
    out[35] = 0xC0;
    PutTime(out + 36, r2.SeizeConfirmationTimeout);
    out[38] = 0x03;  // 800
    out[39] = 0x20;
    PutTime(out + 40, r2.AnswerSignalReceptionTimeout);
    PutTime(out + 42, r2.DisconnectConfirmationTime);
    out[44] = 0;
    out[45] = 0;
    PutTime(out + 46, r2.RingbackSilenceTime);
    PutTime(out + 48, r2.RingbackToneTime);
    // Exactly CommandBufferSize: a further field needs a larger buffer as well.
    return 50;
}

int KE1Config::MakeCommand2A(const KChannelGroupProfile&, KLink& link, unsigned char* out) {
    // FXS boards never take their clock from a line.
    if (IsFxsBoard(link))
        link.SetReceivingClock(false);
    // Read after the clock override above, which stays on the link, so byte 2 reports a generated
    // clock for FXS boards whatever was configured.
    const KLinkTimers& timers = link.GetTimers();
    out[0] = kCmdLinkTimers;
    out[1] = LinkByte(link);
    out[2] = link.ReceivesClock() ? kClockFromLine : kClockGenerated;
    out[3] = TimeByte(timers.StartTime);
    out[4] = TimeByte(timers.ReleaseTime);
    out[5] = TimeByte(timers.AlarmTime);
    return 6;
}

int KE1Config::MakeCommand2B(const KChannelGroupProfile&, KLink& link, unsigned char* out) {
    // The digits are OR-ed in below, so bytes left by the previous command in the shared buffer
    // have to be cleared first.
    memset(out, 0, 6);
    out[0] = kCmdPrefix;
    out[1] = LinkByte(link);
    rozozi::kstring prefix = link.GetCentralOfficePrefix();
    if (prefix.size() > kMaxPrefixDigits) {
        LinkApiLog().Warning(
            "\"CentralOfficePrefix\" is greater than 8 digits, trimming! (dev=%d, link=%d",
            link.GetSerial(), static_cast<int>(link.GetIndex()));
        // Eight digits fill bytes 2 to 5; a ninth would land in byte 6, past the command's length.
        // The link keeps the trimmed prefix.
        prefix = prefix.substr(0, kMaxPrefixDigits);
        link.SetCentralOfficePrefix(prefix);
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const unsigned char nibble = PrefixNibble(prefix[i]);
        // Two digits per byte, the earlier one in the high nibble: "0123" becomes A1 23 00 00.
        out[2 + i / 2] |= static_cast<unsigned char>(i % 2 == 0 ? nibble << 4 : nibble);
    }
    return 6;
}

int KE1Config::MakeCommand20(const KChannelGroupProfile& profile, KLink& link, unsigned char* out) {
    if (!LineCommandsDue(link))
        return 0;
    out[0] = kCmdLineSignaling;
    out[1] = LinkByte(link);
    // Checked before the row's sent flag is looked at, so a passive-record board with a disallowed
    // ISDN signalling is refused even though no command would go out for it.
    if (IsPassiveRecordDevice(link))
        CheckPassiveRecordSignaling(link);
    const KSignaling signaling = link.GetSignaling();
    // A signalling value beyond the table falls back to code 0 and is still sent.
    const KLineSignalingRow row =
        signaling < ksigCount ? kLineSignaling[signaling] : KLineSignalingRow{0, true};
    out[2] = signaling == ksigR2Digital && !link.GetDevice().IsMixerDevice() ? 4 : row.code;
    const uint32_t digits = link.GetIncomingDigitsCount();
    // No configured digit count means 20; otherwise the low byte is used, and byte 4 repeats it.
    out[3] = digits == 0 ? 20 : static_cast<unsigned char>(digits & 0xFF);
    out[4] = out[3];
    const auto position = static_cast<unsigned char>(profile.GetIdentityRequestPosition() & 0xFF);
    // The comparison follows the masking, so both 255 and -1 select position 4.
    out[5] = position == 0xFF ? 4 : position;
    out[6] =
        IsR2(signaling) && profile.GetSignalingConfig<KR2Profile>().ForcedDisconnection ? 0xFF : 0;
    return row.sent ? 7 : 0;
}

int KE1Config::MakeCommand21(const KChannelGroupProfile& profile, KLink& link, unsigned char* out) {
    if (!LineCommandsDue(link))
        return 0;
    out[0] = kCmdLineConditions;
    out[1] = LinkByte(link);
    const KSignaling signaling = link.GetSignaling();
    if (IsIsdnSignaling(signaling) || IsSs7Signaling(signaling) || signaling == ksigInactive)
        return 0;
    if (IsR2(signaling)) {
        const KR2Channels& channels = profile.GetSignalingConfig<KR2Profile>().Channels;
        for (unsigned c = 0; c < KR2Channels::Count; ++c)
            out[2 + c] = static_cast<unsigned char>(channels[c] & 0xFF);
    } else {
        memset(out + 2, KR2Channels::krdBoth, KR2Channels::Count);
    }
    // Two leading bytes plus 30 conditions; this length has to follow any change of
    // KR2Channels::Count.
    return 32;
}

void KE1Config::SendCRC4ConfigCallBack(void* block) {
    // Takes ownership, so the block must come from new unsigned char[] and be passed here only
    // once. It is freed even if RawSender throws; the result code is dropped and nothing is
    // retried.
    std::unique_ptr<unsigned char[]> bytes(static_cast<unsigned char*>(block));
    RawSender(bytes[0], bytes[1], bytes.get() + 2, 3);
}

void KE1Config::SendLinkConfig(const KChannelGroupProfile& profile, KLink& link,
                               unsigned interface) {
    using KBuilder = int (*)(const KChannelGroupProfile&, KLink&, unsigned char*);
    static constexpr KBuilder kInOrder[] = {MakeCommand22, MakeCommand2A, MakeCommand2B,
                                            MakeCommand20, MakeCommand21};
    // Shared by all builders and not cleared between them. Each one must therefore set every byte
    // within the length it returns, or bytes of an earlier command would be sent.
    unsigned char command[CommandBufferSize] = {};
    KDevice& device = link.GetDevice();
    for (KBuilder build : kInOrder) {
        const int length = build(profile, link, command);
        if (length > 0)
            device.SendBoardCommand(0, command, length);
    }
    // Holds plain numbers rather than pointers, so the callback does not need the link or device
    // object a second later. The CRC-4 choice is the one in force now; a later change needs
    // another call.
    auto block = std::make_unique<unsigned char[]>(Crc4BlockSize);
    block[0] = static_cast<unsigned char>(device.GetIndex());
    block[1] = static_cast<unsigned char>(interface);
    block[2] = kCmdCrc4;
    block[3] = LinkByte(link);
    block[4] = link.Crc4Enabled() ? 1 : 0;
    // A refused timer (the service is ending) leaves the block with us.
    if (TimerManager::instance()->startTimer(Crc4DelayMs, block.get(), &SendCRC4ConfigCallBack) !=
        TimerManager::INVALID_TIMER_ID)
        block.release();
}
