// The generic reader and writer on any message text. The first byte chooses
// flags for writing (ADDLF, INVKLUDGES, INVALIDVIAS, REMOVEKLUDGES, reading
// without text); the rest is the text. Nothing may crash, and plain reading
// and writing back settles: the text it gives stays the same from then on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "message/memory_message.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "platform/env.h"

namespace {

using namespace pelmar;

std::string ReadAndWrite(const std::string& text, std::uint8_t choice, Message* m) {
  static const MemoryHeader kHeader = [] {
    MemoryHeader h;
    h.from = {0, 240, 5, 0};
    h.to = {0, 24012, 7, 0};  // a point of ours in two-dimensional form
    h.from_name = "From";
    return h;
  }();
  MemoryMessage source(kHeader, text);
  m->Clear();
  (void)ReadMessageFrom(source, nullptr, *m, (choice & 16) == 0);
  if (choice & 1) m->SetFlag(Flag::kAddLf);
  if (choice & 2) m->SetFlag(Flag::kInvKludges);
  if (choice & 4) m->SetFlag(Flag::kInvalidVias);
  if (choice & 8) m->SetFlag(Flag::kRemoveKludges);
  MemoryMessage sink;
  (void)RewriteMessage(sink, *m);
  (void)m->LineCount();
  (void)m->FindLine("*", Message::FindMode::kKludge, true);
  return sink.written_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static MessageContext* context = [] {
    auto* c = new MessageContext(PosixEnv());
    c->SetMainAddress({2, 240, 12, 0}, "fidonet", 24012);
    c->time_zone.label = "UTC";
    return c;
  }();
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Message m(*context);
  std::string once = ReadAndWrite(text, choice, &m);
  if ((choice & 31) == 0) {
    // A second round may still add a Via line (a kludge disarmed after this
    // system's Via line reads as text the next time); from then on the text
    // stays as it is.
    std::string twice = ReadAndWrite(once, 0, &m);
    std::string thrice = ReadAndWrite(twice, 0, &m);
    if (thrice != twice) std::abort();
  }
  return 0;
}
