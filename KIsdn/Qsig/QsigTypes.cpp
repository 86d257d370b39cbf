/*
 * Converts the arguments of the call transfer operations to and from their ASN.1 octets. The types
 * nest: an argument opens its SEQUENCE and hands the octets inside to its members, which do the
 * same with theirs. An encoder writes its contents first, two octets in, and then puts tag and
 * length in front; it is given no buffer size, so the caller must provide enough room. A decoder
 * returns the number of octets it covered, or 0 for failure, and after a failure some members may
 * already have been overwritten.
 */
#include "KIsdn/Qsig/QsigTypes.h"

#include <cstring>

#include "KIsdn/System/IsdnLog.h"

namespace {
constexpr uint8_t kSequence = 0x30;

// The contents of a SEQUENCE argument: false (logged with the type's line)
// when the element is no SEQUENCE or runs past size.
bool OpenSequence(const uint8_t* buffer, int size, const char* refusal, int& covered) {
    if (size < 1 || buffer[0] != kSequence) {
        IsdnLog_q931().Notice("%s", refusal);
        return false;
    }
    // covered includes the two header octets, so the contents lie from 2 up to covered, and the
    // decoders bound their members by it and not by size.
    covered = Asn1ElementSize(buffer, size);
    return covered != 0;
}

// Whether at..end holds another element.
bool More(int at, int end) {
    // An element needs at least a tag and a length. With end at 8, an element may start at 6 but
    // not at 7.
    return at + 2 <= end;
}
}  // namespace

// The contents must already stand at buffer + 2. The length goes into a single octet, the short
// form, which holds up to 127; a contentLength of 6 gives 8 octets in all.
int Asn1Wrap(uint8_t* buffer, uint8_t tag, int contentLength) {
    buffer[0] = tag;
    buffer[1] = static_cast<uint8_t>(contentLength);
    return 2 + contentLength;
}

// ---- NetworkFacilityExtension --------------------------------------------

int NetworkFacilityExtension::encode(uint8_t* buffer) const {
    // The numbers 0 and 2 are context tags and come out as 0x80 and 0x82, the ones decode looks
    // for.
    int n = sourceEntity.encode(buffer + 2, 0);
    n += destinationEntity.encode(buffer + 2 + n, 2);
    return Asn1Wrap(buffer, 0xAA, n);
}

int NetworkFacilityExtension::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    // covered is tested first, so that buffer[0] is read only when an element is there.
    if (covered == 0 || buffer[0] != 0xAA)
        return 0;
    for (int at = 2; More(at, covered);) {
        const int tag = buffer[at];
        Asn1Enumerated entity;
        // Decoded before its tag is compared, because n is needed to step on even when the element
        // is neither of the two entities. The entities may come in either order, and a missing one
        // keeps its value.
        const int n = entity.decode(buffer + at, covered - at);
        if (n == 0)
            return 0;
        if (tag == 0x80)
            sourceEntity = entity;
        else if (tag == 0x82)
            destinationEntity = entity;
        at += n;
    }
    return covered;
}

// ---- PartyNumber -----------------------------------------------------------

int PartyNumber::encode(uint8_t* buffer) const {
    // Written as unknownPartyNumber [0], the digits alone, whichever form was received;
    // typeOfNumber is not sent.
    return number.encode(buffer, 0);
}

int PartyNumber::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    // ECMA-165 PartyNumber: the digits alone (IMPLICIT NumberDigits) for
    // unknownPartyNumber [0], dataPartyNumber [3], telexPartyNumber [4] and
    // nationalStandardPartyNumber [8]; a type of number and the digits for
    // publicPartyNumber [1] and privatePartyNumber [5].
    if (buffer[0] == 0x80 || buffer[0] == 0x83 || buffer[0] == 0x84 || buffer[0] == 0x88)
        return number.decode(buffer, size);
    if (buffer[0] != 0xA1 && buffer[0] != 0xA5) {
        IsdnLog_q931().Warning("Can't decode PartyNumber");
        return 0;
    }
    // The type comes first and its length tells where the digits start. In A1 08 0A 01 02 12 03 31
    // 32 33, covered is 10, the type takes 3 octets, and the digits are read from octet 5 with 5
    // octets left.
    const int n = typeOfNumber.decode(buffer + 2, covered - 2);
    if (n == 0 || number.decode(buffer + 2 + n, covered - 2 - n) == 0) {
        IsdnLog_q931().Notice("Failed to decode partyNumber");
        return 0;
    }
    return covered;
}

// ---- NumberScreened / AddressScreened ----------------------------------------

int NumberScreened::encode(uint8_t* buffer, int tag) const {
    int n = partyNumber.encode(buffer + 2);
    n += screeningIndicator.encode(buffer + 2 + n, kUniversalTag);
    // The tag number is that of the choice the value stands in, so the caller supplies it: 0 gives
    // 0xA0 and 3 gives 0xA3.
    return Asn1Wrap(buffer, static_cast<uint8_t>(0xA0 + tag), n);
}

int NumberScreened::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    // The outer tag isn't compared here, since it varies with the choice. Number and screening
    // indicator are both required; anything behind them is passed over by returning covered.
    const int n = partyNumber.decode(buffer + 2, covered - 2);
    if (n == 0 || screeningIndicator.decode(buffer + 2 + n, covered - 2 - n) == 0)
        return 0;
    return covered;
}

// ---- PresentedNumberScreened -------------------------------------------------

// ECMA-164: presentationRestricted [1] and numberNotAvailableDueToInterworking
// [2] are IMPLICIT NULL (0x81 00, 0x82 00); a peer of older make writes them
// constructed (0xA1 00, 0xA2 00), which is read as well.
int PresentedNumberScreened::encode(uint8_t* buffer) const {
    if (kind == presentationAllowedNumber || kind == presentationRestrictedNumber)
        return numberScreened.encode(buffer, static_cast<int>(kind));
    // The kinds without a number are just a tag and a zero length: kind 2 gives 82 00.
    return Asn1Wrap(buffer, static_cast<uint8_t>(0x80 + (kind & 0x1F)), 0);
}

int PresentedNumberScreened::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    const uint8_t tag = buffer[0];
    const uint32_t number = tag & 0x1Fu;
    // Checks the class bits and the choice number but leaves out the constructed bit, so both
    // forms of the NULL kinds get through: 0xA2 & 0xC0 is 0x80 and 0xA2 & 0x1F is 2, the same as
    // for 0x82.
    if ((tag & 0xC0) != 0x80 || number > presentationRestrictedNumber)
        return 0;
    kind = number;
    const bool numberKind =
        kind == presentationAllowedNumber || kind == presentationRestrictedNumber;
    // The NULL kinds end here, and numberScreened keeps whatever it held, so kind must be looked
    // at before the number is used.
    if (!numberKind)
        return covered;
    if ((tag & 0x20) == 0)  // a NumberScreened is always constructed
        return 0;
    return numberScreened.decode(buffer, size);
}

// ---- PresentedAddressScreened ------------------------------------------------

int PresentedAddressScreened::encode(uint8_t* buffer) const {
    // Written as the allowed form [0], whatever the allowed member says.
    return addressScreened.encode(buffer, 0);
}

int PresentedAddressScreened::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    // Any other tag is accepted as an address that isn't given: allowed becomes false,
    // addressScreened stays untouched, and the element still counts as decoded.
    allowed = buffer[0] == 0xA0;
    if (allowed && addressScreened.decode(buffer, size) == 0)
        return 0;
    return covered;
}

// ---- PartySubaddress -----------------------------------------------------------

int PartySubaddress::encode(uint8_t* buffer) const {
    // The nSAP form puts the octets directly under tag [1]; the other form wraps a universal octet
    // string in a constructed [0].
    if (kind == nSAPSubaddress)
        return information.encode(buffer, 1);
    const int n = information.encode(buffer + 2, kUniversalTag);
    return Asn1Wrap(buffer, 0xA0, n);
}

// A constructed choice holds the octet string; the primitive [1] that the
// stack itself writes for an nSAP subaddress is read as well.
int PartySubaddress::decode(const uint8_t* buffer, int size) {
    const int covered = Asn1ElementSize(buffer, size);
    if (covered == 0)
        return 0;
    switch (buffer[0]) {
    case 0xA0:
    case 0xA1:
        kind = buffer[0] == 0xA0 ? userSpecifiedSubaddress : nSAPSubaddress;
        // The header of the choice is skipped to reach the octet string, so the size returned must
        // be that of the choice, not of the string.
        return information.decode(buffer + 2, covered - 2) ? covered : 0;
    case 0x81:
        kind = nSAPSubaddress;
        // Here the tag replaces that of the octet string, so the element is decoded from its own
        // first octet.
        return information.decode(buffer, size);
    default:
        return 0;
    }
}

// ---- Arguments -------------------------------------------------------------------

int SsctInitiateArg::encode(uint8_t* buffer) const {
    // The members have no tags to tell them apart by name, so their order here must match the
    // order in which decode reads them.
    int n = reroutingNumber.encode(buffer + 2);
    n += transferredAddress.encode(buffer + 2 + n);
    n += awaitConnect.encode(buffer + 2 + n, kUniversalTag);
    return Asn1Wrap(buffer, kSequence, n);
}

int SsctInitiateArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode SsctInitiateArg, wrong tag!.", covered))
        return 0;
    int at = 2;
    int n = reroutingNumber.decode(buffer + at, covered - at);
    if (n == 0)
        return 0;
    at += n;
    if ((n = transferredAddress.decode(buffer + at, covered - at)) == 0)
        return 0;
    at += n;
    // May be missing, in which case awaitConnect keeps the value it had. If something does follow,
    // it has to decode.
    if (More(at, covered) && awaitConnect.decode(buffer + at, covered - at) == 0)
        return 0;
    return covered;
}

int CTInitiateArg::encode(uint8_t* buffer) const {
    int n = callIdentity.encode(buffer + 2, kUniversalTag);
    n += reroutingNumber.encode(buffer + 2 + n);
    return Asn1Wrap(buffer, kSequence, n);
}

int CTInitiateArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode CTInitiateArg, wrong tag!", covered))
        return 0;
    // Both members are required. CTTransferring also keeps the result of an identify in this type.
    const int n = callIdentity.decode(buffer + 2, covered - 2);
    if (n == 0 || reroutingNumber.decode(buffer + 2 + n, covered - 2 - n) == 0)
        return 0;
    return covered;
}

int CTActiveArg::encode(uint8_t* buffer) const {
    // The argument is evaluated before the call, so the contents are in place and their length
    // known when the header is written.
    return Asn1Wrap(buffer, kSequence, connectedAddress.encode(buffer + 2));
}

int CTActiveArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode CTActiveArg, wrong tag!", covered))
        return 0;
    return connectedAddress.decode(buffer + 2, covered - 2) ? covered : 0;
}

int CTCompleteArg::encode(uint8_t* buffer) const {
    int n = endDesignation.encode(buffer + 2, kUniversalTag);
    n += redirectionNumber.encode(buffer + 2 + n);
    n += callStatus.encode(buffer + 2 + n, kUniversalTag);
    return Asn1Wrap(buffer, kSequence, n);
}

// ECMA-178: basicCallInfoElements [APPLICATION 0] and a redirection name
// (a choice tagged [0] to [7]) may stand before callStatus.
int CTCompleteArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode CTCompleteArg, wrong tag!", covered))
        return 0;
    int at = 2;
    int n = endDesignation.decode(buffer + at, covered - at);
    if (n == 0)
        return 0;
    at += n;
    if ((n = redirectionNumber.decode(buffer + at, covered - at)) == 0)
        return 0;
    at += n;
    // Only its size is taken, to get past it; the contents are not kept.
    if (More(at, covered) && buffer[at] == 0x40) {
        if ((n = Asn1ElementSize(buffer + at, covered - at)) == 0)
            return 0;
        at += n;
    }
    // The class test keeps callStatus from being taken for a name: its tag 0x0A has class bits 0,
    // while 0x80 to 0x87 and 0xA0 to 0xA7 pass.
    if (More(at, covered) && (buffer[at] & 0xC0) == 0x80 && (buffer[at] & 0x1F) < 8) {
        if ((n = Asn1ElementSize(buffer + at, covered - at)) == 0)
            return 0;
        at += n;
    }
    // Read only if its tag comes next. Otherwise callStatus keeps its earlier value, and the
    // remaining octets are accepted unread.
    if (More(at, covered) && buffer[at] == 0x0A && callStatus.decode(buffer + at, covered - at) == 0)
        return 0;
    return covered;
}

int CTUpdateArg::encode(uint8_t* buffer) const {
    return Asn1Wrap(buffer, kSequence, redirectionNumber.encode(buffer + 2));
}

int CTUpdateArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode CTUpdateArg, wrong tag!", covered))
        return 0;
    // Only the number is read; elements behind it are covered by the returned size but not looked
    // at.
    return redirectionNumber.decode(buffer + 2, covered - 2) ? covered : 0;
}

int SubaddressTransferArg::encode(uint8_t* buffer) const {
    return Asn1Wrap(buffer, kSequence, redirectionSubaddress.encode(buffer + 2));
}

int SubaddressTransferArg::decode(const uint8_t* buffer, int size) {
    int covered = 0;
    if (!OpenSequence(buffer, size, "Can't decode SubaddressTransferArg, wrong tag!", covered))
        return 0;
    // As with the update, what follows the subaddress is skipped.
    return redirectionSubaddress.decode(buffer + 2, covered - 2) ? covered : 0;
}

int DummyArg::encode(uint8_t* buffer) const {
    // An ASN.1 NULL, always the two octets 05 00.
    return Asn1Wrap(buffer, 0x05, 0);
}

int DummyArg::decode(const uint8_t* buffer, int size) {
    // Both header octets must be there before the tag is judged, so an empty argument is refused
    // as well.
    if (size < 2 || buffer[0] != 0x05) {
        IsdnLog_q931().Error("Can't decode DummyArg, wrong tag");
        return 0;
    }
    return Asn1ElementSize(buffer, size);
}
