/*
 * Answers a modem's failure number with its text, from three maps keyed by code. Constant rows are
 * copied into the maps once, under a once flag, and an atomic flag then marks them as ready.
 * Lookups and map accessors test that flag first and start the build themselves if it is clear, so
 * callers need no particular order of calls. Reading takes no lock, which holds only as long as
 * nobody writes the maps after the build.
 */
#include "gsm/GsmErrorTexts.h"

#include <initializer_list>
#include <mutex>

// Stored with release and loaded with acquire, so a thread that sees true also sees the filled
// maps. It is only a shortcut past call_once; the once flag decides who builds. Its constant
// initializer takes effect before any constructor of a global runs, so even a lookup made from
// there reads a valid false.
std::atomic<bool> ModemStringsInitialized{false};

namespace {

// The maps copy the pointer and not the characters, so text must point to something that lives as
// long as the process, such as a string literal.
struct ErrorRow {
    int code;
    const char* text;
};

// TS 27.005 3.2.5: 1-127 relay-protocol causes, 128-255 transfer-protocol
// failure causes, 300-500 terminal errors; 512-517 the modems' own codes.
constexpr ErrorRow kCmsRows[] = {
    {1, "Unassigned (unallocated) number"},
    {8, "Operator determined barring"},
    {10, "Call barred"},
    {21, "Short message transfer rejected"},
    {27, "Destination out of service"},
    {28, "Unidentified subscriber"},
    {29, "Facility rejected"},
    {30, "Unknown subscriber"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Congestion"},
    {47, "Resources unavailable, unspecified"},
    {50, "Requested facility not subscribed"},
    {69, "Requested facility not implemented"},
    {81, "Invalid short message transfer reference value"},
    {95, "Invalid message, unspecified"},
    {96, "Invalid mandatory information"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with short message protocol state"},
    {99, "Information element non-existent or not implemented"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
    {128, "Telematic interworking not supported"},
    {129, "Short message Type 0 not supported"},
    {130, "Cannot replace short message"},
    {143, "Unspecified TP-PID error"},
    {144, "Data coding scheme (alphabet) not supported"},
    {145, "Message class not supported"},
    {159, "Unspecified TP-DCS error"},
    {160, "Command cannot be actioned"},
    {161, "Command unsupported"},
    {175, "Unspecified TP-Command error"},
    {176, "TPDU not supported"},
    {192, "SC busy"},
    {193, "No SC subscription"},
    {194, "SC system failure"},
    {195, "Invalid SME address"},
    {196, "Destination SME barred"},
    {197, "SM Rejected-Duplicate SM"},
    {198, "TP-VPF not supported"},
    {199, "TP-VP not supported"},
    {208, "SIM SMS storage full"},
    {209, "No SMS storage capability in SIM"},
    {210, "Error in MS"},
    {211, "Memory Capacity Exceeded"},
    {213, "SIM Data Download Error"},
    {255, "an unspecified error"},
    {300, "Phone failure"},
    {301, "SMS service of phone reserved"},
    {302, "Operation not allowed"},
    {303, "Operation not supported"},
    {304, "Invalid PDU mode parameter"},
    {305, "Invalid text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN necessary"},
    {312, "PH-SIM PIN necessary"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {320, "Memory failure"},
    {321, "Invalid memory index"},
    {322, "Memory full"},
    {330, "SMSC (message service center) address unknown"},
    {331, "No network service"},
    {332, "Network timeout"},
    {500, "Unknown error"},
    {512, "network busy"},
    {513, "invalid destination address"},
    {514, "invalid message body length"},
    {515, "phone is not in service"},
    {516, "invalid preferred memory storage"},
    {517, "user terminated"},
};

// TS 24.008 10.5.4.11 call-control causes; 0 stands for no cause at all.
constexpr ErrorRow kCeerRows[] = {
    {0, "No cause information available"},
    {1, "Unassigned or unallocated number"},
    {3, "No route to destination"},
    {6, "Channel unacceptable"},
    {8, "Operator determined barring"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "User alerting, no answer"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {26, "Non selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format (incomplete number)"},
    {29, "Facility rejected"},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {47, "Resources unavailable, unspecified"},
    {49, "Quality of service unavailable"},
    {50, "Requested facility not subscribed"},
    {55, "Incoming calls barred within the CUG"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer service not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid transaction identifier value"},
    {87, "User not member of CUG"},
    {88, "Incompatible destination"},
    {91, "Invalid transit network selection"},
    {95, "Semantically incorrect message"},
    {96, "Invalid mandatory information"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message type not compatible with protocol state"},
    {99, "Information element non-existent or not implemented"},
    {100, "Conditional IE error"},
    {101, "Message not compatible with protocol state"},
    {102, "Recovery on timer expiry"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
};

// TS 27.007 9.2: 0-100 general errors, 103-151 packet-domain errors with the
// TS 24.008 cause; 256-283 the modems' own codes.
constexpr ErrorRow kCmeeRows[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {6, "PH-FSIM PIN required"},
    {7, "PH-FSIM PUK required"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {25, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {33, "command aborted"},
    {34, "numeric parameter instead of text parameter"},
    {35, "text parameter instead of numeric parameter"},
    {36, "numeric parameter out of bounds"},
    {37, "text string too short"},
    {40, "network personalization PIN required"},
    {41, "network personalization PUK required"},
    {42, "network subset personalization PIN required"},
    {43, "network subnet personalization PUK required"},
    {44, "service provider personalization PIN required"},
    {45, "service provider personalization PUK required"},
    {46, "corporate personalization PIN required"},
    {47, "corporate personalization PUK required"},
    {60, "SIM service option not supported"},
    {100, "unknown"},
    {103, "Illegal MS (#3)"},
    {106, "Illegal ME (#6)"},
    {107, "GPRS services not allowed (#7)"},
    {111, "PLMN not allowed (#11)"},
    {112, "Location area not allowed (#12)"},
    {113, "Roaming not allowed in this location area (#13)"},
    {132, "service option not supported (#32)"},
    {133, "requested service option not subscribed (#33)"},
    {134, "service option temporarily out of order (#34)"},
    {147, "long context activation"},
    {148, "unspecified GPRS error"},
    {149, "PDP authentication failure"},
    {150, "invalid mobile class"},
    {151, "GPRS disconnection timer is active"},
    {256, "too many active calls"},
    {257, "call rejected"},
    {258, "unanswered call pending"},
    {259, "unknown calling error"},
    {260, "no phone num recognized"},
    {261, "call state not idle"},
    {262, "call in progress"},
    {263, "dial state error"},
    {264, "unlock code required"},
    {265, "network busy"},
    {266, "Invalid phone number"},
    {267, "Number Entry already started"},
    {268, "Cancelled by user"},
    {269, "Number Entry could not be started"},
    {280, "Data lost"},
    {281, "Invalid message body length"},
    {282, "inactive socket"},
    {283, "socket already open"},
};

// The answer to a code without a row, where a null pointer might be expected. No row has exactly
// this text, so receiving it means that the code was not found.
constexpr const char* kReserved = "reserved";

// Being local to the function, the map is constructed on first use and so exists even for a lookup
// made while other globals are still being constructed. It is returned writable for Fill; outside
// callers get it as const through CMSString.
std::map<int, const char*>& CmsTable() {
    static std::map<int, const char*> table;
    return table;
}

// The tables cannot share one map, because the same number differs in meaning: 17 is "User busy"
// here but "SIM PIN2 required" among the CMEE rows.
std::map<int, const char*>& CeerTable() {
    static std::map<int, const char*> table;
    return table;
}

// The codes have wide gaps, such as 151 to 256, which a map spans without empty entries.
std::map<int, const char*>& CmeeTable() {
    static std::map<int, const char*> table;
    return table;
}

// N is deduced from the array, so a row added to a table is picked up with no count to maintain.
template <size_t N>
void Fill(std::map<int, const char*>& table, const ErrorRow (&rows)[N]) {
    // Assigning by key means that a later row with the same code would replace the earlier one,
    // and that filling a map twice leaves the same contents.
    for (const ErrorRow& row : rows)
        table[row.code] = row.text;
}

// The tables are built before any modem line is read and only read after; a
// lookup that comes first builds them itself instead of answering "reserved"
// for every code.
void EnsureBuilt() {
    // Once the flag is set, this costs a single atomic load. While it is clear, several threads
    // may get past the test together; call_once then lets one build and holds the others until it
    // is done.
    if (!ModemStringsInitialized.load(std::memory_order_acquire))
        InitModemStrings();
}

// The caller obtains the map before EnsureBuilt runs, so it may still be empty on entry. That
// works because the build fills this same map in place; replacing the map instead would leave the
// reference stale.
const char* Lookup(const std::map<int, const char*>& table, int code) {
    EnsureBuilt();
    // find leaves the map unchanged on a miss, where operator[] would insert a null text. CMS code
    // 38 gives "Network out of order"; 39 has no row and gives "reserved".
    auto row = table.find(code);
    return row == table.end() ? kReserved : row->second;
}

}  // namespace

// Goes to CmsTable and not to CMSString, whose EnsureBuilt would enter call_once again from inside
// the running build. A direct call takes no lock, so it must not overlap with a lookup in another
// thread, and it leaves the ready flag as it was.
void InitModemCMSStrings() {
    Fill(CmsTable(), kCmsRows);
}
// These rows include 0, so a missing cause gets a text of its own, whereas code 0 in the CMS table
// gives "reserved".
void InitModemCEERStrings() {
    Fill(CeerTable(), kCeerRows);
}
// Code 0 is a real failure here, "phone failure", so it cannot double as a mark for success.
void InitModemCMEEStrings() {
    Fill(CmeeTable(), kCmeeRows);
}

// A repeated call returns without building, and one that overlaps the first build waits for its
// end.
void InitModemStrings() {
    static std::once_flag once;
    // If filling throws, for instance for lack of memory, the once flag stays open and the next
    // call starts over, assigning the rows already stored anew.
    std::call_once(once, [] {
        InitModemCMEEStrings();
        InitModemCEERStrings();
        InitModemCMSStrings();
        // Has to come last: set any earlier, it would let another thread skip call_once and search
        // a half-filled map.
        ModemStringsInitialized.store(true, std::memory_order_release);
    });
}

// Like its two siblings it fits ModemStringLookup, so the choice of table can be passed on as a
// function pointer.
const char* ModemCMSString(int code) {
    return Lookup(CmsTable(), code);
}
// A text from here need not mean an error: 16 is "Normal call clearing".
const char* ModemCEERString(int code) {
    return Lookup(CeerTable(), code);
}
// Where a text ends in a cause such as "(#11)", the code is that cause plus 100, here 111.
const char* ModemCMEEString(int code) {
    return Lookup(CmeeTable(), code);
}

// Without the build first, a caller that walks the map would find it empty and get no hint that
// anything was missing.
const std::map<int, const char*>& CMSString() {
    EnsureBuilt();
    return CmsTable();
}

// Walking the map visits the codes in ascending order, whatever the order of the rows.
const std::map<int, const char*>& CEERString() {
    EnsureBuilt();
    return CeerTable();
}

// This is the map itself and not a copy. A search in it shows an unknown code as end(), not as
// "reserved".
const std::map<int, const char*>& CMEEString() {
    EnsureBuilt();
    return CmeeTable();
}
