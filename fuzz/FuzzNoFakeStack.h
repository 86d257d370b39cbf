#pragma once
// For the targets whose every input raises and catches exceptions by the
// dozen: AddressSanitizer's check of stack use after return collects its
// fake stack at each throw, which then takes most of a run's time. These
// targets run without that check (ASAN_OPTIONS may still set it); their
// other checks stay.

extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=0";
}
