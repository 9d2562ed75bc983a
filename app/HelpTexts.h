// The texts of the help dialogs: the usage text, the summary of the
// command-line options and the version line. The lines are written here in
// UTF-8 without their line ends; the dialogs turn them into CP932 and end
// every line with CR LF.
#pragma once

#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view kCrLf = "\r\n";

// The 196 lines of the usage text, in order.
std::span<const std::string_view> UsageLines();

// The 17 pieces of the command-line option summary, in order.
std::span<const std::string_view> OptionPieces();

// The text of the version dialog.
inline constexpr std::string_view kVersionText = "Spoolix Version 0.19";
