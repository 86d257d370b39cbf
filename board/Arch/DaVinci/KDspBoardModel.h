#pragma once
// What the DSP boot asks of the board's hardware model: the name of the
// DSP image and, per channel type (0 E1/T1, 1 FXO, 2 FXS, 3 GSM), how many
// DSP channels the type has and the first of them. The hardware model
// installs its answers when it is created; tests install their own.

#include "ROzozi/kstring.h"

class KDspBoardModel {
public:
    virtual ~KDspBoardModel() = default;

    virtual rozozi::kstring DspFileName();
    virtual int TdmCount(int type);
    virtual int ChannelTypeOffset(int type);

    // The model in force: the installed one, else this base, which knows
    // the image name of every board but no channels (and says so).
    static KDspBoardModel& Current();
    // Installs a model (null: back to the base), before the DSP boots.
    static void Install(KDspBoardModel* model);
};
