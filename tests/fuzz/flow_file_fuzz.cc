// The reader of an outbound's list files (file lists and request lists) on
// any bytes. The first byte chooses lines to take out; the rest is the file,
// read as the outbound area reads it. Nothing may crash, and:
// - the lines cover the file byte for byte, in order;
// - a line's entry written as this program writes it reads back the same;
// - taking lines out keeps every other line byte for byte, in order;
// - a request's password never reaches the log's form of its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "areas/outbound/flow_file.h"
#include "areas/outbound/intermediate.h"
#include "areas/outbound/list_file.h"
#include "services/services.h"
#include "tests/fuzz/memory_env.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  if (size == 0) return 0;
  const std::uint8_t choose = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryEnv env;
  env.Add("/MEM/03E70002.FLO", bytes);
  Services services(env);
  std::string read;
  FileInfo info;
  Check(ReadListFile(services, "/MEM/03E70002.FLO", &read, &info) == ListRead::kRead);
  Check(read == bytes);

  const std::vector<ListLine> lines = SplitListLines(read);
  std::uint64_t at = 0;
  std::vector<ListLine> out;
  std::string kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ListLine& l = lines[i];
    Check(l.offset == at && l.size > 0);
    at += l.size;
    if (std::optional<FlowEntry> e = ParseFlowLine(l.text)) {
      Check(!e->path.empty());
      std::optional<FlowEntry> again = ParseFlowLine(FlowLineText(*e));
      Check(again && again->action == e->action && again->path == e->path);
    }
    if (std::optional<RequestEntry> r = ParseRequestLine(l.text)) {
      std::optional<RequestEntry> again = ParseRequestLine(RequestLineText(*r));
      Check(again && again->name == r->name && again->password == r->password);
      // The log never shows a password.
      Check(RequestLineForLog(*r) == r->name + (r->password.empty() ? "" : " !********"));
    }
    if ((choose >> (i % 8)) & 1) {
      out.push_back(l);
    } else {
      kept.append(read, l.offset, l.size);
    }
  }
  Check(at == read.size());
  Check(WithoutLines(read, out) == kept);
  (void)HoldsNoFlowEntry(read);
  (void)HoldsNoRequest(read);
  (void)DecodeAddressRecord(read);
  return 0;
}
