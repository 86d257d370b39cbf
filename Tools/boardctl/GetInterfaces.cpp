// getifaces: the host's interface addresses with their hardware addresses.

#include <sys/socket.h>

#include <cstdio>

#include "Tools/boardctl/KGlobals.h"
#include "Tools/boardctl/KInterfaceTable.h"

namespace boardctl {
namespace {

class GetInterfaces : public KHelperFunction {
public:
    GetInterfaces() : KHelperFunction("getifaces") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        KInterfaceTable table(first != last && *first == "ipv6" ? AF_INET6 : AF_INET);
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            puts("Failed to get the host interfaces");
            return -1;
        }
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
            table.Add(*entry);
        freeifaddrs(list);
        fputs(table.Text().c_str(), stdout);
        return 0;
    }
    rozozi::kstring Help() const override {
        return "\tgetifaces\n\t\tGet all network interface address.";
    }
};

const KRegisterCommand<GetInterfaces> registered(9);

}  // namespace
}  // namespace boardctl
