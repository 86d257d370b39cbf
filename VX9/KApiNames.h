#pragma once
// The names of the API's command and event codes, in code order. Besides the
// CM_ and EV_ names the tables hold the log labels of the library's own
// requests (code 256 and above, "-- LOG UPDATE CMD --"), which are no API
// code's name.

#include <cstddef>

struct KApiName {
    unsigned int code;
    const char* name;
};

extern const KApiName kApiCommandNames[];
extern const size_t kApiCommandNameCount;
extern const KApiName kApiEventNames[];
extern const size_t kApiEventNameCount;
