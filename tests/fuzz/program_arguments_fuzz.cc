// The argument vector a command line's tail gives a program, for any mix of
// configuration text and text from the mail (a byte 0x01 switches between
// the two). The mail's double quotes always reach the program, the
// configuration's never do; a tail wholly from the mail gives exactly its
// blank-separated words; no argument holds a 0 byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/marked_text.h"
#include "services/programs.h"

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 26 || c == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  MarkedText tail;
  TextOrigin origin = TextOrigin::kConfiguration;
  bool all_mail = true;
  size_t mail_quotes = 0;
  std::vector<std::string> words;
  bool in_word = false;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\x01') {
      origin =
          origin == TextOrigin::kConfiguration ? TextOrigin::kMessage : TextOrigin::kConfiguration;
      continue;
    }
    tail.Append(std::string_view(&c, 1), origin);
    if (origin == TextOrigin::kConfiguration) {
      all_mail = false;
      continue;
    }
    if (c == '"') ++mail_quotes;
    if (IsSeparator(c)) {
      in_word = false;
    } else {
      if (!in_word) words.emplace_back();
      words.back().push_back(c);
      in_word = true;
    }
  }
  std::vector<std::string> arguments = ProgramArguments(tail);
  size_t quotes = 0;
  for (const std::string& a : arguments) {
    if (a.find('\0') != std::string::npos) std::abort();
    for (char c : a) quotes += c == '"';
  }
  if (quotes != mail_quotes) std::abort();
  if (all_mail && arguments != words) std::abort();
  return 0;
}
