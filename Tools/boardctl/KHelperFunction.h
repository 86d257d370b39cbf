#pragma once
// The base of every boardctl command: its name, its help text, the run on
// the arguments after the command name, and the shared start and stop of
// the API client.

#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

// The arguments of a known command are wrong: the frame prints the reason
// and the command's help text.
struct _my_invalid_params {};
// The command line names no known command: the frame prints the usage.
struct _my_show_usage {};

using KInvalidParams = KTemplateException<_my_invalid_params>;
using KShowUsage = KTemplateException<_my_show_usage>;

namespace boardctl {

using KArguments = std::vector<rozozi::kstring>;
using KArgIterator = KArguments::const_iterator;

class KHelperFunction {
public:
    // Registers the command under its name; a name registered already
    // raises and registers nothing.
    explicit KHelperFunction(const rozozi::kstring& name);
    virtual ~KHelperFunction();
    KHelperFunction(const KHelperFunction&) = delete;
    KHelperFunction& operator=(const KHelperFunction&) = delete;

    virtual rozozi::kstring Name() const { return name; }
    // Runs the command on the arguments after its name; the result is the
    // process exit status.
    virtual int Execute(KArgIterator first, KArgIterator last) = 0;
    virtual rozozi::kstring Help() const { return {}; }

    // Starts the API client: 0 with the error text empty, 1 with the reason.
    int StartVX9(rozozi::kstring& error, bool trace);
    // The commands' form: raises the reason of a failed start.
    int StartVX9();
    void StopVX9();

private:
    const rozozi::kstring name;
};

}  // namespace boardctl
