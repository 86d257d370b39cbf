#pragma once
// The API's global parameters (vx9SetGlobalParam): one process-wide array
// that the API library writes and the gateway reads, each index a switch of
// the SIP behaviour or of the client.

#include <cstdint>

constexpr int GlobalParameterCount = 9;
extern int32_t GlobalParameters[GlobalParameterCount];
