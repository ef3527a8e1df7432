/*
 * Moves one intermediate file into the outbound under the node's busy flags. Both functions first
 * learn the node from the file itself, since the flags depend on it, then take the flags, find the
 * node's stem, merge, and release. Packets are handed to MergePackets; lists are joined in memory
 * and written back whole. After a successful Take, each path runs through Release.
 */
#include "areas/outbound/outbound_merge.h"

#include "areas/outbound/intermediate.h"
#include "areas/outbound/list_file.h"
#include "areas/outbound/node_flags.h"
#include "areas/packet/packet_writer.h"
#include "engine/program.h"
#include "message/address.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr std::string_view kMergeRead = " In merge FLO-REQ";
constexpr std::string_view kMergeWrite = " In merge FLO-REQ ";

void LogBusy(Services& services, const FidoAddress& node) {
  services.WriteLog("Session with " + FormatAddress(node) + " in progress. Making outbound skipped",
                    '@');
}

bool EndsWithLineEnd(std::string_view bytes) { return !bytes.empty() && bytes.back() == '\n'; }

}  // namespace

MergeResult MergeIntermediatePacket(Program& program, const OutboundTree& tree, NodeFlags& flags,
                                    const std::string& packet, char letter) {
  Services& services = program.services();
  FidoAddress node;
  // Not a type 2 packet: logged, left as it is.
  if (!ReadPacketDestination(services, packet, program.messages().main_address.zone, &node))
    return MergeResult::kLeft;
  if (!flags.Take(tree, node)) {
    // Take also fails when the node's directory could not be made, which halts the program. That
    // was reported already and is no session, so the busy line is left out.
    if (!program.halted()) LogBusy(services, node);
    return MergeResult::kBusy;
  }
  // Stays kLeft unless both the stem and the merge succeed.
  MergeResult result = MergeResult::kLeft;
  std::string stem;
  if (OutboundStem(program, tree, node, &stem) &&
      MergePackets(services, packet, stem + "." + BundleExtension(letter), FormatAddress(node)))
    result = MergeResult::kMerged;
  flags.Release(tree, node);
  return result;
}

MergeResult MergeIntermediateList(Program& program, const OutboundTree& tree, NodeFlags& flags,
                                  const std::string& list, const std::string& extension,
                                  char letter) {
  Services& services = program.services();
  std::string bytes;
  FileInfo info;
  if (ReadListFile(services, list, &bytes, &info) != ListRead::kRead) return MergeResult::kLeft;
  // The record is only decoded from the front of the bytes; the lines are cut out after it below.
  std::optional<FidoAddress> record = DecodeAddressRecord(bytes);
  if (!record) {
    services.ReportError(kErrReadFault, list + std::string(kMergeRead));
    return MergeResult::kLeft;
  }
  const FidoAddress node = *record;
  std::string lines = bytes.substr(kAddressRecordSize);
  // The last line gets its line end here, so that the next merge cannot join a name to it and the
  // comparison with the end of the target sees the text as it was written.
  if (!lines.empty() && !EndsWithLineEnd(lines)) lines += "\r\n";
  if (!flags.Take(tree, node)) {
    if (!program.halted()) LogBusy(services, node);
    return MergeResult::kBusy;
  }
  MergeResult result = MergeResult::kLeft;
  std::string stem;
  if (OutboundStem(program, tree, node, &stem)) {
    const std::string target = stem + "." + extension;
    std::string old;
    FileInfo old_info;
    const ListRead read = ReadListFile(services, target, &old, &old_info);
    // A missing target counts as an empty list. A target that could not be read does not, because
    // writing then would drop its entries.
    bool written = read == ListRead::kMissing || read == ListRead::kRead;
    // A run stopped after the merge and before the intermediate list was
    // removed left the same lines at the end already.
    const bool merged_before = read == ListRead::kRead && !lines.empty() && old.ends_with(lines);
    if (written && !merged_before) {
      std::string merged = old;
      // The target may come from another program and lack its last line end; without this, its
      // last name and the first new one would become a single line.
      if (!merged.empty() && !EndsWithLineEnd(merged)) merged += "\r\n";
      merged += lines;
      written = WriteListFile(services, target, merged,
                              read == ListRead::kRead ? &old_info : nullptr, kMergeWrite);
    } else if (read == ListRead::kFailed) {
      services.WriteLog(target + std::string(kMergeRead), '!');
    }
    // Deleted only after the target is written. If the delete fails the result is kLeft, and a
    // later run can recognize the lines at the target's end.
    if (written && services.files().DeleteFile(list)) {
      services.WriteLog(" " + FormatAddress(node) + " " + list + " added to " + target, 'P');
      result = MergeResult::kMerged;
    }
    // Done even when the intermediate list could not be deleted, since the request is in the
    // outbound by then. The flags are still held while the file list is touched.
    if (written && extension == kRequestExtension) {
      // FTS-5005: a request list is sent only with a poll, which a file
      // list of the wanted flavour (empty, if need be) asks for.
      const std::string poll = stem + "." + FlowExtension(letter);
      if (services.files().TouchFile(poll)) services.WriteLog(" Touched : " + poll, 'P');
    }
  }
  flags.Release(tree, node);
  return result;
}

}  // namespace pelmar
