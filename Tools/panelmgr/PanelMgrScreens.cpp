// What each screen shows: the figures, addresses, process states and
// command outputs of the shown screen, kept in its screen values, and the
// small file readers they are taken with.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ROzozi/kstring.h"
#include "Tools/panelmgr/PanelMgr.h"

namespace panelmgr {

namespace {
constexpr int MaxLine = 255;
constexpr size_t Columns = 16;

// The "%" matters beyond display: FillResource looks for it to tell a figure from "ERROR" when it
// strips the old values.
rozozi::kstring Percent(uint32_t figure) {
    return std::to_string(figure) + "%";
}

// Keeps a figure within 1 to 100: 0 becomes 1, 37 stays, 250 becomes 100.
uint32_t Clip(uint32_t figure) {
    return figure == 0 ? 1 : (figure > 100 ? 100 : figure);
}

// Reads the lines of a file as the helpers do: at most 255 characters of a
// line, and the reading ends after a longer one.
template <typename OnLine>
bool ReadLines(const rozozi::kstring& path, OnLine onLine) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    // A file that cannot be opened is logged here, and the callers then return their starting
    // result, 0 or false.
    if (!file) {
        PanelMgr::LogWarning("Bad file '" + path + "'");
        return false;
    }
    char buffer[MaxLine + 1];
    while (std::fgets(buffer, sizeof buffer, file)) {
        const size_t length = std::strlen(buffer);
        // fgets keeps the newline, so its presence tells a complete line from a piece. The longest
        // line after which reading goes on has 254 characters, as the newline takes the 255th
        // place.
        const bool whole = length > 0 && buffer[length - 1] == '\n';
        const rozozi::kstring line(buffer, whole ? length - 1 : length);
        // A full buffer without a newline is still handed to onLine before the loop ends. A
        // shorter piece without one is simply the file's last line.
        if (!onLine(line) || (!whole && length == MaxLine))
            break;
    }
    std::fclose(file);
    return true;
}
}  // namespace

// Takes the first run of digits at or after the key: "MemTotal: 16384 kB" with the key "MemTotal"
// gives 16384. The scan starts on the key itself, so the key should hold no digits. If several
// lines match, the last one with digits wins. A missing file, a missing key and a real 0 all
// return 0.
uint32_t PanelMgr::FileGetValue(const rozozi::kstring& path, const rozozi::kstring& key) {
    uint32_t result = 0;
    ReadLines(path, [&](const rozozi::kstring& line) {
        const size_t at = line.find(key);
        if (line.empty() || at == rozozi::kstring::npos)
            return true;
        size_t i = at;
        while (i < line.size() && !IsNumber(line[i]))
            ++i;
        rozozi::kstring digits;
        while (i < line.size() && IsNumber(line[i]))
            digits += line[i++];
        if (!digits.empty())
            result = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
        if (result == 0)
            LogTrace("debug: '0' value was found! (str=\"" + digits + "\", line=\"" + line + "\")");
        return true;
    });
    return result;
}

// Returns the first non-empty piece between spaces, cut to 255 characters: " 12.5 3" gives "12.5".
// Only the space separates, so a newline inside a piece stays in it.
rozozi::kstring PanelMgr::FileGetString(const rozozi::kstring& path, const rozozi::kstring&) {
    std::ifstream in(path);
    if (!in) {
        LogWarning("Bad file '" + path + "'");
        return rozozi::kstring();
    }
    std::string word;
    while (std::getline(in, word, ' ')) {
        if (word.size() > MaxLine)
            word.resize(MaxLine);
        if (!word.empty())
            return word;
    }
    return rozozi::kstring();
}

// A plain substring search, not a regular expression. The lambda returns false on the first hit,
// which ends ReadLines early and keeps found true.
bool PanelMgr::FileMatchPattern(const rozozi::kstring& path, const rozozi::kstring& pattern) {
    bool found = false;
    ReadLines(path, [&](const rozozi::kstring& line) {
        found = !line.empty() && line.find(pattern) != rozozi::kstring::npos;
        return !found;
    });
    return found;
}

bool PanelMgr::IsNumber(char c) {
    return c >= '0' && c <= '9';
}

// Empty text is not a number, so callers can take true to mean at least one digit and nothing
// else, with no sign or space.
bool PanelMgr::IsNumber(const rozozi::kstring& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsNumber(c))
            return false;
    return true;
}

// Accepts "IP[0]", a zero-based index into the list, or "IP[eth0]", an interface name. A string of
// another shape, "IP[]" included, raises kleUnknownNetworkName; a well-formed one that matches no
// entry raises kleUnknownIpIndex. FillNetwork catches both.
KNETInterfaceEx PanelMgr::GetNetworkInterface(const rozozi::kstring& name,
                                              const KNETInterfaceList& interfaces) {
    const size_t close = name.rfind(']');
    if (name.compare(0, 2, "IP") != 0 || name.find('[') != 2 || close == 3)
        throw PanelMgrException(kleUnknownNetworkName);
    // The text starts after "IP[" at position 3 and runs to the last "]", or to the end if there
    // is none: "IP[eth0]" has its bracket at 7, so 4 characters are taken.
    const rozozi::kstring inner =
        name.substr(3, close == rozozi::kstring::npos ? rozozi::kstring::npos : close - 3);
    // Digits are tried as an index first, so an interface whose name is all digits cannot be
    // picked by name.
    if (IsNumber(inner)) {
        const unsigned index = from_string<unsigned int>(inner, 0);
        if (index < interfaces.size())
            return interfaces[index];
        throw PanelMgrException(kleUnknownIpIndex);
    }
    for (const KNETInterfaceEx& entry : interfaces)
        if (entry.name == inner)
            return entry;
    throw PanelMgrException(kleUnknownIpIndex);
}

void PanelMgr::ResetConfigValues() {
    screenValues.assign(config.Screens.size(), KLcdCfgVal{});
}

// Rebuilds the list when its size no longer matches the configured screens, which empties the
// values of every screen. currentScreen must be a valid index. The returned reference holds only
// until the list is rebuilt, so the screens must not change while a Fill method uses it.
PanelMgr::KLcdCfgVal& PanelMgr::Values() {
    if (screenValues.size() != config.Screens.size())
        ResetConfigValues();
    return screenValues[currentScreen];
}

// The order matters: PrintLabels clears the display or blanks the value area, so values written
// before it would be lost.
void PanelMgr::Draw(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    PrintLabels(lcd, screen, !refresh);
    PrintValues(lcd, screen);
}

void PanelMgr::ScreenHandler(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    // A call that arrives while another is drawing returns at once without drawing, so two screens
    // never mix on the display.
    if (screenBusy.exchange(true))
        return;
    // This test comes first so that an unknown type, which has 0 lines, gets the error screen
    // rather than falling through the chain with nothing drawn.
    if (GetScreenLines(screen) == 0)
        PrintErrors(lcd, kleNoScreenConfig, 0);
    else if (screen.Type == KLcdMessageType)
        PrintLabels(lcd, screen, !refresh);
    else if (screen.Type == KLcdResourceType)
        FillResource(lcd, screen, refresh);
    else if (screen.Type == KLcdNetworkType)
        FillNetwork(lcd, screen, refresh);
    else if (screen.Type == KLcdProcessType)
        FillProcess(lcd, screen, refresh);
    else if (screen.Type == KLcdCustomType)
        FillCustom(lcd, screen, refresh);
    // Drawing restarts the refresh count, so a newly shown screen gets a full interval before its
    // next refresh.
    refreshElapsed = 0;
    screenBusy = false;
}

bool PanelMgr::CpuFigure(uint32_t& figure) {
    // The count is the divisor below; with 0 the line shows "ERROR" instead.
    if (processorCount == 0)
        return false;
    // The summed %CPU column of the process listing (the header adds 0).
    double sum = 0;
    std::istringstream lines(sources.processList());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string user, pid, cpu;
        if (fields >> user >> pid >> cpu)
            sum += std::strtod(cpu.c_str(), nullptr);
    }
    figure = Clip(static_cast<uint32_t>(sum)) / processorCount;
    return true;
}

bool PanelMgr::MemFigure(uint32_t& figure) {
    const rozozi::kstring meminfo = sources.procRoot + "/meminfo";
    // The 64-bit types keep used * 100 from overflowing: 50000000 kB used gives 5000000000, more
    // than 32 bits hold.
    const uint64_t total = FileGetValue(meminfo, "MemTotal");
    const uint64_t available = FileGetValue(meminfo, "MemAvailable");
    if (total == 0)
        return false;
    // With a total of 8000000 and 6000000 available, 2000000 is used and the figure is 25. If
    // available exceeds the total, used is 0 rather than a wrapped number, and Clip makes it 1.
    const uint64_t used = available < total ? total - available : 0;
    figure = Clip(static_cast<uint32_t>(used * 100 / total));
    return true;
}

void PanelMgr::FillResource(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    KLcdCfgVal& values = Values();
    if (!refresh) {
        PrintLabels(lcd, screen, true);
    } else {
        // While the new figures are worked out the old ones stay, without
        // their "%".
        const KLcdCfgVal kept = values;
        auto strip = [](rozozi::kstring& value, const rozozi::kstring& label) {
            const size_t percent = value.find('%');
            if (percent == rozozi::kstring::npos)
                return;
            // The padding overwrites the old "%" and anything after it. With a label of 5
            // characters the width is 11, so "25%" becomes "25" and 9 spaces.
            const size_t width = label.size() < Columns ? Columns - label.size() : 0;
            value = value.substr(0, percent);
            if (value.size() < width)
                value.append(width - value.size(), ' ');
        };
        strip(values.value1, screen.Label1);
        strip(values.value2, screen.Label2);
        PrintValues(lcd, screen);
        // The stripped texts were only for the display. The full ones must be back before the
        // comparison below, or "25%" would differ from "25" and count as a change at each refresh.
        values = kept;
    }
    // Each line's figure; an empty text when the line has none, "ERROR"
    // when it cannot be worked out.
    rozozi::kstring figures[2];
    auto work = [&](const rozozi::kstring& name) {
        uint32_t figure = 0;
        const bool ok = name == KLcdCpuValue ? CpuFigure(figure) : MemFigure(figure);
        return ok ? Percent(figure) : rozozi::kstring(KLcdErrorValue);
    };
    // A name given on both lines fills line 1 only.
    for (const char* name : {KLcdCpuValue, KLcdMemValue}) {
        if (screen.Name1 == name)
            figures[0] = work(name);
        else if (screen.Name2 == name)
            figures[1] = work(name);
    }
    bool changed = false;
    auto line = [&](int number, const rozozi::kstring& name, const rozozi::kstring& label,
                    rozozi::kstring& value, const rozozi::kstring& figure) {
        if (!name.empty() && !figure.empty()) {
            if (!refresh || figure != value) {
                value = figure;
                changed = true;
            }
        } else if (!name.empty() || !label.empty()) {
            if (value != KLcdErrorValue)
                changed = true;
            value = KLcdErrorValue;
            PrintErrors(lcd, kleUnknownResource, number);
        }
    };
    line(1, screen.Name1, screen.Label1, values.value1, figures[0]);
    line(2, screen.Name2, screen.Label2, values.value2, figures[1]);
    // Blanking is needed when a shorter text follows a longer one: "9%" over "ERROR" would
    // otherwise read "9%ROR".
    if (refresh && changed)
        PrintLabels(lcd, screen, false);
    // Runs even when nothing changed, because the stripped values are on the display and the "%"
    // has to come back.
    PrintValues(lcd, screen);
}

void PanelMgr::FillNetwork(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    KNETInterfaceList interfaces;
    // Both list errors replace the whole screen and leave the stored values as they were.
    if (!sources.interfaces(interfaces)) {
        PrintErrors(lcd, kleListNetwork, 0);
        return;
    }
    if (interfaces.empty()) {
        PrintErrors(lcd, kleNetworkNotFound, 0);
        return;
    }
    KLcdCfgVal& values = Values();
    // Returns whether the line needs drawing. On a refresh an unchanged address gives false, which
    // avoids needless display writes; an error gives true each time, so it is drawn and logged
    // again at each refresh.
    auto resolve = [&](int number, const rozozi::kstring& name, const rozozi::kstring& label,
                       rozozi::kstring& value) {
        if (name.empty()) {
            if (label.empty())
                return false;
            value = KLcdErrorValue;
            PrintErrors(lcd, kleUnknownNetworkName, number);
            return true;
        }
        try {
            const rozozi::kstring address = GetNetworkInterface(name, interfaces).address;
            if (refresh && address == value)
                return false;
            value = address;
        } catch (const PanelMgrException& e) {
            value = KLcdErrorValue;
            PrintErrors(lcd, e.error, number);
        }
        return true;
    };
    const bool changed1 = resolve(1, screen.Name1, screen.Label1, values.value1);
    const bool changed2 = resolve(2, screen.Name2, screen.Label2, values.value2);
    if (changed1 || changed2)
        Draw(lcd, screen, refresh);
}

bool PanelMgr::ProcessRuns(const rozozi::kstring& name) const {
    // What "ps -C" selects: a process whose command name is the name.
    DIR* proc = opendir(sources.procRoot.c_str());
    if (!proc)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(proc)) {
        // The process directories under the /proc root are named by process number; other entries
        // are passed over.
        if (!IsNumber(rozozi::kstring(entry->d_name)))
            continue;
        std::ifstream comm(sources.procRoot + "/" + entry->d_name + "/comm");
        std::string command;
        // A process that ends during the scan has no readable comm file and is skipped. Linux
        // keeps at most 15 characters of a user process's name there, and the comparison is exact
        // and case-sensitive.
        if (std::getline(comm, command) && command == name) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// The first drawing stores the state outright. A refresh redraws only on a switch between "UP" and
// "DOWN", or when a label has no name, which sets "ERROR" and logs each time.
void PanelMgr::FillProcess(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    KLcdCfgVal& values = Values();
    bool changed = false;
    auto line = [&](int number, const rozozi::kstring& name, const rozozi::kstring& label,
                    rozozi::kstring& value) {
        if (name.empty()) {
            if (label.empty())
                return;
            value = KLcdErrorValue;
            PrintErrors(lcd, kleUnknownProcess, number);
            changed = true;
            return;
        }
        const bool running = ProcessRuns(name);
        if (!refresh) {
            value = running ? KLcdUpValue : KLcdDownValue;
            changed = true;
        } else if (running && value == KLcdDownValue) {
            value = KLcdUpValue;
            changed = true;
        } else if (!running && value == KLcdUpValue) {
            value = KLcdDownValue;
            changed = true;
        }
    };
    line(1, screen.Name1, screen.Label1, values.value1);
    line(2, screen.Name2, screen.Label2, values.value2);
    if (changed)
        Draw(lcd, screen, refresh);
}

// The file must belong to root or the effective user and have no write bit for group or others:
// mode 0644 passes, 0664 does not. A file that cannot be examined refuses too, without a warning.
// It is asked at each fill of a screen with commands, so a changed mode takes effect at the next
// refresh.
bool PanelMgr::CustomCommandsAllowed() {
    const rozozi::kstring path = config.GetPath();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    const bool owner = info.st_uid == 0 || info.st_uid == geteuid();
    if (owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Custom commands of '%s' not run: mode %04o, owner %u (it must belong to root or "
                  "the service's user and be writable by no one else)",
                  path.c_str(), static_cast<unsigned>(info.st_mode & 07777),
                  static_cast<unsigned>(info.st_uid));
    LogWarning(text);
    return false;
}

void PanelMgr::FillCustom(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh) {
    KLcdCfgVal& values = Values();
    // The file is not examined for a screen with labels only, so no warning about refused commands
    // appears when there are none.
    const bool allowed =
        (screen.Command1.empty() && screen.Command2.empty()) || CustomCommandsAllowed();
    bool changed = false;
    // False when the line has no result.
    auto line = [&](int number, const rozozi::kstring& command, const rozozi::kstring& label,
                    rozozi::kstring& value) {
        if (command.empty()) {
            if (!label.empty()) {
                value = KLcdErrorValue;
                PrintErrors(lcd, kleUnknownCustomCommand, number);
                changed = true;
            }
            return true;
        }
        // Returns true although nothing ran, so that the refusal, already logged, is not reported
        // again as an unexpected result.
        if (!allowed) {
            if (value != KLcdErrorValue)
                changed = true;
            value = KLcdErrorValue;
            return true;
        }
        // The file's owner wrote the command: it runs through the shell.
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return false;
        // Takes at most 16 characters of the first output line, the width of the display. pclose
        // then waits for the command to end, and drawing waits with it.
        char buffer[Columns + 1] = {};
        const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        pclose(pipe);
        if (!read)
            return false;
        rozozi::kstring text;
        // Drops the newline and other control characters as well as bytes above 0x7F, so fewer
        // than 16 characters may remain.
        for (const char* p = buffer; *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) <= 0x7F)
                text += *p;
        // An output of just a newline is a valid empty value, since the buffer holds "\n". Only a
        // result that starts with a null byte is treated as none.
        if (text.empty() && buffer[0] == '\0')
            return false;
        if (!refresh || text != value) {
            value = text;
            changed = true;
        }
        return true;
    };
    const bool result1 = line(1, screen.Command1, screen.Label1, values.value1);
    const bool result2 = line(2, screen.Command2, screen.Label2, values.value2);
    // No pipe or no output ends here: the line shows "ERROR", and the redraw and warning repeat at
    // each refresh until the command yields something.
    if (!result1) {
        values.value1 = KLcdErrorValue;
        PrintErrors(lcd, kleUnexpectedCustomResult, 1);
        changed = true;
    }
    if (!result2) {
        values.value2 = KLcdErrorValue;
        PrintErrors(lcd, kleUnexpectedCustomResult, 2);
        changed = true;
    }
    if (changed)
        Draw(lcd, screen, refresh);
}

}  // namespace panelmgr
