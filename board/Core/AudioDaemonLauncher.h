#pragma once
// The board application's side of the audio daemon: it starts "voxd" of the
// working directory as its child with the board number and the audio
// channel count, makes /dev/kpol for the daemon's packet engine, and stops
// it with SIGQUIT. It never talks to the daemon; the watchdog supervisor
// watches it (CheckAudioDaemon) and lets the module reset when it dies.

// The daemon file, in the working directory.
constexpr const char* kAudioDaemonFile = "voxd";
// The packet engine's device node.
constexpr int kPolMajor = 242;

// Creates /dev/kpol, makes the daemon executable and forks it; the pid goes
// to PravikEnv::AudiodPid (-1 after a failed fork).
void StartAudioDaemon();
// Sends the running daemon SIGQUIT and waits for its end, then removes
// /dev/kpol in every case.
void StopAudioDaemon();
