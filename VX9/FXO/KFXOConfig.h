#pragma once
// Applies the configuration to the FXO lines of an FXO board at every
// configuration reload: the line settings of the profile of the board's
// first channel group and, on the board with VoIP resources, whether the
// echo canceller comes on by itself.

class KDevice;

class KFXOConfig {
public:
    // A line that stops being an FXO line during the walk ends it with
    // "Invalid channel conversion to %s.".
    static void Configure(KDevice* device);
};
