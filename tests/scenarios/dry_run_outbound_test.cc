// The real binary's dry run on a Binkley outbound: a node's busy flag that
// another program holds is met as a real run meets it, and the run's own
// flags are never made on disk; a packer is not started, and the packet it
// would have packed stays. Each real run after it is checked against a dry
// run as every scenario run is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/dry_run_check.h"
#include "tests/support/fido_msg.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/packet.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

class DryRunOutbound : public Scenario {};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A dry run of the tree (its log beside the report on standard output);
// fails when anything of the tree changed.
ProcessResult DryRunOf(const Tree& t) {
  const std::string before = TreeSnapshot(t.root());
  RunOptions o;
  o.args = {"--dry-run", "--explain"};
  ProcessResult r = t.Run(o);
  EXPECT_EQ(TreeSnapshot(t.root()), before) << r.console();
  return r;
}

TEST_F(DryRunOutbound, ABusyFlagIsTestedNotTaken) {
  Tree t;
  t.MakeDir("netmail");
  t.MakeDir("outb");
  t.WriteMsg("netmail/1.msg", Netmail().From("2:240/12").To("2:240/56").Subject("busy node"));
  t.WriteMsg("netmail/2.msg", Netmail().From("2:240/12").To("2:240/57").Subject("free node"));
  // A mailer's session with 2:240/56: its flag holds its process id.
  t.Write("outb/00f00038.bsy", "4242\n");
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\nFIDOAREA netmail NETMAIL\n"
          "BINKAREA outb OUTB\nSCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n");

  ProcessResult dry = DryRunOf(t);
  ASSERT_EQ(dry.exit_code, 0) << dry.console();
  EXPECT_TRUE(Contains(dry.out, "Session with 2:240/56 in progress. Making outbound skipped"))
      << dry.out;
  // The free node's bundle, in the outbound's group; no flag of the run's.
  EXPECT_TRUE(Contains(dry.out, "  created  outb/00f00039.out  #1  From ")) << dry.out;
  EXPECT_FALSE(Contains(dry.out, ".bsy")) << dry.out;
  EXPECT_EQ(t.Read("outb/00f00038.bsy"), "4242\n");

  // The real run does the same (and what it changes is what the dry run
  // before it reported).
  ProcessResult real = t.RunBinary({});
  ASSERT_EQ(real.exit_code, 0) << real.console();
  EXPECT_TRUE(
      Contains(t.Read("pelmar.log"), "Session with 2:240/56 in progress. Making outbound skipped"));
  EXPECT_TRUE(t.Exists("outb/00f00039.out"));
  EXPECT_FALSE(t.Exists("outb/00f00038.out"));
  EXPECT_EQ(t.Read("outb/00f00038.bsy"), "4242\n");
}

TEST_F(DryRunOutbound, APackerIsNotStarted) {
  Tree t;
  t.MakeDir("outb");
  t.MakeDir("pkt");
  // It would leave a mark beside the archive it packs into.
  t.Write("bin/pack", "#!/bin/sh\nset -e\ntouch \"$1.packed\"\ncat \"$2\" >> \"$1\"\nrm \"$2\"\n");
  ASSERT_EQ(::chmod(t.Path("bin/pack").c_str(), 0755), 0);
  t.WritePacket("pkt/00000001.pkt",
                Packet()
                    .From("2:240/12")
                    .To("2:240/56")
                    .Add(Netmail().From("2:240/12").To("2:240/56").Subject("one")));
  t.Write("pelmar.cfg", "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\nPKTAREA " + t.Path("pkt") +
                            " PKT\nBINKAREA " + t.Path("outb") + " OUTB\nPACKER PACK " +
                            t.Path("bin/pack") +
                            "\nDATA ADDRESSPACKER PACKERS\n2:240/56 PACK\n#END# DATA\n"
                            "PACKPKT PKT OUTB PACKERS\n");

  ProcessResult dry = DryRunOf(t);
  ASSERT_EQ(dry.exit_code, 0) << dry.console();
  EXPECT_TRUE(Contains(
      dry.out, "Programs not started (errorlevel 0 assumed):\n  " + t.Path("bin/pack") + " "))
      << dry.out;
  EXPECT_TRUE(Contains(
      dry.out, "Packer not started (dry run) : " + t.Path("pkt") + "/00000001.pkt would go to "))
      << dry.out;
  EXPECT_TRUE(Contains(dry.out, "a real run may find otherwise"));
  EXPECT_FALSE(Contains(dry.out, "Error creating packed mail")) << dry.out;

  ProcessResult real = t.RunBinary({});
  ASSERT_EQ(real.exit_code, 0) << real.console();
  EXPECT_FALSE(t.Exists("pkt/00000001.pkt")) << t.Read("pelmar.log");
  bool packed = false;
  for (const std::string& name : t.Names("pkt")) packed = packed || name.ends_with(".packed");
  EXPECT_TRUE(packed) << t.Read("pelmar.log");
}

}  // namespace
}  // namespace pelmar::testing
