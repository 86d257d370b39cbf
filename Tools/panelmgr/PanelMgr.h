#pragma once
// The front-panel display manager: one thread that opens the display, shows
// the screens of lcd.yaml, steps through them on the two buttons, refreshes
// the shown screen's values every RefreshTimeout milliseconds and reads
// lcd.yaml again at the same moments. The button thread of the display only
// records which screen is wanted; every display write happens here.
//
// The figures are read in process: processors and memory from the /proc
// root, the summed processor load from "ps aux", whether a process runs
// from the command names under the /proc root, the addresses from the
// system's interface list. No scratch file is written and no screen name
// reaches a shell; only the Custom commands of an lcd.yaml that no one but
// its owner (root or the service's user) can write run through the shell.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThread.h"
#include "ROzozi/kstring.h"
#include "Tools/panelmgr/KFTDILcd.h"
#include "Tools/panelmgr/KLcdCfg.h"
#include "Tools/panelmgr/KNETInterface.h"

namespace panelmgr {

inline const char* const KLcdMessageType = "Message";
inline const char* const KLcdResourceType = "Resource";
inline const char* const KLcdNetworkType = "Network";
inline const char* const KLcdProcessType = "Process";
inline const char* const KLcdCustomType = "Custom";
inline const char* const KLcdCpuValue = "CPU";
inline const char* const KLcdMemValue = "MEM";
inline const char* const KLcdUpValue = "UP";
inline const char* const KLcdDownValue = "DOWN";
inline const char* const KLcdErrorValue = "ERROR";
inline const char* const KLcdNullValue = "";

// Where the manager takes what it shows; tests replace each part.
struct KPanelSources {
    rozozi::kstring procRoot = "/proc";
    // The output of "ps aux".
    std::function<rozozi::kstring()> processList;
    std::function<bool(KNETInterfaceList&)> interfaces = &KNETInterface::FindInterfaces;
    // The chip the display is opened on; null for libftdi's.
    std::function<std::unique_ptr<KFtdiChip>()> chip;
};

class PanelMgr : public KFTDILCDCallBack, public rozozi::KThread {
public:
    enum KLcdErrorType {
        kleLoadConfig = 0,
        kleNoScreenConfig = 1,
        kleUnknownResource = 2,
        kleListNetwork = 3,
        kleNetworkNotFound = 4,
        kleUnknownNetworkName = 5,
        kleUnknownIpIndex = 6,
        kleUnknownProcess = 7,
        kleUnknownCustomCommand = 8,
        kleUnexpectedCustomResult = 9,
    };

    struct KLcdCfgVal {
        rozozi::kstring value1;
        rozozi::kstring value2;
    };

    class PanelMgrException : public std::exception {
    public:
        explicit PanelMgrException(KLcdErrorType error) : error(error) {}
        const char* what() const noexcept override { return "panelmgr screen error"; }
        KLcdErrorType error;
    };

    // The process's manager, created with the process-wide lcd.yaml section
    // on the first call; a failed first load leaves none and raises.
    static PanelMgr* Instance();

    PanelMgr(config::KLcdCfg& config, KPanelSources sources);
    ~PanelMgr() override;

    void Run();
    void Stop();
    void Execute() override;

    void NotifyEvent(KFTDILcd* lcd, KFTDILCDButton button, KFTDILCDButtonState state) override;
    void HandleSreenChanges(KFTDILcd* lcd, bool force);
    void InitConfig(KFTDILcd* lcd);
    void ReloadConfig(KFTDILcd* lcd);
    uint32_t GetDefaultScreen() const;
    void LogConfig();

    void ScreenHandler(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void ResetConfigValues();

    int GetScreenLines(const config::KLcdScreen& screen) const;
    void PrintLabels(KFTDILcd* lcd, const config::KLcdScreen& screen, bool clear);
    void PrintValues(KFTDILcd* lcd, const config::KLcdScreen& screen);
    void PrintErrors(KFTDILcd* lcd, KLcdErrorType error, int line);

    static uint32_t FileGetValue(const rozozi::kstring& path, const rozozi::kstring& key);
    static rozozi::kstring FileGetString(const rozozi::kstring& path, const rozozi::kstring& unused);
    static bool FileMatchPattern(const rozozi::kstring& path, const rozozi::kstring& pattern);
    static KNETInterfaceEx GetNetworkInterface(const rozozi::kstring& name,
                                               const KNETInterfaceList& interfaces);
    static bool IsNumber(char c);
    static bool IsNumber(const rozozi::kstring& text);

    static void LogTrace(const rozozi::kstring& text);
    static void LogNotice(const rozozi::kstring& text);
    static void LogWarning(const rozozi::kstring& text);
    static KLogger& Logger();

    int CurrentScreen() const { return currentScreen; }
    int RequestedScreen() const { return requestedScreen; }
    bool ConfigErrorShown() const { return configErrorShown; }
    const std::vector<KLcdCfgVal>& ScreenValues() const { return screenValues; }
    uint32_t ProcessorCount() const { return processorCount; }

private:
    // The figures of a Resource line; false when it cannot be worked out.
    bool CpuFigure(uint32_t& figure);
    bool MemFigure(uint32_t& figure);
    bool ProcessRuns(const rozozi::kstring& name) const;
    // Custom commands run only from a file no one else can change.
    bool CustomCommandsAllowed();
    void FillResource(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void FillNetwork(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void FillProcess(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void FillCustom(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void Draw(KFTDILcd* lcd, const config::KLcdScreen& screen, bool refresh);
    void ShowErrorScreen(KFTDILcd* lcd, const char* line1, const char* line2);
    KLcdCfgVal& Values();
    void ScreensLoaded();

    config::KLcdCfg& config;
    KPanelSources sources;

    std::atomic<bool> configErrorShown{false};
    std::atomic<bool> screenBusy{false};
    std::atomic<bool> eventBusy{false};
    std::atomic<int> requestedScreen{0};
    std::atomic<int> currentScreen{0};
    uint32_t refreshElapsed = 0;
    uint32_t processorCount = 1;
    std::vector<KLcdCfgVal> screenValues;
    // The number of screens of the last completed load, for the buttons.
    std::atomic<int> screenCount{0};
    std::atomic<bool> stopRequest{false};
};

}  // namespace panelmgr
