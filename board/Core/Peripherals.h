#pragma once
// The telephony engines and the command handlers' tables as one whole:
// started once before the client connects, resumed at every connection to
// the host, shut down while the host is away, stopped at the end.
// The counts come from the board description (SystemInfo).

void StartPeripherals();
void ResumePeripherals();
void ShutdownPeripherals();
void StopPeripherals();
