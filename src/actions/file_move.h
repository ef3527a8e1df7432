// FILEMOVE: the files of a file attach moved into a file area, each with a
// line in the area's description list.
//
//   FILEMOVE FILEBOXES             a FILEAREAS list
//   NODELIST                       the file area's name (message variables)
//   Nodelist from %FROMNAME%       optionally, the description (the same)
//   #END# FILEMOVE
//
// The area is the first entry of the list whose name matches the expanded
// name (wildcards). A file whose name is taken there gets another extension:
// "1" in its last character (after "_" or "__" for short extensions), counted
// up to "9". The description line is the file's name padded to 13 columns and
// the expanded description, appended to the entry's description file or to
// files.bbs in the area's directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelmar {

class Command;
class FileServices;
class Program;

std::unique_ptr<Command> NewFileMove(Program& program, std::uint16_t code, Command* previous);

// The name a file gets in `directory` (ending in the separator): *name
// when that is free, else one with a varied extension. False when every
// variant is taken (*name is then the last one tried).
bool FreeFileAreaName(FileServices& files, const std::string& directory, std::string* name);

// The description line of a file: its name padded to 13 columns (and at
// least one blank), then the description.
std::string DescriptionLine(std::string_view name, std::string_view description);

}  // namespace pelmar
