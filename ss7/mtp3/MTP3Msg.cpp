#include "ss7/mtp3/MTP3Msg.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHex.h"
#include "ss7/mtp3/MTP3Link.h"

std::unique_ptr<MTP3Msg> MTP3Msg::Create(unsigned size) {
    auto msg = std::make_unique<MTP3Msg>();
    msg->buffer.assign(size, 0);
    return msg;
}

std::unique_ptr<MTP3Msg> MTP3Msg::Create(const unsigned char* data, unsigned len) {
    auto msg = Create(len);
    if (len)
        memcpy(msg->buffer.data(), data, len);
    msg->length = len;
    return msg;
}

std::unique_ptr<MTP3Msg> MTP3Msg::FromRawData(const unsigned char* data, unsigned len) {
    auto msg = Create(data, len);
    msg->dataOffset =
        DecodeHeader(data, len, &msg->serviceIndicator, &msg->networkIndicator, &msg->label);
    return msg;
}

std::unique_ptr<MTP3Msg> MTP3Msg::Create(const MTP3RoutingLabel& label, tagMTP3ServiceIndicator si,
                                         unsigned size) {
    auto msg = Create(size + kHeaderOctets);
    msg->length = size + kHeaderOctets;
    msg->dataOffset = kHeaderOctets;
    msg->networkIndicator = mtp3niNational;
    msg->serviceIndicator = si;
    msg->label = label;
    msg->EncodeSIOandLabel();
    return msg;
}

std::unique_ptr<MTP3Msg> MTP3Msg::Create(const MTP3Link& link, tagMTP3ServiceIndicator si,
                                         unsigned size) {
    return Create(link.Label(), si, size);
}

int MTP3Msg::EncodeSIOandLabel() {
    if (buffer.size() < kHeaderOctets)
        throw KBaseException("%s | Out of bounds offset: %d", "EncodeSIOandLabel",
                             int(kHeaderOctets));
    buffer[0] = uint8_t((networkIndicator & 3) << 6 | (serviceIndicator & 0x0F));
    return label.Encode(buffer.data() + 1);
}

unsigned char* MTP3Msg::Byte(unsigned i) {
    if (i >= length - dataOffset)
        throw KBaseException("%s | Out of bounds offset: %d", "Byte", int(i));
    return buffer.data() + dataOffset + i;
}

const unsigned char* MTP3Msg::Byte(unsigned i) const {
    return const_cast<MTP3Msg*>(this)->Byte(i);
}

int MTP3Msg::SetData(const unsigned char* src, unsigned n) {
    if (buffer.empty() || length == 0 || SifLength() < n)
        return -1;
    if (n)
        memcpy(buffer.data() + dataOffset, src, n);
    return int(n);
}

rozozi::kstring MTP3Msg::DataDump() const {
    if (SifLength() == 0)
        return "";
    return rozozi::DataToHex(buffer.data() + dataOffset, SifLength(), " ");
}

unsigned DecodeHeader(const unsigned char* data, unsigned len, tagMTP3ServiceIndicator* si,
                      tagMTP3NetworkIndicator* ni, MTP3RoutingLabel* label) {
    if (!data || len == 0)
        return 0;
    if (si)
        *si = static_cast<tagMTP3ServiceIndicator>(data[0] & 0x0F);
    if (ni)
        *ni = static_cast<tagMTP3NetworkIndicator>(data[0] >> 6 & 3);
    if (label && len >= MTP3Msg::kHeaderOctets) {
        label->Decode(data + 1);
        return MTP3Msg::kHeaderOctets;
    }
    return 1;
}
