#pragma once
// Resource properties of every board model and Ethernet-attached box model.

#include <map>

#include "ROzozi/kstring.h"

struct KDeviceProps {
    int32_t VariantCode = 0;
    int32_t SubModel = 1;  // 1: the model carries no media resources
    int32_t VoipChannels = 0;
    int32_t PlayChannels = 0;
    int32_t RecordChannels = 0;

    // The properties of a model; blanks, '-', '_' and '/' in the name and
    // its case do not matter. Throws KBaseException for an unknown model.
    static const KDeviceProps& GetDevProps(rozozi::kstring const& name);
    static std::map<rozozi::kstring, KDeviceProps> InitPropMap();
};
