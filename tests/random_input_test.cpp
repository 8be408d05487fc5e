// Whatever arrives on standard input, the run ends cleanly once the input is
// closed: status 0, the prompt first, the credit line last, at most one
// result line between them, and nothing on standard error.

#include "calculation.hpp"
#include "program_run.hpp"
#include "texts.hpp"

#include <charconv>
#include <gtest/gtest.h>

namespace {

std::vector<std::string> outputLines(const std::string& output)
{
    std::vector<std::string> lines;
    const std::string end = target().lines("\n");
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t stop = output.find(end, start);
        if (stop == std::string::npos) {
            lines.push_back(output.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(output.substr(start, stop - start));
        start = stop + end.size();
    }
    return lines;
}

bool isResultLine(const std::string& line)
{
    static const std::string separator = " lcizb to = ";
    const auto at = line.find(separator);
    if (at == std::string::npos)
        return false;
    const std::string label = line.substr(0, at);
    if (label != "Suma" && label != "Roznica" && label != "Iloczyn" && label != "Iloraz")
        return false;
    // A whole number as the C library writes it, inf and nan included.
    const std::string value = line.substr(at + separator.size());
    double number = 0.0;
    const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
    return !value.empty() && read.ec == std::errc() && read.ptr == value.data() + value.size();
}

// Returns the result line, empty when there is none.
std::string expectCleanEnd(const std::string& input)
{
    SCOPED_TRACE("input: " + testing::PrintToString(input.substr(0, 200)) +
                 (input.size() > 200 ? "... (" + std::to_string(input.size()) + " bytes)" : ""));
    const FinishedRun run = runToEnd(input);
    EXPECT_EQ(run.status, 0) << "did not end by itself with status 0";
    EXPECT_EQ(run.errors, "");

    const auto lines = outputLines(run.output);
    EXPECT_TRUE(lines.size() == 2 || lines.size() == 3) << run.output;
    if (lines.size() < 2)
        return "";
    EXPECT_EQ(lines.front(), promptLine);
    EXPECT_EQ(lines.back(), creditLine);
    if (lines.size() != 3)
        return "";
    EXPECT_TRUE(isResultLine(lines[1])) << lines[1];
    return lines[1];
}

class Bytes {
public:
    explicit Bytes(unsigned seed) : random_(seed) {}

    int pick(int lowest, int highest) { return std::uniform_int_distribution<int>(lowest, highest)(random_); }
    char byte() { return static_cast<char>(pick(0, 255)); }

    std::string noise()
    {
        std::string text;
        for (int n = pick(0, 40); n > 0; --n)
            text += pick(0, 2) ? "0123456789+-*/.eE \t\n"[pick(0, 19)] : byte();
        return text;
    }

    std::string mutated(std::string text)
    {
        for (int n = pick(1, 4); n > 0 && !text.empty(); --n) {
            const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1));
            switch (pick(0, 4)) {
            case 0: text.insert(at, 1, byte()); break;
            case 1: text.erase(at, 1); break;
            case 2: text[at] = byte(); break;
            case 3: text.insert(at, text.substr(at, static_cast<std::size_t>(pick(1, 8)))); break;
            default: text.resize(at); break;  // cut short, often before the line end
            }
        }
        return text;
    }

private:
    std::mt19937 random_;
};

class RandomInput : public testing::TestWithParam<int> {};

TEST_P(RandomInput, EveryRunEndsCleanly)
{
    const unsigned seed = target().seedOfChunk(GetParam());
    Bytes bytes(seed);
    CalculationGenerator calculations(seed);
    for (int i = 0; i < target().casesInChunk(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " of chunk " + std::to_string(GetParam()) +
                     " with --seed=" + std::to_string(target().seed));
        expectCleanEnd(i % 3 == 0 ? bytes.noise() : bytes.mutated(calculations.next().typed));
        if (testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunk, RandomInput, testing::Range(0, Target::chunks));

TEST(HugeInputs, EveryRunEndsCleanly)
{
    const std::string digits(100000, '7');
    const std::string zeros(100000, '0');
    const std::pair<std::string, std::string> cases[] = {
        {digits + " + 1\n", ""},                                   // beyond the double range
        {"1 + 0." + digits + "\n", "Suma lcizb to = 1.77778"},      // a long fraction is fine
        {zeros + "3 * 4\n", "Iloczyn lcizb to = 12"},               // so are leading zeros
        {"1 / 0." + zeros + "1\n", "Iloraz lcizb to = inf"},        // too small: reads as 0
        {std::string(100000, ' ') + "3 *" + std::string(100000, '\n') + "4\n", "Iloczyn lcizb to = 12"},
        {std::string(100000, '\t'), ""},
        {std::string(100000, '\0'), ""},
    };
    for (const auto& [input, result] : cases)
        EXPECT_EQ(expectCleanEnd(input), result);
}

// Inputs on which one of the three reads fails; the run must neither show a
// result nor compute with a value that was never read.
TEST(FailedReads, NoResultAndACleanEnd)
{
    const char* cases[] = {
        "",          "x\n",          "-\n",      ".\n",       "+ 3 4\n",   "e5 * 2\n",
        "3",         "3 *",          "3 * \n",   "3 + x\n",   "3 * .\n",   "3 * -\n",
        "3+1e999\n", "1e999 + 3\n",  "-1e400*2", "3 / ,5\n",  "3\n*\n\n",  "nan + 1\n",
    };
    for (const char* input : cases)
        EXPECT_EQ(expectCleanEnd(target().lines(input)), "") << "input: " << testing::PrintToString(input);
}

} // namespace
