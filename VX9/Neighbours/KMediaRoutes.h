#pragma once
// Where the library's media-server connection hands what the media server
// sends: module-2 events to the device named by their group, and the
// connection's return to the TDM audio sessions of the board devices, which
// are made again one by one.

#include <functional>

class KApiDeviceManager;
class KDevice;

namespace mediaroutes {

// Binds the routes to the library's device manager (none while it is absent).
void Install();
void Remove();

// Recreates the TDM session of every board device; a device that fails is
// logged and the others go on. The number of sessions recreated.
using KRecreate = std::function<void(KDevice& device)>;
unsigned RecreateTdmSessions(KApiDeviceManager& devices, const KRecreate& recreate);

}  // namespace mediaroutes
