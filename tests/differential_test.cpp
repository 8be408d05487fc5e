// Thousands of generated calculations, each checked against a model of the
// arithmetic and the output format that shares no code with the program.

#include "calculation.hpp"
#include "program_run.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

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

} // namespace
