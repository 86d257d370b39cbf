// obxmodtools: insmod, rmmod and mknod of a module run on a development host,
// picked by the name it is called under. The drivers' cores already run in
// the board simulator, so loading a driver is bookkeeping: the file must be
// a kernel object (an ELF relocatable), and the loaded names are kept in
// $PELMO_RUN_DIR/modules, one a line, as the module's kernel would list them.
// A device node is a plain file under $PELMO_MODULE_ROOT: the module's
// programs reach the device behind it through the simulator's socket.
//   insmod <file.ko> [parameters...]
//   rmmod <name | file.ko>
//   mknod <node> c <major> <minor>
#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

std::string ModuleList() {
    const std::string runDir = Environment("PELMO_RUN_DIR");
    return (runDir.empty() ? std::string("/var/run") : runDir) + "/modules";
}

// The module name the kernel would use: the file's base name without ".ko",
// '-' read as '_'.
std::string ModuleName(const std::string& argument) {
    std::string name = std::filesystem::path(argument).filename().string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0)
        name.resize(name.size() - 3);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

std::vector<std::string> Loaded() {
    std::vector<std::string> names;
    std::ifstream in(ModuleList());
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

// Written to a temporary file and renamed, so the list is never half there.
bool Store(const std::vector<std::string>& names) {
    const std::string list = ModuleList(), temporary = list + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& name : names)
            out << name << '\n';
        out.close();
        if (!out)
            return false;
    }
    return rename(temporary.c_str(), list.c_str()) == 0;
}

bool IsKernelObject(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header))
        return false;
    return memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_type == ET_REL;
}

int Insmod(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "Usage: insmod <file.ko> [parameters...]\n");
        return 1;
    }
    const std::string file = argv[1];
    if (access(file.c_str(), R_OK) != 0) {
        fprintf(stderr, "insmod: ERROR: could not load module %s: %s\n", file.c_str(),
                strerror(errno));
        return 1;
    }
    const std::string name = ModuleName(file);
    if (!IsKernelObject(file)) {
        fprintf(stderr, "insmod: ERROR: could not insert module %s: Invalid module format\n",
                file.c_str());
        return 1;
    }
    std::vector<std::string> names = Loaded();
    for (const std::string& loaded : names)
        if (loaded == name) {
            fprintf(stderr, "insmod: ERROR: could not insert module %s: File exists\n",
                    file.c_str());
            return 1;
        }
    names.push_back(name);
    if (!Store(names)) {
        fprintf(stderr, "insmod: ERROR: could not insert module %s: %s\n", file.c_str(),
                strerror(errno));
        return 1;
    }
    return 0;
}

int Rmmod(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: rmmod <name | file.ko>\n");
        return 1;
    }
    const std::string name = ModuleName(argv[1]);
    std::vector<std::string> names = Loaded(), kept;
    for (const std::string& loaded : names)
        if (loaded != name)
            kept.push_back(loaded);
    if (kept.size() == names.size()) {
        fprintf(stderr, "rmmod: ERROR: Module %s is not currently loaded\n", name.c_str());
        return 1;
    }
    return Store(kept) ? 0 : 1;
}

bool Number(const char* text, unsigned long limit, unsigned long& value) {
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && value <= limit;
}

int Mknod(int argc, char** argv) {
    unsigned long major = 0, minor = 0;
    if (argc != 5 || strcmp(argv[2], "c") != 0 || !Number(argv[3], 4095, major) ||
        !Number(argv[4], 1048575, minor)) {
        fprintf(stderr, "Usage: mknod <node> c <major> <minor>\n");
        return 1;
    }
    const std::filesystem::path node = argv[1];
    // The node stays inside the module's root.
    for (const std::filesystem::path& part : node)
        if (part == "..") {
            fprintf(stderr, "mknod: '%s': refused, outside the module\n", argv[1]);
            return 1;
        }
    const std::string root = Environment("PELMO_MODULE_ROOT");
    const std::string place =
        node.is_absolute() && !root.empty() && root != "/" ? root + node.string() : node.string();
    std::error_code error;
    if (std::filesystem::symlink_status(place, error).type() != std::filesystem::file_type::not_found) {
        fprintf(stderr, "mknod: '%s': File exists\n", argv[1]);
        return 1;
    }
    std::ofstream out(place);
    if (!out) {
        fprintf(stderr, "mknod: '%s': %s\n", argv[1], strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
    if (name == "insmod")
        return Insmod(argc, argv);
    if (name == "rmmod")
        return Rmmod(argc, argv);
    if (name == "mknod")
        return Mknod(argc, argv);
    fprintf(stderr, "obxmodtools: called as '%s'; link it as insmod, rmmod or mknod\n",
            name.c_str());
    return 64;
}
