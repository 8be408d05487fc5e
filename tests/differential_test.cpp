// Thousands of generated calculations, each checked against a model of the
// arithmetic and the output format that shares no code with the program.

#include "calculation.hpp"
#include "program_run.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace {

class Differential : public testing::TestWithParam<int> {};

TEST_P(Differential, ResultsMatchTheModel)
{
    const Target& platform = target();
    CalculationGenerator generator(platform.seedOfChunk(GetParam()));
    int withResult = 0;
    for (int i = 0; i < platform.casesInChunk(); ++i) {
        const Calculation calculation = generator.next();
        const std::string result = expectedResultLine(calculation, platform.windows);
        withResult += !result.empty();

        const FinishedRun run = runToEnd(platform.lines(calculation.typed));
        SCOPED_TRACE("case " + std::to_string(i) + " of chunk " + std::to_string(GetParam()) +
                     " with --seed=" + std::to_string(platform.seed) +
                     ", typed: " + testing::PrintToString(calculation.typed));
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.output, platform.lines(screen(result)));
    }
    std::printf("%d calculations, %d with a result line\n", platform.casesInChunk(), withResult);
}

INSTANTIATE_TEST_SUITE_P(Chunk, Differential, testing::Range(0, Target::chunks));

// Every operation on every pair of edge operands: too rare for the generator
// to meet by chance, such as -0 + -0, whose sum is -0.
class SpecialOperands : public testing::TestWithParam<char> {};

TEST_P(SpecialOperands, ResultsMatchTheModel)
{
    const Target& platform = target();
    for (const std::string& first : specialOperands()) {
        for (const std::string& second : specialOperands()) {
            Calculation calculation{first, GetParam(), second, first + " " + GetParam() + " " + second + "\n"};
            const FinishedRun run = runToEnd(platform.lines(calculation.typed));
            SCOPED_TRACE("typed: " + calculation.typed);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, platform.lines(screen(expectedResultLine(calculation, platform.windows))));
        }
    }
}

std::string operationName(const testing::TestParamInfo<char>& row)
{
    static const char* const names[] = {"Sum", "Difference", "Product", "Quotient"};
    return names[std::string_view("+-*/").find(row.param)];
}

INSTANTIATE_TEST_SUITE_P(EachOperator, SpecialOperands, testing::Values('+', '-', '*', '/'), operationName);

} // namespace
