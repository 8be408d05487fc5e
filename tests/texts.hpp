#pragma once

#include <string>

// The calculator's fixed lines, as they must appear on the screen.
inline const std::string promptLine = "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)";
inline const std::string creditLine = "Rachmonik 2.0 zrobiony przez Telvar (Telvo)";

// The whole screen of a run that got to its end, with "\n" line ends.
inline std::string screen(const std::string& resultLine = "")
{
    return promptLine + "\n" + (resultLine.empty() ? "" : resultLine + "\n") + creditLine + "\n";
}
