// The statement keyword table (136 entries, in their fixed order, with codes
// and kinds) and the lists of statement codes allowed at each place of the
// configuration. The codes are stored in the compiled configuration, so they
// are part of its format.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "config/statement_codes.h"

namespace pelmar {

// S single line; N nested statements closed by #END#; E nested statements
// with an optional #ELSE# part; L item lines of its own; P a parameter word.
enum class StatementKind : char {
  kSingle = 'S',
  kNested = 'N',
  kElse = 'E',
  kItems = 'L',
  kParameter = 'P'
};

struct Keyword {
  std::uint16_t code;
  std::string_view keyword;  // upper case, at most 16 characters
  StatementKind kind;
};

// A set of statement codes (all codes are below 2048).
class CodeSet {
 public:
  CodeSet() = default;
  CodeSet(std::initializer_list<std::uint16_t> codes) {
    for (auto c : codes) Add(c);
  }
  void Add(std::uint16_t code) { bits_.set(code & 2047u); }
  bool Contains(std::uint16_t code) const { return code < 2048 && bits_.test(code); }
  size_t size() const { return bits_.count(); }

 private:
  std::bitset<2048> bits_;
};

// The whole table in its fixed order.
std::span<const Keyword> KeywordTable();
// The entry of an upper-case keyword, or null.
const Keyword* FindKeyword(std::string_view upper_keyword);
// The entry of a code, or null.
const Keyword* FindCode(std::uint16_t code);
// The keyword of a code for messages; " Unknown " when it is not in the table.
std::string_view KeywordOf(std::uint16_t code);

// The allowed-code lists of the places where statements and references appear.
const CodeSet& TopLevelCodes();        // the root block's list
const CodeSet& NestedCodes();          // BLOCK, SCAN and every kind N or E
const CodeSet& GroupCodes();           // inside ANDGROUP and ORGROUP
const CodeSet& BlockParameterCodes();  // parameter kinds of BLOCK
const CodeSet& ArgumentCodes();        // arguments of CALL and block invocations
const CodeSet& DataListCodes();        // data lists as such
const CodeSet& ScanAreaCodes();        // areas SCAN can name
const CodeSet& AreaCodes();            // the six area statements
const CodeSet& DataKindCodes();        // the 37 data-list kinds

}  // namespace pelmar
