/*
 * Connects the services to the objects a run shares, keeps the entry readers by kind, and holds
 * run-time objects until they are finished together at the end.
 */
#include "engine/program.h"

#include "config/compiled_config.h"
#include "engine/system_lists.h"
#include "services/services.h"

namespace pelmar {

Program::Program(Services& services, ConfigInput& input, const StatementConstructors& constructors)
    : services_(services),
      input_(input),
      constructors_(constructors),
      reporter_(services),
      messages_(services.env()),
      flag_files_(services),
      barrier_(services),
      area_locks_(services) {
  messages_.reporter = &reporter_;
  messages_.system_lists = &AreaSystemLists();
}

Program::~Program() = default;

void Program::AddEntryReader(std::uint16_t kind, EntryReader* reader) {
  entry_readers_.emplace_back(kind, reader);
}

EntryReader* Program::entry_reader(std::uint16_t kind) const {
  // The reader registered first for a kind wins; a later one for the same kind is not reached.
  for (const auto& [k, reader] : entry_readers_)
    if (k == kind) return reader;
  return nullptr;
}

void Program::KeepUntilEnd(std::unique_ptr<Command> object) {
  run_time_objects_.push_back(std::move(object));
}

void Program::ReleaseRunTimeObjects() {
  active_nodelists.clear();
  all_nodelists.clear();
  // Two passes: each object's Done runs while the others still exist.
  for (auto& object : run_time_objects_) object->Done();
  run_time_objects_.clear();
}

}  // namespace pelmar
