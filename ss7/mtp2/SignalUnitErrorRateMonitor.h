#pragma once
// Q.703 signal unit error rate monitor (SUERM), signal-unit counting mode:
// a leaky count of errored units (T = 64, D = 256) that fails the link.

#include "ss7/mtp2/Mtp2Block.h"

class SignalUnitErrorRateMonitor : public Mtp2Block {
public:
    enum State { Idle, InService };
    static constexpr int T = 64;
    static constexpr int D = 256;

    explicit SignalUnitErrorRateMonitor(MTP2Impl& link) : Mtp2Block(link) {}

    void Start();
    void Stop();
    void CorrectSU();
    void SUinError();

    State GetState() const { return state; }
    int GetCs() const { return Cs; }
    int GetNs() const { return Ns; }
    static const char* StateName(int state);

private:
    void SetState(State next);

    State state = Idle;
    int Cs = 0;
    int Ns = 0;
};
