#pragma once

#include <string>
#include <string_view>

namespace duruz::platform {

// "duruz: KIND: TEXT\n", with the text's line breaks (and other control characters) turned into
// blanks, so one call is always one line.
std::string FormatStderrLine(std::string_view kind, std::string_view text);

// Writes the whole line to standard error with one write call where it fits, so lines of several
// threads or processes never interleave. Errors are ignored: there is nowhere else to report them.
void WriteStderrLine(std::string_view line);

}  // namespace duruz::platform
