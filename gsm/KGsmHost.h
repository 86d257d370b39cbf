#pragma once
// What the modem layer asks of the library that runs the GSM channels: the
// modems' timers run only while that library runs, and the modems'
// description joins the library's system summary. The library installs its
// answers once, before any modem exists; until then no timer is armed and
// nothing is described.

#include <atomic>

#include "ROzozi/kstring.h"

class KGsmHost {
public:
    struct Answers {
        // Whether the library runs.
        bool (*running)();
        // Appends text to the library's system summary (only while it runs).
        void (*addToSysInfo)(const rozozi::kstring& text);
    };

    static void Install(const Answers* answers) { installed.store(answers); }
    static bool Running() {
        const Answers* answers = installed.load();
        return answers && answers->running();
    }
    static void AddToSysInfo(const rozozi::kstring& text) {
        if (const Answers* answers = installed.load())
            answers->addToSysInfo(text);
    }

private:
    static inline std::atomic<const Answers*> installed{nullptr};
};
