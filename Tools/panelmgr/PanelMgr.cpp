/*
 * Runs the front panel: Execute opens the display, draws the first screen, then alternates between
 * watching for screen changes and reloading the configuration. Button events arrive on the display
 * driver's polling thread and merely set requestedScreen; the drawing is left to the thread in
 * Execute, which picks the request up on its next pass. The eventBusy flag keeps the two from
 * changing the screen numbers at once, and whoever finds it taken gives up instead of waiting.
 */
#include "Tools/panelmgr/PanelMgr.h"

#include <cstring>
#include <mutex>

#include "ROzozi/KClock.h"
#include "ROzozi/KExec.h"
#include "ROzozi/KLogSource.h"

namespace panelmgr {

namespace {
constexpr uint32_t StepMs = 100;

// Test-and-set of a busy flag: true when this caller took it.
bool Take(std::atomic<bool>& flag) {
    // The exchange returns the old value, so of two threads racing for the flag just one sees
    // false and gets it.
    return !flag.exchange(true);
}

rozozi::kstring RunProcessList() {
    return rozozi::Exec(std::vector<rozozi::kstring>{"ps", "aux"});
}
}  // namespace

KLogger& PanelMgr::Logger() {
    static KLogger logger(klsLcd, -1, "LCD", "panelmgr", 16, false);
    return logger;
}

void PanelMgr::LogTrace(const rozozi::kstring& text) {
    // The text goes in as an argument, not as the format, so a percent sign in a label or command
    // is logged as it stands.
    Logger().Trace("%s", text.c_str());
}

void PanelMgr::LogNotice(const rozozi::kstring& text) {
    Logger().Notice("%s", text.c_str());
}

void PanelMgr::LogWarning(const rozozi::kstring& text) {
    Logger().Warning("%s", text.c_str());
}

PanelMgr* PanelMgr::Instance() {
    static std::mutex creation;
    static PanelMgr* instance = nullptr;
    std::lock_guard lock(creation);
    if (!instance) {
        config::KLcdCfg* section = config::KLcdConfig::instance();
        instance = new PanelMgr(*section, KPanelSources{});
    }
    return instance;
}

PanelMgr::PanelMgr(config::KLcdCfg& section, KPanelSources given)
    : config(section), sources(std::move(given)) {
    // Filling in the sources the caller left out lets later code call them without a test.
    if (!sources.processList)
        sources.processList = &RunProcessList;
    if (!sources.interfaces)
        sources.interfaces = &KNETInterface::FindInterfaces;
    ScreensLoaded();
}

PanelMgr::~PanelMgr() = default;

// NotifyEvent reads this number instead of the vector, which a reload changes on another thread.
// It has to be called after every load to stay in step.
void PanelMgr::ScreensLoaded() {
    screenCount = static_cast<int>(config.Screens.size());
}

void PanelMgr::Run() {
    // Cleared before Start, since Execute leaves its loop once the flag is set.
    stopRequest = false;
    Start();
    LogNotice("Starting Pelmo Lcd Manager... OK");
}

void PanelMgr::Stop() {
    // Only asks for the end and does not wait. Execute looks at the flag once per refresh period,
    // so at 2000 ms it may run on for about two seconds.
    stopRequest = true;
    LogNotice("Stopping Pelmo Lcd Manager... OK");
}

void PanelMgr::Execute() {
    std::unique_ptr<KFTDILcd> lcd;
    try {
        lcd = std::make_unique<KFTDILcd>(this, sources.chip ? sources.chip() : nullptr);
        InitConfig(lcd.get());
        auto& clock = rozozi::KClock::Current();
        while (!stopRequest) {
            refreshElapsed = 0;
            // The period is rounded up to whole steps: a timeout of 250 gives three passes, 300
            // ms.
            while (refreshElapsed < config.RefreshTimeout) {
                HandleSreenChanges(lcd.get(), false);
                clock.Sleep(StepMs);
                refreshElapsed += StepMs;
            }
            ReloadConfig(lcd.get());
        }
    } catch (const KFLErr& e) {
        // Returning destroys lcd if it was already made, and its destructor then closes the
        // display.
        Logger().Notice("Error creating lcd object: %s", e.what());
        return;
    } catch (const std::exception& e) {
        Logger().Warning("Error creating lcd object: %s", e.what());
        if (!lcd)
            return;
    }
    // A failed close leaves the thread with its error, which the thread
    // runner logs.
    lcd->Close();
}

// A press during drawing is dropped, not queued. Steps count from the screen shown and do not
// wrap: with three screens, next on screen 1 requests 2, and next on 2 does nothing. Two quick
// presses before a redraw therefore move one screen only.
void PanelMgr::NotifyEvent(KFTDILcd*, KFTDILCDButton button, KFTDILCDButtonState state) {
    if (!Take(eventBusy))
        return;
    const int count = screenCount;
    const int current = currentScreen;
    if (state == kbsPressed && count != 0) {
        if (button == kbPrevious && current > 0)
            requestedScreen = current - 1;
        else if (button == kbNext && current + 1 < count)
            requestedScreen = current + 1;
    }
    eventBusy = false;
}

// While configErrorShown is set nothing is drawn, even when forced, so the error stays visible
// until a reload clears it.
void PanelMgr::HandleSreenChanges(KFTDILcd* lcd, bool force) {
    if (screenBusy)
        return;
    if (!Take(eventBusy))
        return;
    const int count = static_cast<int>(config.Screens.size());
    if (!configErrorShown && count > 0 && (requestedScreen != currentScreen || force)) {
        // A request made against an older, longer list never reaches past
        // the screens in force.
        if (requestedScreen >= count)
            requestedScreen = static_cast<int>(GetDefaultScreen());
        currentScreen = requestedScreen.load();
        ScreenHandler(lcd, config.Screens[currentScreen], false);
    }
    eventBusy = false;
}

// Clamps to the last screen: DefaultScreen 5 with three screens gives 2. With an empty list count
// - 1 wraps to 4294967295, so check for screens before using the result as an index.
uint32_t PanelMgr::GetDefaultScreen() const {
    const auto count = static_cast<uint32_t>(config.Screens.size());
    return config.DefaultScreen < count ? config.DefaultScreen : count - 1;
}

void PanelMgr::InitConfig(KFTDILcd* lcd) {
    processorCount = 0;
    const rozozi::kstring cpuinfo = sources.procRoot + "/cpuinfo";
    std::FILE* file = std::fopen(cpuinfo.c_str(), "r");
    if (file) {
        char line[256];
        while (std::fgets(line, sizeof line, file))
            if (std::strncmp(line, "processor", 9) == 0)
                ++processorCount;
        std::fclose(file);
    } else {
        // An unreadable file is only logged; processorCount stays 0 and the display still starts.
        LogWarning("Bad file '" + cpuinfo + "'");
    }
    ScreensLoaded();
    if (config.Screens.empty()) {
        PrintErrors(lcd, kleLoadConfig, 0);
        return;
    }
    LogConfig();
    ResetConfigValues();
    requestedScreen = static_cast<int>(GetDefaultScreen());
    // Forced, because the requested screen may equal the current one, for instance both 0, and
    // nothing would be drawn otherwise.
    HandleSreenChanges(lcd, true);
}

void PanelMgr::ReloadConfig(KFTDILcd* lcd) {
    if (screenBusy || eventBusy)
        return;
    // Reload works on config itself, so the old values are copied first for the comparisons below.
    const std::vector<config::KLcdScreen> oldScreens = config.Screens;
    const uint32_t oldDefault = GetDefaultScreen();
    const uint32_t oldRefresh = config.RefreshTimeout;
    try {
        config::KConfigReloader::Reload(config, false);
    } catch (const std::exception& e) {
        ScreensLoaded();
        // The error's wording decides: "not open" counts as a busy file and leaves the display as
        // it is, while any other failure shows the load error.
        if (rozozi::kstring(e.what()).find("not open") != rozozi::kstring::npos) {
            LogWarning("WARNING: lcd config file is busy");
            LogWarning(e.what());
        } else {
            PrintErrors(lcd, kleLoadConfig, 0);
        }
        return;
    }
    ScreensLoaded();
    if (config.Screens.empty()) {
        // Reported only when the list has just become empty, not again at every refresh.
        if (!oldScreens.empty())
            PrintErrors(lcd, kleLoadConfig, 0);
        return;
    }
    // A standing error counts as a change, so the first good load after it clears the flag and
    // redraws.
    const bool settingsChanged =
        GetDefaultScreen() != oldDefault || config.RefreshTimeout != oldRefresh || configErrorShown;
    if (settingsChanged) {
        configErrorShown = false;
        requestedScreen = static_cast<int>(GetDefaultScreen());
    }
    // With a different number of screens the old position may no longer exist, so the default is
    // shown. With the same number but new contents, the requested position is kept and redrawn.
    if (config.Screens.size() != oldScreens.size()) {
        requestedScreen = static_cast<int>(GetDefaultScreen());
    } else if (config.Screens == oldScreens && !settingsChanged) {
        // Nothing changed, yet the current screen is handled again, as its contents may depend on
        // more than the configuration.
        ScreenHandler(lcd, config.Screens[currentScreen], true);
        return;
    }
    ResetConfigValues();
    HandleSreenChanges(lcd, true);
    LogConfig();
}

// The type selects which keys are logged; an unknown type gets just its index and type lines.
void PanelMgr::LogConfig() {
    LogTrace("---");
    LogTrace("Lcd:");
    LogTrace("  DefaultScreen: " + std::to_string(config.DefaultScreen));
    LogTrace("  RefreshTimeout: " + std::to_string(config.RefreshTimeout));
    auto key = [](const char* prefix, const rozozi::kstring& text) {
        LogTrace(rozozi::kstring(prefix) + "\"" + text + "\"");
    };
    for (size_t index = 0; index < config.Screens.size(); ++index) {
        const config::KLcdScreen& screen = config.Screens[index];
        LogTrace("  Index:      " + std::to_string(index));
        LogTrace("    Type:     " + screen.Type);
        if (screen.Type == KLcdMessageType) {
            key("    Line1:    ", screen.Line1);
            key("    Line2:    ", screen.Line2);
        } else if (screen.Type == KLcdResourceType || screen.Type == KLcdNetworkType ||
                   screen.Type == KLcdProcessType) {
            key("    Name1:    ", screen.Name1);
            key("    Label1:   ", screen.Label1);
            key("    Name2:    ", screen.Name2);
            key("    Label2:   ", screen.Label2);
        } else if (screen.Type == KLcdCustomType) {
            key("    Command1: ", screen.Command1);
            key("    Label1:   ", screen.Label1);
            key("    Command2: ", screen.Command2);
            key("    Label2:   ", screen.Label2);
        }
    }
}

}  // namespace panelmgr
