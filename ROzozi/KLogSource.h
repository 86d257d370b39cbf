#pragma once
// The log sources: every logger belongs to one; the name of a source is also
// its section in klog.cfg.

enum KLogSource {
    klsSystem = 0,
    klsVX9 = 1,
    klsVX9Remote = 2,
    klsIntfVX9 = 3,
    klsVX9Client = 4,
    klsFirmware = 5,
    klsISDN = 6,
    klsSIP = 7,
    klsSS7 = 8,
    klsR2 = 9,
    klsTimer = 10,
    klsWatcher = 11,
    klsAudio = 12,
    klsKLogger = 13,
    klsHWT = 14,
    klsDQ7 = 15,
    klsRIViZ = 16,
    klsMedia = 17,
    klsBOSY = 18,
    klsConfig = 19,
    klsQuery = 20,
    klsT38 = 21,
    klsKGateway = 22,
    klsZRP = 23,
    klsLcd = 24,
    klsNetwork = 25,
    klsNURV = 26,
    klsStun = 27,
    MaxSources = 28
};
