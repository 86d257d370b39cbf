// The command registry and the frame of a boardctl run: dispatch, usage,
// error reports and the exit status.

#include "Tools/boardctl/KGlobals.h"

#include <algorithm>
#include <cstdio>

#include "ROzozi/KLogManager.h"

namespace boardctl {

namespace {

struct KFactoryRow {
    int order;
    KGlobals::Factory factory;
};

// A function's static, so that commands registering during static
// initialisation always find it built.
std::vector<KFactoryRow>& Factories() {
    static std::vector<KFactoryRow> rows;
    return rows;
}

}  // namespace

KGlobals& KGlobals::Instance() {
    static KGlobals globals;
    return globals;
}

void KGlobals::AddFactory(int order, Factory factory) {
    auto& rows = Factories();
    const auto place =
        std::upper_bound(rows.begin(), rows.end(), order,
                         [](int value, const KFactoryRow& row) { return value < row.order; });
    rows.insert(place, KFactoryRow{order, std::move(factory)});
}

void KGlobals::Init() {
    for (const auto& row : Factories())
        commands.push_back(row.factory());
}

void KGlobals::Finish() {
    for (auto& command : commands)
        command.reset();
    commands.clear();
}

KHelperFunction* KGlobals::Find(const rozozi::kstring& name) const {
    const auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

void KGlobals::Register(const rozozi::kstring& name, KHelperFunction* command) {
    if (names.count(name))
        throw KBaseException("There is already a function registered with the same name.");
    names.emplace(name, command);
}

void KGlobals::Unregister(const rozozi::kstring& name, const KHelperFunction* command) {
    const auto found = names.find(name);
    if (found != names.end() && found->second == command)
        names.erase(found);
}

int PrintUsage() {
    fputs("Usage: boardctl COMMAND [ARGUMENTS]\n\n", stdout);
    fputs("Where COMMAND can be:\n", stdout);
    for (const auto& [name, command] : KGlobals::Instance().Names())
        printf("%s\n\n", command->Help().c_str());
    return 0;
}

namespace {

int Dispatch(const KArguments& arguments, KHelperFunction*& command) {
    if (arguments.size() < 2)
        throw KShowUsage("%s", "");
    command = KGlobals::Instance().Find(arguments[1]);
    if (!command)
        throw KShowUsage("%s", "");
    return command->Execute(arguments.begin() + 2, arguments.end());
}

}  // namespace

int RunBoardCtl(int argc, char* argv[]) {
    KGlobals& globals = KGlobals::Instance();
    globals.Init();
    rozozi::Initialize();
    const KArguments arguments(argv, argv + argc);
    KHelperFunction* command = nullptr;
    int status = 1;
    try {
        status = Dispatch(arguments, command);
    } catch (const KInvalidParams& e) {
        fprintf(stderr, "Invalid parameters: %s\n", e.what());
        fprintf(stderr, "%s\n\n", command ? command->Help().c_str() : "");
        status = 1;
    } catch (const KShowUsage&) {
        PrintUsage();
        status = 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "ERROR: %s\n", e.what());
        status = 1;
    } catch (...) {
        fputs("Unknown error!\n", stderr);
        status = 1;
    }
    fflush(stdout);
    globals.Finish();
    rozozi::Finalize();
    return status;
}

}  // namespace boardctl
