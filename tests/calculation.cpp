/*
 * Writes random calculations the way a person could type them and, as a separate step, predicts
 * the line the calculator prints for each. One random engine drives every choice in a calculation:
 * the text of both operands, the operator and the blanks or line ends around them. The prediction
 * reads the operand texts and the operator, not the typed line, so whoever builds a Calculation
 * must keep these in agreement.
 */
#include "calculation.hpp"

#include <charconv>
#include <string_view>

const std::vector<std::string>& specialOperands()
{
    // The pairwise test runs every entry against every entry, itself included: 64 pairs per
    // operator with these eight, so each addition lengthens it.
    static const std::vector<std::string> operands = {
        "0",
        "-0",
        "1.7976931348623157e308",    // the largest double
        "-1.7976931348623157e308",
        "4.9406564584124654e-324",   // the smallest subnormal
        "-2.2250738585072009e-308",  // the largest subnormal
        "1.000005",                  // just above the tie: 1.00001
        "-999999.5",                 // an exact tie, to even: -1e+06
    };
    return operands;
}

int CalculationGenerator::pick(int lowest, int highest)
{
    // Both bounds can be drawn, and lowest must not exceed highest.
    return std::uniform_int_distribution<int>(lowest, highest)(random_);
}

std::string CalculationGenerator::blanks(int most)
{
    static const char kinds[] = {' ', '\t'};
    std::string result;
    for (int n = pick(0, most); n > 0; --n)
        result += kinds[pick(0, 1)];
    return result;
}

std::string CalculationGenerator::number()
{
    const auto digits = [&](int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += static_cast<char>('0' + pick(0, 9));
        return result;
    };

    if (pick(0, 5) == 0)
        return specialOperands()[static_cast<std::size_t>(pick(0, static_cast<int>(specialOperands().size()) - 1))];

    static const char* const signs[] = {"", "", "+", "-"};
    std::string text = signs[pick(0, 3)];
    switch (pick(0, 4)) {
    case 0: text += digits(pick(1, 18)); break;                               // 42
    case 1: text += digits(pick(1, 8)) + "." + digits(pick(1, 10)); break;    // 4.25
    case 2: text += "." + digits(pick(1, 8)); break;                          // .5
    case 3: text += digits(pick(1, 6)) + "."; break;                          // 5.
    default: text += "0.000" + digits(pick(1, 6)); break;                     // 0.0007
    }
    if (pick(0, 2) == 0) {
        text += pick(0, 1) ? "e" : "E";
        // Starting at 1 skips one of the two empty entries, leaving no sign, plus and minus
        // equally likely.
        text += signs[pick(1, 3)];
        // Mostly everyday magnitudes, sometimes past the ends of the double range.
        text += std::to_string(pick(0, 3) ? pick(0, 40) : pick(250, 400));
    }
    return text;
}

Calculation CalculationGenerator::next()
{
    static const std::string others = "x%^&=,;:!?#@$X<>()[]{}|~_\"'`\\";
    Calculation calculation;
    calculation.first = number();
    calculation.second = number();
    const int which = pick(0, 9);
    // Halving 0 to 7 gives each of the four operators two draws in ten, 5 / 2 = 2 picking '*'; 8
    // and 9 take a character the calculator has no operation for.
    calculation.sign = which < 8 ? "+-*/"[which / 2]
                                 : others[static_cast<std::size_t>(pick(0, static_cast<int>(others.size()) - 1))];

    const std::string sign(1, calculation.sign);
    if (pick(0, 1))
        calculation.typed = blanks(2) + calculation.first + blanks(3) + sign + blanks(3) + calculation.second + "\n";
    else
        calculation.typed = blanks(2) + calculation.first + "\n" + blanks(2) + sign + "\n" + blanks(2) + calculation.second + "\n";
    return calculation;
}

std::optional<double> numberValue(const std::string& text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // from_chars takes no leading plus, so the sign is removed here and put back at the end, which
    // also turns "-0" into negative zero.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);

    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond the largest double the reading fails; below the smallest
        // it quietly becomes zero.
        const auto exponent = digits.find_first_of("eE");
        // from_chars reports both ends of the range with one error, so the exponent's sign tells
        // them apart: 1e400 gives nothing, 1e-400 gives zero.
        if (exponent != std::string_view::npos && digits[exponent + 1] != '-')
            return std::nullopt;
        value = 0.0;
    }
    return negative ? -value : value;
}

std::string expectedResultLine(const Calculation& calculation, bool windows)
{
    const auto first = numberValue(calculation.first);
    const auto second = numberValue(calculation.second);
    if (!first || !second)
        return "";

    double value = 0.0;
    std::string label;
    switch (calculation.sign) {
    case '+': label = "Suma"; value = *first + *second; break;
    case '-': label = "Roznica"; value = *first - *second; break;
    case '*': label = "Iloczyn"; value = *first * *second; break;
    case '/': label = "Iloraz"; value = *first / *second; break;
    default: return "";
    }

    char text[64];
    // to_chars writes no terminating zero, so written.ptr marks the end; the longest texts, such
    // as -1.23457e-308, take 13 of the 64 characters.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    std::string shown(text, written.ptr);
    // The Windows runtime writes every NaN without a sign.
    if (windows && shown == "-nan")
        shown = "nan";
    return label + " lcizb to = " + shown;
}
