#include "gw/KGwAddress.h"

#include <cctype>

#include "gw/KGwLog.h"
#include "gw/KIPCommon.h"
#include "voip/KGwCodes.h"

namespace voip {

namespace {

// A decimal u16 from the start of the text (after blanks), up to the first
// non-digit; 65535 and above count as no number.
bool ReadPort(const rozozi::kstring& text, uint16_t& port) {
    size_t at = 0;
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at == text.size() || !isdigit(static_cast<unsigned char>(text[at])))
        return false;
    uint32_t value = 0;
    for (; at < text.size() && isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
        if (value >= kNoPort)
            return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// The bytes of an IPv4 or IPv6 text, with their count; 0 for anything else.
size_t AddressBytes(const rozozi::kstring& text, uint8_t (&bytes)[16]) {
    if (KIPCommon::IsIPv4(text)) {
        auto v4 = KIPCommon::GetIPv4(text);
        std::copy(v4.begin(), v4.end(), bytes);
        return v4.size();
    }
    if (KIPCommon::IsIPv6(text)) {
        auto v6 = KIPCommon::GetIPv6(text);
        std::copy(v6.begin(), v6.end(), bytes);
        return v6.size();
    }
    return 0;
}

bool PrefixEqual(const uint8_t* a, const uint8_t* b, size_t size, unsigned prefix) {
    size_t whole = std::min<size_t>(prefix / 8, size);
    for (size_t i = 0; i < whole; ++i)
        if (a[i] != b[i])
            return false;
    if (whole == size || prefix % 8 == 0)
        return true;
    uint8_t mask = static_cast<uint8_t>(0xFF << (8 - prefix % 8));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool KGwAddress::SetProxy(rozozi::kstring text) {
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == rozozi::kstring::npos)
            return false;
        Host = text.substr(1, close - 1);
        size_t colon = text.find(':', close);
        if (colon == rozozi::kstring::npos) {
            Port = kNoPort;
            return true;
        }
        return ReadPort(text.substr(colon + 1), Port);
    }
    size_t colon = text.find(':');
    if (colon == rozozi::kstring::npos) {
        Host = text;
        Port = kNoPort;
        return true;
    }
    Host = text.substr(0, colon);
    return ReadPort(text.substr(colon + 1), Port);
}

void KGwNetworkAddress::SetAddress(rozozi::kstring text) {
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close != rozozi::kstring::npos)
            text = text.substr(1, close - 1);
    }
    Address = KIPCommon::IsIPv6(text) ? KIPCommon::GetIPv6(KIPCommon::GetIPv6(text)) : text;
}

void KGwNetworkAddress::SetPrefixFromMask(rozozi::kstring mask) {
    uint8_t bytes[16];
    size_t size = AddressBytes(mask, bytes);
    for (size_t i = 0; i < size; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            if (!(bytes[i] >> bit & 1))
                return;
            ++PrefixLength;
        }
}

KGwAddressBytes::KGwAddressBytes(const rozozi::kstring& text) : Empty(text.empty()) {
    Size = AddressBytes(text, Bytes);  // after Bytes is zeroed
}

bool KGwNetworkAddress::CheckPrefix(rozozi::kstring text) const {
    return CheckPrefix(KGwAddressBytes(Address), KGwAddressBytes(text));
}

bool KGwNetworkAddress::CheckPrefix(const KGwAddressBytes& own, const KGwAddressBytes& text) const {
    if (own.Empty || text.Empty)
        return false;
    if (text.Size == 0)
        return true;  // a host name
    if (own.Size != text.Size)
        return false;
    return PrefixEqual(own.Bytes, text.Bytes, own.Size, PrefixLength);
}

uint16_t KGwInterfaceAddress::GetPort(uint8_t transport) const {
    switch (transport) {
        case kTransportUdp:
            return UdpPort;
        case kTransportTcp:
            return TcpPort;
        case kTransportTls:
            return TlsPort;
        case kTransportWs:
            return WsPort;
        case kTransportWss:
            return WssPort;
        default:
            return 0;
    }
}

KGwRtpAddress& KGwRtpAddress::operator=(const KGwInterfaceAddress& address) {
    Address = address.Address;
    Name = address.Name;
    PrefixLength = address.PrefixLength;
    ScopeId = address.ScopeId;
    return *this;
}

uint16_t KGwRtpAddress::GetFreeMediaPort() {
    if (NextPort == 0) {
        GwLog().Notice("Next media port not initialized (address=%s)", Address.c_str());
        return 0;
    }
    auto count = static_cast<uint16_t>((int(MaxRtp) - int(MinRtp)) / 2);
    for (uint16_t tried = 0; tried < count; ++tried) {
        uint16_t candidate = NextPort;
        NextPort = static_cast<uint16_t>(candidate + 2);
        if (NextPort >= MaxRtp || NextPort < MinRtp)
            NextPort = MinRtp;
        if (ReservedPorts.insert(candidate).second)
            return candidate;
    }
    return 0;
}

bool KGwRtpAddress::SetFreeMediaPort(uint16_t port) {
    return ReservedPorts.insert(port).second;
}

}  // namespace voip
