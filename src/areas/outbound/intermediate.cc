/*
 * Collects lines for a destination in list files of the work directory, and codes the address
 * record that heads them. Append looks for a list made earlier in the run and lets AddTo extend
 * it; when there is none, or it is gone, MakeNew builds one under a temporary name and renames it.
 * The table of made lists is only a hint, because a merge may remove a file at any time, so AddTo
 * checks the record on disk before it writes. Both ways of writing report the path to the write
 * barrier.
 */
#include "areas/outbound/intermediate.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "base/coding.h"
#include "engine/area.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "platform/env.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Counter names tried before a list is given up (each one taken).
constexpr int kNameTries = 65536;
constexpr std::string_view kWriteContext = " in BINK Message Write";

}  // namespace

// The order and widths are the file layout DecodeAddressRecord relies on: 2:280/5.1 becomes the
// bytes 02 00, 18 01, 05 00, 01 00.
std::string EncodeAddressRecord(const FidoAddress& address) {
  std::string out;
  PutU16Le(&out, address.zone);
  PutU16Le(&out, address.net);
  PutU16Le(&out, address.node);
  PutU16Le(&out, address.point);
  return out;
}

// Bytes after the eighth are ignored, so the contents of a whole list can be passed in.
std::optional<FidoAddress> DecodeAddressRecord(std::string_view bytes) {
  if (bytes.size() < kAddressRecordSize) return std::nullopt;
  std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  kAddressRecordSize);
  return FidoAddress{LoadU16Le(b, 0), LoadU16Le(b, 2), LoadU16Le(b, 4), LoadU16Le(b, 6)};
}

// Normal mail has two letters, "o" for packets and "f" for lists, and either is accepted here: 'F'
// gives "oip", 'C' gives "cip".
std::string IntermediatePacketExtension(char letter) {
  const char l = AsciiLower(letter) == 'f' ? 'o' : AsciiLower(letter);
  return std::string(1, l) + "ip";
}

// The reverse mapping of the packet extension: 'o' with a request gives "fir", without one "fif".
std::string IntermediateListExtension(char letter, bool request) {
  const char l = AsciiLower(letter) == 'o' ? 'f' : AsciiLower(letter);
  return std::string(1, l) + (request ? "ir" : "if");
}

// The file is opened for exclusive update and stays open from the check of its record to the last
// byte written. kGone tells Append to start a new list, kFailed to give up.
IntermediateLists::AddResult IntermediateLists::AddTo(const Made& made, std::string_view lines) {
  Services& services = program_.services();
  FileServices& files = services.files();
  std::unique_ptr<File> f;
  switch (files.OpenEntry(&f, made.path, OpenMode::kUpdateExclusive)) {
    case FileServices::Entry::kOpened:
      break;
    case FileServices::Entry::kFailed:
      return AddResult::kFailed;
    default:
      return AddResult::kGone;  // merged meanwhile, or no file (logged)
  }
  std::string record(kAddressRecordSize, '\0');
  size_t got = 0;
  // The size before the write is both the place to append at and the length to cut back to when
  // the write fails.
  std::uint64_t size = 0;
  OsResult r = f->Read(record.data(), record.size(), &got);
  if (r.ok()) r = f->Size(&size);
  if (!r.ok()) {
    services.ReportError(r.code, made.path + std::string(kWriteContext));
    (void)f->Close();
    return AddResult::kFailed;
  }
  // Merged and removed since, and the name taken again for another node.
  if (got != record.size() || DecodeAddressRecord(record) != made.destination) {
    (void)f->Close();
    return AddResult::kGone;
  }
  r = f->Seek(size);
  if (r.ok()) r = f->Write(lines.data(), lines.size());
  if (!r.ok()) {
    // Nothing of the lines stays: a line cut short would join the next.
    (void)f->Truncate(size);
    (void)f->Close();
    services.ReportError(r.code, made.path + std::string(kWriteContext));
    return AddResult::kFailed;
  }
  r = f->Close();
  if (!r.ok()) {
    services.ReportError(r.code, made.path + std::string(kWriteContext));
    return AddResult::kFailed;
  }
  // Only the added bytes are counted here; MakeNew counts the record as well.
  program_.barrier().AddWrittenPath(made.path, &area_, lines.size());
  return AddResult::kAdded;
}

// The record and the lines go out in one write under the temporary name, so a file with a list's
// extension has its record from the start. Failures up to the rename delete the temporary file.
bool IntermediateLists::MakeNew(const std::string& work_directory, const FidoAddress& destination,
                                const std::string& extension, std::string_view lines) {
  Program& p = program_;
  Services& services = p.services();
  FileServices& files = services.files();
  const std::string dir = WithTrailingSeparator(work_directory);
  std::unique_ptr<File> f;
  std::string temp_name;
  if (!files.CreateTempFile(&f, dir, OpenMode::kWriteExclusive, &temp_name)) return false;
  const std::string temp = dir + temp_name;
  const std::string bytes = EncodeAddressRecord(destination) + std::string(lines);
  OsResult r = f->Write(bytes.data(), bytes.size());
  if (!r.ok()) {
    services.ReportError(r.code, temp + std::string(kWriteContext));
    (void)f->Close();
    (void)files.DeleteFile(temp);
    return false;
  }
  // Zero means that the counter has not been started. It belongs to the program, so lists of
  // different areas draw their names from one sequence.
  if (p.packet_counter == 0) p.packet_counter = PackDosTime(services.env().Now());
  // Named while still open: its lock tells a run clearing what killed runs
  // left that the file is being written.
  for (int tries = 0; tries < kNameTries; ++tries) {
    // A counter of 0x1a2b and the extension "fif" give "00001a2b.fif". The counter moves on with
    // each try, so a taken name is not tried twice.
    const std::string path =
        dir + HexFixed(p.packet_counter++, 8, /*upper=*/false) + "." + AsciiToLower(extension);
    bool taken = false;
    if (files.RenameToNew(temp, path, &taken)) {
      r = f->Close();
      if (!r.ok()) {
        services.ReportError(r.code, path + std::string(kWriteContext));
        (void)files.DeleteFile(path);
        return false;
      }
      // Remembered only after the close succeeded, so that Append does not later add to a list
      // that was given up.
      made_.push_back({destination, path, extension});
      // Named by the packet counter, which begins at the time the run did.
      if (Explainer* explainer = p.explainer()) explainer->NamedByClock(path);
      services.WriteLog("   " + path + "  created for " + FormatAddress(destination), '|');
      p.barrier().AddWrittenPath(path, &area_, bytes.size());
      return true;
    }
    // The rename failed for a reason other than a taken name, so another number would not help.
    if (!taken) break;  // reported with " -> " and the name
  }
  (void)f->Close();
  (void)files.DeleteFile(temp);
  return false;
}

bool IntermediateLists::Append(const std::string& work_directory, const FidoAddress& destination,
                               const std::string& extension, std::string_view lines) {
  // The directory is part of the match, so the same destination in another work directory gets its
  // own list.
  auto made = std::find_if(made_.begin(), made_.end(), [&](const Made& m) {
    return m.destination == destination && EqualsIgnoreCase(m.extension, extension) &&
           DirectoryPart(m.path) == WithTrailingSeparator(work_directory);
  });
  if (made != made_.end()) {
    switch (AddTo(*made, lines)) {
      case AddResult::kAdded:
        return true;
      case AddResult::kFailed:
        return false;
      case AddResult::kGone:
        // The stale entry must go before MakeNew adds the new one; otherwise the search would keep
        // finding the dead path first.
        made_.erase(made);
        break;
    }
  }
  return MakeNew(work_directory, destination, extension, lines);
}

}  // namespace pelmar
