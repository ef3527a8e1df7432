// The nodelist kinds as data lists of a program: NODELIST and NODELIST4D
// entries asked by probes (the INTL destination of mail for another zone,
// the "~" option for points), ROUTING targets whose "#" parts the real
// nodelist resolves, VERSION7 entries handing back the node's password, and
// the nodelists an entry adds to the program.
#include "nodelist/nodelist_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/data_reference.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/nodelist_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/version7_files.h"

namespace pelmar::testing {
namespace {

FidoAddress A(std::string_view text) {
  FidoAddress a;
  size_t at = 0;
  EXPECT_TRUE(ParseAddress(text, &at, &a)) << text;
  return a;
}

class NodelistEntries : public EngineTest {
 protected:
  NodelistEntries() {
    for (std::uint16_t kind : {kCodeNodelist, kCodeNodelist4D, kCodeVersion7})
      program_.AddEntryReader(kind, &reader_);
    dir_.Write("NODELIST.123", kSmallNodelist);
  }
  DataList* List(const std::string& text) {
    lists_.push_back(BuildDataFromText(program_, text, last_));
    return lists_.back() ? AsDataList(lists_.back().get()) : nullptr;
  }
  bool To(DataList* list, std::string_view to, MatchOption option = 0, std::string_view intl = "") {
    message_.to = A(to);
    message_.intl_destination = intl.empty() ? FidoAddress{} : A(intl);
    return list->Match(Probe::To(message_), option) != nullptr;
  }

  NodelistEntryReader reader_;
  ScratchDir dir_;
  std::vector<std::unique_ptr<Command>> lists_;
};

TEST_F(NodelistEntries, ListedAddressesAndMailForAnotherZone) {
  DataList* nl = List("NODELIST NL1 2 IGNORE " + dir_.path() + " NODELIST.123");
  ASSERT_NE(nl, nullptr);
  EXPECT_EQ(program_.all_nodelists.size(), 1u);
  EXPECT_EQ(program_.active_nodelists.size(), 1u);
  EXPECT_TRUE(To(nl, "2:240/12"));
  EXPECT_FALSE(To(nl, "2:240/13"));
  EXPECT_TRUE(To(nl, "2:240/12.9")) << "a plain nodelist lists a point by its boss";
  EXPECT_TRUE(To(nl, "2:240/12", 0, "2:240/12"));
  EXPECT_TRUE(To(nl, "2:240/12", 0, "3:240/12"));
  EXPECT_FALSE(To(nl, "2:240/12", 0, "3:240/13")) << "the other zone's destination is not listed";

  DataList* four = List("NODELIST4D NL4 DISABLE " + dir_.path() + " NODELIST.123");
  ASSERT_NE(four, nullptr);
  EXPECT_TRUE(To(four, "2:240/102.1"));
  EXPECT_FALSE(To(four, "2:240/102.2"));
  EXPECT_TRUE(To(four, "2:240/102.2", 1)) << "with ~ the boss is enough";
  EXPECT_EQ(program_.active_nodelists.size(), 2u);

  // An entry that ends after its index code and zone: kept, not made ready,
  // lists nothing, no warning.
  env_.ClearConsole();
  DataList* bare = List("NODELIST NL9 2");
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(To(bare, "2:240/12"));
  EXPECT_EQ(env_.console_text(), "");
  EXPECT_EQ(program_.all_nodelists.size(), 2u);
  // A list that goes takes its nodelist out of the program's.
  lists_.clear();
  EXPECT_TRUE(program_.all_nodelists.empty());
  EXPECT_TRUE(program_.active_nodelists.empty());
}

// "#" in routing targets: the region of the routed address in the net,
// its hub in the node.
TEST_F(NodelistEntries, RoutingTargetsResolvedThroughTheNodelist) {
  DataList* nl = List("NODELIST NL1 IGNORE " + dir_.path() + " NODELIST.123");
  ASSERT_NE(nl, nullptr);
  struct Case {
    const char* entry;
    const char* to;
    const char* target;
  };
  const Case cases[] = {
      {"ROUTING CRASH 2:#/# 2:*/*.*", "2:240/101", "2:24/100"},
      {"ROUTING CRASH 2:#/# 2:*/*.*", "2:240/101.1", "2:24/100"},
      {"ROUTING CRASH 2:#/# 2:*/*.*", "2:999/5", "2:2/0"},
      {"ROUTING CRASH 2:#/# 2:*/*.*", "2:500/1", "2:#/#"},      // a net the nodelist does not know
      {"ROUTING 2:240/# 2:240/*.*", "2:240/101", "2:240/100"},  // by hub
      {"ROUTING 2:240/# 2:240/*.*", "2:240/12", "2:240/0"},     // before the first hub
      {"ROUTING 2:#/0 2:*/*.*", "2:240/101", "2:24/0"},         // by region
  };
  for (const Case& c : cases) {
    DataList* routing = List(c.entry);
    ASSERT_NE(routing, nullptr);
    message_.to = A(c.to);
    DataItem* entry = routing->Match(Probe::To(message_), 0);
    ASSERT_NE(entry, nullptr) << c.to;
    EXPECT_EQ(*entry->TargetAddress(), A(c.target)) << c.entry << " " << c.to;
  }
}

TEST_F(NodelistEntries, Version7PasswordOfTheNodeFound) {
  std::vector<Version7Entry> nodes(3);
  nodes[0].address = {2, 5020, 1042, 0};
  nodes[0].password = "SECRET";
  nodes[1].address = {2, 5020, 1043, 0};
  nodes[1].password = "OTHER";
  nodes[2].address = {2, 5020, 1043, 7};
  nodes[2].password = "PNT";
  Version7Files f = WriteVersion7(nodes, 2);
  dir_.Write("nodex.ndx", f.ndx);
  dir_.Write("nodex.dat", f.dat);
  DataList* v7 = List("VERSION7 " + dir_.path() + " NODEX");
  ASSERT_NE(v7, nullptr);
  EXPECT_FALSE(services_.run_failed());
  message_.to = {2, 5020, 1042, 0};
  DataItem* entry = v7->Match(Probe::To(message_), 0);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->Text(), nullptr);
  EXPECT_EQ(*entry->Text(), "SECRET");
  message_.to = {2, 5020, 1043, 7};
  entry = v7->Match(Probe::To(message_), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*entry->Text(), "PNT");
  message_.to = {2, 5020, 1042, 3};
  EXPECT_EQ(v7->Match(Probe::To(message_), 0), nullptr);
  entry = v7->Match(Probe::To(message_), 1);
  ASSERT_NE(entry, nullptr) << "with ~ a point is tried as its boss";
  EXPECT_EQ(*entry->Text(), "SECRET");
  message_.to = {2, 5020, 1044, 0};
  EXPECT_EQ(v7->Match(Probe::To(message_), 0), nullptr);

  List("VERSION7 " + dir_.path() + " MISSING");
  EXPECT_TRUE(services_.run_failed());
  EXPECT_NE(env_.console_text().find("File not Found : " + dir_.path() + "/MISSING.NDX"),
            std::string::npos);
}

}  // namespace
}  // namespace pelmar::testing
