#pragma once
// The object counts and tables of the command handlers, filled by the
// peripherals' start: a handler checks its object against its count.

#include <array>
#include <cstdint>
#include <vector>

class LinkHandler {
public:
    static uint32_t LinkCount;
};

class CASHandler {
public:
    static uint32_t LinkCount;
    // Time slots per link (30 each) and the per-link CAS trigger bytes.
    static std::vector<uint32_t>* TimeSlotsPerLinkList;
    static std::vector<std::array<uint8_t, 30>>* TriggerVector;
};

class HdlcHandler {
public:
    static uint32_t HdlcCount;
};

class FxsHandler {
public:
    static uint32_t FxsCount;
};

class FxoHandler {
public:
    static uint32_t FxoCount;
};

class GsmHandler {
public:
    static uint32_t ModemCount;
};

class DspHandler {
public:
    static constexpr uint32_t ChannelCount = 120;
    static std::array<uint32_t, ChannelCount> PlayingCadence;
    static std::array<uint32_t, ChannelCount> CadenceTimerId;
    static std::array<uint32_t, ChannelCount> ResourceBusy;
};
