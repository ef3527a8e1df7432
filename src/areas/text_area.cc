/*
 * Appends messages to a text file. BeginWrite opens the file and starts a fresh layout, WriteLine
 * collects laid-out text in buffer_, and EndWriteNew flushes, closes and hands the path to the
 * write barrier. An open file_ marks a write in progress: the header, line and end calls return
 * false without one, and Flush relies on them having checked.
 */
#include "areas/text_area.h"

#include "base/ascii.h"
#include "config/reader.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/message.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr int kHighestTextNumber = 32766;
constexpr size_t kWriteBlock = 65536;

bool IsBreak(char c) { return c == ' ' || c == '\t' || c == '\x1a' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void TextLayout::Put(std::string_view line, std::string* out) {
  std::string_view rest = line;
  // With width 10, "hello brave world" becomes "hello", "brave" and "world": the last break at or
  // before index 10 is taken, and the break character itself is dropped.
  while (width_ > 0 && column_ + rest.size() > width_) {
    // `limit` is the room left on the current line. The loop condition makes `rest` longer than
    // that, so rest[limit] exists, and a break right there still yields a full-width piece.
    const size_t limit = column_ < width_ ? width_ - column_ : 0;
    // limit + 1 means that no break was found; the text is then cut at `limit` and no character is
    // lost.
    size_t at = limit + 1;
    for (size_t i = limit + 1; i-- > 0;) {
      if (IsBreak(rest[i])) {
        at = i;
        break;
      }
    }
    std::string piece;
    if (at <= limit) {
      piece = std::string(rest.substr(0, at)) + '\r';
      rest.remove_prefix(at + 1);
    } else {
      piece = std::string(rest.substr(0, limit)) + '\r';
      rest.remove_prefix(limit);
    }
    PutPiece(piece, out);
    // The piece may hold an earlier line end from which PutPiece counted, but it ends in CR, so
    // the next one starts at column 0.
    column_ = 0;
  }
  PutPiece(rest, out);
}

void TextLayout::PutPiece(std::string_view piece, std::string* out) {
  // The LF was already written after the last CR, so the text's own one is left out.
  if (after_cr_ && !piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
  if (piece.empty()) return;
  out->append(piece);
  after_cr_ = piece.back() == '\r';
  if (after_cr_) out->push_back('\n');
  size_t end = 0;
  while (end < piece.size() && !IsLineEnd(piece[end])) ++end;
  if (end < piece.size()) {
    column_ = piece.size() - end - 1;
  } else {
    column_ += piece.size();
  }
}

TextArea::~TextArea() {
  // Reached with an open file only when a write was not finished; text still in buffer_ is not
  // written.
  if (file_) (void)file_->Close();
}

bool TextArea::Build() {
  if (!ReadLocation(/*directory=*/false)) return false;
  if (!ReadNameAndSystemList()) return false;
  std::int16_t width = 0;
  bool at_end = false;
  // The width is optional: without a number width_ stays 0, which turns wrapping off.
  if (program().input().ReadNumber(&width, &at_end)) width_ = width;
  program().input().NextLine();
  return true;
}

bool TextArea::CreateNumberedFile() {
  Services& services = program().services();
  FileServices& files = services.files();
  const std::string directory(DirectoryPart(location_));
  const std::string extension(ExtensionPart(location_));
  for (int n = 1; n <= kHighestTextNumber; ++n) {
    std::string candidate = directory + Decimal(n) + extension;
    if (files.FileExists(candidate, kAttrAll)) continue;
    // Made new, so a file another program writes meanwhile is never appended to.
    bool exists = false;
    if (files.CreateNewFile(&file_, candidate, OpenMode::kWriteExclusive, &exists)) {
      file_name_ = candidate;
      return true;
    }
    // When `exists` is set, the name was taken after the check above, so the next number is tried;
    // any other failure ends the search.
    if (!exists) return false;
  }
  services.ReportError(kMessageNumberTooHigh, " in TEXTAREA " + GetName());
  return false;
}

bool TextArea::BeginWrite() {
  // A file left open by an unfinished write is closed, and its buffered text dropped, so nothing
  // of it gets into this message.
  if (file_) (void)file_->Close();
  file_.reset();
  buffer_.clear();
  layout_ = std::make_unique<TextLayout>(width_);
  if (NamePart(location_) == "#") return CreateNumberedFile();
  Services& services = program().services();
  if (!services.files().OpenFile(&file_, location_, OpenMode::kUpdateDenyWrite)) return false;
  std::uint64_t size = 0;
  OsResult r = file_->Size(&size);
  // The file is opened for update, so the position must be moved to the end or the old text would
  // be overwritten.
  if (r.ok()) r = file_->Seek(size);
  if (!r.ok()) {
    services.ReportError(r.code, location_);
    (void)file_->Close();
    file_.reset();
    return false;
  }
  file_name_ = location_;
  return true;
}

bool TextArea::WriteHeader(Message&) { return file_ != nullptr; }

bool TextArea::WriteLine(std::string_view line) {
  if (!file_) return false;
  // A skipped kludge counts as success, so the caller goes on with the message.
  if (IsKludgeLine(line)) return true;
  layout_->Put(line, &buffer_);
  return buffer_.size() < kWriteBlock || Flush();
}

bool TextArea::Flush() {
  if (buffer_.empty()) return true;
  OsResult r = file_->Write(buffer_.data(), buffer_.size());
  // Cleared even after a failed write, so the same text is not written again by a later flush.
  buffer_.clear();
  if (r.ok()) return true;
  program().services().ReportError(r.code, "TEXT_Write_textline");
  return false;
}

bool TextArea::EndWriteNew(Message&, CopyRole) {
  if (!file_) return false;
  Services& services = program().services();
  bool ok = Flush();
  // The file is closed even when the flush failed; either failure keeps the path from the barrier
  // and the log.
  if (!services.files().CloseFile(&file_, file_name_)) ok = false;
  if (!ok) return false;
  // Synced with the batch, before the original of a moved message goes. The
  // file is closed meanwhile: other writers share it.
  program().barrier().AddWrittenPath(file_name_, this, 0);
  services.WriteLog("   written to file : " + file_name_ + "  in Area : " + GetName(), 'W');
  if (Explainer* explainer = program().explainer()) explainer->Wrote(*this, 0, /*rewritten=*/false);
  return true;
}

std::unique_ptr<Command> NewTextArea(Program& program, std::uint16_t code, Command* previous) {
  auto area = std::make_unique<TextArea>(program, code, previous);
  if (!area->Build()) return nullptr;
  return area;
}

}  // namespace pelmar
