// The compiled configuration beside the configuration source: the .CTX
// statement stream and the .CTI list of watched files (formats in
// config/compiled_format.h). A run either compiles (reads the source and
// records what it delivers into new files) or replays the .CTX through the
// compiled reader, which builds the same tree without reading source text.
//
// While a run compiles it holds both files with exclusive locks; runs that
// replay open them shared. The .CTI is emptied first and gets its contents
// only after the .CTX has been written completely and made durable, so a
// crash, a full disk or an error in the middle of compiling leaves a .CTI
// that makes the next run compile again, never a stream that replays as a
// different configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/reader.h"
#include "services/binary_file.h"

namespace pelmar {

class ConfigInput;
class Services;

struct CompiledNames {
  std::string ctx;
  std::string cti;
};

// Beside the source: its directory and name part, in lower case (a name the
// program makes), with ".ctx" and ".cti".
CompiledNames CompiledNamesFor(std::string_view source);

// What the .CTI says about the compiled configuration.
enum class IndexCheck {
  kCurrent,    // the program and every watched file are unchanged
  kOutdated,   // compile: short or other version, another program, a changed file
  kLocked,     // it could not be opened (another run compiles): exit code 11
  kReadError,  // reading or closing it failed (reported): exit code 3
};

// Reads the .CTI `name` (which exists) and compares it with the program's
// time stamp and, with `check_times`, the watched files' time stamps.
IndexCheck CheckCompiledIndex(Services& services, const std::string& name,
                              std::uint32_t program_time, bool check_times);

// Records the compiled configuration while the source is read: the stream
// into the .CTX as it comes, the watched files into the .CTI, which is
// written at the end of the source, after the .CTX is complete.
class CompiledWriter final : public Recorder {
 public:
  CompiledWriter(Services& services, CompiledNames names);
  ~CompiledWriter() override;

  // Creates both files empty, the .CTI first, and holds them exclusively;
  // false (reported) when either cannot be created or prepared.
  bool Begin(std::uint32_t program_time);

  bool Word(std::uint16_t word) override;
  bool Data(const void* bytes, size_t n) override;
  bool WatchedFile(std::string_view full_name, std::uint32_t time_stamp) override;
  // Writes the end mark, then the .CTI, each made durable and closed. After
  // a configuration error was reported while reading, nothing is kept.
  bool EndOfConfiguration() override;

  // Closes and deletes both files.
  void Discard();

 private:
  bool Failed();  // a write failed (reported): nothing is kept

  Services& services_;
  CompiledNames names_;
  BinaryFile ctx_;
  BinaryFile cti_;
  std::string index_;  // the .CTI's contents, written last
};

// The run's compiled configuration: its names and, while compiling, the writer.
class CompiledConfiguration {
 public:
  CompiledConfiguration(Services& services, CompiledNames names);
  ~CompiledConfiguration();

  const CompiledNames& names() const { return names_; }

  // Creates the files and answers the recorder for the source reader; null
  // (reported) when they cannot be created (exit code 3).
  Recorder* StartCompiling(std::uint32_t program_time);
  // The configuration could not be used: close and delete both files (the
  // compiled reader has closed the .CTX when it was disposed of).
  void Discard();

 private:
  Services& services_;
  CompiledNames names_;
  std::unique_ptr<CompiledWriter> writer_;
};

// Makes the compiled reader of the .CTX `ctx_name` current and reads its
// first word. False when it cannot be opened (511 reported, input aborted:
// locked) or is damaged at once (505, deleted, input aborted: damaged).
bool PushCompiledReader(ConfigInput& input, const std::string& ctx_name);

}  // namespace pelmar
