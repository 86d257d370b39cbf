// The text query protocol as the query server and the API server read it:
// the query record of the API link (first byte odd), or a query line as a
// client sends it to the query server (first byte even). A record is
// refused or read within its bytes and writes bytes that read back the
// same, and its text is split as a line is. A line cuts into its batch of
// trimmed queries and the separators between them, none lost; each query
// splits at its dots into parts that join back into it.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "Tools/InfoHub/InfoHub.h"
#include "ss7/KQuery.h"
#include "vx9comm/KQuery.h"

using infohub::InfoHub;

namespace {

const auto kRecord = fuzz::Makers<vx9comm::KQuery>()[0];

bool Separator(const std::string& piece) { return piece == ";" || piece == "|"; }

void SplitPath(const std::string& text) {
    const query::KQuery split(text);
    const size_t dot = text.find('.');
    if ((dot == std::string::npos ? split.head : split.head + "." + split.rest) != text) abort();
    rozozi::kstring path = text;
    const std::string first = InfoHub::ExtractSubquery(path);
    if (dot != std::string::npos && first + "." + std::string(path) != text) abort();
    if (dot == std::string::npos && (!first.empty() || path != text)) abort();
    rozozi::kstring kept = text;
    InfoHub::DiscardSubQueries(kept);
    if (kept != text.substr(0, dot)) abort();
    InfoHub::CheckTotalChannelQuery(text);
}

void Line(const std::string& line) {
    const std::list<rozozi::kstring> batch = InfoHub::parseQueryBatch(line);
    size_t separators = 0;
    for (const rozozi::kstring& piece : batch) {
        if (Separator(piece)) {
            ++separators;
            continue;
        }
        if (piece.empty() || piece.find_first_of(";|") != std::string::npos ||
            std::isspace(static_cast<unsigned char>(piece.front())) ||
            std::isspace(static_cast<unsigned char>(piece.back())) || line.find(piece) == std::string::npos)
            abort();
        SplitPath(piece);
    }
    if (separators != size_t(std::count_if(line.begin(), line.end(), [](char c) { return c == ';' || c == '|'; })))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    if (input.Byte() & 1) {
        std::unique_ptr<rozozi::KSerializable> record = fuzz::RoundTrip(kRecord, input.Rest());
        if (record) Line(static_cast<vx9comm::KQuery&>(*record).query);
        return 0;
    }
    Line(input.RestText());
    return 0;
}
