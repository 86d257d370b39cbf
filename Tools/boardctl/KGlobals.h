#pragma once
// The command registry of boardctl: the commands by name, in byte order of
// their names, and the list that owns them in registration order. Each
// command's source adds its factory with its place in the command table, so
// that a new command needs no edit of the frame.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Tools/boardctl/KHelperFunction.h"

namespace boardctl {

class KGlobals {
public:
    using Factory = std::function<std::unique_ptr<KHelperFunction>()>;

    static KGlobals& Instance();

    // Adds a command class at its place in the command table; called during
    // static initialisation by KRegisterCommand.
    static void AddFactory(int order, Factory factory);

    // Creates one object of each command class in table order.
    void Init();
    // Destroys the commands in registration order.
    void Finish();

    // The command of exactly that name, or null.
    KHelperFunction* Find(const rozozi::kstring& name) const;
    const std::map<rozozi::kstring, KHelperFunction*>& Names() const { return names; }

    // Called by the command base class.
    void Register(const rozozi::kstring& name, KHelperFunction* command);
    void Unregister(const rozozi::kstring& name, const KHelperFunction* command);

private:
    KGlobals() = default;

    std::map<rozozi::kstring, KHelperFunction*> names;
    std::vector<std::unique_ptr<KHelperFunction>> commands;
};

// A static object of this type in a command's source puts the command in
// the table.
template <typename Command>
struct KRegisterCommand {
    explicit KRegisterCommand(int order) {
        KGlobals::AddFactory(order, [] { return std::make_unique<Command>(); });
    }
};

// Writes the usage text to standard output; returns 0.
int PrintUsage();

// The whole run of boardctl on a command line; the result is the exit
// status, of which the process keeps the low 8 bits.
int RunBoardCtl(int argc, char* argv[]);

}  // namespace boardctl
