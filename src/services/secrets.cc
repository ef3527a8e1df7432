/*
 * Keeps an upper-cased, duplicate-free list of secrets ordered by length, which Mask relies on
 * when it takes the first entry that matches at a position of the text.
 */
#include "services/secrets.h"

#include <algorithm>

#include "base/ascii.h"

namespace pelmar {
namespace {

constexpr size_t kShortSecret = 4;

bool IsWordChar(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

}  // namespace

void Secrets::Add(std::string_view secret) {
  std::string upper = AsciiToUpper(TrimBlanks(secret));
  if (upper.empty() || std::find(upper_.begin(), upper_.end(), upper) != upper_.end()) return;
  // Longest first: a secret that contains another is hidden as a whole.
  auto at = std::find_if(upper_.begin(), upper_.end(),
                         [&](const std::string& s) { return s.size() < upper.size(); });
  upper_.insert(at, std::move(upper));
}

std::string Secrets::Mask(std::string_view text) const {
  if (upper_.empty()) return std::string(text);
  // Upper-casing ASCII keeps the length, so an index into upper is also one into text.
  std::string upper = AsciiToUpper(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const std::string* hit = nullptr;
    for (const std::string& s : upper_) {
      if (upper.compare(i, s.size(), s) != 0) continue;
      // With the secret "abc", "abcd" stays as it is while "abc-1" becomes "********-1"; after a
      // rejected hit the shorter secrets are still tried here.
      if (s.size() < kShortSecret &&
          ((i > 0 && IsWordChar(text[i - 1])) ||
           (i + s.size() < text.size() && IsWordChar(text[i + s.size()]))))
        continue;
      hit = &s;
      break;
    }
    if (hit == nullptr) {
      out.push_back(text[i++]);
      continue;
    }
    out += kMaskedText;
    i += hit->size();
  }
  return out;
}

}  // namespace pelmar
