#include "platform/obxboot/KObxBootOptions.h"

#include <cstdlib>

namespace obxboot {

namespace {

bool Number(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 10)
        return false;
    value = strtoul(text.c_str(), nullptr, 10);
    return value <= limit;
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& arguments, KObxBootSettings& settings) {
    std::vector<std::string> positional;
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option.rfind("--", 0) != 0) {
            positional.push_back(option);
            continue;
        }
        if (i + 1 >= arguments.size())
            return "option " + option + " needs a value";
        const std::string& value = arguments[++i];
        unsigned long number = 0;
        if (option == "--bridge")
            settings.bridge = value;
        else if (option == "--obxsim")
            settings.obxsim = value;
        else if (option == "--host-name")
            settings.hostName = value;
        else if (option == "--identification")
            settings.identification = value;
        else if ((option == "--rx-port" || option == "--tx-port") && Number(value, 65535, number))
            (option == "--rx-port" ? settings.rxPort : settings.txPort) = uint16_t(number);
        else if (option == "--bootp-timeout-ms" && Number(value, 3600000, number))
            settings.bootpTimeoutMs = uint32_t(number);
        else if (option == "--boots" && Number(value, 1000000, number))
            settings.boots = uint32_t(number);
        else
            return "bad option " + option + " " + value;
    }
    if (i < arguments.size())
        settings.init.assign(arguments.begin() + long(i), arguments.end());
    unsigned long serial = 0;
    if (positional.size() != 2 || !Number(positional[0], 0xFFFFFF, serial) || serial == 0)
        return "a serial number (1 to 16777215) and a module root are needed";
    if (settings.bridge.empty())
        return "--bridge is needed";
    settings.serial = uint32_t(serial);
    settings.root = positional[1];
    while (settings.root.size() > 1 && settings.root.back() == '/')
        settings.root.pop_back();
    return "";
}

std::vector<std::string> OptionArguments(const KObxBootSettings& settings) {
    std::vector<std::string> arguments{"--bridge", settings.bridge,
                                       "--identification", settings.identification,
                                       "--rx-port", std::to_string(settings.rxPort),
                                       "--tx-port", std::to_string(settings.txPort),
                                       "--bootp-timeout-ms", std::to_string(settings.bootpTimeoutMs),
                                       "--boots", std::to_string(settings.boots)};
    if (!settings.obxsim.empty())
        arguments.insert(arguments.end(), {"--obxsim", settings.obxsim});
    if (!settings.hostName.empty())
        arguments.insert(arguments.end(), {"--host-name", settings.hostName});
    arguments.push_back(std::to_string(settings.serial));
    arguments.push_back(settings.root);
    arguments.push_back("--");
    arguments.insert(arguments.end(), settings.init.begin(), settings.init.end());
    return arguments;
}

}  // namespace obxboot
