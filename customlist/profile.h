// Private-profile (INI) items over a file's bytes in memory, and the raw list parse of
// music.ini. Nothing here touches the disk: a write takes the file's bytes and gives back the
// new bytes, which the caller stores in one piece.
//
// Layout read and written (GBK bytes):
// - A line ends at "\n"; a "\r" right before that "\n" belongs to the line ending. A bare
//   "\n" therefore ends a line as well as "\r\n" does, and each line keeps its own ending
//   when the file is rewritten. A lone "\r" is an ordinary byte. The last line may have no
//   ending at all.
// - A section header is a line that, without the spaces and tabs around it, begins with "["
//   and ends with "]" and holds no "=". The section's name is what lies between, without
//   spaces and tabs around it. A section runs to the next header. Lines before the first
//   header belong to no section.
// - An entry is any other line that holds "=": its name is what precedes the "=", its value
//   what follows it, each without the spaces and tabs around it; on read, one pair of
//   matching outer quotes (" or ') is removed from the value. There is no comment syntax:
//   lines without "=" are kept and skipped.
// - A name that holds "=" is found too: the line must begin with the whole name (after
//   leading spaces) followed by optional spaces and "=". For names without "=" this is the
//   same as comparing the text before the line's first "=".
// - Section and entry names are compared character by character in GBK, ignoring the case
//   of ASCII letters only. A double-byte character (base/text.h) is
//   one character: its trail byte is never folded and never read as "\", "=", "[" or "]".
//   The empty name is a name like any other; the names asked for are compared without the
//   spaces and tabs around them.
// - Of duplicate sections only the first is used, and of duplicate names in it the first.
// - A write changes only the bytes of the one line it concerns and never removes a section.
//   A new entry is put right after the section's last entry line (right after the header
//   when it has none). When that line has no "\r\n" ending (it is the last line of the
//   file, or ends in a bare "\n"), a "\r\n" goes in first, so that the new entry stands on
//   its own line for this reader and for the raw parse alike. A missing section is appended
//   at the end of the file, after a "\r\n" when the file does not end in one. New lines end
//   in "\r\n"; values and new names are written as given.
// - Names, values and sections that hold "\r", "\n" or a zero byte are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace sb {

namespace profile {

// The value of `name` in `section`; the empty text when the section or the name is missing.
std::string ReadItem(std::string_view file, std::string_view section, std::string_view name);

// The file's bytes after storing name=value in section: the first line of the name gets
// the new value (its name keeps its spelling), or a new line is added. nullopt when nothing
// is to be written: the value is already stored, or a text holds "\r", "\n" or a zero byte.
std::optional<std::string> WriteItem(std::string_view file, std::string_view section,
                                     std::string_view name, std::string_view value);

// The file's bytes without the first line of `name` in `section`; nullopt when there is no
// such line (or the name holds "\r", "\n" or a zero byte), so the file stays as it is.
std::optional<std::string> RemoveItem(std::string_view file, std::string_view section,
                                      std::string_view name);

}  // namespace profile

// The names the custom list shows for music.ini's bytes, in file order: the bytes are cut at
// every "\r\n", and each piece that holds "=" gives the bytes before its first "=". Pieces
// without "=" (headers, blank lines, the empty piece after a final "\r\n") give nothing.
// This reads every section and does not use the profile reader. Zero bytes are kept.
// `onName` is called with each name (a view into `bytes`).
template <typename OnName>
void ForEachCustomListName(std::string_view bytes, OnName&& onName) {
  size_t start = 0;
  for (;;) {
    const size_t at = bytes.find("\r\n", start);
    const std::string_view piece =
        bytes.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos) onName(piece.substr(0, eq));
    if (at == std::string_view::npos) return;
    start = at + 2;
  }
}

std::vector<std::string> ParseCustomListNames(std::string_view bytes);

}  // namespace sb
