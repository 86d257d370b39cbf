#pragma once
// The spine of the board application: the options, the start-up steps in
// their order (maintenance replacements, internal services, hardware,
// peripherals, then the connection to the host), the wait for a stop signal
// or the console, the stop of the completed steps in reverse order, and the
// module-wide step lines, reboot countdown and fatal-error path.

#include <cstdint>
#include <iosfwd>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/kstring.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/KHostCommandGate.h"

// Tag of the fatal start-up error raised while rebooting is disabled.
struct KRivizEmbeddedError {};

namespace HardwareInit {

// 0: internal services, 1: hardware components, 2: peripherals,
// 3: communication; set once the step has returned, never cleared.
extern uint8_t InitSteps[4];
// Released by the stop signals; the daemon-mode main thread waits on it.
extern rozozi::KSemaphore StopEvent;
// Released by the console-mode mark thread once it has written its start
// line; its starter waits for that.
extern rozozi::KSemaphore MonitorStarted;
extern bool WatchdogRequired;
extern bool AudiodRequired;
extern bool RebootServer;
extern bool NeverReboot;
// Set by "cli" and "debug": only then does the host's DIRECT_COMMAND
// reach the console.
extern bool ConsoleCommandsAllowed;
// Host commands pass only while it is open; the stop closes it.
extern KHostCommandGate HostCommands;

extern const KLogChannel error;
extern const KLogChannel warn;
extern const KLogChannel info;
extern const KLogChannel note;
extern const KLogChannel trace;

}  // namespace HardwareInit

// Reads the command-line words (any case) into the flags of HardwareInit and
// the console choice. On a word that is no option, writes the invalid-option
// and usage lines to out and gives false.
bool ReadOptions(int argc, char** argv, bool& consoleMode, std::ostream& out);

// The program: options, start, run, stop; 0 after a clean stop, -1 after an
// invalid option.
int BoardApplicationMain(int argc, char** argv);
// The part of it after the options: start, the console or the wait for a
// stop signal, and the stop. 0 after a clean stop; 1 when a fatal start-up
// error left the start while rebooting was disabled (the completed steps
// were stopped).
int RunBoardApplication(bool consoleMode);

void StartModule();
void StartUp();
void StartCommunication();
// Timer callback: the connection to the host takes its time.
void WaitingCommunication(void* unused);
// Console-mode stop: communication, then the components.
void StopModule();
void StopComponents();
// Daemon mode: waits for a stop signal, closes the host commands, then
// stops the components.
void WaitForStop();
// Logs the signal; SIGINT, SIGQUIT and SIGTERM release StopEvent. Runs on
// the signal relay's thread, never in signal context.
void CatchSystemSignal(int signalNumber);
// Console mode: a mark with the date on the console every five minutes.
// Releases MonitorStarted once its start line is written.
void* MonitorThread(void* unused);

void LogStartStep(const rozozi::kstring& text);
void ReportInitStep(const rozozi::kstring& name, bool success);
// Announces, waits and resets the module, unless NeverReboot is set.
void RebootCountdown(uint32_t ms, const rozozi::kstring& text);
// Logs the error and reboots 666 ms later; with NeverReboot set, throws
// KTemplateException<KRivizEmbeddedError> with the text instead.
void RebootOnFatalError(const rozozi::kstring& text);
