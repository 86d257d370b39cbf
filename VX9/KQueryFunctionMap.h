#pragma once
// The text queries that the library answers by name: a map from a name to
// the function that answers it. A query is "name.rest"; the empty name
// lists the names.

#include <map>
#include <memory>

#include "ROzozi/KUnaryFunction.h"
#include "ROzozi/kstring.h"

namespace query {

struct KQueryArg {
    const rozozi::kstring& rest;  // the query after the name and its point
    rozozi::kstring& answer;
};

using KQueryFunction = rozozi::KUnaryFunction<KQueryArg, int>;

class KQueryFunctionMap {
public:
    // A name registered again gets the new function.
    void AddFunction(const rozozi::kstring& name, std::unique_ptr<KQueryFunction> function);
    // 1 for an unknown name, else the function's result.
    int Query(const rozozi::kstring& query, rozozi::kstring& answer) const;

private:
    std::map<rozozi::kstring, std::unique_ptr<KQueryFunction>> functions;
};

// "3.4.5 (33632)".
int Version(KQueryArg arg);
// The library's own map ("version") asked for the whole query.
int QueryInformation(const rozozi::kstring& query, rozozi::kstring& answer);

}  // namespace query
