#include "VX9/CallerId/CallerIdFSKGenerator.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KDspHandlerList.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Handlers/FSKGenParams.h"
#include "VX9/vx9api.h"

KLogger CallerIdFSKGenerator::Logger(klsRIViZ, klRivizDebug, "FSK", "fw_obx", 16);

namespace {

std::atomic<CallerIdFSKGenerator::KLocalTime> localTime{nullptr};

bool Printable(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) < 0x20 || static_cast<unsigned char>(*text) > 0x7E)
            return false;
    return true;
}

bool Digits(const char* text) {
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

}  // namespace

void CallerIdFSKGenerator::SetLocalTime(KLocalTime source) {
    localTime.store(source);
}

int CallerIdFSKGenerator::setParameters(KMakeCallParams* params) {
    CallerIdGenerator::setParameters(params);
    bool made = false;
    try {
        if (settings.Format == UNFORMATTED)
            made = setUnformattedData(reinterpret_cast<const unsigned char*>(name.data()),
                                      static_cast<unsigned short>(name.size()));
        else
            made = setFormattedData(name.c_str(), number.c_str());
    } catch (const rozozi::KException& error) {
        Logger.Error("%s", error.what());
        made = false;
    }
    if (made)
        return ksSuccess;
    // No message for this call: nothing of it, nor of an earlier call, is sent.
    number.clear();
    name.clear();
    message.flush();
    return ksFail;
}

bool CallerIdFSKGenerator::setUnformattedData(const unsigned char* bytes, unsigned short n) {
    if (settings.Format != UNFORMATTED)
        return false;
    message.assign(bytes, n);
    return true;
}

void CallerIdFSKGenerator::AppendDateTime() {
    rozozi::time::KSystemTime now{};
    if (KLocalTime source = localTime.load())
        source(&now);
    else
        KHostSystem::GetTime(&now);
    message << rozozi::fstring("%02u%02u%02u%02u", now.month, now.day, now.hour, now.minute);
}

bool CallerIdFSKGenerator::setFormattedData(const char* nameText, const char* numberText) {
    const char* callerName = nameText ? nameText : "";
    const char* callerNumber = numberText ? numberText : "";
    if (settings.Format == UNFORMATTED || (!*callerName && !*callerNumber))
        return false;
    char absence = 0;
    if (strcasecmp(callerName, CallerIdFSKDecoder::Private) == 0)
        absence = 'P';
    else if (strcasecmp(callerName, CallerIdFSKDecoder::NotAvailable) == 0)
        absence = 'O';
    const bool multiple = settings.Format == MDMF;
    if (multiple && !absence && (!Printable(callerName) || !Digits(callerNumber)))
        return false;
    const auto n = static_cast<unsigned char>(std::min(std::strlen(callerNumber), MaxTextLength));
    const auto m = static_cast<unsigned char>(std::min(std::strlen(callerName), MaxTextLength));
    const rozozi::kstring digits(callerNumber, n);
    if (multiple) {
        message.resize(static_cast<uint16_t>(absence ? 41 : n + m + 40));
        unsigned char length = 10;
        if (absence)
            length = 13;
        else
            length = static_cast<unsigned char>(length + (n ? 2 + n : 0) + (m ? 2 + m : 0));
        message << CallerIdFSKDecoder::MdmfType << length << CallerIdFSKDecoder::kDateTime << 8;
        AppendDateTime();
        if (absence) {
            message << CallerIdFSKDecoder::kNumberAbsent << 1
                    << static_cast<unsigned char>(absence);
        } else {
            if (n)
                message << CallerIdFSKDecoder::kCallingNumber << n << digits;
            if (m)
                message << CallerIdFSKDecoder::kName << m << rozozi::kstring(callerName, m);
        }
    } else {
        message.resize(static_cast<uint16_t>(absence ? 29 : n + 28));
        message << CallerIdFSKDecoder::SdmfType
                << static_cast<unsigned char>(8 + (absence ? 1 : n));
        AppendDateTime();
        if (absence)
            message << static_cast<unsigned char>(absence);
        else
            message << digits;
    }
    message << message.getCheckSum();
    return true;
}

bool CallerIdFSKGenerator::isCallerIdentified() {
    if (!number.empty())
        return true;
    return settings.Format == MDMF && !name.empty();
}

uint32_t CallerIdFSKGenerator::getCallerIdDuration() {
    if (!isCallerIdentified())
        return 0;
    uint32_t bits = 10u * message.count();
    if (settings.Format != UNFORMATTED)
        bits += settings.SeizureBits + settings.MarkBits;
    return bits * 1000 / BitsPerSecond;
}

uint32_t CallerIdFSKGenerator::getGuardTime() {
    return settings.MinDelayToRing + (settings.BeforeRing ? 200 : 0);
}

const unsigned char* CallerIdFSKGenerator::getCallerIdData(unsigned short& n) const {
    n = message.count();
    return message.data();
}

int CallerIdFSKGenerator::sendCallerId() {
    FSKGenParams params;
    params.format = static_cast<uint32_t>(settings.Format);
    params.modulation = static_cast<uint32_t>(settings.Modulation);
    params.attenuation = settings.AttenuationLinear;
    params.seizureBits = settings.SeizureBits;
    params.markBits = settings.MarkBits;
    if (message.count())
        params.data.assign(message.data(), message.data() + message.count());
    try {
        if (!channel)
            throw KNotImplementedException("DSP Feature: %d",
                                           static_cast<int>(KDspFeatures::FskGeneration));
        KDspHandler& handler = channel->DspHandlers()[KDspFeatures::FskGeneration];
        handler.SendFSK(KChannelId(channel).Ref(), params);
    } catch (const KNotImplementedException& error) {
        Logger.Error("%s", error.what());
        return ksFail;
    }
    return ksSuccess;
}

bool CallerIdFSKGenerator::operator==(const CallerIdGenerator& other) const {
    if (!CallerIdGenerator::operator==(other))
        return false;
    const auto& theirs = static_cast<const CallerIdFSKGenerator&>(other).settings;
    return settings.Modulation == theirs.Modulation && settings.Format == theirs.Format &&
           settings.SeizureBits == theirs.SeizureBits && settings.MarkBits == theirs.MarkBits;
}
