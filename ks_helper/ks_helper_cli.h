#pragma once

#include "kill_switch_options.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ks_helper {

// The kill-switch operations the helper runs, one per process.
enum class HelperCommand { Apply, Disable, ImmediateBlock, QueryActive, QueryStrict };

struct HelperInvocation {
    HelperCommand command = HelperCommand::Apply;
    killswitch::KillSwitchOptions options;
};

// The command line after the program's name: the command, then options. Nothing when there is
// no command or it is not one of ours (letter case counts).
std::optional<HelperInvocation> ParseHelperCommandLine(const std::vector<std::string>& arguments);

// The options after the command, read in order over the defaults: a later valued option
// replaces an earlier one, and anything unknown is ignored.
killswitch::KillSwitchOptions ParseHelperOptions(const std::vector<std::string>& arguments);

// The non-empty items between commas, blanks kept.
std::vector<std::string> SplitCommaList(std::string_view text);

// The leading decimal number of the text: blanks and one sign may come first, reading stops at
// the first other character, and nothing read is 0. Values beyond the 32-bit range stop at its
// ends.
std::int32_t ReadLeadingInteger(std::string_view text);

void PrintUsage(std::ostream& stream);

// Runs the helper: usage on the error stream for a bad command line, otherwise the command
// over the system's kill-switch platform with its log on the output stream. Answers the exit
// code.
int RunKillSwitchHelper(const std::vector<std::string>& arguments, std::ostream& out,
                        std::ostream& err);

} // namespace velmo::ks_helper
