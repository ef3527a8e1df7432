/*
 * Feeds a message held in strings to a reader and keeps what a writer hands over in separate
 * members, so writing does not disturb the text being read.
 */
#include "message/memory_message.h"

#include "message/message.h"

namespace pelmar {

bool MemoryMessage::OpenMessage(Message&) {
  // Starts again at the first line, so the same message can be read repeatedly.
  position_ = 0;
  return true;
}

bool MemoryMessage::ReadHeader(Message& m) {
  m.from = header_.from;
  m.to = header_.to;
  m.from_name = header_.from_name;
  m.to_name = header_.to_name;
  m.subject = header_.subject;
  m.date_text = header_.date_text;
  // Adds only flags that belong to the attribute word and keeps those already set in the message.
  m.flags |= header_.attributes & FromAttributeWord(0xffff);
  return true;
}

bool MemoryMessage::ReadLine(std::string* line) {
  if (position_ >= text_.size()) return false;
  size_t end = position_;
  // The line end stays in the line and counts towards the limit. CR LF gives two lines, the second
  // holding just the LF.
  while (end < text_.size() && end - position_ < kLineLimit) {
    char c = text_[end++];
    if (c == '\r' || c == '\n' || c == '\x8d') break;
  }
  line->assign(text_, position_, end - position_);
  position_ = end;
  return true;
}

bool MemoryMessage::BeginWrite() {
  written_header_ = {};
  written_.clear();
  return true;
}

bool MemoryMessage::WriteHeader(Message& m) {
  written_header_.from = m.from;
  written_header_.to = m.to;
  written_header_.from_name = m.FromName();
  written_header_.to_name = m.ToName();
  written_header_.subject = m.Subject();
  written_header_.date_text = m.DateText();
  written_header_.attributes = m.flags & FromAttributeWord(0xffff);
  return true;
}

bool MemoryMessage::WriteLine(std::string_view line) {
  written_ += line;
  return true;
}

}  // namespace pelmar
