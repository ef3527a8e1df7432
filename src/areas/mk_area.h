// MKAREA: a message base as an area. `MKAREA type path [area] name [system
// list]` with the type letter S (Squish) or J (JAM) and the base name (path
// and name of the base's files without their extension), or H (Hudson) or E
// (Ezycom) with the base's directory and the board (1..200) or area
// (1..1024), 1 when not given. The base is made on the first write when it
// does not exist. A scan sees the messages the base held when it began
// (deleted ones passed over); a rewrite writes the message as a new one and
// then deletes the old.
//
// Written base files join the run's write barrier, and a deletion that may
// be the other half of a move waits for the barrier's batch, so a message is
// never gone from the base before its copy is on stable storage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/base_session.h"
#include "engine/area.h"

namespace pelmar {

class MkArea : public Area, public BaseDurability {
 public:
  using Area::Area;
  ~MkArea() override;

  // MKAREA type path [area] name [system list].
  bool Build();

  bool BeginScan() override;
  void EndScan() override;
  bool FirstMessage(const ScanWindow& window) override;
  bool MoreMessages(const ScanWindow& window) override;
  bool NextMessage(const ScanWindow& window) override;
  bool OpenMessage(Message& message) override;
  bool KillMessage() override;
  bool CloseMessage() override;
  bool BeginWrite() override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;
  bool ReadHeader(Message& message) override;
  bool ReadLine(std::string* line) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  std::int32_t GetCurrentNumber() override;
  void SetCurrentNumber(std::int32_t number) override;
  void IncrementCurrentNumber() override;

  // The directory of the base: a run that scans the base holds its lock, so
  // two runs never process one message (other bases in the directory wait
  // for it too: the lock is the directory's).
  std::string LockPath() const override;

  char type() const { return type_; }
  void DumpParameters(std::string* out) const override;

  // BaseDurability: the run's write barrier.
  void Written(const std::vector<std::string>& files, std::uint64_t bytes) override;
  bool DeferDeletion(std::int64_t number) override;

 private:
  char type_ = 0;
  std::uint16_t area_ = 1;  // H, E
  std::string base_name_;   // as the format takes it: H and E put the area first
  std::unique_ptr<BaseSession> session_;
};

std::unique_ptr<Command> NewMkArea(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
