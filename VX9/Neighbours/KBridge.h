#pragma once
// A transport bridge (PCI boards, USB boards): it discovers its boards and
// finishes their initialisation once every device exists. A failure leaves
// a non-empty error text in the bridge, which the start raises.

#include "ROzozi/kstring.h"

class KBridge {
public:
    virtual ~KBridge() = default;
    virtual void StartInitialization() = 0;
    virtual void FinishInitialization() = 0;
    const rozozi::kstring& GetErrorText() const { return errorText; }

protected:
    KBridge() = default;
    rozozi::kstring errorText;
};
