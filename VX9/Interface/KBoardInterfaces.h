#pragma once
// The board interface of the class a board's "CommunicationType" names:
// 0 interrupt-driven, 1 polled by the shared poller, 2 polled per board,
// 3 USB.

#include <memory>

#include "VX9/Interface/KBaseInterface.h"

std::unique_ptr<KBaseInterface> NewBoardInterface(int communicationType);
