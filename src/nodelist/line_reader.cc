/*
 * Cuts a file into lines, each with its byte offset, while reading it in blocks. ReadLine asks the
 * splitter for a line and, when Next has none but the text has not ended, reads one more block and
 * feeds it. The splitter does no I/O and keeps its state between blocks, so a line or a CR LF pair
 * may straddle two of them.
 */
#include "nodelist/line_reader.h"

#include <algorithm>

#include "services/services.h"

namespace pelmar {

namespace {

constexpr char kEndOfFileMark = 0x1A;

}  // namespace

void LineSplitter::Reset(std::uint64_t offset) {
  pending_.clear();
  at_ = 0;
  offset_ = offset;
  at_end_ = false;
  ended_ = false;
  skip_lf_ = false;
  skipping_ = false;
}

void LineSplitter::Feed(std::string_view bytes, bool at_end) {
  if (at_ > 0) {
    pending_.erase(0, at_);
    at_ = 0;
  }
  pending_.append(bytes);
  at_end_ = at_end_ || at_end;
}

bool LineSplitter::Next(std::string* line, std::uint64_t* start) {
  for (;;) {
    if (ended_) return false;
    const size_t size = pending_.size();
    if (skipping_) {
      size_t end = pending_.find_first_of("\r\n", at_);
      if (end == std::string::npos) {
        offset_ += size - at_;
        at_ = size;
        if (at_end_) ended_ = true;
        return false;
      }
      offset_ += end - at_ + 1;
      skip_lf_ = pending_[end] == '\r';
      at_ = end + 1;
      skipping_ = false;
      continue;
    }
    if (skip_lf_) {
      if (at_ == size && !at_end_) return false;  // is an LF next? not known yet
      // From offset 100, "ab" CR LF "cd" gives ab at 100; the CR moves offset_ to 103 and the LF
      // skipped here to 104, where cd starts.
      if (at_ < size && pending_[at_] == '\n') {
        ++at_;
        ++offset_;
      }
      skip_lf_ = false;
    }
    if (at_ == size) {
      if (at_end_) ended_ = true;
      return false;
    }
    // The mark ends the text only where a line would start; inside a line it is kept as a
    // character.
    if (pending_[at_] == kEndOfFileMark) {
      ended_ = true;
      return false;
    }
    size_t end = pending_.find_first_of("\r\n", at_);
    size_t stop = end == std::string::npos ? size : end;
    size_t length = stop - at_;
    if (end == std::string::npos && !at_end_ && length <= kMaxLineLength) return false;
    line->assign(pending_, at_, std::min(length, kMaxLineLength));
    *start = offset_;
    // The full length counts even when the line was cut, so later offsets stay true file
    // positions.
    offset_ += length;
    at_ = stop;
    if (end == std::string::npos) {
      // Without a line end in sight: the last line of the text, or an
      // overlong one whose rest is still to come and is dropped.
      skipping_ = !at_end_;
      return true;
    }
    skip_lf_ = pending_[at_] == '\r';
    ++at_;
    ++offset_;
    return true;
  }
}

// With a buffer of 0 bytes no read could be shorter than the buffer, so ReadLine would never see
// the end; hence at least 1.
NodelistTextReader::NodelistTextReader(Services& services, size_t buffer_size)
    : services_(services), buffer_(std::max<size_t>(buffer_size, 1)) {}

NodelistTextReader::~NodelistTextReader() {
  if (file_ != nullptr) (void)file_->Close();
}

bool NodelistTextReader::Open(std::string_view name, OpenMode mode, std::uint64_t offset,
                              bool* missing) {
  Close();
  name_ = name;
  failed_ = false;
  splitter_.Reset(offset);
  if (!services_.files().OpenFile(&file_, name, mode, missing)) return false;
  OsResult r = file_->Seek(offset);
  if (!r.ok()) {
    services_.ShowError(r.code, name_);
    (void)file_->Close();
    file_.reset();
    return false;
  }
  return true;
}

bool NodelistTextReader::ReadLine(std::string* line, std::uint64_t* start) {
  while (!splitter_.Next(line, start)) {
    if (splitter_.ended() || file_ == nullptr || failed_) return false;
    size_t got = 0;
    OsResult r = file_->Read(buffer_.data(), buffer_.size(), &got);
    if (!r.ok()) {
      services_.ShowError(r.code, name_);
      failed_ = true;
      return false;
    }
    // A short read marks the end; a file that fills its last block exactly takes one more read, of
    // 0 bytes.
    splitter_.Feed(std::string_view(buffer_.data(), got), got < buffer_.size());
  }
  return true;
}

bool NodelistTextReader::Close() {
  if (file_ == nullptr) return true;
  return services_.files().CloseFile(&file_, name_);
}

}  // namespace pelmar
