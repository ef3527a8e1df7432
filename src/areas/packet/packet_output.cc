/*
 * Puts messages into packets and converts between the program's messages and the packed form.
 * Deliver reuses the packet that the same object made earlier for the same address, directory and
 * extension, or makes a new one, then appends through AppendHeld or AppendToPacket. The list of
 * made packets is the shared state: each entry carries the offset of its end marker from one
 * append to the next, and perhaps an open reader. An entry whose file was taken or changed is
 * dropped and never written to again.
 */
#include "areas/packet/packet_output.h"

#include <algorithm>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_writer.h"
#include "areas/summary.h"
#include "base/ascii.h"
#include "base/coding.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/data_list.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/message.h"
#include "message/message_context.h"
#include "platform/packed_time.h"
#include "services/services.h"

namespace pelmar {
namespace {

// A packet with at least one byte of a message.
constexpr std::uint64_t kPacketWithMessage = kEmptyPacketSize + 1;

}  // namespace

std::string PacketPassword(DataList* list, const FidoAddress& address) {
  if (list == nullptr) return {};
  Probe probe;
  probe.address = &address;
  // PASSWORDADDRESS: with the match option the address alone decides, not
  // a subject. VERSION7: without it, a point is not taken for its boss.
  const MatchOption option = list->code() == kCodeVersion7 ? 0 : 1;
  DataItem* entry = list->Match(probe, option);
  if (entry == nullptr) return {};
  // The entry's own text goes before the one in the probe; with neither, the password is empty. It
  // is cut to the 8 bytes that the header can hold.
  const std::string* password = entry->Text() != nullptr ? entry->Text() : probe.text;
  return password != nullptr ? password->substr(0, kPacketPasswordSize) : std::string();
}

// Only net and node fit into the fixed part, so zones and points are not carried by it, and the
// cost stays 0. EncodePackedHead then cuts the strings and removes the bits that packets do not
// carry.
std::string PackedHeadOf(const Message& message) {
  PackedMessage m;
  m.orig_node = message.from.node;
  m.dest_node = message.to.node;
  m.orig_net = message.from.net;
  m.dest_net = message.to.net;
  m.attributes = AttributeWord(message.flags);
  m.date_text = message.DateText();
  m.to_name = message.ToName();
  m.from_name = message.FromName();
  m.subject =
      message.HasFlag(Flag::kFile) ? PackedAttachSubject(message.Subject()) : message.Subject();
  return EncodePackedHead(m);
}

// The strings are moved out of `packed`, so they must not be read from it afterwards; its text is
// left for the caller. Both addresses get the same zone and point 0, as the fixed part has
// neither.
void TakePackedHeader(PackedMessage& packed, std::uint16_t zone, const FidoAddress& route_to,
                      Message& message) {
  message.from = {zone, packed.orig_net, packed.orig_node, 0};
  message.to = {zone, packed.dest_net, packed.dest_node, 0};
  message.route_to = route_to;
  // Bits a packet does not carry say nothing: a packet from elsewhere
  // cannot make its messages look locally written.
  message.flags |= FromAttributeWord(CarriedAttributes(packed.attributes));
  message.cost = packed.cost;
  message.date_text = std::move(packed.date_text);
  message.to_name = std::move(packed.to_name);
  message.from_name = std::move(packed.from_name);
  message.subject = std::move(packed.subject);
}

// A NUL ends the text of a packed message, so one inside a line would cut off everything after it
// for a reader.
void AppendPackedLine(std::string* out, std::string_view line) {
  for (char c : line)
    if (c != '\0') out->push_back(c);
}

std::vector<MessageSummary> SummarizePacket(std::string_view bytes, std::uint16_t main_zone) {
  std::vector<MessageSummary> summaries;
  // Bytes too short for a header give an empty list, not an error.
  if (bytes.size() < kPacketHeaderSize) return summaries;
  const PacketHeader header = DecodePacketHeader(Bytes(bytes).first<kPacketHeaderSize>());
  const FidoAddress origin = PacketOrigin(header, main_zone);
  const FidoAddress destination = PacketDestination(header, main_zone);
  size_t at = kPacketHeaderSize;
  // Messages are numbered from 1 in stored order. The end marker, a bad type or a message cut
  // short all end the loop, and the summaries gathered so far are returned.
  for (std::int32_t number = 1; at < bytes.size(); ++number) {
    PackedMessage m;
    size_t size = 0;
    if (ParsePackedMessage(Bytes(bytes).subspan(at), &m, &size) != PackedParse::kMessage) break;
    at += size;
    // The zones come from the packet header, since a packed message has only nets and nodes.
    summaries.push_back(
        SummarizeMessage(number, m.from_name, {origin.zone, m.orig_net, m.orig_node, 0}, m.to_name,
                         {destination.zone, m.dest_net, m.dest_node, 0}, m.subject, m.text));
  }
  return summaries;
}

bool PacketOutput::Usable(const Created& created) {
  Services& services = program_.services();
  const std::string path = created.directory + created.name;
  // Sent and removed meanwhile, or left without a message: a new one.
  FileInfo info;
  // A packet of 60 bytes is just the header and end marker; 61 is the least that counts as holding
  // a message.
  return services.env().Stat(path, &info).ok() && info.size >= kPacketWithMessage;
}

AppendResult PacketOutput::AppendHeld(Created& created, const std::string& file,
                                      std::string_view message) {
  Services& services = program_.services();
  // A running number instead of a clock, so that the order of use is exact even for appends in
  // quick succession.
  created.last_use = ++uses_;
  // This must be read before the reader is opened below: it is true only for a packet held open
  // since an earlier append.
  const bool trusted = created.open != nullptr;
  if (created.open == nullptr) {
    // One more kept open: the one used longest ago is closed first.
    size_t open = 0;
    Created* oldest = nullptr;
    // The packet about to be opened has no reader yet, so it cannot be picked for closing. A
    // closed entry stays in the list with its end marker and is opened again when needed.
    for (Created& c : created_) {
      if (c.open == nullptr) continue;
      ++open;
      if (oldest == nullptr || c.last_use < oldest->last_use) oldest = &c;
    }
    if (open >= kMostOpen && oldest != nullptr) {
      (void)oldest->open->Close();
      oldest->open.reset();
    }
    auto reader = std::make_unique<PacketReader>(services, 4096);
    // On failure the new reader is discarded and `created.open` stays null, so the entry still
    // counts as closed.
    if (AppendResult opened = OpenForAppend(*reader, file); opened != AppendResult::kAppended)
      return opened;
    created.open = std::move(reader);
  }
  const AppendResult r =
      AppendToOpenPacket(services, *created.open, message, &created.end_mark, trusted);
  // After any other result the reader is dropped, so a later append has to open the file anew and
  // does not pass it as trusted.
  if (r != AppendResult::kAppended) {
    (void)created.open->Close();
    created.open.reset();
  }
  return r;
}

bool PacketOutput::Deliver(const Target& target, std::string_view message,
                           const std::function<void(const std::string&)>& before_append) {
  Program& p = program_;
  Services& services = p.services();
  Env& env = services.env();
  // The second round is reached only when an older packet turned out to be gone or not whole. Its
  // entry is erased, so the next search finds none and a fresh packet is made; if that fails too,
  // the result is false.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto created = std::find_if(created_.begin(), created_.end(), [&](const Created& c) {
      return c.target == target.address && c.directory == target.directory &&
             EqualsIgnoreCase(c.extension, target.extension);
    });
    // Only a closed packet is looked up on disk by name; one held open goes straight to the
    // append.
    if (created != created_.end() && created->open == nullptr && !Usable(*created)) {
      created_.erase(created);
      created = created_.end();
    }
    bool fresh = false;
    if (created == created_.end()) {
      // The main address is the default sender; an entry of the area's system list for the
      // target's zone replaces it.
      OwnAddress own{p.messages().main_address, p.messages().main_domain};
      if (Command* list = area_.GetSystemList()) {
        OwnAddress entry;
        if (OwnAddressFromSystemList(*list, target.address.zone, &entry)) own = entry;
      }
      const PacketHeader header =
          OwnPacketHeader(own.address, target.address, target.password, env.Now());
      // The counter belongs to the program, so all outputs share it. It is set from the clock for
      // the first packet alone, and CreatePacket works on it from then on.
      if (p.packet_counter == 0) p.packet_counter = PackDosTime(env.Now());
      std::string name;
      if (!CreatePacket(services, target.directory, target.extension, header, &p.packet_counter,
                        &name))
        return false;
      // The names of new packets count on from the time the run started.
      if (Explainer* explainer = p.explainer()) explainer->NamedByClock(target.directory + name);
      services.WriteLog("   " + name + "  created for " + FormatAddress(target.address), '|');
      Created made;
      made.target = target.address;
      made.directory = target.directory;
      made.name = name;
      made.extension = target.extension;
      // The end marker of an empty packet is right behind the header, at offset 58; the first
      // message goes there.
      made.end_mark = kPacketHeaderSize;
      created_.push_back(std::move(made));
      // The iterator is set again because push_back can move the entries.
      created = created_.end() - 1;
      fresh = true;
    }
    const std::string file = created->directory + created->name;
    services.WriteLog("   Routing to " + FormatAddress(target.address) + "  " + file, '@');
    // The callback can run twice for one message, the second time with the name of the replacement
    // packet.
    if (before_append) before_append(file);
    const AppendResult appended =
        keep_open_ ? AppendHeld(*created, file, message)
                   : AppendToPacket(services, file, message, &created->end_mark, /*durable=*/false);
    switch (appended) {
      case AppendResult::kAppended:
        p.barrier().AddWrittenPath(file, &area_, message.size());
        services.WriteLog("   written to Bundle " + area_.GetName(), 'W');
        if (Explainer* explainer = p.explainer()) explainer->Wrote(area_, 0, false);
        return true;
      case AppendResult::kGone:
      case AppendResult::kNotWhole:
        // Taken or changed by someone else: not written to again, a new
        // one is made.
        created_.erase(created);
        if (fresh) return false;
        continue;
      // An older packet keeps its entry and its file after a failure, as it may hold earlier
      // messages; a later delivery can try it again.
      case AppendResult::kFailed:
        if (fresh) {
          // A packet made for this message alone does not stay behind empty.
          (void)services.files().DeleteFile(file);
          created_.erase(created);
        }
        return false;  // reported
    }
  }
  return false;
}

}  // namespace pelmar
