// Where a screen's labels and values go on the two 16-column lines, and the
// error screens and warnings of the manager.
#include "Tools/panelmgr/PanelMgr.h"

namespace panelmgr {

namespace {
constexpr uint8_t ClearDisplay = 0x01;
constexpr uint8_t Line1 = 0x80;
constexpr uint8_t Line2 = 0xC0;
constexpr size_t Columns = 16;

bool UsesNames(const rozozi::kstring& type) {
    return type == KLcdResourceType || type == KLcdNetworkType || type == KLcdProcessType;
}

rozozi::kstring Quoted(const rozozi::kstring& text) {
    return "\"" + text + "\"";
}

// The address of a column of line 1 exists only below 128, of line 2 only
// below 64.
void SetColumn(KFTDILcd* lcd, uint8_t line, size_t column) {
    const size_t limit = line == Line1 ? 128 : 64;
    if (column < limit)
        lcd->WriteCommand(static_cast<uint8_t>(line + column));
}

// Fills the rest of a line after used columns: 10 used gives 6 spaces. The test also keeps the
// unsigned subtraction from wrapping to a huge count when a label is longer than 16.
void Blank(KFTDILcd* lcd, size_t used) {
    if (used < Columns)
        lcd->WriteText(rozozi::kstring(Columns - used, ' ').c_str());
}
}  // namespace

// The result is 0, 1 or 2, and anything on the second line makes it 2 even if the first is empty.
// An unknown type gives 0, which ScreenHandler turns into the "No config for this screen" display.
int PanelMgr::GetScreenLines(const config::KLcdScreen& screen) const {
    if (screen.Type == KLcdMessageType)
        return !screen.Line2.empty() ? 2 : (!screen.Line1.empty() ? 1 : 0);
    const rozozi::kstring* first = nullptr;
    const rozozi::kstring* second = nullptr;
    if (UsesNames(screen.Type)) {
        first = &screen.Name1;
        second = &screen.Name2;
    } else if (screen.Type == KLcdCustomType) {
        first = &screen.Command1;
        second = &screen.Command2;
    } else {
        return 0;
    }
    // A label without a name or command still counts as a line, so the Fill methods get to show
    // "ERROR" beside it.
    if (!second->empty() || !screen.Label2.empty())
        return 2;
    return (!first->empty() || !screen.Label1.empty()) ? 1 : 0;
}

// With clear set it wipes the display and writes the labels or message afresh. Without it the
// labels stay and only the value area is overwritten with spaces, so that "UP" written over "DOWN"
// does not read "UPWN".
void PanelMgr::PrintLabels(KFTDILcd* lcd, const config::KLcdScreen& screen, bool clear) {
    const int lines = GetScreenLines(screen);
    const bool message = screen.Type == KLcdMessageType;
    if (clear) {
        lcd->WriteCommand(ClearDisplay);
        if (lines == 0)
            return;
        lcd->WriteCommand(Line1);
        lcd->WriteText(message ? screen.Line1.c_str() : screen.Label1.c_str());
        if (lines == 2) {
            lcd->WriteCommand(Line2);
            lcd->WriteText(message ? screen.Line2.c_str() : screen.Label2.c_str());
        }
        return;
    }
    if (message || lines == 0)
        return;
    if (lines == 1) {
        lcd->WriteCommand(Line2);
        Blank(lcd, 0);
        return;
    }
    // On a two-line screen each value follows its label: a label of 5 characters puts the cursor
    // at column 5 and blanks the 11 columns after it.
    SetColumn(lcd, Line1, screen.Label1.size());
    Blank(lcd, screen.Label1.size());
    SetColumn(lcd, Line2, screen.Label2.size());
    Blank(lcd, screen.Label2.size());
}

// Uses the same positions as PrintLabels and erases nothing beyond the text it writes; callers
// blank or pad first. The values are those of currentScreen, so the screen passed in must be the
// current one.
void PanelMgr::PrintValues(KFTDILcd* lcd, const config::KLcdScreen& screen) {
    const int lines = GetScreenLines(screen);
    if (screen.Type == KLcdMessageType || lines == 0)
        return;
    const KLcdCfgVal& values = Values();
    if (lines == 1) {
        lcd->WriteCommand(Line2);
        lcd->WriteText(values.value1.c_str());
        return;
    }
    SetColumn(lcd, Line1, screen.Label1.size());
    lcd->WriteText(values.value1.c_str());
    SetColumn(lcd, Line2, screen.Label2.size());
    lcd->WriteText(values.value2.c_str());
}

void PanelMgr::ShowErrorScreen(KFTDILcd* lcd, const char* line1, const char* line2) {
    lcd->WriteCommand(ClearDisplay);
    lcd->WriteCommand(Line1);
    lcd->WriteText(line1);
    lcd->WriteCommand(Line2);
    lcd->WriteText(line2);
}

void PanelMgr::PrintErrors(KFTDILcd* lcd, KLcdErrorType error, int line) {
    rozozi::kstring message;
    const rozozi::kstring at = " at screen " + std::to_string(currentScreen.load());
    const bool lineError = line == 1 || line == 2;
    static const config::KLcdScreen none;
    // The empty screen stands in when currentScreen lies at or past the end of the list, for
    // instance when no screens are loaded, so the list is not indexed out of range.
    const config::KLcdScreen& screen = currentScreen < static_cast<int>(config.Screens.size())
                                           ? config.Screens[currentScreen]
                                           : none;
    auto pick = [&](const rozozi::kstring& first, const rozozi::kstring& second) {
        return Quoted(line == 1 ? first : second);
    };
    const char* n = line == 1 ? "1" : "2";
    switch (error) {
        case kleLoadConfig:
            // The exchange shows and logs a load failure once; while configErrorShown stays true,
            // further failures neither redraw nor log.
            if (line == 0 && !configErrorShown.exchange(true)) {
                ShowErrorScreen(lcd, "Verify your", "lcd config file");
                message = "ERROR: load lcd.yaml FAILED, please verify your lcd config file";
            }
            break;
        case kleNoScreenConfig:
            if (line == 0) {
                ShowErrorScreen(lcd, "No config for", "this screen");
                message = "ERROR: no config for screen " + Quoted(std::to_string(currentScreen.load()));
            }
            break;
        case kleListNetwork:
            if (line == 0) {
                ShowErrorScreen(lcd, "Listing network", "IP fail");
                message = "ERROR: listing network IP fail";
            }
            break;
        case kleNetworkNotFound:
            if (line == 0) {
                ShowErrorScreen(lcd, "Network IP", "not found");
                message = "ERROR: network IP not found";
            }
            break;
        case kleUnknownResource:
            if (lineError)
                message = rozozi::kstring("Unknown Resource Name") + n + ": " +
                          pick(screen.Name1, screen.Name2) + at;
            break;
        case kleUnknownNetworkName:
            if (lineError)
                message = rozozi::kstring("Unknown Network Name") + n + " " +
                          pick(screen.Name1, screen.Name2) + at;
            break;
        // Covers a bracketed interface name that is not in the list as well as a number out of
        // range, because GetNetworkInterface raises the same error for both.
        case kleUnknownIpIndex:
            if (lineError)
                message = "Unknown IP Index " + pick(screen.Name1, screen.Name2) + at;
            break;
        case kleUnknownProcess:
            if (lineError)
                message = rozozi::kstring("Unknown Process Name") + n + ": " +
                          pick(screen.Name1, screen.Name2) + at;
            break;
        case kleUnknownCustomCommand:
            if (lineError)
                message = rozozi::kstring("Unknown Custom Command") + n + ": " +
                          pick(screen.Command1, screen.Command2) + at;
            break;
        case kleUnexpectedCustomResult:
            if (lineError)
                message = rozozi::kstring("Unexpected results for Custom Command") + n + ": " +
                          pick(screen.Command1, screen.Command2) + at;
            break;
    }
    if (!message.empty())
        LogWarning(message);
}

}  // namespace panelmgr
