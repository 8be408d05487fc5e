#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

// One well-formed calculation as a person might type it.
struct Calculation {
    std::string first;
    char sign = '+';
    std::string second;
    std::string typed;  // the three, laid out on one line or three, line end last
};

// Seeded, so a failing case can be replayed with the same --seed.
class CalculationGenerator {
public:
    explicit CalculationGenerator(unsigned seed) : random_(seed) {}
    Calculation next();

private:
    std::string number();
    std::string blanks(int most);
    int pick(int lowest, int highest);

    std::mt19937 random_;
};

// Operands at the edges of IEEE double arithmetic, where a result's sign or
// class turns: both zeros, the largest finite values, subnormals, and values
// whose sixth significant digit sits at a rounding edge.
const std::vector<std::string>& specialOperands();

// The number the calculator reads from `text`, or nothing when the reading
// fails because the value lies beyond the range of a double.
std::optional<double> numberValue(const std::string& text);

// The result line the calculator must write for `calculation`, without its
// line end; empty when it writes none. Computed from the IEEE arithmetic and
// the six-significant-digit rule alone, through <charconv> rather than the
// stream library the calculator uses.
std::string expectedResultLine(const Calculation& calculation, bool windows);
