#include "program_run.hpp"
#include "reads_pipe.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        check(pipe2(ends, O_CLOEXEC) == 0, "pipe2");
        read = ends[0];
        write = ends[1];
    }
};

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

} // namespace

std::string Target::lines(std::string_view text) const
{
    std::string result;
    for (char c : text) {
        if (c == '\n' && windows)
            result += '\r';
        result += c;
    }
    return result;
}

ProgramRun::ProgramRun(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = target().command;
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // A process group of its own holds whatever the launcher starts, even
    // what leaves the process tree: Wine 10 runs the Windows program in a
    // process forked twice over, whose parent is then init.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in.read);
    close(out.write);
    close(err.write);
    input_ = in.write;
    struct stat inputPipe {};
    check(fstat(input_, &inputPipe) == 0, "fstat");
    inputInode_ = inputPipe.st_ino;
    outputPipe_ = out.read;
    errorPipe_ = err.read;
    if (spawned != 0) {
        errno = spawned;
        check(false, argv[0]);
    }
    for (int fd : {input_, outputPipe_, errorPipe_})
        setNonBlocking(fd);
    // Readable once the program has exited, so waiting for the end needs no polling.
    exited_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    check(exited_ >= 0, "pidfd_open");
}

ProgramRun::~ProgramRun()
{
    // The whole group, so that nothing a launcher started outlives a failed
    // case; until it is reaped, the leader keeps the group's number taken.
    if (!status_) {
        kill(-pid_, SIGKILL);
        reap(true);
    }
    closeFd(input_);
    closeFd(outputPipe_);
    closeFd(errorPipe_);
    closeFd(exited_);
}

void ProgramRun::send(std::string_view bytes)
{
    pending_ += bytes;
}

void ProgramRun::closeInput()
{
    closeWhenSent_ = true;
}

bool ProgramRun::awaitOutput(std::size_t bytes, std::chrono::milliseconds limit)
{
    pump(limit, [&] { return output_.size() >= bytes; });
    return output_.size() >= bytes;
}

bool ProgramRun::awaitInputWait(std::chrono::milliseconds limit)
{
    pump(limit, [&] { return false; });
    return waiting_;
}

std::optional<int> ProgramRun::awaitExit(std::chrono::milliseconds limit)
{
    // Output is drained first: a program counts as ended once it has exited
    // and everything it wrote has been read.
    pump(limit, [&] { return status_ && outputPipe_ < 0 && errorPipe_ < 0; });
    return status_;
}

std::string ProgramRun::state() const
{
    if (status_)
        return "the program ended with status " + std::to_string(*status_);
    if (waiting_)
        return "the program waits for input";
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    return "the program is still running, not reading its input, " + std::to_string(ran.count()) + " ms after its start";
}

void ProgramRun::reap(bool block)
{
    if (status_ || pid_ < 0)
        return;
    int raw = 0;
    if (waitpid(pid_, &raw, block ? 0 : WNOHANG) != pid_)
        return;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

void ProgramRun::drain()
{
    char buffer[65536];
    for (auto [fd, sink] : {std::pair{&outputPipe_, &output_}, {&errorPipe_, &errors_}}) {
        while (*fd >= 0) {
            const ssize_t got = read(*fd, buffer, sizeof buffer);
            if (got > 0)
                sink->append(buffer, static_cast<std::size_t>(got));
            else if (got == 0)
                closeFd(*fd);
            else
                break;
        }
    }
}

bool ProgramRun::waitsForInput() const
{
    if (status_ || input_ < 0 || !pending_.empty())
        return false;
    int unread = 0;
    check(ioctl(input_, FIONREAD, &unread) == 0, "FIONREAD");
    return unread == 0 && sleepsReadingPipe(pid_, inputInode_);
}

template <class Done>
void ProgramRun::pump(std::chrono::milliseconds limit, Done done)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    // The kernel tells nothing when the program starts to read, so it is
    // asked again soon after every change and less often while none comes.
    milliseconds probe{1};
    waiting_ = false;
    for (;;) {
        if (input_ >= 0 && pending_.empty() && closeWhenSent_)
            closeFd(input_);
        drain();
        reap(false);
        if (done())
            return;
        if (status_ && outputPipe_ < 0 && errorPipe_ < 0)
            return;  // ended, and all it wrote is read
        waiting_ = waitsForInput();
        if (waiting_) {
            // Whatever it wrote before it began to read is in the pipe now.
            drain();
            return;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() < 0)
            return;

        pollfd fds[4] = {{outputPipe_, POLLIN, 0}, {errorPipe_, POLLIN, 0},
                         {pending_.empty() ? -1 : input_, POLLOUT, 0}, {status_ ? -1 : exited_, POLLIN, 0}};
        const int ready = poll(fds, 4, static_cast<int>(std::min(left, probe).count()));
        if (ready < 0 && errno != EINTR)
            check(false, "poll");
        probe = ready > 0 ? milliseconds{1} : std::min(probe * 2, milliseconds{32});

        if (input_ >= 0 && !pending_.empty()) {
            const ssize_t put = write(input_, pending_.data(), pending_.size());
            if (put > 0)
                pending_.erase(0, static_cast<std::size_t>(put));
            else if (put < 0 && errno == EPIPE) {
                // The program stopped reading and ended: the rest is never taken.
                pending_.clear();
                closeFd(input_);
            }
        }
    }
}

FinishedRun runToEnd(std::string_view input)
{
    ProgramRun run;
    run.send(input);
    run.closeInput();
    FinishedRun finished;
    finished.status = run.awaitExit(target().limit);
    finished.output = run.output();
    finished.errors = run.errors();
    return finished;
}
