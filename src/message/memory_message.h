// A message held in memory, as both a source and a sink of the generic reader
// and writer: for tests and fuzzing, and for code that builds a message from
// text. Its lines are cut as the areas cut them: after each CR, LF or soft
// return (141), and after 254 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/attributes.h"
#include "message/message_io.h"

namespace pelmar {

// The header fields a format carries.
struct MemoryHeader {
  FidoAddress from;
  FidoAddress to;
  std::string from_name;
  std::string to_name;
  std::string subject;
  std::string date_text;
  FlagSet attributes = 0;  // codes 1..16
};

class MemoryMessage : public MessageSource, public MessageSink {
 public:
  static constexpr size_t kLineLimit = 254;

  MemoryMessage() = default;
  MemoryMessage(MemoryHeader header, std::string text)
      : header_(std::move(header)), text_(std::move(text)) {}

  // Reading: the header goes into the record (its zones as given, 0 becomes
  // the main zone later), then the text line by line.
  bool OpenMessage(Message& message) override;
  bool ReadHeader(Message& message) override;
  bool ReadLine(std::string* line) override;
  bool CloseMessage() override { return true; }

  // Writing: the header fields and the text written are kept.
  bool BeginWrite() override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  bool EndWriteNew(Message&, CopyRole) override { return true; }
  bool EndWriteUpdate(Message&) override { return true; }

  const MemoryHeader& written_header() const { return written_header_; }
  const std::string& written_text() const { return written_; }

 private:
  MemoryHeader header_;
  std::string text_;
  size_t position_ = 0;
  MemoryHeader written_header_;
  std::string written_;
};

}  // namespace pelmar
