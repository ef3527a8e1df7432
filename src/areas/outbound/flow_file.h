// The lines of an outbound's list files (FTS-5005), as pure text work:
// file lists (?lo: one file to send per line) and request lists (req: one
// requested name per line, with an optional password). Lines end with CR LF
// or LF. A file-list line may begin with a directive:
//
//   ^ or -   the file is deleted after it was sent
//   #        the file is truncated to 0 bytes after it was sent
//   @        the file is sent and kept (the same as no directive)
//   ~ or !   the line was handled already and is passed over
//   ;        a comment
//
// This program writes "^", "#" or no directive, and reads every one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

// One line of a list file and where it lies.
struct ListLine {
  std::uint64_t offset = 0;  // of its first byte
  std::uint64_t size = 0;    // its bytes with the line end
  std::string text;          // without the line end
};

// The lines of a list file, in order; a last line without a line end is a
// line too. Every byte belongs to exactly one line.
std::vector<ListLine> SplitListLines(std::string_view bytes);

enum class FlowAction { kSend, kDelete, kTruncate };

// What a file-list line asks for.
struct FlowEntry {
  FlowAction action = FlowAction::kSend;
  std::string path;  // the rest of the line after the directive, blanks around it taken away
};

// The entry of a file-list line, or nothing for a line that names no file to
// send (blank, a comment, one already handled).
std::optional<FlowEntry> ParseFlowLine(std::string_view line);
// The line this program writes for an entry: "^" for delete, "#" for
// truncate, nothing else in front (no line end).
std::string FlowLineText(const FlowEntry& entry);
// The first blank-separated word of a text.
std::string_view FirstWord(std::string_view text);

// A request-list line: the requested name and an optional password, which
// begins with "!".
struct RequestEntry {
  std::string name;
  std::string password;  // "" or "!..."
};
std::optional<RequestEntry> ParseRequestLine(std::string_view line);
std::string RequestLineText(const RequestEntry& entry);
// The line as it may be shown in the log: a password is never written out.
std::string RequestLineForLog(const RequestEntry& entry);

// Whether a list file's bytes hold no file entry (file list) or no request
// (request list) any more.
bool HoldsNoFlowEntry(std::string_view bytes);
bool HoldsNoRequest(std::string_view bytes);

// The bytes of a list with the given lines taken out (by offset and size,
// in any order; lines named twice count once). A range that is not a line of
// `bytes` is left alone: only whole lines ever go.
std::string WithoutLines(std::string_view bytes, const std::vector<ListLine>& remove);

}  // namespace pelmar
