// The global settings: statements that configure the run rather than act on
// messages. They take effect while the configuration is built (so statements
// built later see them) and, where they say so, again each time they run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewLogFile(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewMainAddress(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewTimeZone(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewSharing(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewBinkley(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewIncludePath(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewTemplatePath(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewTimestampPath(Program& program, std::uint16_t code, Command* previous);

// The directory parameter of path statements and attach actions: one word
// (letters kept, at most 255 characters), optional. When given it is ended
// with the separator and, except in a debug run, must exist (or be created
// with automatic path creation). kMissing when none was written, kFailed
// when the directory failed (reported).
enum class DirectoryParameter { kGiven, kMissing, kFailed };
DirectoryParameter ReadDirectoryParameter(Program& program, std::string* directory);

}  // namespace pelmar
