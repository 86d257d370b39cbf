#pragma once
#include <cstddef>

#include "VX9/KProtocolDefs.h"

#define KDEF_ROWS(family)                 \
    extern const KDefRow k##family##Rows[]; \
    extern const size_t k##family##RowCount;
KDEF_ROWS(MixerCmd)
KDEF_ROWS(MixerEvt)
KDEF_ROWS(E1Cmd)
KDEF_ROWS(E1Evt)
KDEF_ROWS(FXCmd)
KDEF_ROWS(FXEvt)
KDEF_ROWS(GsmCmd)
KDEF_ROWS(GsmEvt)
KDEF_ROWS(ConfCmd)
KDEF_ROWS(ConfEvt)
#undef KDEF_ROWS
