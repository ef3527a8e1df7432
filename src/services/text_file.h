// A buffered text file opened through the file services. Line input follows
// the configuration reader's rules: a line ends at CR or at LF, and an LF
// directly after a CR belongs to it (CR LF is one line end, LF alone is one
// too, so the blank lines of a Unix-style file are counted); the
// bytes 141 and 138 are dropped; a 0 ends the line, and a 0 at the start of a
// line is the end of the file; a line holds at most 254 characters and what
// lies beyond becomes the next line; the end of the file ends the last line.
//
// A TextFile is either read or written, not both. Output is buffered and
// written on Flush, Close, or when 32 KiB have gathered; a failed write is
// reported once and every later write answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/file_services.h"

namespace pelmar {

class TextFile {
 public:
  explicit TextFile(Services& services);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens an existing file (OpenFile with the mode) positioned at `offset`.
  bool Open(std::string_view name, OpenMode mode, std::uint64_t offset = 0);
  // Creates or truncates the file for writing.
  bool Create(std::string_view name, OpenMode mode);
  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  // The next line without its line end; false at the end of the file (or on
  // a read error, which is reported).
  bool ReadLine(std::string* line);
  // Offset of the next byte not yet delivered by ReadLine.
  std::uint64_t Offset() const;

  // Buffered output; Flush and Close report a failed write.
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text);  // text, CR, LF
  bool Flush();
  // Writes what is buffered and closes; true when all of it reached the file
  // and the close succeeded. Closing a closed file is true.
  bool Close();

 private:
  void Reset();
  bool Fill();

  Services& services_;
  std::unique_ptr<File> file_;
  std::string name_;
  std::string buffer_;
  size_t pos_ = 0;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  bool at_end_ = false;              // the file has no more bytes
  bool zero_seen_ = false;           // no more lines are delivered
  std::string out_;
  bool write_failed_ = false;
};

}  // namespace pelmar
