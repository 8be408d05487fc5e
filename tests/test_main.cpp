#include "program_run.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

namespace {
Target configured;
}

const Target& target() { return configured; }

// Usage: calculator_tests [gtest flags] [--windows] [--limit-ms=N]
//        [--cases=N] [--seed=N] -- launcher... program
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A program that ends before taking all its input must not take the
    // test down with it.
    std::signal(SIGPIPE, SIG_IGN);

    int i = 1;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view flag = argv[i];
        const auto number = [&](std::string_view name) {
            return std::strtol(flag.substr(name.size()).data(), nullptr, 10);
        };
        if (flag == "--windows")
            configured.windows = true;
        else if (flag.rfind("--limit-ms=", 0) == 0)
            configured.limit = std::chrono::milliseconds(number("--limit-ms="));
        else if (flag.rfind("--cases=", 0) == 0)
            configured.cases = static_cast<int>(number("--cases="));
        else if (flag.rfind("--seed=", 0) == 0)
            configured.seed = static_cast<unsigned>(number("--seed="));
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    for (++i; i < argc; ++i)
        configured.command.emplace_back(argv[i]);
    if (configured.command.empty()) {
        std::fprintf(stderr, "no program given after --\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
