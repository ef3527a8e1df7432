/*
 * Translates between the bytes of a JAM base and the structures used in memory, and between
 * control lines of a message and JAM subfields. The decoders check the signature or the bounds
 * where they can and the encoders write the same offsets, so each pair must change together. On
 * writing, JamSubfieldOfKludge turns a control line into a subfield, attribute bits or nothing; on
 * reading, JamKludgeLines makes lines from the subfields again. Flags go through one table in both
 * directions, and JamExtraBits picks out the attribute bits that table does not cover.
 */
#include "areas/jam/jam_format.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/crc32.h"

namespace pelmar {
namespace {

constexpr std::array<std::uint8_t, 4> kSignature = {'J', 'A', 'M', 0};

// The flags that have a JAM bit, and the bit.
constexpr std::pair<Flag, std::uint32_t> kFlagBits[] = {
    {Flag::kLocal, kJamLocal},         {Flag::kInTransit, kJamInTransit},
    {Flag::kPrivate, kJamPrivate},     {Flag::kReceived, kJamRead},
    {Flag::kSent, kJamSent},           {Flag::kKillSent, kJamKillSent},
    {Flag::kHold, kJamHold},           {Flag::kCrash, kJamCrash},
    {Flag::kImm, kJamImmediate},       {Flag::kDir, kJamDirect},
    {Flag::kRequest, kJamFileRequest}, {Flag::kFile, kJamFileAttach},
    {Flag::kTfs, kJamTruncFile},       {Flag::kKfs, kJamKillFile},
    {Flag::kRrq, kJamReceiptReq},      {Flag::kCfm, kJamConfirmReq},
    {Flag::kOrphan, kJamOrphan},       {Flag::kFpu, kJamForcePickup},
    {Flag::kLok, kJamLocked},
};

// FLAGS words (FSC-0053) that JAM keeps as attribute bits instead.
struct WordBit {
  // Compared as a whole word and without regard to case; a word not in the table stays in the
  // FLAGS subfield.
  std::string_view word;
  std::uint32_t bit;
};
constexpr WordBit kWordBits[] = {
    {"PVT", kJamPrivate},     {"HLD", kJamHold},        {"CRA", kJamCrash},
    {"K/S", kJamKillSent},    {"SNT", kJamSent},        {"RCV", kJamRead},
    {"A/S", 0x00000040},      {"DIR", kJamDirect},      {"FIL", kJamFileAttach},
    {"FRQ", kJamFileRequest}, {"IMM", kJamImmediate},   {"KFS", kJamKillFile},
    {"TFS", kJamTruncFile},   {"LOK", kJamLocked},      {"RRQ", kJamReceiptReq},
    {"CFM", kJamConfirmReq},  {"FPU", kJamForcePickup},
};

// The union of the table's bits, from which JamExtraBits works out what is left over, so a new row
// in the table needs no change there.
std::uint32_t MappedBits() {
  std::uint32_t bits = 0;
  for (const auto& [flag, bit] : kFlagBits) bits |= bit;
  return bits;
}

// "KEYWORD", then ':' or a blank or nothing: the value after them, trimmed.
bool TakeKeyword(std::string_view line, std::string_view keyword, std::string_view* value) {
  if (!StartsWithIgnoreCase(line, keyword)) return false;
  std::string_view rest = line.substr(keyword.size());
  // The keyword must end here, so "REPLYTO: x" is not taken for REPLY. This also makes the order
  // in which keywords are tried unimportant.
  if (!rest.empty() && rest.front() != ':' && !IsBlankOrTab(rest.front())) return false;
  rest = TrimBlanks(rest);
  // One colon is removed, with blanks allowed on both sides: "PID: abc", "PID : abc" and "PID abc"
  // all give "abc". Further colons belong to the value.
  if (!rest.empty() && rest.front() == ':') rest = TrimBlanks(rest.substr(1));
  *value = rest;
  return true;
}

bool IsViaValue(std::string_view line) {
  // The length is tested first, so a bare "Via" does not read a fourth character; a longer word
  // such as "viable" is refused.
  return StartsWithIgnoreCase(line, "VIA") && (line.size() == 3 || IsBlankOrTab(line[3]));
}

}  // namespace

bool HasJamSignature(std::span<const std::uint8_t> b, size_t at) {
  // Too few bytes count as no signature, so callers may pass a short read.
  if (b.size() < at + kSignature.size()) return false;
  for (size_t i = 0; i < kSignature.size(); ++i)
    if (b[at + i] != kSignature[i]) return false;
  return true;
}

bool DecodeJamBaseHeader(std::span<const std::uint8_t> b, JamBaseHeader* h) {
  // On failure the structure is left untouched; Lock and OpenBase then return the damage without
  // having changed the header in memory.
  if (b.size() < kJamBaseHeaderSize || !HasJamSignature(b, 0)) return false;
  h->date_created = LoadU32Le(b, 4);
  h->mod_counter = LoadU32Le(b, 8);
  h->active_messages = LoadU32Le(b, 12);
  h->password_crc = LoadU32Le(b, 16);
  h->base_message_number = LoadU32Le(b, 20);
  return true;
}

// Writes the first 24 bytes and leaves the rest of the buffer alone, which WriteBaseHeader relies
// on to preserve them. The buffer must be at least that long; no check is made here.
void EncodeJamBaseHeader(const JamBaseHeader& h, std::span<std::uint8_t> b) {
  for (size_t i = 0; i < kSignature.size(); ++i) b[i] = kSignature[i];
  StoreU32Le(b, 4, h.date_created);
  StoreU32Le(b, 8, h.mod_counter);
  StoreU32Le(b, 12, h.active_messages);
  StoreU32Le(b, 16, h.password_crc);
  StoreU32Le(b, 20, h.base_message_number);
}

bool DecodeJamHeader(std::span<const std::uint8_t, kJamHeaderSize> b, JamHeader* h) {
  // The span's type guarantees the length, so the signature is all there is to test. The reserved
  // word at offset 6 is not read.
  if (!HasJamSignature(b, 0)) return false;
  h->revision = LoadU16Le(b, 4);
  h->subfield_length = LoadU32Le(b, 8);
  h->times_read = LoadU32Le(b, 12);
  h->msgid_crc = LoadU32Le(b, 16);
  h->reply_crc = LoadU32Le(b, 20);
  h->reply_to = LoadU32Le(b, 24);
  h->first_reply = LoadU32Le(b, 28);
  h->next_reply = LoadU32Le(b, 32);
  h->date_written = LoadU32Le(b, 36);
  h->date_received = LoadU32Le(b, 40);
  h->date_processed = LoadU32Le(b, 44);
  h->message_number = LoadU32Le(b, 48);
  h->attribute = LoadU32Le(b, 52);
  h->attribute2 = LoadU32Le(b, 56);
  h->text_offset = LoadU32Le(b, 60);
  h->text_length = LoadU32Le(b, 64);
  h->password_crc = LoadU32Le(b, 68);
  h->cost = LoadU32Le(b, 72);
  return true;
}

void EncodeJamHeader(const JamHeader& h, std::span<std::uint8_t, kJamHeaderSize> b) {
  for (size_t i = 0; i < kSignature.size(); ++i) b[i] = kSignature[i];
  StoreU16Le(b, 4, h.revision);
  // The reserved word is written as 0 on each encoding, whatever the buffer held.
  StoreU16Le(b, 6, 0);
  StoreU32Le(b, 8, h.subfield_length);
  StoreU32Le(b, 12, h.times_read);
  StoreU32Le(b, 16, h.msgid_crc);
  StoreU32Le(b, 20, h.reply_crc);
  StoreU32Le(b, 24, h.reply_to);
  StoreU32Le(b, 28, h.first_reply);
  StoreU32Le(b, 32, h.next_reply);
  StoreU32Le(b, 36, h.date_written);
  StoreU32Le(b, 40, h.date_received);
  StoreU32Le(b, 44, h.date_processed);
  StoreU32Le(b, 48, h.message_number);
  StoreU32Le(b, 52, h.attribute);
  StoreU32Le(b, 56, h.attribute2);
  StoreU32Le(b, 60, h.text_offset);
  StoreU32Le(b, 64, h.text_length);
  StoreU32Le(b, 68, h.password_crc);
  StoreU32Le(b, 72, h.cost);
}

// The head takes 2 + 2 + 4 = 8 bytes and the data follows without terminator or padding, so a
// five-byte value takes 13 bytes and the next subfield starts right behind it.
void AppendJamSubfield(std::uint16_t id, std::string_view data, std::string* out) {
  PutU16Le(out, id);
  PutU16Le(out, 0);
  PutU32Le(out, static_cast<std::uint32_t>(data.size()));
  out->append(data);
}

// Stops at the first thing that is not a whole subfield and returns those before it, with complete
// set to false. Empty input is complete and gives no fields.
std::vector<JamSubfield> DecodeJamSubfields(std::string_view bytes, bool* complete) {
  std::vector<JamSubfield> fields;
  *complete = true;
  const auto b = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size());
  size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < kJamSubfieldHeadSize) {
      *complete = false;
      break;
    }
    const std::uint16_t id = LoadU16Le(b, at);
    const std::uint32_t length = LoadU32Le(b, at + 4);
    // The reserved word is 0 in every subfield: anything else is no
    // subfield (a subfield length that runs into the next header, as some
    // writers leave it).
    if (LoadU16Le(b, at + 2) != 0) {
      *complete = false;
      break;
    }
    at += kJamSubfieldHeadSize;
    // Compared with the bytes left after the head. Of 30 bytes in all, a first subfield has 22 for
    // its data; a length of 25 is cut short and nothing of it is kept.
    if (length > b.size() - at) {
      *complete = false;
      break;
    }
    fields.push_back({id, std::string(bytes.substr(at, length))});
    // Moves on by at least the head in each round, so subfields of length 0 cannot hold up the
    // loop.
    at += length;
  }
  return fields;
}

JamIndexRecord DecodeJamIndexRecord(std::span<const std::uint8_t> b, size_t at) {
  // No bounds are checked here: the caller must have a whole record at this offset, as IndexRecord
  // ensures by trimming its window.
  return {LoadU32Le(b, at), LoadU32Le(b, at + 4)};
}

void AppendJamIndexRecord(const JamIndexRecord& r, std::string* out) {
  PutU32Le(out, r.to_crc);
  PutU32Le(out, r.header_offset);
}

// Lower-casing first gives names that differ only in ASCII case the same value. The recipient,
// MSGID and REPLY all go through here, so a reply's CRC equals that of the MSGID it quotes.
std::uint32_t JamCrc(std::string_view text) { return ~Crc32(AsciiToLower(text)); }

std::uint32_t JamAttributesOf(FlagSet flags) {
  std::uint32_t bits = 0;
  for (const auto& [flag, bit] : kFlagBits)
    if (Has(flags, flag)) bits |= bit;
  return bits;
}

// Attribute bits without a flag are dropped here; ExtraAttributes hands them on through
// JamExtraBits.
FlagSet FlagsOfJamAttributes(std::uint32_t attribute) {
  FlagSet flags = 0;
  for (const auto& [flag, bit] : kFlagBits)
    if ((attribute & bit) != 0) flags |= Bit(flag);
  return flags;
}

std::uint32_t JamExtraBits(std::uint32_t attribute) {
  // The message kind and the deleted bit are held back as well: WriteNewMessage sets the kind
  // itself, and copying a message must not carry a deletion with it.
  static const std::uint32_t kCarried = MappedBits() | kJamTypeBits | kJamDeleted;
  return attribute & ~kCarried;
}

// Expects the line without its control mark and line end, as AppendKludge passes it. Bits are
// added to what is already there, so several FLAGS lines add up.
std::optional<JamSubfield> JamSubfieldOfKludge(std::string_view line, std::uint32_t* bits) {
  line = TrimBlanks(line);
  std::string_view value;
  if (TakeKeyword(line, "MSGID", &value)) return JamSubfield{kJamMsgid, std::string(value)};
  if (TakeKeyword(line, "REPLY", &value)) return JamSubfield{kJamReplyId, std::string(value)};
  if (TakeKeyword(line, "PID", &value)) return JamSubfield{kJamPid, std::string(value)};
  if (TakeKeyword(line, "PATH", &value)) return JamSubfield{kJamPath, std::string(value)};
  if (TakeKeyword(line, "SEEN-BY", &value)) return JamSubfield{kJamSeenBy, std::string(value)};
  if (TakeKeyword(line, "TZUTC", &value)) return JamSubfield{kJamTzutc, std::string(value)};
  // The address subfields hold what these three say, and AddressKludges makes the lines again on
  // reading; storing them too would keep the same facts twice.
  if (TakeKeyword(line, "INTL", &value) || TakeKeyword(line, "FMPT", &value) ||
      TakeKeyword(line, "TOPT", &value))
    return std::nullopt;
  // Words are split at blanks and commas. "PVT, K/S XMA" sets the private and kill-sent bits and
  // keeps "XMA" as the subfield.
  if (TakeKeyword(line, "FLAGS", &value)) {
    std::string kept;
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && (IsBlankOrTab(value[i]) || value[i] == ',')) ++i;
      size_t start = i;
      while (i < value.size() && !IsBlankOrTab(value[i]) && value[i] != ',') ++i;
      std::string_view word = value.substr(start, i - start);
      // Separators at the end of the line leave an empty word; the index is at the end by then and
      // the loop stops.
      if (word.empty()) continue;
      bool has_bit = false;
      for (const WordBit& w : kWordBits) {
        if (!EqualsIgnoreCase(word, w.word)) continue;
        *bits |= w.bit;
        has_bit = true;
      }
      if (has_bit) continue;
      if (!kept.empty()) kept += ' ';
      kept += word;
    }
    // When all the words became bits there is nothing left to store, and the caller gets the bits
    // alone.
    if (kept.empty()) return std::nullopt;
    return JamSubfield{kJamFlags, kept};
  }
  // Any other line is kept whole, keyword included, so that it can be given back as it came. Via
  // lines take this way too and are recognised again by IsViaValue.
  return JamSubfield{kJamFtsKludge, std::string(line)};
}

// Front lines keep the order of their subfields; the lines for after the text are gathered by
// type. Both strings are appended to, not replaced.
void JamKludgeLines(const std::vector<JamSubfield>& subfields, std::string* front,
                    std::string* tail) {
  std::string seen_by, path, via;
  auto line = [](std::string* out, std::string_view head, std::string_view value) {
    out->append(head);
    out->append(value);
    out->push_back('\r');
  };
  for (const JamSubfield& f : subfields) {
    switch (f.id) {
      case kJamMsgid:
        line(front, "\x01MSGID: ", f.data);
        break;
      case kJamReplyId:
        line(front, "\x01REPLY: ", f.data);
        break;
      case kJamPid:
        line(front, "\x01PID: ", f.data);
        break;
      case kJamTzutc:
        line(front, "\x01TZUTC: ", f.data);
        break;
      case kJamFlags:
        // The literal is split because the F of FLAGS is a hexadecimal digit and would be read as
        // part of the \x01 escape.
        line(front,
             "\x01"
             "FLAGS ",
             f.data);
        break;
      case kJamSeenBy:
        // SEEN-BY goes out without the control mark that the other lines here carry.
        line(&seen_by, "SEEN-BY: ", f.data);
        break;
      case kJamPath:
        line(&path, "\x01PATH: ", f.data);
        break;
      case kJamTrace:
        line(&via, "\x01Via ", f.data);
        break;
      case kJamFtsKludge:
        line(IsViaValue(f.data) ? &via : front, "\x01", f.data);
        break;
      // Names, addresses, subject and file names are not control lines; ReadCurrentHeader takes
      // them from the subfields directly.
      default:
        break;
    }
  }
  // The tail has SEEN-BY first, then PATH, then Via, in whatever order the subfields stand in the
  // header.
  tail->append(seen_by);
  tail->append(path);
  tail->append(via);
}

}  // namespace pelmar
