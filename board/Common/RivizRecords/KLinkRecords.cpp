/*
 * Serializes link configurations, error counters and HDLC pieces, and compares configurations
 * field by field.
 */
#include "board/Common/RivizRecords/KLinkRecords.h"

namespace KRiviz {

void KLinkConfig::Serialize(rozozi::KSerializer& s) {
    // The fields are packed without padding: 6 bytes here, then 16, 7 and 12, which make WireSize,
    // 41.
    s.Field(lineType).Field(clockFromLine).Field(crc4);
    s.Field(startTime).Field(releaseTime).Field(alarmTime).Field(errorCounterCheckInterval);
    s.Field(cas).Field(casLineValidateTime).Field(constant).Field(commonChannel);
    s.Field(reserved1).Field(reserved2).Field(signaling);
}

bool KLinkConfig::operator==(const KLinkConfig& o) const {
    // Covers the same fields as Serialize; a field added there must be added here, or changes to
    // it go unnoticed.
    return lineType == o.lineType && clockFromLine == o.clockFromLine && crc4 == o.crc4 &&
           startTime == o.startTime && releaseTime == o.releaseTime && alarmTime == o.alarmTime &&
           errorCounterCheckInterval == o.errorCounterCheckInterval && cas == o.cas &&
           casLineValidateTime == o.casLineValidateTime && constant == o.constant &&
           commonChannel == o.commonChannel && reserved1 == o.reserved1 &&
           reserved2 == o.reserved2 && signaling == o.signaling;
}

void KLinkErrorsMsg::Serialize(rozozi::KSerializer& s) {
    // No count is sent: always 15 counters, 30 bytes.
    for (uint16_t& counter : counters)
        s.Field(counter);
}

void KHdlcBuffer::Serialize(rozozi::KSerializer& s) {
    s& buffer;
    s.Field(part);
}

}  // namespace KRiviz
