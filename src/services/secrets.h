// The texts that must never reach the log or the console in the clear: the
// passwords of the configuration's password lists, and those the run takes
// from other places (a nodelist index). Every log line and every error
// report is shown through Mask, so a password stays hidden whichever
// statement or message field carries it there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

// What a hidden text is shown as; its length tells nothing of the secret.
inline constexpr std::string_view kMaskedText = "********";

class Secrets {
 public:
  // Remembers a secret (compared ignoring ASCII case); blanks around it are
  // not part of it, an empty text is none.
  void Add(std::string_view secret);
  // `text` with every occurrence of a secret replaced by kMaskedText.
  // Secrets of fewer than four characters are hidden only where they stand
  // as a word of their own (not between letters or digits), so a short
  // password does not blot out every word that contains its letters.
  std::string Mask(std::string_view text) const;
  bool empty() const { return upper_.empty(); }

 private:
  std::vector<std::string> upper_;  // the secrets upper-cased, longest first
};

}  // namespace pelmar
