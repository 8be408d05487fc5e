#include "program_run.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace {
Target configured;

// The whole text as a number from `least` up, or nothing: "abc", "0x10",
// "12ms" and out-of-range values are mistakes that would otherwise quietly
// run some other number of cases.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text, Number least)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < least)
        return std::nullopt;
    return value;
}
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
        const auto value = flag.substr(flag.find('=') + 1);
        const auto refuse = [&](const char* wanted) {
            std::fprintf(stderr, "%s: %s\n", argv[i], wanted);
            return 2;
        };
        if (flag == "--windows") {
            configured.windows = true;
        } else if (flag.rfind("--limit-ms=", 0) == 0) {
            const auto ms = wholeNumber<int>(value, 1);
            if (!ms)
                return refuse("takes a whole number of milliseconds, at least 1");
            configured.limit = std::chrono::milliseconds(*ms);
        } else if (flag.rfind("--cases=", 0) == 0) {
            const auto cases = wholeNumber<int>(value, 1);
            if (!cases)
                return refuse("takes a whole number of cases, at least 1");
            configured.cases = *cases;
        } else if (flag.rfind("--seed=", 0) == 0) {
            const auto seed = wholeNumber<unsigned>(value, 0);
            if (!seed)
                return refuse("takes a whole number from 0 to 4294967295");
            configured.seed = *seed;
        } else {
            return refuse("unknown option");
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
