#pragma once
// The command and board-event handlers of the E1 boards with VoIP
// resources (ad hoc, gateway and E1 + IP boards), written into the
// definition rows of the board's device type.

class KMixerDevice;

class KE1GatewayHandlers {
public:
    enum KBoards {
        // The ad hoc board: no CT-bus commands; event 241 carries characters.
        kbAdHoc,
        // The gateway and E1 + IP boards: CT-bus commands; 241 carries words.
        kbGatewayOrIp,
    };

    static void Install(KMixerDevice& device, KBoards boards);
};
