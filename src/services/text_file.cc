/*
 * Reads lines and writes text through a buffer for each direction, over a file that the file
 * services open and close. ReadLine takes bytes from buffer_ at pos_ and calls Fill when they run
 * out, while Write gathers text in out_ until Flush hands it to the file. Open, Create and Close
 * go through Reset, so no position, end mark or write failure carries over to the next file.
 */
#include "services/text_file.h"

#include "platform/env.h"
#include "services/services.h"

namespace pelmar {

namespace {

constexpr size_t kBufferSize = 32768;
constexpr size_t kLineMax = 254;
constexpr char kSoftCr = static_cast<char>(141);
constexpr char kSoftLf = static_cast<char>(138);

}  // namespace

TextFile::TextFile(Services& services) : services_(services) {}

TextFile::~TextFile() {
  if (file_) (void)Close();
}

void TextFile::Reset() {
  buffer_.clear();
  pos_ = 0;
  buffer_offset_ = 0;
  at_end_ = false;
  zero_seen_ = false;
  out_.clear();
  write_failed_ = false;
}

bool TextFile::Open(std::string_view name, OpenMode mode, std::uint64_t offset) {
  if (file_) (void)Close();
  Reset();
  name_ = name;
  if (!services_.files().OpenFile(&file_, name, mode)) return false;
  if (offset != 0) {
    OsResult r = file_->Seek(offset);
    if (!r.ok()) {
      services_.ReportError(r.code, name_);
      (void)file_->Close();
      file_.reset();
      return false;
    }
  }
  // Offset counts from here: opened at 100 and with 10 bytes consumed, it gives 110.
  buffer_offset_ = offset;
  return true;
}

bool TextFile::Create(std::string_view name, OpenMode mode) {
  if (file_) (void)Close();
  Reset();
  name_ = name;
  return services_.files().CreateFile(&file_, name, mode);
}

// Call only when buffer_ is used up, since unread bytes would be lost. Adding the old size first
// keeps buffer_offset_ at the file position of buffer_[0].
bool TextFile::Fill() {
  buffer_offset_ += buffer_.size();
  buffer_.resize(kBufferSize);
  pos_ = 0;
  size_t got = 0;
  OsResult r = file_->Read(buffer_.data(), buffer_.size(), &got);
  if (!r.ok()) {
    buffer_.clear();
    services_.ReportError(r.code, name_);
    return false;
  }
  buffer_.resize(got);
  // A short read is not taken for the end, only a read of 0 bytes.
  if (got == 0) at_end_ = true;
  return true;
}

bool TextFile::ReadLine(std::string* line) {
  line->clear();
  if (!file_ || zero_seen_) return false;
  for (;;) {
    if (pos_ == buffer_.size()) {
      if (at_end_ || !Fill()) {
        zero_seen_ = true;  // nothing more is delivered
        return !line->empty();
      }
      if (buffer_.empty()) {
        zero_seen_ = true;
        return !line->empty();
      }
    }
    char c = buffer_[pos_];
    if (c == kSoftCr || c == kSoftLf) {
      ++pos_;
    } else if (c == '\r') {
      // CR LF is one line end: take the LF with it, so that an LF opening a
      // line is an empty line of a Unix-style file (and line numbers count it).
      ++pos_;
      // The LF may be the first byte of the next block.
      if (pos_ == buffer_.size() && !at_end_) (void)Fill();
      if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      return true;
    } else if (c == '\n') {
      ++pos_;
      return true;
    } else if (c == '\0') {
      if (line->empty()) {
        zero_seen_ = true;  // a 0 opening a line ends the file
        return false;
      }
      ++pos_;
      return true;
    } else {
      // A full line ends before the character; it opens the next line.
      if (line->size() == kLineMax) return true;
      // Line ends are tested before the length, so 254 characters and a CR make one line, with no
      // empty one after it.
      line->push_back(c);
      ++pos_;
    }
  }
}

std::uint64_t TextFile::Offset() const { return buffer_offset_ + pos_; }

bool TextFile::Write(std::string_view text) {
  if (!file_ || write_failed_) return false;
  out_ += text;
  if (out_.size() >= kBufferSize) return Flush();
  return true;
}

bool TextFile::WriteLine(std::string_view text) {
  if (!Write(text)) return false;
  return Write("\r\n");
}

bool TextFile::Flush() {
  if (!file_ || write_failed_) return false;
  if (out_.empty()) return true;
  OsResult r = file_->Write(out_.data(), out_.size());
  // Cleared even when the write failed: these bytes are not tried again.
  out_.clear();
  if (!r.ok()) {
    write_failed_ = true;  // reported once; later writes only answer false
    services_.ReportError(r.code, name_);
    return false;
  }
  return true;
}

bool TextFile::Close() {
  if (!file_) return true;
  // Taken before Reset clears write_failed_, so an earlier failed write still makes Close answer
  // false.
  bool flushed = write_failed_ ? false : Flush();
  bool closed = services_.files().CloseFile(&file_, name_);
  Reset();
  return flushed && closed;
}

}  // namespace pelmar
