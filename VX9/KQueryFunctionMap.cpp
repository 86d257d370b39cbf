/*
 * Splits a text query at its first point and hands the remainder to the function registered under
 * the leading name. QueryInformation builds its map anew on each call, so no registration outlives
 * the call.
 */
#include "VX9/KQueryFunctionMap.h"

#include "VX9/KApiGlobals.h"

namespace query {

void KQueryFunctionMap::AddFunction(const rozozi::kstring& name,
                                    std::unique_ptr<KQueryFunction> function) {
    functions[name] = std::move(function);
}

int KQueryFunctionMap::Query(const rozozi::kstring& query, rozozi::kstring& answer) const {
    const size_t point = query.find('.');
    // "version.a.b" gives the name "version" and the rest "a.b". Without a point, find returns
    // npos and substr takes the whole text as the name.
    const rozozi::kstring name = query.substr(0, point).c_str();
    const rozozi::kstring rest = point == std::string::npos ? "" : query.substr(point + 1).c_str();
    // Both "" and ".x" end up here; the names come out in the map's sorted order.
    if (name.empty()) {
        answer.clear();
        for (const auto& entry : functions) {
            if (!answer.empty())
                answer += ", ";
            answer += entry.first;
        }
        return 0;
    }
    auto found = functions.find(name);
    if (found == functions.end())
        return 1;
    return found->second->Call(KQueryArg{rest, answer});
}

int Version(KQueryArg arg) {
    arg.answer = rozozi::fstring("%d.%d.%d (%d)", ApiVersionMajor, ApiVersionMinor, ApiVersionBuild,
                                 ApiRevisionNumber);
    return 0;
}

int QueryInformation(const rozozi::kstring& query, rozozi::kstring& answer) {
    KQueryFunctionMap map;
    map.AddFunction("version", rozozi::MakeUnaryFunction(&Version));
    return map.Query(query, answer);
}

}  // namespace query
