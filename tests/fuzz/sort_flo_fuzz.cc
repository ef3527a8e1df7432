// SORTFLO's rewriting of a file list on any bytes: the first byte chooses
// how many of three path patterns rank the lines. Nothing may crash, and no
// line is lost: the sorted list holds every line of the old one that names
// a file (not blank, not sent already) exactly as often as the old one did,
// each ended by CR LF, the lines of one rank in their old order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/sort_flo.h"
#include "areas/outbound/flow_file.h"
#include "base/ascii.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  if (size == 0) return 0;
  const std::vector<std::string> all = {"/first/*.*", "/second/*.zip", "c:\\third\\*"};
  const std::vector<std::string> patterns(all.begin(), all.begin() + (data[0] % 4));
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t count = 0;
  const std::string sorted = SortFlowList(bytes, patterns, &count);

  std::vector<std::string> before;
  for (const ListLine& l : SplitListLines(bytes)) {
    std::string_view t = TrimBlanks(l.text);
    if (!t.empty() && t.front() != '~' && t.front() != '!') before.push_back(l.text);
  }
  std::vector<std::string> after;
  for (const ListLine& l : SplitListLines(sorted)) {
    Check(l.size >= 2 && sorted.compare(l.offset + l.size - 2, 2, "\r\n") == 0);
    after.push_back(l.text);
  }
  Check(count == after.size());
  Check(after.size() == before.size());
  // Each rank holds the same lines as before, in their old order.
  auto rank_of = [&](const std::string& line) {
    for (size_t i = 0; i < patterns.size(); ++i)
      if (FlowFileMatches(patterns[i], line)) return i;
    return patterns.size();
  };
  size_t last_rank = 0;
  for (const std::string& l : after) {
    Check(rank_of(l) >= last_rank);
    last_rank = rank_of(l);
  }
  for (size_t rank = 0; rank <= patterns.size(); ++rank) {
    std::vector<std::string> old_rank, new_rank;
    for (const std::string& l : before)
      if (rank_of(l) == rank) old_rank.push_back(l);
    for (const std::string& l : after)
      if (rank_of(l) == rank) new_rank.push_back(l);
    Check(old_rank == new_rank);
  }
  return 0;
}
