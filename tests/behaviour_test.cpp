// A person's sessions with the calculator, one row each: what they type, the
// exact text on the screen, and whether the program then waits for Enter.

#include "program_run.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

enum class Then {
    Waits,       // waits for input, its input open and empty, until one more Enter
    EndsAtOnce,  // ends by itself although input stays open, never waiting
    EndOfInput,  // input is closed after the typing; it ends by itself
};

struct Session {
    const char* name;
    std::string typed;
    std::string result;  // the result line, empty when none is written
    Then then;
    // The Windows runtime's own text for the value, where it differs.
    std::string windowsResult = "";
};

void PrintTo(const Session& session, std::ostream* os) { *os << session.name; }

const Session sessions[] = {
    // The example from the prompt, and the same on one line.
    {"ExampleOnThreeLines", "3\n*\n4\n", "Iloczyn lcizb to = 12", Then::Waits},
    {"ExampleOnOneLine", "3 * 4\n", "Iloczyn lcizb to = 12", Then::Waits},
    {"ExampleWithoutBlanks", "3*4\n", "Iloczyn lcizb to = 12", Then::Waits},
    {"TabsAndBlankLines", "\t3\n\n \t*\n\n4\n", "Iloczyn lcizb to = 12", Then::Waits},

    // The four operators, and signs the number reader must leave alone.
    {"Sum", "2+3\n", "Suma lcizb to = 5", Then::Waits},
    {"DifferenceWithoutBlanks", "7-2\n", "Roznica lcizb to = 5", Then::Waits},
    {"DifferenceOfNegative", "7 - -2\n", "Roznica lcizb to = 9", Then::Waits},
    {"NegativeFirstOperand", "-3*4\n", "Iloczyn lcizb to = -12", Then::Waits},
    {"PlusSignedOperand", "+3++4\n", "Suma lcizb to = 7", Then::Waits},
    {"Quotient", "10/4\n", "Iloraz lcizb to = 2.5", Then::Waits},

    // Six significant digits: fixed from 1e-4 up to 1e6, scientific beyond.
    {"OneThird", "1/3\n", "Iloraz lcizb to = 0.333333", Then::Waits},
    {"TwoThirdsRoundsUp", "2/3\n", "Iloraz lcizb to = 0.666667", Then::Waits},
    {"BinaryFractionHidden", "0.1+0.2\n", "Suma lcizb to = 0.3", Then::Waits},
    {"SmallestFixed", "0.0001*1\n", "Iloczyn lcizb to = 0.0001", Then::Waits},
    {"SmallScientific", "0.00001*1\n", "Iloczyn lcizb to = 1e-05", Then::Waits},
    {"LargestFixed", "999999*1\n", "Iloczyn lcizb to = 999999", Then::Waits},
    {"RoundingCarriesToScientific", "999999.5+0\n", "Suma lcizb to = 1e+06", Then::Waits},
    {"SixDigitMantissa", "123456*10\n", "Iloczyn lcizb to = 1.23456e+06", Then::Waits},
    {"MillionSquared", "1e6*1e6\n", "Iloczyn lcizb to = 1e+12", Then::Waits},
    {"ExponentsAndBareDots", "1E2*.5e-1\n", "Iloczyn lcizb to = 5", Then::Waits},
    {"TrailingDot", "5.+.5\n", "Suma lcizb to = 5.5", Then::Waits},
    {"ExactZeroDifference", "0.5-0.5\n", "Roznica lcizb to = 0", Then::Waits},

    // IEEE results where nothing traps.
    {"DivideByZero", "5/0\n", "Iloraz lcizb to = inf", Then::Waits},
    {"NegativeByZero", "-5/0\n", "Iloraz lcizb to = -inf", Then::Waits},
    {"ByNegativeZero", "5/-0\n", "Iloraz lcizb to = -inf", Then::Waits},
    {"ZeroByZero", "0/0\n", "Iloraz lcizb to = -nan", Then::Waits, "Iloraz lcizb to = nan"},
    {"ProductOverflows", "1e308*10\n", "Iloczyn lcizb to = inf", Then::Waits},
    {"SubnormalOperand", "1e-320*1\n", "Iloczyn lcizb to = 9.99989e-321", Then::Waits},

    // Any other operator: no result line, nothing else changes.
    {"UnknownOperatorLetter", "3 x 4\n", "", Then::Waits},
    {"UnknownOperatorPercent", "3%4\n", "", Then::Waits},

    // Something still pending after the discard satisfies the wait.
    {"BlankBeforeEnter", "3 * 4 \n", "Iloczyn lcizb to = 12", Then::EndsAtOnce},
    {"TwoCalculationsOnOneLine", "1+1 2+2\n", "Suma lcizb to = 2", Then::EndsAtOnce},
    // The wait takes one character, not a line: the x ends it without Enter.
    {"OneCharacterEndsTheWait", "3*4\nx", "Iloczyn lcizb to = 12", Then::EndsAtOnce},
    {"LetterFirst", "abc\n", "", Then::EndsAtOnce},
    {"DecimalComma", "1,5 * 2\n", "", Then::EndsAtOnce},
    // A half-read input never shows a made-up result.
    {"SecondOperandNotANumber", "3 + x\n", "", Then::EndsAtOnce},
    {"SecondOperandOutOfRange", "3+1e999\n", "", Then::EndsAtOnce},
    {"FirstOperandOutOfRange", "-1e999 + 3\n", "", Then::EndsAtOnce},

    // Input that ends early.
    {"NoFinalLineEnd", "3*4", "Iloczyn lcizb to = 12", Then::EndOfInput},
    {"NothingTyped", "", "", Then::EndOfInput},
    {"EndsBeforeSecondOperand", "3\n*\n", "", Then::EndOfInput},
    {"EndsAfterFirstOperand", "3", "", Then::EndOfInput},
};

class Calculator : public testing::TestWithParam<Session> {};

TEST_P(Calculator, ShowsTheResultAndEndsAsTyped)
{
    const Session& session = GetParam();
    const Target& platform = target();
    const std::string result =
        platform.windows && !session.windowsResult.empty() ? session.windowsResult : session.result;
    const std::string expected = platform.lines(screen(result));

    ProgramRun run;
    run.send(platform.lines(session.typed));
    if (session.then == Then::EndOfInput)
        run.closeInput();

    if (session.then == Then::Waits) {
        // All three lines must have been flushed before the program waits.
        ASSERT_TRUE(run.awaitOutput(expected.size(), platform.limit))
            << run.state() << ", having shown only:\n" << run.output();
        ASSERT_TRUE(run.awaitInputWait(platform.limit)) << run.state() << ", where it should wait for Enter";
        EXPECT_EQ(run.output(), expected);
        run.send(platform.lines("\n"));
    }
    EXPECT_EQ(run.awaitExit(platform.limit), 0) << run.state() << ", where it should have ended";
    EXPECT_EQ(run.output(), expected);
    EXPECT_EQ(run.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Sessions, Calculator, testing::ValuesIn(sessions),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CalculatorStart, PromptArrivesBeforeAnythingIsTyped)
{
    ProgramRun run;
    const std::string expected = target().lines(promptLine + "\n");
    ASSERT_TRUE(run.awaitOutput(expected.size(), target().limit)) << run.state();
    EXPECT_TRUE(run.awaitInputWait(target().limit)) << run.state() << ", where it should wait for the first number";
    EXPECT_EQ(run.output(), expected);
}

TEST(CalculatorStart, IgnoresCommandLineArguments)
{
    ProgramRun run({"--help", "1+1", "/?"});
    run.send(target().lines("3\n*\n4\n\n"));
    run.closeInput();
    EXPECT_EQ(run.awaitExit(target().limit), 0);
    EXPECT_EQ(run.output(), target().lines(screen("Iloczyn lcizb to = 12")));
}

} // namespace
