#pragma once
// What resetmodule and resetallmodules share: which identifiers are module
// addresses, the Devices list, and the report of a failed exchange.

#include <exception>

#include "ROzozi/kstring.h"
#include "Tools/boardctl/DeviceList.h"

namespace boardctl {

// The command number that reboots a module.
constexpr unsigned kRebootMessage = 1000;

// An address only as a dotted quad, neither 0.0.0.0 nor 255.255.255.255:
// a serial number such as 10001 is a name, never the address 0.0.39.17.
bool IsModuleAddress(const rozozi::kstring& text);

// The Devices list, loaded on first use.
detail::DeviceList& Devices();

// The serial number under which the host keeps a module's service key: the
// identifier itself when it is a name, else the first name of the Devices
// list with that address; raises for an address the list does not hold.
rozozi::kstring ModuleSerial(const rozozi::kstring& identifier);

// "Error sending message (msg=1000): " and the reason, on standard error.
void ReportExchangeFailure(const std::exception& e);

}  // namespace boardctl
