#pragma once
// The primitive that every layer of the SS7 stack hands to another layer,
// addressed by module number and operation code.

#include <cstdint>

enum SS7_MODULE : uint32_t {
    SS7_MODULE_PHYSICAL = 2,
    SS7_MODULE_MTP2 = 3,
    SS7_MODULE_MTP3 = 4,
    SS7_MODULE_ISUP = 5,
    SS7_MODULE_APPLICATION = 6,
};

enum SS7_OPERATION : uint32_t {
    SS7OP_SIGNAL_UNIT = 3,
    SS7OP_SIGNAL_UNIT_IN_ERROR = 4,
    SS7OP_TRANSMISSION_REQUEST = 5,
    SS7OP_PHYSICAL_LINK_FAILURE = 6,
    SS7OP_EMERGENCY = 7,
    SS7OP_EMERGENCY_CEASES = 8,
    SS7OP_START = 9,
    SS7OP_STOP = 10,
    SS7OP_FLUSH_BUFFERS = 11,
    SS7OP_CONTINUE = 12,
    SS7OP_MESSAGE_FOR_TRANSMISSION = 13,
    SS7OP_OUT_OF_SERVICE = 15,
    SS7OP_REMOTE_PROCESSOR_OUTAGE = 16,
    SS7OP_REMOTE_PROCESSOR_RECOVERED = 17,
    SS7OP_IN_SERVICE = 18,
    SS7OP_RECEIVED_MESSAGE = 19,
    SS7OP_MTP_TRANSFER_IND = 20,
    SS7OP_MTP_TRANSFER_IND_PASSIVE = 21,
    SS7OP_TRANSMIT_SU = 23,
    SS7OP_MTP_PAUSE = 24,
    SS7OP_MTP_RESUME = 25,
    SS7OP_MTP_STATUS = 26,
    SS7OP_ISUP_MESSAGE = 27,
    SS7OP_CHANNEL_STATUS = 28,
    SS7OP_ISUP_TIMER_EXPIRED = 29,
    // ISUP to the application side, which owns the circuits' media: set the
    // circuit's continuity test equipment (object: circuit identifier, data:
    // one SS7_TEST_EQUIPMENT octet).
    SS7OP_ISUP_TEST_EQUIPMENT = 30,
    // The application side to ISUP: the check tone of the circuit's
    // transceiver came back, or went (data: one octet, 1 or 0).
    SS7OP_ISUP_CHECK_TONE = 31,
};

// What the continuity check (Q.764 2.1.8, Q.724 7) connects on a circuit.
enum SS7_TEST_EQUIPMENT : uint8_t {
    SS7_TEST_EQUIPMENT_NONE = 0,         // disconnect whatever is there
    SS7_TEST_EQUIPMENT_TRANSCEIVER = 1,  // send the check tone, listen for it
    SS7_TEST_EQUIPMENT_LOOP = 2,         // send back what arrives
    SS7_TEST_EQUIPMENT_RECEIVER = 3,     // the transceiver stops sending, still listens
};

// One primitive. The sender owns what data points to, except for a received
// signal unit (SS7OP_SIGNAL_UNIT): that buffer comes from malloc and level 2
// releases it with free.
struct SS7_DATA {
    uint32_t operation = 0;
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t object = 0;
    void* data = nullptr;
    uint32_t length = 0;
};

const char* GetStringSS7_MODULE(uint32_t module);
const char* GetStringSS7_OPERATION(uint32_t operation);
