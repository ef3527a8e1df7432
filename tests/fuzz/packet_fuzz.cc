// The packet reader on any bytes. The first byte chooses the reader's read
// block (so that small inputs still move its read-ahead along); the rest is
// the packet file. Nothing may crash, and:
// - the walk over the file and the walk over the same bytes in memory agree;
// - the messages found lie one after the other from the header on, each
//   parses alone to the size the walk gave it, and a whole packet's end
//   marker follows the last;
// - no message that could be read is lost: the messages packed again by
//   this program's writer walk to the same number, with the same texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_reader.h"
#include "base/coding.h"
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
  const size_t block = 1 + data[0] % 97;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const PacketLayout memory = WalkPacketBytes(Bytes(bytes));
  MemoryEnv env;
  env.Add("/MEM/IN.PKT", bytes);
  Services services(env);
  PacketReader reader(services, block);
  Check(reader.OpenEntry("/MEM/IN.PKT") == FileServices::Entry::kOpened);
  PacketLayout file;
  Check(reader.Walk(&file));
  Check(file.damage == memory.damage && file.messages == memory.messages &&
        file.end_mark == memory.end_mark && file.size == memory.size &&
        file.damage_at == memory.damage_at);
  (void)DamageReason(file);

  std::uint64_t at = kPacketHeaderSize;
  std::string packed = bytes.substr(0, std::min(bytes.size(), kPacketHeaderSize));
  for (const MessageRange& r : file.messages) {
    Check(r.offset == at);
    PackedMessage m;
    Check(reader.Read(r, &m));
    size_t alone = 0;
    Check(ParsePackedMessage(Bytes(bytes).subspan(r.offset, r.size), nullptr, &alone) ==
              PackedParse::kMessage &&
          alone == r.size);
    packed += EncodePackedHead(m) + m.text + std::string(1, '\0');
    at = r.end();
  }
  if (file.whole()) Check(file.end_mark == at && file.end_mark + 2 <= file.size);
  if (file.damage == PacketDamage::kShort || file.damage == PacketDamage::kBadHeader) return 0;

  packed.append(2, '\0');
  const PacketLayout again = WalkPacketBytes(Bytes(packed));
  Check(again.whole() && again.messages.size() == file.messages.size());
  for (size_t i = 0; i < again.messages.size(); ++i) {
    PackedMessage before, after;
    size_t n = 0;
    (void)ParsePackedMessage(Bytes(bytes).subspan(file.messages[i].offset), &before, &n);
    (void)ParsePackedMessage(Bytes(packed).subspan(again.messages[i].offset), &after, &n);
    Check(after.text == before.text && after.orig_net == before.orig_net &&
          after.dest_node == before.dest_node &&
          after.attributes == CarriedAttributes(before.attributes));
  }
  (void)reader.Close();
  return 0;
}
