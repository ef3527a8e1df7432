// SORTFLO outbound nodes sortlist: the file lists of the nodes an address
// list picks are put in the order a PATH, FILEAREAS or FILES list gives, so
// that the mailer sends the files of the first entry's directory first. A
// line ranks by the first entry whose pattern matches its file (a directory
// stands for all its files); lines no entry matches come last; within a rank
// the lines keep their order. Lines sent already ("~", "!") and blank lines
// are dropped. Each list is rewritten while its node's busy flags are held,
// in one step (the old list or the new, never half of one), and keeps its
// date and time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewSortFlo(Program& program, std::uint16_t code, Command* previous);

// Whether the file of a list line (its directive left out) matches a path
// pattern: the same directory (any letter case, either separator) and a
// name the pattern's last part matches.
bool FlowFileMatches(std::string_view pattern, std::string_view line);

// The lines of a file list in rank order by `patterns`, each ended by CR
// LF; *count is the number of lines.
std::string SortFlowList(std::string_view bytes, const std::vector<std::string>& patterns,
                         size_t* count);

}  // namespace pelmar
