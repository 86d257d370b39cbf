#include "ss7/isup/procedures/ISUPMessageDissector.h"

#include <string>

#include "ROzozi/KHex.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "ss7/mtp3/Mtp3Types.h"

const value_string isup_message_strings[] = {
    {6, "ACM"},   {9, "ANM"},  {65, "APM"}, {19, "BLO"},  {21, "BLA"}, {44, "CPG"}, {24, "CGB"},
    {26, "CGBA"}, {42, "CQM"}, {43, "CQR"}, {23, "GRS"},  {41, "GRA"}, {25, "CGU"}, {27, "CGUA"},
    {49, "CRG"},  {47, "CFN"}, {7, "CON"},  {5, "COT"},   {17, "CCR"}, {51, "FAC"}, {32, "FAA"},
    {33, "FRJ"},  {31, "FAR"}, {8, "FOT"},  {54, "IDR"},  {55, "IRS"}, {4, "INF"},  {3, "INR"},
    {1, "IAM"},   {36, "LPA"}, {64, "LOP"}, {50, "NRM"},  {48, "OLM"}, {40, "PAM"}, {66, "PRI"},
    {12, "REL"},  {16, "RLC"}, {18, "RSC"}, {14, "RES"},  {56, "SGM"}, {2, "SAM"},  {67, "SDM"},
    {13, "SUS"},  {20, "UBL"}, {22, "UBA"}, {46, "UCIC"}, {53, "UPA"}, {52, "UPT"}, {45, "USR"},
    {0, nullptr},
};

// Code 59 has two rows; the first one names it.
const value_string isup_parameter_strings[] = {
    {46, "Access delivery information"},
    {3, "Access transport"},
    {120, "Application transport"},
    {39, "Automatic congestion level"},
    {17, "Backward call indicators"},
    {77, "Backward GVNS"},
    {54, "Call diversion"},
    {110, "Call diversion treatment indicators"},
    {45, "Call history information"},
    {112, "Call offering treatment indicators"},
    {1, "Call reference"},
    {69, "Call transfer number"},
    {67, "Call transfer reference"},
    {111, "Called IN number"},
    {125, "Called directory number"},
    {4, "Called party number"},
    {129, "Calling geodetic location"},
    {10, "Calling party number"},
    {9, "Calling party category"},
    {18, "Cause indicators"},
    {122, "CCNR possible indicator"},
    {75, "CCSS"},
    {113, "Charged party identification"},
    {37, "Circuit assignment map"},
    {21, "Circuit group supervision msg type"},
    {38, "Circuit state indicators"},
    {26, "Closed user group interlock code"},
    {121, "Collect call request"},
    {114, "Conference treatment indicators"},
    {33, "Connected number"},
    {13, "Connection request"},
    {16, "Continuity indicators"},
    {101, "Correlation id"},
    {115, "Display information"},
    {55, "Echo control information"},
    {0, "End of optional parameters"},
    {36, "Event information"},
    {24, "Facility indicator"},
    {7, "Forward call indicators"},
    {76, "Forward GVNS"},
    {193, "Generic digits"},
    {44, "Generic notification indicator"},
    {192, "Generic number"},
    {130, "HTR information"},
    {61, "Hop counter"},
    {15, "Information indicators"},
    {14, "Information request indicators"},
    {63, "Location number"},
    {68, "Loop prevention indicators"},
    {59, "MCID request indicators"},
    {60, "MCID response indicators"},
    {56, "Message compatibility information"},
    {58, "MLPP precedence"},
    {6, "Nature of connection indicators"},
    {41, "Optional backward call indicators"},
    {8, "Optional forward call indicators"},
    {40, "Original called number"},
    {127, "Original called IN number"},
    {59, "Origination ISC point code"},
    {57, "Parameter compatibility information"},
    {123, "Pivot compatibility"},
    {135, "Pivot counter"},
    {137, "Pivot routing backward information"},
    {136, "Pivot routing forward information"},
    {124, "Pivot routing indicators"},
    {134, "Pivot status"},
    {49, "Propagation delay counter"},
    {133, "Query on release capability"},
    {22, "Range and status"},
    {140, "Redirect backward information"},
    {78, "Redirect capability"},
    {119, "Redirect counter"},
    {139, "Redirect forward information"},
    {138, "Redirect status"},
    {11, "Redirecting number"},
    {19, "Redirection information"},
    {12, "Redirection number"},
    {64, "Redirection number restriction"},
    {50, "Remote operations"},
    {102, "SCF id"},
    {51, "Service activation"},
    {30, "Signalling point code"},
    {5, "Subsequent number"},
    {34, "Suspend/Resume indicators"},
    {35, "Transmit network selection"},
    {2, "Transmission medium requirement"},
    {62, "Transmission medium requirement prime"},
    {53, "Transmission medium used"},
    {116, "UID action indicators"},
    {117, "UID capability indicators"},
    {29, "User service information"},
    {48, "User service information prime"},
    {52, "User teleservice information"},
    {42, "User-to-user indicators"},
    {32, "User-to-user information"},
    {0, nullptr},
};

const value_string cause_strings[] = {
    {0, "none"},
    {1, "Unallocated Number"},
    {2, "No route to transit network"},
    {3, "No route to destination"},
    {4, "Send special information tone"},
    {5, "Misdialed trunk prefix"},
    {6, "Channel unacceptable"},
    {7, "Call Awarded"},
    {8, "Preemption"},
    {9, "Preemption, circuit reuse"},
    {14, "Query on Release: Ported number"},
    {16, "Normal call clear"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "No answer from user"},
    {20, "Subscriber absent"},
    {21, "Call Rejected"},
    {22, "Number Changed"},
    {23, "Redirection to new destination"},
    {24, "Call rejected due to a feature at destination"},
    {25, "Exchange routing error"},
    {26, "Non selected user clear"},
    {27, "Destination out of order"},
    {28, "Invalid number format"},
    {29, "Facility rejected"},
    {30, "Response to status enquiry"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {39, "Permanent frame connection out of service"},
    {40, "Permanent frame connection operational"},
    {41, "Temporary Failure"},
    {42, "Switch congestion"},
    {43, "Access info discarded"},
    {44, "Requested channel unavailable"},
    {46, "Precedence call blocked"},
    {47, "Resource unavailable"},
    {49, "QoS unavailable"},
    {50, "Requested facility not subscribed"},
    {53, "Outgoing calls barred within CUG"},
    {55, "Incoming calls barred within CUG"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not available"},
    {62, "Inconsistency"},
    {63, "Service not available"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted bearer capability available"},
    {79, "Service not implemented"},
    {81, "Invalid CRV"},
    {82, "Channel does not exist"},
    {83, "Call id does not exist"},
    {84, "Call id in use"},
    {85, "No call suspended"},
    {86, "Call id cleared"},
    {87, "User not member of CUG"},
    {88, "Incompatible destination"},
    {91, "Invalid transit network selected"},
    {95, "Invalid message"},
    {96, "Missing mandatory information element"},
    {97, "Message type not implemented"},
    {98, "Message incompatible with state"},
    {99, "Information element not implemented"},
    {100, "Invalid information element"},
    {101, "Message incompatible with state 2"},
    {102, "Recovery on timer expiry"},
    {103, "Protocol error"},
    {110, "Message with inrecognized parameter"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking"},
    {128, "Call connected"},
    {129, "Call timed out"},
    {130, "Call not found"},
    {131, "Can't release call"},
    {132, "Network failure"},
    {133, "Network restart"},
    {0, nullptr},
};

const char* MatchStringFromVal(uint32_t value, const value_string* table) {
    for (const value_string* row = table; row && row->strptr; ++row)
        if (row->value == value)
            return row->strptr;
    return nullptr;
}

rozozi::kstring ValueToString(uint32_t value, const value_string* table, const char* format) {
    if (const char* text = MatchStringFromVal(value, table))
        return text;
    return rozozi::fstring(format, value);
}

namespace {

constexpr const char* kUnknown = "UNKNOWN (0x%02X)";
constexpr unsigned kMostDigits = 20;

// Parameter codes the mandatory parts name.
enum : uint8_t {
    kTransmissionMediumRequirement = 2,
    kCalledPartyNumber = 4,
    kSubsequentNumber = 5,
    kNatureOfConnection = 6,
    kForwardCallIndicators = 7,
    kCallingPartyCategory = 9,
    kCallingPartyNumber = 10,
    kInformationRequestIndicators = 14,
    kInformationIndicators = 15,
    kContinuityIndicators = 16,
    kBackwardCallIndicators = 17,
    kCauseIndicators = 18,
    kGroupSupervisionType = 21,
    kRangeAndStatus = 22,
    kFacilityIndicator = 24,
    kUserToUserInformation = 32,
    kSuspendResumeIndicators = 34,
    kEventInformation = 36,
    kCircuitStateIndicators = 38,
};

enum class Shown { Hex, Digits, Cause };

// A fixed mandatory parameter: its octets in place after the type octet.
struct Fixed {
    uint8_t code;
    uint8_t offset;
    uint8_t count;
};

// A variable mandatory parameter, reached through the pointer at `pointer`.
struct Variable {
    uint8_t code;
    uint8_t pointer;
    Shown shown;
};

constexpr int kNoOptionalPart = -1;

// The mandatory part of a message type and where its optional part starts;
// unused entries of the arrays have code (or type) 0.
struct Layout {
    uint8_t types[4];
    uint8_t needs;        // octets including the type; 0 for no check
    uint8_t fixedOctets;  // after the type, as the error text counts them
    Fixed fixed[4];
    Variable variable[2];
    int optionalPointer;
};

const Layout kLayouts[] = {
    {{1},
     7,
     5,
     {{kNatureOfConnection, 1, 1},
      {kForwardCallIndicators, 2, 2},
      {kCallingPartyCategory, 4, 1},
      {kTransmissionMediumRequirement, 5, 1}},
     {{kCalledPartyNumber, 6, Shown::Digits}},
     7},
    {{2}, 0, 0, {}, {{kSubsequentNumber, 1, Shown::Hex}}, 2},
    {{3}, 4, 2, {{kInformationRequestIndicators, 1, 2}}, {}, 3},
    {{4}, 4, 2, {{kInformationIndicators, 1, 2}}, {}, 3},
    {{5}, 2, 1, {{kContinuityIndicators, 1, 1}}, {}, kNoOptionalPart},
    {{6, 7}, 4, 2, {{kBackwardCallIndicators, 1, 2}}, {}, 3},
    {{12, 47}, 0, 0, {}, {{kCauseIndicators, 1, Shown::Cause}}, 2},
    {{13, 14}, 3, 1, {{kSuspendResumeIndicators, 1, 1}}, {}, 2},
    {{23, 41, 42}, 0, 0, {}, {{kRangeAndStatus, 1, Shown::Hex}}, kNoOptionalPart},
    {{24, 25, 26, 27},
     3,
     1,
     {{kGroupSupervisionType, 1, 1}},
     {{kRangeAndStatus, 2, Shown::Hex}},
     kNoOptionalPart},
    {{31, 32}, 3, 1, {{kFacilityIndicator, 1, 1}}, {}, 2},
    {{33}, 3, 1, {{kFacilityIndicator, 1, 1}}, {{kCauseIndicators, 2, Shown::Cause}}, 3},
    {{43},
     0,
     0,
     {},
     {{kRangeAndStatus, 1, Shown::Hex}, {kCircuitStateIndicators, 2, Shown::Hex}},
     kNoOptionalPart},
    {{44}, 3, 1, {{kEventInformation, 1, 1}}, {}, 2},
    {{45}, 0, 0, {}, {{kUserToUserInformation, 1, Shown::Hex}}, 2},
};
const Layout kOtherLayout{{}, 0, 0, {}, {}, 1};
constexpr uint8_t kUnused = 0;
constexpr uint8_t kPAM = 40;

const Layout& LayoutOf(uint8_t type) {
    for (const Layout& layout : kLayouts)
        for (uint8_t t : layout.types)
            if (t != kUnused && t == type)
                return layout;
    return kOtherLayout;
}

std::string Hex(const uint8_t* octets, unsigned count) {
    return rozozi::DataToHex(octets, count, " ");
}

std::string Name(uint8_t code) {
    return ValueToString(code, isup_parameter_strings, kUnknown);
}

// " (digits)" of a number parameter's value octets: the address signals
// from the third octet on, the last octet's high digit only for an even
// number of digits.
std::string Digits(const uint8_t* value, unsigned count) {
    if (count < 3)
        return " ()";
    const bool odd = (value[0] & 0x80) != 0;
    std::string digits = RxProtocolMsg::CopyAddrToArray(value + 2, count - 2, !odd);
    if (digits.size() > kMostDigits)
        digits.resize(kMostDigits);
    return " (" + digits + ")";
}

// " (value-meaning)" of cause indicators; nothing when the value octet is
// missing.
std::string Cause(const uint8_t* value, unsigned count) {
    if (count < 2)
        return "";
    const unsigned cause = value[1] & 0x7F;
    return rozozi::fstring(" (%d-%s)", int(cause),
                           ValueToString(cause, cause_strings, kUnknown).c_str());
}

std::string Shows(Shown shown, const uint8_t* value, unsigned count) {
    switch (shown) {
        case Shown::Digits:
            return Digits(value, count);
        case Shown::Cause:
            return Cause(value, count);
        default:
            return "";
    }
}

// One parameter with its length octet at `at`: false (the error appended)
// when the length octet or the value runs past the message.
bool AppendParameter(std::string& text, const uint8_t* p, unsigned length, unsigned at,
                     const std::string& name, Shown shown) {
    if (at + 1 > length || at + 1 + p[at] > length) {
        text += "\n\t" + name + ". Parameter length error";
        return false;
    }
    const uint8_t* value = p + at + 1;
    text += "\n\t" + name + ":" + Hex(value, p[at]) + Shows(shown, value, p[at]);
    return true;
}

void AppendOptionalPart(std::string& text, const uint8_t* p, unsigned length, unsigned k) {
    if (k >= length)
        return;
    for (unsigned j = k + p[k]; j < length && p[j] != 0;) {
        const uint8_t code = p[j];
        const Shown shown = code == kCalledPartyNumber || code == kCallingPartyNumber
                                ? Shown::Digits
                            : code == kCauseIndicators ? Shown::Cause
                                                       : Shown::Hex;
        if (!AppendParameter(text, p, length, j + 1, Name(code), shown))
            return;
        j += 2 + p[j + 1];
    }
}

}  // namespace

rozozi::kstring InternalDissectMessage(const uint8_t* p, unsigned length) {
    if (!p || length == 0)
        return "";
    std::string text = ValueToString(p[0], isup_message_strings, kUnknown);
    if (p[0] == kPAM)
        return text + ": " + std::string(InternalDissectMessage(p + 1, length - 1));
    const Layout& layout = LayoutOf(p[0]);
    if (length < layout.needs)
        return text + rozozi::fstring(
                          " (ERROR: Fixed length params should be %d bytes, but "
                          "param length is just %d bytes)",
                          int(layout.fixedOctets), int(length) - 1);
    for (const Fixed& fixed : layout.fixed)
        if (fixed.code != kUnused)
            text += "\n\t" + Name(fixed.code) + ":" + Hex(p + fixed.offset, fixed.count);
    for (const Variable& variable : layout.variable) {
        if (variable.code == kUnused)
            continue;
        // The pointer octet itself may lie beyond a short message.
        const unsigned at =
            variable.pointer < length ? variable.pointer + p[variable.pointer] : length;
        if (!AppendParameter(text, p, length, at, Name(variable.code), variable.shown))
            return text;
    }
    if (layout.optionalPointer != kNoOptionalPart)
        AppendOptionalPart(text, p, length, unsigned(layout.optionalPointer));
    return text;
}

rozozi::kstring DissectMessage(const MTP3Msg& message, MesssageDissectorType direction) {
    if (message.buffer.empty() || message.SifLength() == 0)
        return "ERROR: msg==NULL or msg size==0!";
    const char* arrow = direction == kDissectOutgoing ? "->" : "<-";
    const std::string label = ToString(message.label);
    if (message.serviceIndicator != mtp3siISUP)
        return rozozi::fstring("[%s] %s (Don't know how to format %s messages)\n\t ", label.c_str(),
                               arrow, GetStringMTP3ServiceIndicator(message.serviceIndicator)) +
               message.DataDump();
    const unsigned cic = *message.Byte(0) | *message.Byte(1) << 8;
    message.Byte(2);  // a SIF without a type octet raises here
    const auto sif = message.Sif();
    return rozozi::fstring("[%s] cic=%04X %s ", label.c_str(), cic, arrow) +
           std::string(InternalDissectMessage(sif.data() + 2, unsigned(sif.size() - 2)));
}
