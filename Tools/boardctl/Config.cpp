// config: reads, replaces or adds one value of a YAML configuration file,
// addressed by a path of keys. The file is rewritten only after the whole
// of it was read and searched without error, and then through a temporary
// file beside it that replaces it in one rename, so that a crash or a full
// disk leaves the old file whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

// Searching and rewriting are one pass: while the Search methods walk the parsed documents, they
// copy what they visit into the emitter, with the changed or added pair in its place. Every branch
// must therefore emit its node even when the search has failed there, or that part would be
// missing from the written file. Execute passes the emitter's text to WriteFile only if the key
// was found.
class Config : public KHelperFunction {
public:
    // Written at the head of each rewritten file. The parser drops comments, so this text does not
    // pile up over repeated changes, but other comments in the file are lost as well.
    static constexpr const char* Preamble =
        "#Pelmo configuration file\n"
        "#Please note that indentation denotes scope but TABs are not permitted\n"
        "#All fields are case sensitive\n\n";

    Config() : KHelperFunction("config"), emitter(std::make_unique<YAML::Emitter>()) {}

    int Execute(KArgIterator first, KArgIterator last) override;
    rozozi::kstring Help() const override {
        return "\tconfig [-v] FILE YAML_PATH [VALUE]\n"
               "\t\tReads or changes a parameter value in a config file.\n"
               "\t\t-v\tToggle verbose output\n"
               "\t\tFILE\tThe file name (residing in the config directroy.\n"
               "\t\tYAML_PATH\tThe path inside the yaml file.\n"
               "\t\tVALUE\tThe new value for the selected config (optional)";
    }

private:
    using Tokens = std::vector<rozozi::kstring>;

    void OpenFile(std::ifstream& stream, const rozozi::kstring& name);
    void WriteFile(const rozozi::kstring& name);
    static Tokens TokenizePath(const rozozi::kstring& path);
    bool SearchAndReplace(const YAML::Node& node, const Tokens& tokens, unsigned index,
                          bool replace, rozozi::kstring value, int depth);
    bool SearchMap(const YAML::Node& node, const Tokens& tokens, unsigned index, bool replace,
                   const rozozi::kstring& value, int depth);
    bool SearchSequence(const YAML::Node& node, const Tokens& tokens, unsigned index, bool replace,
                        const rozozi::kstring& value, int depth);
    // The pair of the path's last key, added at the end of a map or a
    // sequence where the path ends one level below existing keys.
    bool Insert(const Tokens& tokens, unsigned i, const rozozi::kstring& value, int depth,
                bool asElement);

    std::unique_ptr<YAML::Emitter> emitter;
    bool verbose = false;
    // Set by OpenFile once the file is open, and used by WriteFile, so both work on the same file.
    rozozi::kstring path;
};

const KRegisterCommand<Config> registered(8);

// The first argument other than -v is the file, the second the path and the third the value; -v
// may stand anywhere. writeMode is kept apart from value so that an empty VALUE still means
// writing.
int Config::Execute(KArgIterator first, KArgIterator last) {
    if (last - first < 2)
        throw KInvalidParams("Too few arguments");
    rozozi::kstring file, yamlPath, value;
    bool writeMode = false;
    for (auto it = first; it != last; ++it) {
        if (*it == "-v")
            verbose = true;
        else if (file.empty())
            file = *it;
        else if (yamlPath.empty())
            yamlPath = *it;
        else if (!writeMode) {
            value = *it;
            writeMode = true;
        }
    }
    std::ifstream in;
    OpenFile(in, file);
    const Tokens tokens = TokenizePath(yamlPath);
    bool found = false;
    // LoadAll parses the whole stream before the loop starts, so a syntax error in a later
    // document throws before anything is changed.
    for (const YAML::Node& document : YAML::LoadAll(in)) {
        // Only the first match counts; the documents after it are copied unsearched so that they
        // survive the rewrite.
        if (found) {
            *emitter << document;
            continue;
        }
        found = SearchAndReplace(document, tokens, 0, writeMode, value, 0);
        // Reading needs no complete copy, so the remaining documents can be skipped.
        if (found && !writeMode)
            break;
    }
    in.close();
    if (!found) {
        fputs("Could not find the specified key\n", stderr);
        return 0;
    }
    if (writeMode)
        WriteFile(file);
    return 0;
}

// A bare file name is the configuration folder's file; a name with a "/"
// is used as typed. The file opened is the one written back.
void Config::OpenFile(std::ifstream& stream, const rozozi::kstring& name) {
    rozozi::kstring candidate = name;
    // "a.yaml" is looked up in the config folder of the work directory, while "./a.yaml" is taken
    // relative to the current directory.
    if (name.find('/') == std::string::npos) {
        const rozozi::fstring folder("%s%c%s", KHostSystem::GetWorkDirectory(), '/', "config");
        candidate = rozozi::fstring("%s%c%s", folder.c_str(), '/', name.c_str());
    }
    // An empty name would leave only the folder as candidate; it is not opened, and the check
    // below reports it.
    if (!name.empty())
        stream.open(candidate, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        throw KBaseException("Could not open file '%s' for %s.", name.c_str(), "reading");
    path = candidate;
}

void Config::WriteFile(const rozozi::kstring& name) {
    const auto refuse = [&] {
        throw KBaseException("Could not open file '%s' for %s.", name.c_str(), "writing");
    };
    // A link stays a link: the file it names is the one replaced.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        refuse();
    // The old file's mode and owner are needed below, because the replacement is a new file with
    // its own.
    struct stat old {};
    if (stat(resolved, &old) != 0)
        refuse();
    // In the same folder as the target, since rename replaces a file in one step only within a
    // file system. mkstemp needs the six X at the end and overwrites them with the name it chose.
    std::string temporary = std::string(resolved) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        refuse();
    const std::string text = std::string(Preamble) + emitter->c_str() + "\n\n";
    size_t done = 0;
    // mkstemp creates the file for its owner alone, so the old permissions are copied over. The
    // mask drops the file type: 0100644 becomes 0644.
    bool ok = fchmod(fd, old.st_mode & 07777) == 0;
    // Ownership is changed only where it differs, as this usually needs privileges. If it fails,
    // the old file stays in place rather than changing hands.
    if (ok && (old.st_uid != geteuid() || old.st_gid != getegid()))
        ok = fchown(fd, old.st_uid, old.st_gid) == 0;
    // write may take only part of the text, so done advances by what was accepted. An interrupted
    // call is repeated, and a result of 0 counts as failure instead of looping on.
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // The data must be on the disk before the rename, or a crash could leave the name pointing to
    // an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released after an earlier
    // failure too.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), resolved) != 0) {
        unlink(temporary.c_str());
        refuse();
    }
}

// Splits at "/", trims blanks and skips empty pieces: "/a//b[2]" gives a, b and 2, the same as
// "a/b/2". A blank path gives no tokens, and then no key can match.
Config::Tokens Config::TokenizePath(const rozozi::kstring& text) {
    static const char* const blanks = " \t\n\v\f\r";
    Tokens tokens;
    size_t start = 0;
    // The comparison includes the size so that an empty text still passes through once; after the
    // last piece start is one past the size, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        start = end + 1;
        const size_t from = piece.find_first_not_of(blanks);
        if (from == std::string::npos)
            continue;
        piece = piece.substr(from, piece.find_last_not_of(blanks) - from + 1);
        const size_t open = piece.find('[');
        if (open == std::string::npos) {
            tokens.push_back(piece);
            continue;
        }
        const size_t close = piece.rfind(']');
        if (close == std::string::npos || close < open)
            throw KInvalidParams("Invalid token '%s'", piece.c_str());
        tokens.push_back(piece.substr(0, open));
        tokens.push_back(piece.substr(open + 1, close - open - 1));
    }
    return tokens;
}

// index counts the path keys matched so far, depth the levels of nesting entered. A node that is
// neither map nor sequence cannot hold a further key, so it is copied and reported as not found.
bool Config::SearchAndReplace(const YAML::Node& node, const Tokens& tokens, unsigned index,
                              bool replace, rozozi::kstring value, int depth) {
    switch (node.Type()) {
        case YAML::NodeType::Map:
            return SearchMap(node, tokens, index, replace, value, depth);
        case YAML::NodeType::Sequence:
            return SearchSequence(node, tokens, index, replace, value, depth);
        case YAML::NodeType::Scalar:
            *emitter << node;
            if (verbose)
                printf("'%s'\n", node.Scalar().c_str());
            return false;
        default:
            *emitter << node;
            if (verbose)
                puts("NONE");
            return false;
    }
}

// A list uses up no key of the path: each element is searched for the same token, and the first
// that contains the rest of the path wins. Only depth grows, so index falls behind it inside
// lists.
bool Config::SearchSequence(const YAML::Node& node, const Tokens& tokens, unsigned index,
                            bool replace, const rozozi::kstring& value, int depth) {
    *emitter << YAML::BeginSeq;
    bool found = false;
    for (const YAML::Node& element : node) {
        if (found)
            *emitter << element;
        else
            found = SearchAndReplace(element, tokens, index, replace, value, depth + 1);
    }
    // For the path "a/x" the list under a has index 1 and depth 1, so a missing x is added here.
    // Its elements were tried before with index 1 at depth 2, where Insert declines.
    if (!found && replace && depth > 0)
        found = Insert(tokens, index, value, depth, true);
    *emitter << YAML::EndSeq;
    return found;
}

// Copies the pairs in their order and follows only the first whose key equals the current token.
// Keys are compared as text, so a numeric key 2 matches the token "2".
bool Config::SearchMap(const YAML::Node& node, const Tokens& tokens, unsigned index, bool replace,
                       const rozozi::kstring& value, int depth) {
    const unsigned n = unsigned(tokens.size());
    *emitter << YAML::BeginMap;
    bool matched = false, found = false;
    for (const auto& pair : node) {
        const std::string key = pair.first.as<std::string>();
        if (matched || index >= n || key != tokens[index]) {
            *emitter << YAML::Key << pair.first << YAML::Value << pair.second;
            continue;
        }
        matched = true;
        if (verbose)
            printf("\n%*s%s: ", 2 * depth, "", key.c_str());
        *emitter << YAML::Key << pair.first << YAML::Value;
        if (index + 1 < n) {
            found = SearchAndReplace(pair.second, tokens, index + 1, replace, value, depth + 1);
        } else if (replace) {
            // A value in place of a mapping or a list would drop all below it.
            if (pair.second.IsMap() || pair.second.IsSequence())
                throw KBaseException("Cannot replace the structure '%s' with a value, just a "
                                     "key:value pair.",
                                     key.c_str());
            if (verbose)
                printf("%s (was: '%s' )", value.c_str(), pair.second.as<std::string>().c_str());
            *emitter << std::string(value);
            found = true;
        } else {
            *emitter << pair.second;
            std::string text;
            // A scalar is printed as its bare text, without quotes that an emitter might add.
            // Other values need an emitter of their own, as the shared one already holds
            // everything copied so far.
            if (pair.second.IsScalar()) {
                text = pair.second.Scalar();
            } else if (pair.second.IsDefined()) {
                YAML::Emitter fresh;
                fresh << pair.second;
                text = fresh.c_str();
            }
            if (verbose)
                putchar('\n');
            printf("%s\n", text.c_str());
            found = true;
        }
    }
    // At depth 0 nothing is added, so a missing top-level key stays not found. With the key
    // matched but the rest missing, the token to add is the one after it, hence the added 1;
    // Insert then sees an index beyond this depth and declines, unless lists lie above.
    if (!found && replace && depth > 0)
        found = Insert(tokens, index + (matched ? 1 : 0), value, depth, false);
    *emitter << YAML::EndMap;
    return found;
}

// Adds the pair only if a single key is missing and i equals depth, that is, if each level above
// was reached through a key. For "r/x" in the map under r both are 1 and x is added; for "r/x/y"
// with x absent, two keys are missing and it throws.
bool Config::Insert(const Tokens& tokens, unsigned i, const rozozi::kstring& value, int depth,
                    bool asElement) {
    if (i + 1 != tokens.size())
        throw KBaseException("Cannot insert a structure, just a key:value pair.");
    if (int(i) != depth)
        return false;
    // A list cannot hold a bare pair, so the new element is a map with this one key.
    if (asElement)
        *emitter << YAML::BeginMap;
    *emitter << YAML::Key << std::string(tokens[i]) << YAML::Value << std::string(value);
    if (asElement)
        *emitter << YAML::EndMap;
    return true;
}

}  // namespace
}  // namespace boardctl
