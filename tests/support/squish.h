// Test-side Squish message bases, written from the published Squish format
// description and kept apart from src/ (there is no Squish program to test
// against): a reader that decodes base.sqd/.sqi and checks every structure
// (both frame chains walked from both ends, the index against the frames),
// and a writer that builds bases the way other Squish programs leave them:
// frames with room to spare, freed frames on the free chain, messages with
// control information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ftn.h"

namespace pelmar::testing {

// The published hash of a recipient name; bit 31 when `read`.
std::uint32_t SquishHashOf(std::string_view name, bool read = false);

struct SqMsg {
  std::uint32_t number = 0;
  std::uint32_t offset = 0;
  std::uint32_t hash = 0;
  // Frame header.
  std::uint32_t frame_length = 0, message_length = 0, control_length = 0;
  std::uint16_t frame_type = 0;
  // XMSG.
  std::uint32_t attributes = 0;
  std::string from, to, subject;
  FtnAddr orig, dest;
  DosTime written, arrived;
  std::uint32_t reply_to = 0;
  std::uint32_t replies[9] = {};
  std::string date_text;
  std::string control;  // the control information up to its NUL
  std::string text;     // the text after it, up to its NUL
};

struct SqDump {
  bool exists = false;
  std::uint32_t count = 0, highest = 0, skip = 0, high_water = 0, next_number = 0;
  std::uint32_t first_frame = 0, last_frame = 0, first_free = 0, last_free = 0;
  std::uint32_t end_of_file = 0, max_messages = 0;
  std::string base_name;
  std::vector<SqMsg> messages;            // in index order
  std::vector<std::uint32_t> chain;       // message frames, first to last
  std::vector<std::uint32_t> free_chain;  // free frames, first to last
  std::vector<std::string> problems;
  std::string Problems() const;
  const SqMsg* Number(std::uint32_t n) const;
};

// Reads base + ".sqd", ".sqi". Problems: a frame chain that loops or leaves
// the file, an index record pointing at no whole message frame or at one
// outside the message chain, numbers out of order, a free frame in the
// message chain. `strict` also counts what a writer stopped between two
// writes leaves and readers survive: a back link not yet changed, a frame
// linked but not yet counted or indexed, a free frame linked past the last
// one the header names, a message count one off.
SqDump ReadSquish(const std::string& base, bool strict = false);

struct SqNew {
  std::uint32_t attributes = 0x0100;  // local
  std::string from = "Sender", to = "Recipient", subject = "Subject";
  FtnAddr orig, dest;
  DosTime written{2024, 3, 5, 12, 30, 0};
  std::string date_text = "05 Mar 24  12:30:00";
  std::string control;      // kludges "\x01MSGID: ...\x01PID: ..." (NUL added)
  std::string text;         // NUL added
  std::uint32_t slack = 0;  // room left in the frame after the message
  bool freed = false;       // written, then deleted: its frame joins the free chain
};

// Writes a whole new base with the messages in order (numbers from 1);
// freed ones leave the index and the message chain for the free chain.
void WriteSquish(const std::string& base, const std::vector<SqNew>& messages);

}  // namespace pelmar::testing
