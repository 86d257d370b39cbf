#pragma once
// The key="value" text of an event's parameters. Values that came from the
// network (called and calling numbers, names) are escaped, so that a quote
// or a backslash in them stays inside its double-quoted value and cannot add keys; the
// parameter parser reads a backslash-escaped character literally. Control
// characters are dropped: they have no place in a number or a name.

#include "ROzozi/kstring.h"

class KEventText {
public:
    KEventText& Add(const char* key, const char* value);
    KEventText& Add(const char* key, const rozozi::kstring& value) {
        return Add(key, value.c_str());
    }
    const rozozi::kstring& Text() const { return text; }

    // The value as it goes between the quotes.
    static rozozi::kstring Escape(const char* value);

private:
    rozozi::kstring text;
};
