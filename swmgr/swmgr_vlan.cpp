// swmgr-vlan: 802.1Q VLANs of the chassis switch (run-time) and the ports'
// visibility (default policy in the EEPROM too).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "swmgr/swmgr_tools.h"

namespace {

// Starting value only; swmgr_vlan_main replaces it with the name taken from argv[0] before
// anything can call usage().
const char* myname = "swmgr-vlan";

// PrintUsage gets no count with this array, so the closing nullptr is the only end mark. New lines
// go before it.
const char* const kUsage[] = {
    "PELMO Switch VLAN management tool. (rev: 33632)",
    "Usage: %s {dev|devlist} {vlan|visibility} {options}\n",
    "    {dev}      Network device (eg: eth0)\n    {devlist}  List all network devices available.\n    vlan       VLAN "
    "management\n    visibility Set visibility\n",
    "VLAN: [no-port-translation] {set {vid,pid,membership}|assign {vid,pid,membership}|get {vid}|del {vid,pid}|list|"
    "reset} [...]\n    no-port-translation\n               Do not translate portid to physical port\n    set        "
    "Set {pid} as {membership} and port 4 as TAGGED member of VLAN {vid}\n    assign     Set {pid} as {membership} "
    "of VLAN {vid}\n    get        Read configuration from VLAN {vid}\n    del        Remove configuration {pid} from "
    "VLAN {vid}\n    reset      Reset all VLAN configurations\n    list       List all configured VLANs.\n",
    "VISIBILITY: {open|restricted|set {pid,pid,mode} [...]}\n    open       Set default policy to: All ports access "
    "each other (persistent).\n    restricted Set default policy to: Port 4 can access all ports, others access only "
    "port 4 (persistent).\n    set        Change visibility between {pid} (first) and {pid} (second) to {mode} "
    "(non-persistent).\n    list       List current visibility settings for each port.\n",
    "Environment variables:",
    "    SWMGR_DEVICE",
    nullptr};

// Kept apart from kUsage because usage() prints a formatted line with the default device number
// between the two. These entries go through puts, which adds a newline of its own, so an entry
// that ends in \n is followed by a blank line.
const char* const kUsageTail[] = {
    "               0x00 to access the 5 ports switch via CN5.\n               0x01 to access the 8 ports switch via "
    "CN15.\n               0x11 to access the 8 or 12 ports switch via CN29.\n",
    "NOTES:\n    Switch device 0x00 cannot change port 3 (CN4) visibility settings. In this model, port 3 can only "
    "access port 4.\n    Switch device 0x00 cannot change port 3 (CN4) via assign command. In this model, port 3 is "
    "only managed by set command.\n    VLAN assign command cannot change port 4 from any switch device. Use set "
    "command instead.\n    {vid} and {pid} can be supplied in octal, decimal or hexadecimal notation.\n    Accepted "
    "values for {membership} in VLAN are:\n    - {m|M|member} for tagged membership.\n    - {u|U|untagged} for "
    "untagged membership.\n    - {t|T|tagged} for tagged membership.\n    Accepted values for {mode} in visibility "
    "are:\n    - {o|O|open} for open visibility.\n    - {r|R|restricted} for restricted visibility.\n    Default policy "
    "is persistent across switch reboots.\n",
    nullptr};

// Prints the help and returns; it does not end the program, so each caller returns 64 itself. The
// format may be null, as in the call without arguments, and then only the help is wanted.
void usage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    swmgr::PrintUsage(kUsage, myname, format, arguments);
    va_end(arguments);
    std::printf("               Switch device to be accessed, if not supplied 0x%02X will be used.\n", 0);
    for (const char* const* line = kUsageTail; *line; ++line)
        std::puts(*line);
}

// Hardware port numbers, not labels. Port 4 is the one that set adds to a VLAN by itself, and
// neither set, assign nor del accepts it as {pid}.
constexpr uint32_t kCpuPort = 4;
constexpr uint32_t kPort3 = 3;
// Zero is left out on purpose of the two modes: visibility_mode_string prints it as NONE, and
// set_visibility refuses it.
constexpr int kOpen = 1, kRestricted = 2;

// The user's port label as a hardware port, 8 bits (255 for none).
uint8_t Hardware(uint8_t label, const marvell_socket_t* sock) {
    // A label without a port comes back above 6, which is the test the callers use before they
    // index a seven-entry table or shift by the port number.
    return static_cast<uint8_t>(port_label_to_hardware(label, sock->switch_device));
}

// The reverse of Hardware, for messages: commands work on hardware numbers inside, but the user
// must see the label that he typed.
unsigned Label(uint32_t port, const marvell_socket_t* sock) {
    return port_hardware_to_label(static_cast<uint16_t>(port), sock->switch_device);
}

// A failed command: its message printed, errno as the command left it.
bool Fails(int error) {
    // Set after the caller's printf, because stdio may change errno itself. The constant false
    // lets a check end with a single return statement.
    errno = error;
    return false;
}

// The format must take %u, %d and %s in that order: the value, the error number and its text.
// errno is saved first, since printf may overwrite it before strerror is asked.
bool Report(const char* format, unsigned value) {
    const int error = errno;
    std::printf(format, value, error, std::strerror(error));
    return false;
}

// Accepts 2 to 4095. VID 1 is refused because it is the default_vid that del and reset put back on
// a port, so it stands for "no VLAN of its own" here.
bool ValidVid(uint16_t vid) { return vid >= 2 && vid <= 4095; }

// Question and answer of one table walk: port, kind, membership and skip go in, vid and
// membership_found come out. vid stays 0 when nothing matches, which is how FindVlan tells the two
// cases apart.
struct vlan_find_t {
    uint16_t vid;
    uint32_t membership_found;
    uint8_t port;
    uint8_t kind;  // 0 exactly the membership, 1 any other
    uint32_t membership;
    uint16_t skip;
};

// Called for each entry of the walk. 0 goes on to the next entry, -1 stops at the first match, and
// EINVAL reports an unknown kind. FindVlan takes a non-zero result of marvell_vtu_foreach as a
// read failure, so it relies on the -1 stop being returned to it as 0.
int vlan_find_iterator(marvell_socket_t*, const marvell_vtu_entry_t* entry, void* argument) {
    auto* find = static_cast<vlan_find_t*>(argument);
    // A skip of 0 leaves out no VLAN, as ValidVid lets no VLAN 0 be made. The port test keeps the
    // index below within the seven memberships; a port such as 255 matches nothing.
    if (entry->vid == find->skip || find->port > 6)
        return 0;
    const uint32_t membership = entry->membership[find->port];
    bool found = false;
    if (find->kind == 0)
        found = membership == find->membership;
    else if (find->kind == 1)
        found = membership != find->membership;
    else
        return EINVAL;
    if (!found)
        return 0;
    find->vid = entry->vid;
    find->membership_found = membership;
    return -1;
}

bool ReportDatabase() {
    const int error = errno;
    std::printf("Unable to read VLAN database. (%d) %s.\n", error, std::strerror(error));
    return false;
}

// The VID of a VLAN the port takes part in as asked, 0 for none; -1 when
// the table cannot be read.
int FindVlan(marvell_socket_t* sock, uint8_t port, uint8_t kind, uint32_t membership, uint16_t skip) {
    // The search starts with vid 0, so a walk without a match returns 0 with no further test. With
    // kind 1 and MARVELL_VTU_NOT_MEMBER the question becomes "any VLAN this port belongs to".
    vlan_find_t find{0, 0, port, kind, membership, skip};
    if (marvell_vtu_foreach(sock, 0xFFF, vlan_find_iterator, &find) != 0) {
        ReportDatabase();
        return -1;
    }
    return find.vid;
}

// The untagged VLAN of the port, 0 for none (or an unreadable table).
uint16_t vlan_port_has_untagged_membership(marvell_socket_t* sock, uint8_t port) {
    // Nothing is skipped, so the VLAN being configured counts too. If port 1 is already untagged
    // in VLAN 10, a second "set 10,1,u" is refused until the membership is deleted.
    const int vid = FindVlan(sock, port, 0, MARVELL_VTU_UNTAGGED, 0);
    return vid > 0 ? static_cast<uint16_t>(vid) : 0;
}

// 1 the entry exists, 0 a new one, -1 the table could not be read.
int vlan_read_or_create(marvell_socket_t* sock, uint16_t vid, marvell_vtu_entry_t* entry) {
    // The read looks for the entry that follows the given VID, so it is asked with vid - 1. For
    // VLAN 10 it asks with 9: if 10 exists it is returned, and if the next one is 12 the VID
    // differs and VLAN 10 counts as new.
    marvell_vtu_empty_entry(entry);
    entry->valid = 1;
    entry->vid = static_cast<uint16_t>(vid - 1);
    if (marvell_vtu_read(sock, entry) != 0) {
        const int error = errno;
        std::printf("Unable to read VLAN %u. (%d) %s.\n", vid, error, std::strerror(error));
        return -1;
    }
    if (entry->valid && entry->vid == vid)
        return 1;
    // The entry may now hold another VLAN, the next one in the table. Its VID and all its
    // memberships must be overwritten, or the new VLAN would start with that VLAN's ports.
    entry->vid = vid;
    entry->valid = 1;
    marvell_vtu_entry_set_all_memberships(entry, MARVELL_VTU_NOT_MEMBER);
    return 0;
}

// A failed read also gives false, so CheckUntaggedAndPhy refuses a port whose state is not known.
bool vlan_port_has_phy_attached(marvell_socket_t* sock, uint8_t port) {
    marvell_port_status_t status{};
    if (marvell_port_read_status(sock, &status, port) != 0)
        return Report("Unable to read port %u status. (%d) %s.\n", Label(port, sock));
    return status.phy_detected;
}

// Fills the whole port configuration. Callers change single fields of it and hand it to
// WritePortVlan, so the fields they do not touch go back with the values just read.
bool ReadPortVlan(marvell_socket_t* sock, uint32_t port, marvell_port_vlan_t* vlan) {
    if (marvell_port_read_vlan(sock, vlan, port) != 0)
        return Report("Unable to read port %u configuration. (%d) %s.\n", Label(port, sock));
    return true;
}

bool WritePortVlan(marvell_socket_t* sock, uint32_t port, const marvell_port_vlan_t* vlan) {
    if (marvell_port_write_vlan(sock, vlan, port) != 0)
        return Report("Unable to write port %u configuration. (%d) %s.\n", Label(port, sock));
    return true;
}

// Makes the port follow the VLAN table, by mode 3. An untagged membership also moves the port's
// default VID, so that frames arriving without a tag land in this VLAN: after "set 10,1,u" the
// default VID of port 1 is 10.
bool vlan_port_enable_802_1q(marvell_socket_t* sock, uint8_t port, uint16_t vid, uint32_t membership) {
    marvell_port_vlan_t vlan{};
    if (!ReadPortVlan(sock, port, &vlan))
        return false;
    // Nothing would change in this case, so the write is spared. An untagged membership must go on
    // even in mode 3, because default_vid still has to be set.
    if (vlan.dot1q_mode == 3 && membership != MARVELL_VTU_UNTAGGED)
        return true;
    if (membership == MARVELL_VTU_UNTAGGED)
        vlan.default_vid = vid;
    vlan.dot1q_mode = 3;
    return WritePortVlan(sock, port, &vlan);
}

// The checks that set and assign share, made before anything is written to the switch. A port has
// a single default_vid, which is why it can be untagged in one VLAN only.
bool CheckUntaggedAndPhy(marvell_socket_t* sock, uint8_t port, uint32_t membership) {
    const unsigned label = Label(port, sock);
    if (membership == MARVELL_VTU_UNTAGGED) {
        if (uint16_t other = vlan_port_has_untagged_membership(sock, port)) {
            std::printf("There can be only one UNTAGGED membership per port. Port %u is already UNTAGGED member of "
                        "VLAN %u.\n",
                        label, other);
            return Fails(EPERM);
        }
    }
    if (!vlan_port_has_phy_attached(sock, port)) {
        std::printf("Port %u doesn't has a PHY attached.\n", label);
        return Fails(EPERM);
    }
    return true;
}

// Steps shared by set and assign once the checks passed: the entry read or
// made, the port's membership, its 802.1Q set-up, and the entry written.
int WriteMembership(marvell_socket_t* sock, uint16_t vid, uint8_t port, uint32_t membership, bool withCpuPort,
                    marvell_vtu_entry_t* entry) {
    // Returns 1 for an updated VLAN, 0 for a new one and -1 after a failure whose message is
    // already printed. Callers must test for a negative value first, since both 0 and 1 are
    // successes.
    const int existed = vlan_read_or_create(sock, vid, entry);
    if (existed < 0)
        return -1;
    // Only a missing port 4 is added. If the entry already holds a membership for it, that one is
    // kept.
    if (withCpuPort && entry->membership[kCpuPort] == MARVELL_VTU_NOT_MEMBER)
        entry->membership[kCpuPort] = MARVELL_VTU_TAGGED;
    marvell_vtu_entry_set_membership(entry, port, membership);
    if (!vlan_port_enable_802_1q(sock, port, vid, membership))
        return -1;
    // Port 4 needs its own 802.1Q mode, 1 and not 3, and is written only when it differs.
    // do_vlan_del and do_vlan_reset set the mode back to 0 once no VLAN is left.
    if (withCpuPort) {
        marvell_port_vlan_t cpu{};
        if (!ReadPortVlan(sock, kCpuPort, &cpu))
            return -1;
        if (cpu.dot1q_mode != 1) {
            cpu.dot1q_mode = 1;
            if (!WritePortVlan(sock, kCpuPort, &cpu))
                return -1;
        }
    }
    // The port is 0 to 6 after CommonChecks, so this gives 1 to 7. On an existing VLAN it replaces
    // the value of the port written before.
    entry->bits4_0 = static_cast<uint8_t>(port + 1);
    if (marvell_vtu_write(sock, entry) != 0) {
        Report("Unable to write VLAN %u. (%d) %s.\n", vid);
        return -1;
    }
    return existed;
}

// Must run before WriteMembership, which indexes the entry by port and stores the VID unchecked.
// The limit of 6 also catches the 255 that Hardware gives for a label without a port.
bool CommonChecks(marvell_socket_t* sock, uint8_t port, uint16_t vid) {
    if (port > 6) {
        std::printf("Invalid port %u.\n", Label(port, sock));
        return Fails(EINVAL);
    }
    if (!ValidVid(vid)) {
        std::printf("Invalid VID %u.\n", vid);
        return Fails(EINVAL);
    }
    return true;
}

// Takes a hardware port. Port 4 is refused first because WriteMembership adds it as a side effect
// of setting the other ports. Every refusal comes before the first write, so a refused command
// leaves the switch as it was.
bool do_vlan_set(marvell_socket_t* sock, uint16_t vid, uint8_t port, uint32_t membership) {
    const unsigned label = Label(port, sock);
    if (port == kCpuPort) {
        std::printf("Port %u is always member of all active VLANs.\n", label);
        return Fails(EPERM);
    }
    if (!CommonChecks(sock, port, vid))
        return false;
    // On device 0x00 port 3 has rules of its own: untagged only, and in one VLAN at most. It does
    // not pass through CheckUntaggedAndPhy, so no PHY is asked for.
    if (sock->switch_device == 0x00 && port == kPort3) {
        if (membership != MARVELL_VTU_UNTAGGED) {
            std::printf("Port %u should always be configured as UNTAGGED membership.\n", label);
            return Fails(EPERM);
        }
        // Kind 1 with NOT_MEMBER finds a VLAN in which the port has any membership at all, not
        // only an untagged one. Skip is 0, so the VLAN named in this command counts as well.
        const int other = FindVlan(sock, port, 1, MARVELL_VTU_NOT_MEMBER, 0);
        if (other < 0)
            return false;
        if (other > 0) {
            std::printf("Port %u can be assigned to just one VLAN. Its already assigned to VLAN %u.\n", label,
                        static_cast<unsigned>(other));
            return Fails(EPERM);
        }
    } else {
        // Here set takes only member and untagged; a tagged port has to be given with assign.
        if (membership == MARVELL_VTU_TAGGED) {
            std::puts("TAGGED membership is not valid for `set' command.");
            return Fails(EPERM);
        }
        if (!CheckUntaggedAndPhy(sock, port, membership))
            return false;
    }
    marvell_vtu_entry_t entry;
    // The true asks for port 4 to be added and switched to its 802.1Q mode along with this port.
    const int existed = WriteMembership(sock, vid, port, membership, true, &entry);
    if (existed < 0)
        return false;
    std::printf("VLAN %u %s, port %u assigned as %s\n", vid, existed ? "updated" : "created", label,
                membership == MARVELL_VTU_UNTAGGED ? "UNTAGGED" : "MEMBER");
    return true;
}

// Differs from set in two ways: it accepts a tagged membership, and it leaves port 4 alone. A VLAN
// made only by assign therefore has no port 4 in it until a set names the same VLAN.
bool do_vlan_assign(marvell_socket_t* sock, uint16_t vid, uint8_t port, uint32_t membership) {
    if (port == kCpuPort) {
        std::puts("Port 4 is automatically configured by set command, use it instead.");
        return Fails(EPERM);
    }
    if (!CommonChecks(sock, port, vid))
        return false;
    if (sock->switch_device == 0x00 && port == kPort3) {
        std::puts("Use set to manage port 3 VLAN settings.");
        return Fails(EPERM);
    }
    if (!CheckUntaggedAndPhy(sock, port, membership))
        return false;
    marvell_vtu_entry_t entry;
    const int existed = WriteMembership(sock, vid, port, membership, false, &entry);
    if (existed < 0)
        return false;
    std::printf("VLAN %u %s, port %u assigned as %s.\n", vid, existed ? "updated" : "created", Label(port, sock),
                marvell_vtu_membership_to_string(membership));
    return true;
}

// Has the signature of a table walk callback, so that list can pass it to marvell_vtu_foreach
// while get calls it directly. It returns 0 so that the walk goes on.
int print_vlan_members(marvell_socket_t* sock, const marvell_vtu_entry_t* entry, void*) {
    // Hardware ports in the order in which they are printed. Each is turned into its label only
    // when it is shown.
    static const uint32_t order[] = {2, 1, 0, 3, 4, 5, 6};
    // Indexed by the membership value: 0 prints M, 1 prints U and 2 prints T. The test for less
    // than 3 below leaves out the other ports and keeps the index inside this array.
    static const char letters[] = {'M', 'U', 'T'};
    std::printf("VLAN %u: MEMBERS:", entry->vid);
    for (uint32_t port : order)
        if (entry->membership[port] < 3)
            std::printf(" %u,%c", Label(port, sock), letters[entry->membership[port]]);
    std::printf("\n");
    return 0;
}

// The entry of this VID, if there is one; false after a message otherwise.
// A read failure names the VLAN, or the whole table without a text.
bool ReadExisting(marvell_socket_t* sock, uint16_t vid, marvell_vtu_entry_t* entry, const char* readFailure) {
    // Asks with vid - 1 as vlan_read_or_create does, but treats a different VID in the answer as
    // an error instead of as a new VLAN.
    marvell_vtu_empty_entry(entry);
    entry->valid = 1;
    entry->vid = static_cast<uint16_t>(vid - 1);
    // With a null format the general database message is printed; do_vlan_del uses it that way.
    if (marvell_vtu_read(sock, entry) != 0)
        return readFailure ? Report(readFailure, vid) : ReportDatabase();
    if (!entry->valid || entry->vid != vid) {
        std::printf("VLAN %u not found.\n", vid);
        return Fails(ESRCH);
    }
    return true;
}

bool do_vlan_get(marvell_socket_t* sock, uint16_t vid) {
    if (!ValidVid(vid)) {
        std::printf("Invalid VID %u.\n", vid);
        return Fails(EINVAL);
    }
    marvell_vtu_entry_t entry;
    if (!ReadExisting(sock, vid, &entry, "Unable to read VLAN %u. (%d) %s.\n"))
        return false;
    print_vlan_members(sock, &entry, nullptr);
    return true;
}

bool do_vlan_list(marvell_socket_t* sock) {
    if (marvell_vtu_foreach(sock, 0xFFF, print_vlan_members, nullptr) != 0)
        return ReportDatabase();
    return true;
}

// Takes one port out of a VLAN, puts the port's own settings back where no VLAN needs them any
// more, then writes the entry or deletes it if no port but 4 remains. Port 4 cannot be removed by
// hand; it goes with the VLAN.
bool do_vlan_del(marvell_socket_t* sock, uint16_t vid, uint8_t port) {
    const unsigned label = Label(port, sock);
    if (port == kCpuPort) {
        std::puts("Cannot delete port 4 membership.");
        return Fails(EPERM);
    }
    if (!ValidVid(vid)) {
        std::printf("Invalid VID %u.\n", vid);
        return Fails(EINVAL);
    }
    // Looks for another VLAN of this port, leaving out the one being edited. 0 means that this is
    // the port's last VLAN, which decides below whether its 802.1Q mode is turned off.
    const int other = FindVlan(sock, port, 1, MARVELL_VTU_NOT_MEMBER, vid);
    if (other < 0)
        return false;
    marvell_vtu_entry_t entry;
    if (!ReadExisting(sock, vid, &entry, nullptr))
        return false;
    // The old membership is kept because the entry is overwritten next, and the port set-up below
    // depends on whether it was untagged.
    uint32_t was = MARVELL_VTU_NOT_MEMBER;
    if (port <= 6) {
        was = entry.membership[port];
        if (was == MARVELL_VTU_NOT_MEMBER) {
            std::printf("Port %u is not a member of VLAN %u.\n", label, vid);
            return Fails(EINVAL);
        }
        entry.membership[port] = MARVELL_VTU_NOT_MEMBER;
    }
    // Take port 1 untagged in VLAN 10 and tagged in VLAN 20. Deleting it from 10 puts default_vid
    // back to 1 but keeps the mode, as 20 still needs it. Deleting it from 20 as well finds no
    // other VLAN and sets the mode to 0.
    if (other == 0 || was == MARVELL_VTU_UNTAGGED) {
        marvell_port_vlan_t vlan{};
        if (!ReadPortVlan(sock, port, &vlan))
            return false;
        if (other == 0)
            vlan.dot1q_mode = 0;
        vlan.default_vid = 1;
        if (!WritePortVlan(sock, port, &vlan))
            return false;
    }
    // Port 4 does not count, since set added it without being asked. A VLAN whose last member
    // besides port 4 has just been removed is empty and gets deleted.
    bool empty = true;
    for (uint32_t p = 0; p < 7; ++p)
        if (p != kCpuPort && entry.membership[p] != MARVELL_VTU_NOT_MEMBER)
            empty = false;
    if (!empty) {
        if (marvell_vtu_write(sock, &entry) != 0)
            return Report("Unable to update VLAN %u. (%d) %s.\n", vid);
        std::printf("VLAN %d %s.\n", vid, "updated");
        return true;
    }
    if (marvell_vtu_delete(sock, vid) != 0)
        return Report("Unable to delete VLAN %u. (%d) %s.\n", vid);
    // Read the table from its start to see whether any VLAN is left. If none is, port 4 gives up
    // the 802.1Q mode that WriteMembership gave it; while one remains, the mode has to stay.
    marvell_vtu_entry_t first;
    marvell_vtu_empty_entry(&first);
    if (marvell_vtu_read(sock, &first) != 0)
        return ReportDatabase();
    if (!first.valid) {
        marvell_port_vlan_t cpu{};
        if (!ReadPortVlan(sock, kCpuPort, &cpu))
            return false;
        cpu.dot1q_mode = 0;
        if (!WritePortVlan(sock, kCpuPort, &cpu))
            return false;
    }
    std::printf("VLAN %d %s.\n", vid, "deleted");
    return true;
}

// Deletes each entry the walk hands over. The saved errno is returned as the error, which ends the
// walk, and the message is printed here, so do_vlan_reset adds none.
int vlan_reset_iterator(marvell_socket_t* sock, const marvell_vtu_entry_t* entry, void*) {
    if (marvell_vtu_delete(sock, entry->vid) != 0) {
        const int error = errno;
        std::printf("Unable to delete VLAN %u. (%d) %s.\n", entry->vid, error, std::strerror(error));
        return error;
    }
    return 0;
}

// Empties the VLAN table first and then takes ports 0 to 6, port 4 included, back to default VID 1
// with the 802.1Q mode off. A failure stops it at once: ports already handled keep their new
// settings.
bool do_vlan_reset(marvell_socket_t* sock) {
    if (marvell_vtu_foreach(sock, 0xFFF, vlan_reset_iterator, nullptr) != 0)
        return false;
    for (uint32_t port = 0; port < 7; ++port) {
        marvell_port_vlan_t vlan{};
        if (!ReadPortVlan(sock, port, &vlan))
            return false;
        vlan.force_default_vid = 0;
        vlan.default_vid = 1;
        vlan.dot1q_mode = 0;
        if (!WritePortVlan(sock, port, &vlan))
            return false;
    }
    std::puts("All VLANs deleted.");
    return true;
}

// m/M/member, u/U/untagged, t/T/tagged; -1 otherwise.
int ParseMembership(const std::string& word) {
    // The words are matched exactly, so "Member" is refused. Callers must test for -1 before they
    // turn the result into the unsigned membership.
    if (word == "m" || word == "M" || word == "member")
        return MARVELL_VTU_MEMBER;
    if (word == "u" || word == "U" || word == "untagged")
        return MARVELL_VTU_UNTAGGED;
    if (word == "t" || word == "T" || word == "tagged")
        return MARVELL_VTU_TAGGED;
    return -1;
}

// "a,b[,c]" split at its commas; false when a part is missing.
bool Split(const std::string& text, std::string* parts, int count) {
    // For "10,1,u" and a count of 3, at moves to 3 and then to 5, giving "10", "1" and "u". Commas
    // after the last expected one stay in the last part: "10,1,u,x" ends in "u,x", which
    // ParseMembership then refuses.
    size_t at = 0;
    for (int i = 0; i < count - 1; ++i) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            return false;
        parts[i] = text.substr(at, comma - at);
        at = comma + 1;
        // Catches text that ends at a comma, as "10,1,", and an empty middle part, as "10,,u". The
        // bounds test comes first, so text[at] is read only inside the string.
        if (at >= text.size() || (i < count - 2 && text[at] == ','))
            return false;
        if (i == count - 2)
            break;
    }
    parts[count - 1] = text.substr(at);
    return !parts[count - 1].empty();
}

// Parses one "vid,pid,membership" argument, turns the label into a hardware port and runs the
// command. The caller's flag is overwritten, not added to.
bool SetOrAssign(marvell_socket_t* sock, const char* command, const std::string& argument, bool* failed) {
    *failed = true;  // until the command is carried out
    std::string parts[3];
    // Tested before Split so that the message can name the part that is missing: "10", "10," and
    // "10,,u" lack the pid, while "10,1" and "10,1," get past this and lack the membership.
    const size_t first = argument.find(',');
    if (first == std::string::npos || first + 1 >= argument.size() || argument[first + 1] == ',') {
        std::printf("Undefined pid, processing command \"%s %s\".\n", command, argument.c_str());
        return false;
    }
    if (!Split(argument, parts, 3)) {
        std::printf("Undefined membership, processing command \"%s %s\".\n", command, argument.c_str());
        return false;
    }
    uint16_t vid = 0;
    uint8_t label = 0;
    const char* problem = nullptr;
    int membership = -1;
    // The chain stops at the first problem, so one message is printed per argument. The last
    // argument 0 lets the text choose its base, as the usage text promises: 0x10 is 16 and 010 is
    // 8.
    if (strtouint16(parts[0].c_str(), &vid, 0) != 0)
        problem = "Unable to convert vid to integer";
    else if (strtouint8(parts[1].c_str(), &label, 0) != 0)
        problem = "Unable to convert pid to integer";
    else if ((membership = ParseMembership(parts[2])) < 0)
        problem = "Invalid membership";
    if (problem) {
        std::printf("%s, processing command \"%s %s,%s,%s\".\n", problem, command, parts[0].c_str(),
                    parts[1].c_str(), parts[2].c_str());
        return false;
    }
    // Translated only now, when the label is known to be a number. The range is left to the
    // commands, which refuse anything above 6.
    const uint8_t port = Hardware(label, sock);
    const bool done = std::strcmp(command, "set") == 0
                          ? do_vlan_set(sock, vid, port, static_cast<uint32_t>(membership))
                          : do_vlan_assign(sock, vid, port, static_cast<uint32_t>(membership));
    *failed = !done;
    return done;
}

// 0 after the last argument, 64 when the command line stops it early; the
// failures of commands carried out are counted in *failed.
int do_vlan(marvell_socket_t* sock, int argc, char** argv, bool* failed) {
    int i = 0;
    // Accepted only as the first word after "vlan"; further on it is an unknown action. It has to
    // be handled before any command, because labels are translated while the commands run. Only
    // the first 19 characters are compared.
    if (i < argc && std::strncmp(argv[i], "no-port-translation", 19) == 0) {
        use_physical_port = true;
        ++i;
    }
    // One command line can hold several commands, run in order. A command that fails is noted in
    // *failed and the next one still runs. A usage error returns at once, but the commands before
    // it have already been carried out.
    for (; i < argc; ++i) {
        const std::string command = argv[i];
        const bool hasArgument = i + 1 < argc;
        if (command == "set" || command == "assign") {
            if (!hasArgument) {
                usage("Reached end of argument list, expecting {vid},{pid},{membership} for VLAN command %s",
                      command.c_str());
                return 64;
            }
            // SetOrAssign sets its flag to false on success. Passing failed directly would let a
            // good set erase the failure of an earlier command, so the result goes through a flag
            // of its own.
            bool thisFailed = false;
            SetOrAssign(sock, command.c_str(), argv[++i], &thisFailed);
            *failed |= thisFailed;
        } else if (command == "get") {
            if (!hasArgument) {
                usage("Reached end of argument list, expecting {vid} for VLAN command get.");
                return 64;
            }
            const char* text = argv[++i];
            uint16_t vid = 0;
            if (strtouint16(text, &vid, 0) != 0) {
                std::printf("Unable to convert vid to integer, processing command \"get %s\".\n", text);
                *failed = true;
                // The argument has been consumed already, so the loop goes on with the next
                // command word.
                continue;
            }
            *failed |= !do_vlan_get(sock, vid);
        } else if (command == "del") {
            if (!hasArgument) {
                usage("Reached end of argument list, expecting {vid},{pid} for VLAN command del");
                return 64;
            }
            const std::string argument = argv[++i];
            std::string parts[2];
            if (!Split(argument, parts, 2)) {
                std::printf("Undefined port, processing command \"del %s\".\n", argument.c_str());
                *failed = true;
                continue;
            }
            uint16_t vid = 0;
            uint8_t label = 0;
            // The VID is converted first, and the label only if that worked, so the message names
            // the first part that is wrong.
            const char* problem = strtouint16(parts[0].c_str(), &vid, 0) != 0   ? "Unable to convert vid to integer"
                                  : strtouint8(parts[1].c_str(), &label, 0) != 0 ? "Unable to convert pid to integer"
                                                                                 : nullptr;
            if (problem) {
                std::printf("%s, processing command \"del %s,%s\".\n", problem, parts[0].c_str(), parts[1].c_str());
                *failed = true;
                continue;
            }
            *failed |= !do_vlan_del(sock, vid, Hardware(label, sock));
        } else if (command == "list") {
            *failed |= !do_vlan_list(sock);
        } else if (command == "reset") {
            *failed |= !do_vlan_reset(sock);
        } else {
            usage("Unknown vlan action %s", command.c_str());
            return 64;
        }
    }
    return 0;
}

const char* visibility_mode_string(int mode) {
    switch (mode) {
    case 0: return "NONE";
    case kOpen: return "OPEN";
    case kRestricted: return "RESTRICTED";
    default: return "INVALID MODE";
    }
}

// The EEPROM pair of each hardware port's default visibility. Port 4 takes
// the next free pair after ports 5 and 6.
const uint8_t kEepromAddress[7] = {14, 16, 18, 20, 26, 22, 24};

// One exchange writing (or, with write false, reading) port register 0x06.
bool PortMap(marvell_socket_t* sock, uint32_t port, bool write, uint16_t* value) {
    // Saves errno before printing, since printf may change it before strerror is called.
    auto fail = [](const char* format) {
        const int error = errno;
        std::printf(format, error, std::strerror(error));
        return false;
    };
    // The steps depend on their order: start a request, add the register command, close it,
    // exchange it with the switch, and only then read the answer. value is the input of a write
    // and the output of a read, and it is left alone when a read fails.
    if (marvell_register_start(sock) != 0)
        return fail("Initialization error. (%d) %s.\n");
    // The device address of a port's registers is 0x10 plus the hardware port, so port 4 is
    // reached at 0x14.
    if (marvell_register_command(sock, write ? MARVELL_OP_WRITE : MARVELL_OP_READ, 0x10 + port, 0x06,
                                 write ? *value : 0) != 0)
        return fail("Unable to set port visibility. (%d) %s.\n");
    if (marvell_register_end(sock) != 0)
        return fail("Unable to write packet information. (%d) %s.\n");
    if (marvell_read_write_register(sock) != 0)
        return fail("Unable to communicate with the switch. (%d) %s.\n");
    // The request held one command, so its answer is the one at index 0.
    if (!write) {
        marvell_command_t word;
        if (marvell_read_command(sock, 0, &word) != 0)
            return fail("Failed to read data from switch. (%d) %s.\n");
        *value = word.data;
    }
    return true;
}

// Sets one hardware port's default policy, first in the running switch and then in the EEPROM.
// Only device 0x00 is accepted. The port check guards both the shift and the index into
// kEepromAddress.
bool set_visibility(marvell_socket_t* sock, uint32_t port, int mode) {
    if (mode != kOpen && mode != kRestricted) {
        std::printf("Invalid visibility mode %u\n", mode);
        return Fails(EINVAL);
    }
    if (sock->switch_device != 0x00) {
        std::printf("Invalid switch core device 0x%02X, expected 0x00\n", sock->switch_device);
        return Fails(EPERM);
    }
    if (port > 6) {
        std::printf("Invalid port %u\n", port);
        return Fails(EINVAL);
    }
    // Bit n of the map lets this port reach hardware port n. 0x10 is port 4 alone and serves every
    // restricted port, and port 3 in both modes. Port 4 gets 0x6F, all but itself. An open port
    // starts from 0x77, which leaves out port 3, and drops its own bit: port 1 gets 0x75.
    uint16_t map = 0x10;
    if (port == kCpuPort)
        map = 0x6F;
    else if (port != kPort3 && mode == kOpen)
        map = static_cast<uint16_t>(0x77 & ~(1u << port));
    // A progress mark before each of the two writes; do_visibility ends the line with DONE after
    // the last port.
    std::printf(".");
    if (!PortMap(sock, port, true, &map))
        return false;
    std::printf(".");
    // Stores the same map for the same register, 6, that PortMap has just written, so the running
    // state and the stored default agree. The port is given to the command as a bit mask, not as a
    // number.
    if (marvell_eeprom_write(sock, kEepromAddress[port], marvell_eeprom_create_port_command(1u << port, 6), map) != 0) {
        const int error = errno;
        std::printf("Unable to write port configuration. (%d) %s.\n", error, std::strerror(error));
        return false;
    }
    return true;
}

// Changes one direction only, whether a may reach b. The map is read first so that the other bits
// survive: with 0x10, opening port 2 gives 0x14, and restricting it again gives 0x10. An unknown
// mode returns before the write.
bool set_visibility_runtime_port(marvell_socket_t* sock, int mode, uint8_t a, uint8_t b) {
    uint16_t map = 0;
    if (!PortMap(sock, a, false, &map))
        return false;
    if (mode == kOpen)
        map = static_cast<uint16_t>(map | (1u << b));
    else if (mode == kRestricted)
        map = static_cast<uint16_t>(map & ~(1u << b));
    else {
        std::printf("Invalid visibility mode %u\n", mode);
        return Fails(EINVAL);
    }
    return PortMap(sock, a, true, &map);
}

// Visibility is held separately by each port, so both maps are changed, first a towards b and then
// b towards a. They are separate writes: if the second fails, the first stays in force. Nothing
// goes to the EEPROM here.
bool set_visibility_runtime(marvell_socket_t* sock, int mode, uint8_t first, uint8_t second) {
    if (first == second) {
        std::puts("Frist and second port should be different.");
        return Fails(EPERM);
    }
    if (sock->switch_device == 0x00 && (first == kPort3 || second == kPort3)) {
        std::puts("Cannot change port 3 visibility on device 0x00.");
        return Fails(EPERM);
    }
    // The maps need hardware numbers, while the messages keep the labels as they were typed.
    const uint8_t a = Hardware(first, sock), b = Hardware(second, sock);
    if (a > 6) {
        std::printf("Invalid frist_port %u\n", first);
        return Fails(EINVAL);
    }
    if (b > 6) {
        std::printf("Invalid port_b %u\n", second);
        return Fails(EINVAL);
    }
    if (!set_visibility_runtime_port(sock, mode, a, b)) {
        const int error = errno;
        std::printf("Unable to change first port restrictions. (%d) %s.\n", error, std::strerror(error));
        return false;
    }
    if (!set_visibility_runtime_port(sock, mode, b, a)) {
        const int error = errno;
        std::printf("Unable to change second port restrictions. (%d) %s.\n", error, std::strerror(error));
        return false;
    }
    return true;
}

// Exact words only, as in ParseMembership; -1 marks an unknown one.
int ParseMode(const std::string& word) {
    if (word == "o" || word == "O" || word == "open")
        return kOpen;
    if (word == "r" || word == "R" || word == "restricted")
        return kRestricted;
    return -1;
}

// Handles each "pid,pid,mode" argument on its own. A bad or failed one is reported and the rest
// still run; the result is true only if all of them worked.
bool do_visibility_set(marvell_socket_t* sock, int argc, char** argv) {
    bool allDone = true;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // Separates the two messages: "1" and "1," lack the second port, while "1,2" passes here
        // and is reported by Split as lacking the mode.
        const size_t comma = argument.find(',');
        if (comma == std::string::npos || comma + 1 >= argument.size() || argument[comma + 1] == ',') {
            std::printf("Undefined second port, processing argument \"%s\".\n", argument.c_str());
            allDone = false;
            continue;
        }
        std::string parts[3];
        if (!Split(argument, parts, 3)) {
            std::printf("Undefined mode, processing argument \"%s\".\n", argument.c_str());
            allDone = false;
            continue;
        }
        uint8_t first = 0, second = 0;
        // The mode is judged first, so an argument with both a bad mode and a bad port is reported
        // for its mode.
        const int mode = ParseMode(parts[2]);
        const char* problem = mode < 0                                          ? "Unknown visibility mode"
                              : strtouint8(parts[0].c_str(), &first, 0) != 0  ? "Unable to convert first port to integer"
                              : strtouint8(parts[1].c_str(), &second, 0) != 0 ? "Unable to convert second port to integer"
                                                                              : nullptr;
        if (problem) {
            std::printf("%s, processing argument \"%s,%s,%s\".\n", problem, parts[0].c_str(), parts[1].c_str(),
                        parts[2].c_str());
            allDone = false;
            continue;
        }
        if (set_visibility_runtime(sock, mode, first, second)) {
            std::printf("Visibility between ports %u and %u set to %s.\n", first, second, visibility_mode_string(mode));
        } else {
            const int error = errno;
            std::printf("Failed to set visibility between ports %u and %u to %s: (%d) %s.\n", first, second,
                        visibility_mode_string(mode), error, std::strerror(error));
            allDone = false;
        }
    }
    return allDone;
}

// Walks the labels, not the hardware ports, so the output is in the order the user knows. Labels
// that have no port on this device are left out, both as a line and within a line.
bool do_visibility_list(marvell_socket_t* sock) {
    for (uint8_t label = 0; label < 7; ++label) {
        const uint8_t port = Hardware(label, sock);
        if (port > 6)
            continue;
        uint16_t map = 0;
        if (!PortMap(sock, port, false, &map))
            return false;
        std::printf("Port %u can access", label);
        bool any = false;
        for (uint8_t other = 0; other < 7; ++other) {
            const uint8_t hardware = Hardware(other, sock);
            // The bit is tested by hardware number and the label is printed. The range test comes
            // first, as it keeps the shift within the seven ports.
            if (hardware > 6 || !(map & (1u << hardware)))
                continue;
            // The first port found is set off by a space and later ones by a comma. If none was
            // found, the line ends in "no port".
            std::printf(any ? ",%u" : " %u", other);
            any = true;
        }
        std::printf(any ? "\n" : " no port\n");
    }
    return true;
}

// Runs a single visibility command. A failed open, restricted or list returns 74, while failures
// within set only raise *failed, because its arguments are independent and some may have worked.
int do_visibility(marvell_socket_t* sock, int argc, char** argv, bool* failed) {
    if (argc < 1) {
        usage("Mode is required");
        return 64;
    }
    // Asked before the mode is looked at, so set and list also need a writable EEPROM although
    // they do not write to it. Above 0 means that the switch did not answer, below 0 that writing
    // is disabled.
    const int writable = marvell_eeprom_has_write_enabled(sock);
    if (writable > 0) {
        std::puts("Unable to communicated with the switch");
        return 74;
    }
    if (writable < 0) {
        std::puts("EEPROM write disabled, check board jumper 1 (J1)");
        return 77;
    }
    const std::string mode = argv[0];
    bool done = true;
    if (mode == "open" || mode == "restricted") {
        const int which = mode == "open" ? kOpen : kRestricted;
        std::printf("Changing ports visibility to %s\n", visibility_mode_string(which));
        // Stops at the first port that fails. Ports before it keep the new policy, in the switch
        // and in the EEPROM.
        for (uint32_t port = 0; port < 7 && done; ++port)
            done = set_visibility(sock, port, which);
        if (done)
            std::printf(" DONE\n");
    } else if (mode == "set") {
        if (argc < 2) {
            usage("Reached end of argument list, expecting {pid},{pid},{mode} for visibility command set");
            return 64;
        }
        *failed |= !do_visibility_set(sock, argc - 1, argv + 1);
    } else if (mode == "list") {
        done = do_visibility_list(sock);
    } else {
        usage("Unknown visibility mode %s", mode.c_str());
        return 64;
    }
    // errno still has to be the one left by the failed step, so nothing that could change it
    // belongs between that step and this copy.
    if (!done) {
        const int error = errno;
        std::printf("Bail out due to error. (%d) %s.\n", error, std::strerror(error));
        return 74;
    }
    return 0;
}

}  // namespace

// Checks the arguments, opens the device, makes sure the switch answers and passes the remaining
// words to do_vlan or do_visibility. Returns 0 for success, 1 if a command failed, 64 for a bad
// command line, 69 if the device cannot be opened, 74 for a failed exchange, 75 without memory and
// 77 with EEPROM writing disabled.
int swmgr_vlan_main(int argc, char** argv) {
    myname = extract_exe_name(argv[0]);
    if (argc < 2) {
        usage(nullptr);
        return 64;
    }
    if (argc == 2) {
        if (std::strncmp(argv[1], "devlist", 7) == 0)
            return list_adapters();
        usage("Too few arguments");
        return 64;
    }
    // A device and a group without a command. Past this point argc is at least 4, so do_vlan and
    // do_visibility receive at least one word.
    if (argc == 3) {
        usage("Too few arguments");
        return 64;
    }
    // Zeroed memory, so that no field holds a stray value before marvell_open. This function owns
    // the block, and every return below must free it.
    auto* sock = static_cast<marvell_socket_t*>(std::calloc(1, sizeof(marvell_socket_t)));
    if (!sock) {
        std::perror("Out of memory");
        return 75;
    }
    // strncpy adds no terminator when the name fills the space. Copying 15 characters into 16
    // zeroed bytes leaves the last one as the end; a longer name is cut.
    char device[16] = {};
    std::strncpy(device, argv[1], 15);
    // The single way out once the device is open. marvell_free still needs the structure, so it
    // runs before the block is freed.
    auto release = [sock](int status) {
        marvell_free(sock);
        std::free(sock);
        return status;
    };
    // When opening fails, only the block is freed; release is for a socket that was opened.
    if (marvell_open(device, sock) != 0) {
        const int error = errno;
        std::fprintf(stderr, "FATAL: Unable to create socket. (%d) %s.\n", error, std::strerror(error));
        std::free(sock);
        return 69;
    }
    // A first exchange before any command, so that a switch that does not answer is reported once
    // here and no command is started.
    if (marvell_get_id(sock) != 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "FATAL: Unable to communicate with RMU, check if the CPU is connected using port 4 (board CN5). "
                     "(%d) %s.\n",
                     error, std::strerror(error));
        return release(74);
    }
    const std::string group = argv[2];
    bool failed = false;
    int status = 0;
    if (group == "vlan")
        status = do_vlan(sock, argc - 3, argv + 3, &failed);
    else if (group == "visibility")
        status = do_visibility(sock, argc - 3, argv + 3, &failed);
    else {
        usage("Unknown option %s", group.c_str());
        status = 64;
    }
    // Empties the buffer before returning, as the caller may be a test in the same process and not
    // the end of the program.
    std::fflush(stdout);
    // Failed commands show in the status, so that scripts see them.
    return release(status == 0 && failed ? 1 : status);
}
