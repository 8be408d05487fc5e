#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The calculator under test and how its platform speaks: set once from the
// test binary's command line (see test_main.cpp).
struct Target {
    std::vector<std::string> command;  // launcher words, then the program
    bool windows = false;              // CR LF line ends, Windows text forms
    // Generous: how long a cold start may take to show output or to end.
    // A program found waiting for input is judged at once, not at the limit.
    std::chrono::milliseconds limit{20000};
    int cases = 200;                   // for the generated-input suites
    unsigned seed = 20261216;

    // Line ends as the platform's console sends and shows them.
    std::string lines(std::string_view text) const;

    // The generated-input suites run as this many tests, each with its share
    // of the cases and a seed of its own, so that GoogleTest's sharding can
    // spread one suite over several processes.
    static constexpr int chunks = 10;
    int casesInChunk() const { return cases / chunks + (cases % chunks != 0 ? 1 : 0); }
    unsigned seedOfChunk(int chunk) const { return seed + static_cast<unsigned>(chunk); }
};

const Target& target();

// One start of the program with its three standard streams on pipes. Input is
// written only as fast as the program takes it, while its output is drained,
// so neither side can block the other.
//
// Whether the program waits for input is the kernel's word, not a guess from
// time: it does once everything sent has left the input pipe and a thread of
// the program, or of any process its launcher started (Wine, valgrind, qemu),
// sleeps in a read of that very pipe. The program runs in a process group of
// its own, which holds all of them. Each wait below ends early when the
// program waits for input and what it waits for has not come.
class ProgramRun {
public:
    explicit ProgramRun(const std::vector<std::string>& arguments = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Both take effect while the program is awaited below: bytes are written
    // as it reads them, and its input closes once they are all written.
    void send(std::string_view bytes);
    void closeInput();

    // True once standard output holds at least `bytes` characters.
    bool awaitOutput(std::size_t bytes, std::chrono::milliseconds limit);
    // True once the program waits for input; false if it ends first.
    bool awaitInputWait(std::chrono::milliseconds limit);
    // The exit status (128 + signal for a killed program), or nothing if it
    // waits for input or is still running when the limit passes.
    std::optional<int> awaitExit(std::chrono::milliseconds limit);

    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    // Where the program stands, for a failure message.
    std::string state() const;

private:
    template <class Done>
    void pump(std::chrono::milliseconds limit, Done done);
    void drain();
    void reap(bool block);
    bool waitsForInput() const;

    pid_t pid_ = -1;
    int input_ = -1;
    ino_t inputInode_ = 0;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    int exited_ = -1;
    std::string pending_;
    bool closeWhenSent_ = false;
    std::string output_;
    std::string errors_;
    std::optional<int> status_;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Sends `input` as raw bytes, closes standard input and collects what the
// program wrote by the time it ended; `status` is empty if it never did.
struct FinishedRun {
    std::optional<int> status;
    std::string output;
    std::string errors;
};
FinishedRun runToEnd(std::string_view input);
