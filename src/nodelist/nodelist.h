// One nodelist: an entry of a NODELIST or NODELIST4D data list. It keeps
// its own small index (index_files.h) beside its files, rebuilds it when a
// file changed (or on /N) as far as its failure mode allows, and answers
// the questions routing, selection and texts ask of it: the region of a
// net, the hub of a node, a node's line, whether an address is listed.
//
// The index names where each net's Host (or Region, Zone) line lies; the
// first lookup in a net reads the nodelist file from there to the end of
// the net only, and keeps what it read for the rest of the run (as the
// index is kept), so that a scan asking about the same nets again and again
// reads each of them once.
//
//   Nodelist nodelist(services, definition);
//   if (nodelist.Prepare(force)) ...             // warned about when not usable
//   std::uint16_t hub;
//   if (nodelist.HubOf(2, 240, 12, &hub)) ...    // 2:240/12 is served by 2:240/hub
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/nodelist_lookup.h"
#include "message/address.h"
#include "nodelist/index_files.h"

namespace pelmar {

class Services;

// What a nodelist entry does when its index cannot be used (the numbers
// are those the entry keeps).
enum class FailureMode : std::uint8_t { kDisable = 0, kIgnore = 1, kAbort = 2 };

struct NodelistDefinition {
  std::string index_code;          // three characters: the index files' extension
  std::uint16_t default_zone = 0;  // the zone of lines before any Zone line
  FailureMode failure_mode = FailureMode::kAbort;
  bool compile_allowed = false;         // a failure-mode keyword was written
  std::string directory;                // ends in the separator; "" when none was given
  std::vector<std::string> file_names;  // as written; none: the list of NODEINC
  bool four_dimensional = false;        // NODELIST4D: point lines are looked at
};

class Nodelist final : public NodelistLookup {
 public:
  // Buffer sizes of the file reads: a net is short, the compiler reads
  // whole files.
  static constexpr size_t kWalkBuffer = 2048;
  static constexpr size_t kCompileBuffer = 32768;

  Nodelist(Services& services, NodelistDefinition definition);

  // Builds the file list, decides whether the index is current, compiles it
  // when it must (or when `force_compile`, /N) and the entry allows, and
  // loads it. True when the nodelist is usable. When it is not, the
  // failure mode's warning has been shown (ABORT: reported, the run fails).
  // An entry without directory is neither compiled nor loaded, and without
  // warning.
  bool Prepare(bool force_compile);

  const NodelistDefinition& definition() const { return definition_; }
  // Prepare found it usable.
  bool usable() const { return usable_; }
  // Prepare found it unusable (an entry without directory is neither).
  bool disabled() const { return disabled_; }

  // NodelistLookup.
  bool RegionOf(std::uint16_t zone, std::uint16_t net, std::uint16_t* region) override;
  bool HubOf(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
             std::uint16_t* hub) override;
  bool EntryLine(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                 std::string* line) override;
  std::vector<std::string> FileNames() const override;

  // Whether `address` is listed: its node has a line in its net; a point
  // needs, in a four-dimensional nodelist unless `boss_suffices`, a Point
  // line under its node or a point line under a Boss line of its node.
  // Zone 0 is never listed. Only for a usable nodelist.
  bool IsListed(const FidoAddress& address, bool boss_suffices);

  // The index and file list in memory (tests, the benchmark).
  const NodelistIndex& index() const { return index_; }
  const std::vector<ListedFile>& files() const { return files_; }
  std::string IndexFileName() const;
  std::string FileListName() const;

 private:
  struct NetEntry {
    size_t record = 0;         // in index_.sections
    std::uint16_t region = 0;  // the region the net lies in
  };
  enum class IndexState { kMissing, kEmpty, kOldForm, kDamaged, kUnreadable, kOk };
  // A net as read from its file: nodes[0] is its own line (node 0), each
  // node followed by its Point lines (points[first_point ..]).
  struct NetNode {
    std::uint16_t number = 0;
    std::uint16_t hub = 0;  // the Hub line in force, 0 before the first
    std::uint32_t first_point = 0;
    std::uint32_t point_count = 0;
    std::string line;
  };
  struct Net {
    std::vector<NetNode> nodes;
    std::vector<std::uint16_t> points;
  };

  bool ListFromLine();
  bool ListFromFileList(bool* old_form);
  bool ListedFileFor(const std::string& name, ListedFile* file);
  IndexState ReadIndex(std::string* why);
  bool NamedFilesCurrent(IndexState state);
  bool RecordedDatesCurrent();
  bool Compile();
  bool CompileFile(size_t number, NodelistIndex* index);
  bool WriteIndexFiles(const NodelistIndex& index);
  bool Load(IndexState state, const std::string& why);
  void FailureWarning();
  void BuildNetMap();
  const NetEntry* FindNet(std::uint16_t zone, std::uint16_t net) const;
  const Net* ReadNet(size_t record);
  const std::vector<std::uint16_t>* ReadBoss(size_t record);
  // The node's line in its net (node 0: the net's own line); null when the
  // net is not known or its file cannot be read. *in is the net read.
  const NetNode* FindNode(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                          const Net** in);
  std::string PathOf(std::uint8_t file) const;

  Services& services_;
  NodelistDefinition definition_;
  std::vector<ListedFile> files_;
  NodelistIndex index_;
  std::unordered_map<std::uint32_t, NetEntry> nets_;                   // zone << 16 | net
  std::unordered_multimap<std::uint64_t, size_t> bosses_;              // address -> index_.bosses
  std::unordered_map<size_t, Net> net_cache_;                          // by index_.sections
  std::unordered_map<size_t, std::vector<std::uint16_t>> boss_cache_;  // by index_.bosses
  bool usable_ = false;
  bool disabled_ = false;
};

}  // namespace pelmar
