#include "ss7/isup/STD/ISUPNumberParameters.h"

#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

constexpr uint8_t kOddBit = 0x80;

// The subsequent number has no header field besides odd/even.
template <class T>
void PackHeader(const T& number, uint8_t* header) {
    if constexpr (requires { T::kFields; })
        PackBits(number, T::kFields, header);
}

template <class T>
void UnpackHeader(T& number, const ISUPContent& content) {
    if constexpr (requires { T::kFields; })
        UnpackBits(number, T::kFields, content);
}

}  // namespace

template <class T>
void ISUPNumberCodec::Encode(const T& number, TxProtocolMsg& tx) {
    uint8_t header[2] = {};
    PackHeader(number, header);
    if (number.digits.size() % 2)
        header[0] |= kOddBit;
    tx.Append(std::span<const uint8_t>(header, T::kHeaderSize));
    tx.CopyAddrFromArray(number.digits.c_str());
}

template <class T>
bool ISUPNumberCodec::Decode(T& number, const ISUPContent& content) {
    if (content.size == 0)
        return true;
    UnpackHeader(number, content);
    number.digits.clear();
    if (content.size <= T::kHeaderSize)
        return true;
    bool odd = content[0] & kOddBit;
    size_t octets = content.size - T::kHeaderSize;
    if (2 * octets - (odd ? 1 : 0) > kMaxDigits) {
        ISUPParameterLog().Warning("Parameter 0x%02X refused: %zu address signals, at most %zu",
                                   ToOctet(T::kCode), 2 * octets - (odd ? 1 : 0), kMaxDigits);
        return false;
    }
    number.digits = RxProtocolMsg::CopyAddrToArray(content.octets + T::kHeaderSize, octets, !odd);
    return true;
}

using CdPN = ISUPCalledPartyNumber;
const ISUPBitField<CdPN> CdPN::kFields[3] = {
    {&CdPN::natureOfAddress, 0, 0, 7},
    {&CdPN::internalNetworkNumber, 1, 7, 1},
    {&CdPN::numberPlan, 1, 4, 3},
};

using CgPN = ISUPCallingPartyNumber;
const ISUPBitField<CgPN> CgPN::kFields[5] = {
    {&CgPN::natureOfAddress, 0, 0, 7}, {&CgPN::numberIncomplete, 1, 7, 1},
    {&CgPN::numberPlan, 1, 4, 3},      {&CgPN::presentation, 1, 2, 2},
    {&CgPN::screening, 1, 0, 2},
};

using RgN = ISUPRedirectingNumber;
const ISUPBitField<RgN> RgN::kFields[3] = {
    {&RgN::natureOfAddress, 0, 0, 7},
    {&RgN::numberPlan, 1, 4, 3},
    {&RgN::presentation, 1, 2, 2},
};

using RnN = ISUPRedirectionNumber;
const ISUPBitField<RnN> RnN::kFields[3] = {
    {&RnN::natureOfAddress, 0, 0, 7},
    {&RnN::internalNetworkNumber, 1, 7, 1},
    {&RnN::numberPlan, 1, 4, 3},
};

using CN = ISUPConnectedNumber;
const ISUPBitField<CN> CN::kFields[4] = {
    {&CN::natureOfAddress, 0, 0, 7},
    {&CN::numberPlan, 1, 4, 3},
    {&CN::presentation, 1, 2, 2},
    {&CN::screening, 1, 0, 2},
};

using OCN = ISUPOriginalCalledNumber;
const ISUPBitField<OCN> OCN::kFields[3] = {
    {&OCN::natureOfAddress, 0, 0, 7},
    {&OCN::numberPlan, 1, 4, 3},
    {&OCN::presentation, 1, 2, 2},
};

#define ISUP_NUMBER_CODEC(T)                                            \
    template void ISUPNumberCodec::Encode<T>(const T&, TxProtocolMsg&); \
    template bool ISUPNumberCodec::Decode<T>(T&, const ISUPContent&);
ISUP_NUMBER_CODEC(ISUPCalledPartyNumber)
ISUP_NUMBER_CODEC(ISUPSubsequentNumber)
ISUP_NUMBER_CODEC(ISUPCallingPartyNumber)
ISUP_NUMBER_CODEC(ISUPRedirectingNumber)
ISUP_NUMBER_CODEC(ISUPRedirectionNumber)
ISUP_NUMBER_CODEC(ISUPConnectedNumber)
ISUP_NUMBER_CODEC(ISUPOriginalCalledNumber)
#undef ISUP_NUMBER_CODEC
