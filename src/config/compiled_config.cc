#include "config/compiled_config.h"

#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/coding.h"
#include "config/compiled_format.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Any file but a directory.
constexpr std::uint8_t kAnyFile = 0x27;

// Deletes the file when it is there: one the run holds is removed while it
// is still held (so no other run can open it in between) and then closed
// without writing what is buffered; otherwise it is deleted only once no
// other run has it open.
void DeleteCompiledFile(Services& services, BinaryFile* file, const std::string& name) {
  if (file != nullptr && file->is_open()) {
    OsResult r = services.env().Remove(name);
    file->Abandon();
    if (!r.ok() && r.code != kErrFileNotFound) services.ReportError(r.code, name);
    return;
  }
  if (services.files().FileExists(name, kAnyFile)) (void)services.files().DeleteFile(name);
}

IndexCheck ReadIndex(Services& services, BinaryFile& file, std::uint32_t program_time,
                     bool check_times) {
  std::array<std::uint8_t, kCtiHeaderSize> header;
  size_t got = 0;
  if (!file.Read(header.data(), header.size(), &got)) return IndexCheck::kReadError;
  if (got < header.size()) return IndexCheck::kOutdated;
  CtiHeader h = DecodeCtiHeader(header);
  if (!h.version_matches || h.program_time != program_time) return IndexCheck::kOutdated;
  std::array<std::uint8_t, kWatchedRecordSize> record;
  for (;;) {
    if (!file.Read(record.data(), record.size(), &got)) return IndexCheck::kReadError;
    if (got == 0) return IndexCheck::kCurrent;
    if (got < record.size()) return IndexCheck::kOutdated;
    if (!check_times) continue;
    WatchedRecord watched = DecodeWatchedRecord(record);
    if (services.files().FileStamp(watched.name) != watched.time_stamp)
      return IndexCheck::kOutdated;
  }
}

}  // namespace

CompiledNames CompiledNamesFor(std::string_view source) {
  std::string base = std::string(DirectoryPart(source)) + AsciiToLower(NamePart(source));
  return {base + ".ctx", base + ".cti"};
}

IndexCheck CheckCompiledIndex(Services& services, const std::string& name,
                              std::uint32_t program_time, bool check_times) {
  BinaryFile file(services);
  if (!file.Open(name, OpenMode::kReadShared)) {
    services.ReportError(kInitializationError, "Reading Configuration");
    return IndexCheck::kLocked;
  }
  IndexCheck result = ReadIndex(services, file, program_time, check_times);
  if (!file.Close()) return IndexCheck::kReadError;
  return result;
}

// --- CompiledWriter. ---

CompiledWriter::CompiledWriter(Services& services, CompiledNames names)
    : services_(services), names_(std::move(names)), ctx_(services), cti_(services) {}

CompiledWriter::~CompiledWriter() = default;

bool CompiledWriter::Begin(std::uint32_t program_time) {
  // The .CTI first, made durable empty: from then on the old stream cannot
  // replay, whatever becomes of the .CTX.
  if (!cti_.Create(names_.cti, OpenMode::kWriteExclusive)) return false;
  if (!cti_.Sync() || !ctx_.Create(names_.ctx, OpenMode::kWriteExclusive)) return false;
  index_ = EncodeCtiHeader(program_time);
  return true;
}

bool CompiledWriter::Failed() {
  Discard();
  return false;
}

bool CompiledWriter::Word(std::uint16_t word) {
  std::array<std::uint8_t, 2> b;
  StoreU16Le(b, 0, word);
  return ctx_.Write(b.data(), b.size()) || Failed();
}

bool CompiledWriter::Data(const void* bytes, size_t n) { return ctx_.Write(bytes, n) || Failed(); }

bool CompiledWriter::WatchedFile(std::string_view full_name, std::uint32_t time_stamp) {
  index_ += EncodeWatchedRecord(full_name, time_stamp);
  return true;
}

bool CompiledWriter::EndOfConfiguration() {
  // An error reported while the source was read (a $INCLUDE without a name,
  // say) is not in the stream: a replay would not report it again.
  if (services_.run_failed()) {
    Discard();
    return true;
  }
  std::array<std::uint8_t, 2> end;
  StoreU16Le(end, 0, kTagEndOfConfiguration);
  // The stream is complete and durable before the index that makes it
  // current is written.
  bool ok = ctx_.Write(end.data(), end.size()) && ctx_.Sync() && ctx_.Close() &&
            cti_.Write(index_) && cti_.Sync() && cti_.Close();
  return ok || Failed();
}

void CompiledWriter::Discard() {
  // The index first: without it the stream is never replayed.
  DeleteCompiledFile(services_, &cti_, names_.cti);
  DeleteCompiledFile(services_, &ctx_, names_.ctx);
}

// --- CompiledConfiguration. ---

CompiledConfiguration::CompiledConfiguration(Services& services, CompiledNames names)
    : services_(services), names_(std::move(names)) {}

CompiledConfiguration::~CompiledConfiguration() = default;

Recorder* CompiledConfiguration::StartCompiling(std::uint32_t program_time) {
  writer_ = std::make_unique<CompiledWriter>(services_, names_);
  return writer_->Begin(program_time) ? writer_.get() : nullptr;
}

void CompiledConfiguration::Discard() {
  if (writer_) {
    writer_->Discard();
    return;
  }
  DeleteCompiledFile(services_, nullptr, names_.cti);
  DeleteCompiledFile(services_, nullptr, names_.ctx);
}

}  // namespace pelmar
