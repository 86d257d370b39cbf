/*
 * Numbers the signallings from 0 to 20 without gaps, so that a value can serve directly as a table
 * index.
 */
#pragma once
// The signalling of a channel group.

enum KSignaling {
    ksigInactive = 0,
    ksigR2Digital = 1,
    ksigContinuousEM = 2,
    ksigPulsedEM = 3,
    ksigR2DTMF = 4,
    ksigAnalogFXO = 5,
    ksigOpenCAS = 6,
    ksigOpenR2 = 7,
    ksigSIP = 8,
    ksigOpenCCS = 9,
    ksigISDNUser = 10,
    ksigAnalogFXS = 11,
    ksigISDNNetwork = 12,
    ksigISDNPassive = 13,
    ksigLineSide = 14,
    ksigCASEL7 = 15,
    ksigGSM = 16,
    ksigE1LC = 17,
    ksigISUP = 18,
    ksigISUPPassive = 19,
    ksigInterconnection = 20,
    // Must stay one past the last value, since it sizes the display name table.
    ksigCount = 21
};
