#include "reads_pipe.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void cannotTell(const std::string& path)
{
    throw std::runtime_error("cannot tell whether the program waits for input: " + path + ": " +
                             std::strerror(errno));
}

// A process or thread that ends while it is looked at is simply gone.
bool gone() { return errno == ENOENT || errno == ESRCH; }

std::vector<long> numberedEntries(const std::string& folder)
{
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (gone())
            return numbers;
        cannotTell(folder);
    }
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            numbers.push_back(number);
    }
    closedir(dir);
    return numbers;
}

// Empty when the file is gone; nothing, with errno set, when it cannot be read.
std::optional<std::string> tryReadSmallFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return gone() ? std::optional<std::string>("") : std::nullopt;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    const int error = errno;
    close(fd);
    errno = error;
    if (got < 0)
        return gone() ? std::optional<std::string>("") : std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

// Empty when the file is gone.
std::string readSmallFile(const std::string& path)
{
    auto contents = tryReadSmallFile(path);
    if (!contents)
        cannotTell(path);
    return *contents;
}

// The state letter of /proc/PID/stat, after the command name, which is in
// parentheses and may itself hold blanks and parentheses; empty when gone.
std::string stateFields(const std::string& process)
{
    const std::string stat = readSmallFile(process + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos ? "" : stat.substr(close + 1);
}

bool ended(const std::string& process)
{
    std::istringstream fields(stateFields(process));
    std::string state;
    return !(fields >> state) || state == "Z" || state == "X";
}

// A thread's system call is shown only to those who may trace it, and to a
// user without privileges the kernel refuses for a moment while the process
// ends: an ended process reads nothing.
std::string threadCall(const std::string& process, long thread)
{
    const std::string path = process + "/task/" + std::to_string(thread) + "/syscall";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (auto call = tryReadSmallFile(path))
            return *call;
        if (errno != EACCES && errno != EPERM)
            break;
        const int error = errno;
        if (ended(process))
            return "";
        errno = error;
        usleep(1000);
    }
    cannotTell(path);
}

std::vector<pid_t> processGroup(pid_t group)
{
    std::vector<pid_t> members;
    for (long pid : numberedEntries("/proc")) {
        // The group is the third field after the command name.
        std::istringstream fields(stateFields("/proc/" + std::to_string(pid)));
        std::string state;
        pid_t parent = 0;
        pid_t memberOf = 0;
        if (fields >> state >> parent >> memberOf && memberOf == group)
            members.push_back(static_cast<pid_t>(pid));
    }
    return members;
}

// The kernel numbers system calls by the ABI the process was built for: a
// 32-bit program (Wine where the machine runs i386 code) calls read as 3.
bool isReadCall(long number, bool is32Bit)
{
    // read, readv, pread64, preadv, preadv2
    static constexpr long i386[] = {3, 145, 180, 333, 378};
    static constexpr long x86_64[] = {0, 19, 17, 295, 327};
    const auto& reads = is32Bit ? i386 : x86_64;
    return std::find(std::begin(reads), std::end(reads), number) != std::end(reads);
}

bool processReadsPipe(pid_t pid, const std::string& pipeLink)
{
    const std::string process = "/proc/" + std::to_string(pid);
    const std::string elf = readSmallFile(process + "/exe");
    if (elf.size() <= EI_CLASS)
        return false;  // ended: a zombie has no program left
    const bool is32Bit = elf[EI_CLASS] == ELFCLASS32;

    for (long thread : numberedEntries(process + "/task")) {
        // "running", or the call a sleeping thread is in: its number, then
        // its arguments in hex; a read's first argument is the descriptor.
        std::istringstream call(threadCall(process, thread));
        long number = -1;
        std::string descriptor;
        if (!(call >> number >> descriptor) || !isReadCall(number, is32Bit))
            continue;
        const std::string fd = process + "/fd/" + std::to_string(std::stol(descriptor, nullptr, 16));
        char link[64];
        const ssize_t length = readlink(fd.c_str(), link, sizeof link);
        if (length < 0 && !gone())
            cannotTell(fd);
        if (length > 0 && std::string(link, static_cast<std::size_t>(length)) == pipeLink)
            return true;
    }
    return false;
}

} // namespace

bool sleepsReadingPipe(pid_t group, ino_t pipe)
{
    // Without /proc, or on a kernel that does not show a thread's system
    // call, every process would look as if it read nothing.
    if (access("/proc/self/syscall", R_OK) != 0)
        cannotTell("/proc/self/syscall");
    const std::string pipeLink = "pipe:[" + std::to_string(pipe) + "]";
    // Usually the process started, the group's leader, is the one reading.
    if (processReadsPipe(group, pipeLink))
        return true;
    for (pid_t pid : processGroup(group))
        if (pid != group && processReadsPipe(pid, pipeLink))
            return true;
    return false;
}
