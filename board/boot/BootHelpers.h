#pragma once
// The helpers both boot steps share: the boot server's address and the
// module's host name from the kernel command line, the fetch of one file
// from the boot server with the module's TFTP client, the check and the
// making of the CRC-32 trailer of boot files, the boot server's address put
// in place of the placeholders of a fetched configuration file, the
// watchdog's arming and the fatal end of a boot step.
//
// Every path is a path on the module, taken through the module system:
// absolute ones below its root, relative ones in the working directory.
//
// The trailer: the last 4 bytes of a boot file hold zlib's CRC-32 of all
// bytes before them, most significant byte first.

#include <string>

namespace board::boot {

// The first line of the kernel command line ("/proc/cmdline", at most 2047
// characters); false when there is no file or the line is empty.
bool ReadKernelCommandLine(std::string& line);

// Whether the command line asks to boot without the application.
bool NoApplicationBoot(const std::string& line);

// The boot server's address and the host name of the ip= parameter
// ("ip=<address>:<server>:<gateway>:<netmask>:<host name>:..."): 0 when
// both were found, 1 when the line holds " no_bapp_boot", -1 otherwise. A
// field counts only when a ':' follows it inside the parameter; the server
// must be a dotted IPv4 address and the host name a plain name (letters,
// digits, '-', '_', '.', not starting with '.' or '-'), since it names the
// package file and the program run from it. At most 79 and 75 characters.
int kgetappparams(std::string& server, std::string& host);
int ParseKernelCommandLine(const std::string& line, std::string& server, std::string& host);

// Fetches file from host into the working directory under the same name
// ("tftp -g -r <file> <host>"): 0 when the client ended with status 0,
// -1 otherwise, with its error output in the system log.
int kgetapp(const std::string& host, const std::string& file);

// Check mode (mode 0): the CRC over all bytes but the last 4, copied to
// output when one is given, compared with the trailer: 0 match, 1
// mismatch, -3 when the file is shorter than its trailer. Append mode
// (mode non-zero): copies input to output and appends the trailer: 0, or
// -3 when the trailer was not written whole. Both: -1 when input is
// missing, output is missing in append mode or a file cannot be opened,
// -2 when reading or writing fails. An output of a failed run is removed,
// so no unchecked copy is ever left under the name of a checked one.
int kcrcfileoper(const std::string& input, const std::string& output, int mode);

// Puts server in place of every value that is entirely "!", "localhost" or
// "127.0.0.1" ("Key=value" and "key: value" lines; blanks and line ends
// around the value are kept). Other text is left as it is, so that an
// address or a name that merely contains one of them stays intact.
std::string ReplacePlaceholders(const std::string& text, const std::string& server);

// Rewrites file with the placeholders replaced: written to file + "_out",
// the old one kept as file + ".original", then renamed into place. false
// on success, true on failure (warnings "Could not open input file %s" and
// "Could not open output file %s").
bool replaceconfig(const std::string& server, const std::string& file);

// Opens "/dev/watchdog" and writes one zero byte: true when both worked.
// The watchdog keeps running after the close; the board application
// feeds it.
bool init_watchdog();

// Logs the message at error level with "%i" standing for 120, sleeps 120 s,
// restarts the module and, should the restart be refused, ends the
// process.
[[noreturn]] void FatalReboot(const char* format);

// Opens the system log under ident, daemon facility, with the process id.
// With PELMO_SYSLOG_FILE set (a module run on a development host), the
// lines are appended to that file instead, "<ident>[<pid>]: <level>: <text>".
void OpenBootLog(const char* ident);

// The system log with its level: error, warning or notice.
void LogError(const std::string& text);
void LogWarning(const std::string& text);
void LogNotice(const std::string& text);

// Fetches name, keeps it as fetched under crcName and writes it checked
// and without its trailer under name: 0 when done, kFetchFailed when the
// fetch failed, otherwise the check's result.
inline constexpr int kFetchFailed = -100;
int FetchChecked(const std::string& host, const std::string& name, const std::string& crcName);

// The text without its leading and trailing blanks and line ends.
std::string Trimmed(const std::string& text);

// The whole file, "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace board::boot
