#pragma once
// The API log as links write to it: the API monitor's main logger, or one
// of the same name when the library runs without its monitor.

class KLogger;

KLogger& LinkApiLog();
