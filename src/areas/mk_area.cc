#include "areas/mk_area.h"

#include <utility>

#include "areas/ezycom/ezycom_format.h"
#include "areas/hudson/hudson_format.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr std::string_view kNoSuchType = " No supported MKAREA type";

// The deletion of a message whose copy waits in the barrier's batch.
class DeleteStep final : public BarrierStep {
 public:
  DeleteStep(Services& services, char type, std::string base, std::string area, std::int64_t number)
      : services_(services),
        type_(type),
        base_(std::move(base)),
        area_(std::move(area)),
        number_(number) {}
  void Complete() override { (void)DeleteBaseMessage(services_, type_, base_, area_, number_); }
  // The copy is not safe: the message stays where it is.
  void Abandon() override {}

 private:
  Services& services_;
  char type_;
  std::string base_;
  std::string area_;
  std::int64_t number_;
};

}  // namespace

MkArea::~MkArea() = default;

bool MkArea::Build() {
  Program& p = program();
  Services& services = p.services();
  std::string type;
  if (!p.input().ReadUpper(&type, 255)) {
    services.ReportError(kUnexpectedData, kNoSuchType);
    return false;
  }
  if (type != "S" && type != "J" && type != "H" && type != "E") {
    services.ReportError(kUnexpectedData, type + std::string(kNoSuchType));
    return false;
  }
  type_ = type[0];
  if (!ReadLocation(/*directory=*/false)) return false;
  base_name_ = location_;
  if (type_ == 'H' || type_ == 'E') {
    // The board (Hudson) or area (Ezycom) of the directory, 1 when not given.
    std::int16_t n = 1;
    bool at_end = false;
    if (p.input().ReadNumber(&n, &at_end)) area_ = static_cast<std::uint16_t>(n);
    const bool hudson = type_ == 'H';
    const int last = hudson ? kHudsonBoards : kEzycomAreas;
    const std::string format = hudson ? " Hudson" : " Ezycom";
    if (area_ < 1 || area_ > last) {
      services.ReportError(kUnexpectedData,
                           Decimal(area_) + format + " Area should be " +
                               (area_ < 1 ? std::string(">=1 ") : "<=" + Decimal(last) + " "));
      return false;
    }
    const std::string digits = Decimal(area_);
    base_name_ = std::string((hudson ? 3 : 4) - digits.size(), '0') + digits + location_;
  }
  if (!ReadNameAndSystemList()) return false;
  p.input().NextLine();
  session_ = std::make_unique<BaseSession>(services, type_, base_name_, GetName(), this);
  return true;
}

std::string MkArea::LockPath() const {
  // Hudson and Ezycom name a directory of the base: its own parent, as a
  // base name's directory is for the others (boards and areas of one base
  // share it).
  std::string directory(DirectoryPart(WithoutTrailingSeparators(location_)));
  return directory.empty() ? std::string(".") : directory;
}

void MkArea::DumpParameters(std::string* out) const {
  *out += " ";
  *out += type_;
  *out += " '" + location_ + "'";
  if (type_ == 'H' || type_ == 'E') *out += " " + Decimal(area_);
}

void MkArea::Written(const std::vector<std::string>& files, std::uint64_t bytes) {
  program().barrier().AddWrittenPaths(files, this, bytes);
}

bool MkArea::DeferDeletion(std::int64_t number) {
  WriteBarrier& barrier = program().barrier();
  // While written files wait for their sync, one of them may hold this
  // message's copy: the message goes only after them.
  if (!barrier.HasWrites()) return false;
  barrier.AddStep(
      std::make_unique<DeleteStep>(program().services(), type_, base_name_, GetName(), number),
      this);
  return true;
}

bool MkArea::BeginScan() { return session_->BeginScan(); }
void MkArea::EndScan() { session_->EndScan(); }
// A base keeps no arrival time per message: every scan sees all of them.
bool MkArea::FirstMessage(const ScanWindow&) { return session_->FirstMessage(); }
bool MkArea::MoreMessages(const ScanWindow&) { return false; }
bool MkArea::NextMessage(const ScanWindow&) { return session_->NextMessage(); }
bool MkArea::OpenMessage(Message& message) { return session_->OpenMessage(message); }
bool MkArea::KillMessage() { return session_->KillMessage(); }
bool MkArea::CloseMessage() { return session_->CloseMessage(); }
bool MkArea::BeginWrite() { return session_->BeginWrite(); }
bool MkArea::EndWriteNew(Message& message, CopyRole role) {
  if (!session_->EndWriteNew(message, role)) return false;
  if (Explainer* explainer = program().explainer())
    explainer->Wrote(*this, static_cast<std::int32_t>(session_->written_number()), false);
  return true;
}
bool MkArea::EndWriteUpdate(Message& message) {
  if (!session_->EndWriteUpdate(message)) return false;
  if (Explainer* explainer = program().explainer())
    explainer->Wrote(*this, static_cast<std::int32_t>(session_->written_number()), true);
  return true;
}
bool MkArea::ReadHeader(Message& message) { return session_->ReadHeader(message); }
bool MkArea::ReadLine(std::string* line) { return session_->ReadLine(line); }
bool MkArea::WriteHeader(Message& message) { return session_->WriteHeader(message); }
bool MkArea::WriteLine(std::string_view line) { return session_->WriteLine(line); }
std::int32_t MkArea::GetCurrentNumber() { return session_->current_number(); }
void MkArea::SetCurrentNumber(std::int32_t number) { session_->set_current_number(number); }
void MkArea::IncrementCurrentNumber() {
  session_->set_current_number(session_->current_number() + 1);
}

std::unique_ptr<Command> NewMkArea(Program& program, std::uint16_t code, Command* previous) {
  auto area = std::make_unique<MkArea>(program, code, previous);
  if (!area->Build()) return nullptr;
  return area;
}

}  // namespace pelmar
