// BINKAREA: an area over a Binkley-style outbound tree (outbound_names.h),
// the outbound binkd sends from.
//
// Reading walks the outbound in two phases: first every bundle ("?ut"),
// whose packed messages are the area's messages (with the flavour of the
// bundle's letter; a file attach takes its lines of the node's file list,
// a request its lines of the request list), then every file list ("?lo"),
// each line naming a file to send becoming a file message of its own
// (DUMMYATTACH). A node's files are opened only while this run holds the
// node's busy flags (node_flags.h); a node in a session is left for a later
// run. Killed and rewritten messages are cut out of their bundle, and their
// lines out of the lists, when the file is closed, once their copies are
// durable; lists and bundles left empty are deleted as the switches say.
//
// Writing never touches the outbound: a message goes into an intermediate
// packet in the work directory (the outbound's path + ".plm"), and its file
// attaches and requests into intermediate lists (intermediate.h), which
// DOBINKOUTBOUND merges into the outbound later. A file attach from another
// system (without LOCAL) naming a file outside the directories the
// configuration names, or with "..", gets no flow line: binkd would send,
// and for "^", delete, whatever a flow line names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/outbound/flow_file.h"
#include "areas/outbound/intermediate.h"
#include "areas/outbound/node_flags.h"
#include "areas/outbound/outbound_names.h"
#include "areas/outbound/outbound_walk.h"
#include "areas/packet/packet_format.h"
#include "areas/packet/packet_output.h"
#include "areas/packet/packet_reader.h"
#include "engine/area.h"

namespace pelmar {

class DataList;
class File;

class BinkArea : public Area {
 public:
  BinkArea(Program& program, std::uint16_t code, Command* previous);
  ~BinkArea() override;

  // BINKAREA path name [system list] [password list] [busy-flag list]
  // [NOMAINZONE] [KILLEMPTYFLO].
  bool Build();

  bool BeginScan() override;
  void EndScan() override;
  bool FirstMessage(const ScanWindow& window) override;
  bool MoreMessages(const ScanWindow& window) override;
  bool NextMessage(const ScanWindow& window) override;
  bool OpenMessage(Message& message) override;
  bool KillMessage() override;
  bool CloseMessage() override;
  bool BeginWrite() override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;
  bool ReadHeader(Message& message) override;
  bool ReadLine(std::string* line) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  bool ReadMessage(Message& message, bool with_text) override;
  // The work directory, and the intermediate packet's extension for a
  // message ("oip", "cip", "hip", "iip", "dip").
  std::string DirectoryPath() override { return work_directory_; }
  std::string MessageExtension(const Message& message) override;
  // Scans of one outbound by two runs are kept apart by the lock of its
  // main zone's directory (binkd does not see it).
  std::string LockPath() const override { return location_; }
  bool CanRemoveCurrent() override;
  // The report of a dry run: the main zone's directory and the directories
  // beside it (other zones, the work directory); the messages of bundles
  // and intermediate packets.
  std::string ReportPlace() const override;
  std::vector<MessageSummary> Summarize(std::string_view name,
                                        std::string_view bytes) const override;

  void DumpParameters(std::string* out) const override;

  // What the outbound statements work with: the tree (the main zone as the
  // main address has it now), the nodes' busy flags, the work directory.
  OutboundTree Tree() const;
  NodeFlags& node_flags() { return node_flags_; }
  const std::string& work_directory() const { return work_directory_; }
  bool kill_empty_flo() const { return kill_empty_flo_; }
  // The next message for a node starts new intermediate files, and the
  // work directory's lock this run's writing held is given back (a merge
  // may take it now).
  void ForgetIntermediates();

  // The state of the file being read; public for the step that finishes it.
  struct ListState {
    std::string path;
    bool present = false;
    std::string bytes;
    FileInfo info;
    std::vector<ListLine> lines;
    std::vector<ListLine> remove;
  };

 private:
  struct Reading {
    bool open = false;
    OutboundKind kind = OutboundKind::kBundle;
    OutboundFile file;
    std::string extension;  // as the file has it, lower case
    // A bundle: its layout, the messages cut, its companion lists.
    PacketLayout layout;
    std::vector<MessageRange> cuts;
    ListState flow;                   // the companion file list, or the file list being read
    ListState request;                // the companion request list
    size_t next = 0;                  // the message or line NextMessage makes current next
    std::map<std::string, int> seen;  // occurrences of message keys in this file
  };

  // The words after the name and system list; `first` read already.
  bool ReadOptions(std::string first);
  // Forgets the intermediate files made, keeping the lock.
  void ForgetMade();
  // The files of both phases, in order.
  void ListFiles(const ScanWindow& window);
  bool OpenNextFile();
  bool OpenBundle();
  bool OpenFlowList();
  // Reads a list beside a bundle, or the list being read.
  void ReadList(const std::string& path, ListState* list);
  // The current file's messages are done with: its edits and the release
  // of its node's flags, at once or once the write barrier's batch is safe.
  void FinishFile();
  // Whether line `i` of the list being read names files to send.
  bool IsFileLine(size_t i) const;
  // The number of the message or line in hand, the same in every walk of
  // one scan.
  std::int32_t NumberFor(std::string_view bytes);
  bool ReadFileMessage(Message& message);
  void MatchCompanions(Message& message);
  // The old copy of the message in hand is to go (kill, rewrite).
  void RemoveCurrent();

  // Writing.
  // The message's flow or request lines into an intermediate list;
  // *written: how many.
  bool WriteLists(Message& message, size_t* written);
  bool AttachAllowed(const Message& message, std::string_view word);
  bool InsideAnOutbound(std::string_view path);

  std::string work_directory_;
  DataList* password_list_ = nullptr;
  DataList* busy_list_ = nullptr;
  bool no_main_zone_ = false;
  bool kill_empty_flo_ = false;
  bool busy_ = false;
  bool residue_checked_ = false;
  NodeFlags node_flags_;
  PacketOutput packets_;
  IntermediateLists lists_;

  std::vector<OutboundFile> to_read_;  // bundles, then file lists
  size_t next_file_ = 0;
  bool flow_phase_started_ = false;
  Reading reading_;
  PacketReader reader_;
  std::map<std::string, std::int32_t> numbers_;
  // The message in hand: its index (bundle message or list line), what was
  // read of it, and the lines of the companion lists that belong to it.
  size_t current_ = 0;
  bool have_current_ = false;
  PackedMessage message_;
  size_t text_position_ = 0;
  std::vector<ListLine> current_flow_lines_;
  std::vector<ListLine> current_request_lines_;
  Message* current_record_ = nullptr;

  // The message being written, and the work directory's lock (shared) the
  // writing holds.
  bool writing_ = false;
  std::unique_ptr<File> work_lock_;
  std::string out_;
};

std::unique_ptr<Command> NewBinkArea(Program& program, std::uint16_t code, Command* previous);

// The outbound area a statement names (BINKAREA, or an AREA parameter bound
// to one); null otherwise.
BinkArea* AsBinkArea(Area* area);

}  // namespace pelmar
