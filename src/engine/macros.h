// Where text expansion finds macros: the entries of the first MACRO data
// list the configuration defines.
#pragma once

#include <string>
#include <string_view>

namespace pelmar {

class MacroSource {
 public:
  virtual ~MacroSource() = default;
  // The value of the macro named `name` (compared ignoring case; "" when the
  // entry has none); false when there is no such macro.
  virtual bool FindMacro(std::string_view name, std::string* value) const = 0;
};

}  // namespace pelmar
