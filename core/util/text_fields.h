// SPDX-License-Identifier: Apache-2.0
// Texts that came from outside (cameras, repositories, files), made safe for output: valid UTF-8,
// no control characters, no account in a URL, and CSV fields.
#pragma once

#include <string>
#include <string_view>

namespace camlift {

// Starts every CSV file, so that spreadsheet programs read it as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The text as valid UTF-8: every byte that does not belong to a well-formed sequence becomes
// U+FFFD. Names of some dialects arrive in whatever encoding the camera uses.
std::string ToValidUtf8(std::string_view text);
// One CSV field of a text that came from a camera: cleaned as ShownText, quoted where it must be,
// and with a leading apostrophe where a spreadsheet would take it for a formula.
std::string CsvField(const std::string& raw);
// The one rule for outside text that is shown (a terminal, a log line, a log file, a window):
// valid UTF-8 (ToValidUtf8), and every control character - C0 (ESC, CR, LF, TAB, ...), DEL and
// C1 (U+0080..U+009F, the 8-bit escape introducers) - a blank, and so is every bidirectional
// control and the line and paragraph separators (U+2028, U+2029). A camera's or a repository's
// text can then neither send escape sequences, nor overwrite a line, nor break a table or a log
// into lines that look like the program's own, nor show its characters in another order.
std::string ShownText(std::string_view text);
// The text with the account of every URL in it left out: "scheme://user:password@host/..."
// becomes "scheme://***@host/...". Every repository address that is shown goes through it.
std::string WithoutUrlAccounts(std::string_view text);

}  // namespace camlift
