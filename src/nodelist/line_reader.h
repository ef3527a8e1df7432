// Reads a nodelist file line by line from a given byte offset, telling
// where each line starts (the index records the offsets of Zone, Region and
// Host lines, and the lookups start reading there). Lines end at CR LF, LF
// or CR; a ^Z (the old end-of-file mark) at the start of a line ends the
// text. A line longer than kMaxLineLength keeps its start and loses the
// rest, so that an overlong line never turns into extra lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "services/file_services.h"

namespace pelmar {

class Services;

// Splits bytes fed in pieces into lines; the file reader below feeds it.
// Kept apart from the file so that the line rules can be tried on any bytes.
class LineSplitter {
 public:
  static constexpr size_t kMaxLineLength = 1024;

  // Starts over; the first byte fed will be at `offset`.
  void Reset(std::uint64_t offset);
  // Adds the next bytes; `at_end` when no more will come.
  void Feed(std::string_view bytes, bool at_end);
  // The next complete line (without its end) and the offset of its first
  // byte; false when the bytes fed so far hold no complete line (more are
  // needed, or the text has ended: see ended()).
  bool Next(std::string* line, std::uint64_t* start);
  // True when no further line will come.
  bool ended() const { return ended_; }

 private:
  std::string pending_;       // bytes fed and not yet delivered
  size_t at_ = 0;             // first byte of pending_ not yet delivered
  std::uint64_t offset_ = 0;  // file offset of pending_[at_]
  bool at_end_ = false;
  bool ended_ = false;
  bool skip_lf_ = false;   // the last line ended with a CR: an LF after it belongs to it
  bool skipping_ = false;  // dropping the rest of an overlong line
};

class NodelistTextReader {
 public:
  // `buffer_size` bytes are read from the file at a time.
  NodelistTextReader(Services& services, size_t buffer_size);
  ~NodelistTextReader();
  NodelistTextReader(const NodelistTextReader&) = delete;
  NodelistTextReader& operator=(const NodelistTextReader&) = delete;

  // Opens the file (reported when it cannot be) to read from `offset`.
  // With `missing` given, a file that is not there is not reported.
  bool Open(std::string_view name, OpenMode mode, std::uint64_t offset = 0,
            bool* missing = nullptr);
  // The next line and the offset it starts at; false at the end of the text
  // and after a read error (reported; failed() then tells).
  bool ReadLine(std::string* line, std::uint64_t* start);
  bool failed() const { return failed_; }
  // Closes the file; a failing close is reported.
  bool Close();

 private:
  Services& services_;
  std::unique_ptr<File> file_;
  std::string name_;
  std::vector<char> buffer_;
  LineSplitter splitter_;
  bool failed_ = false;
};

}  // namespace pelmar
