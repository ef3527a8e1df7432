// FIDOAREA on a real directory, the whole program run in-process: the order
// and cost of a scan, message numbers at their limits, read-only files,
// renumbering with the lastread files, broken files, what a write leaves when
// anything fails, and the files it writes as another reader decodes them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"

namespace pelmar::testing {
namespace {

std::vector<std::string> Numbers(const std::vector<std::string>& probes) {
  std::vector<std::string> numbers;
  for (const std::string& p : probes) {
    size_t first = p.find(' ');
    size_t second = p.find(' ', first + 1);
    numbers.push_back(p.substr(first + 1, second - first - 1));
  }
  return numbers;
}

Netmail Mail(std::string_view subject) {
  return Netmail()
      .From("2:240/12")
      .To("2:240/56")
      .Subject(subject)
      .Line("Body of " + std::string(subject));
}

// Another tosser's upper-case names; the thousands 0 and 1: one search for
// the residue of killed runs, one for the first and highest number, one for
// each thousand, one more at the end for what arrived meanwhile; the numbers
// in between cost nothing.
TEST(FidoArea, ScansInNumberOrderWithOneSearchPerThousand) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/1200.MSG", Mail("c"));
  t.WriteMsg("netmail/5.MSG", Mail("b"));
  t.WriteMsg("netmail/1.MSG", Mail("a"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 1 a", "SEEN 5 b", "SEEN 1200 c"}));
  EXPECT_EQ(t.env.list_calls(t.Path("netmail")), 5);
  // Not on a terminal: no counter for messages nothing was done to.
  EXPECT_TRUE(Contains(r.out, "\nScanning NETMAIL :\n\n"));
}

// Sparse numbers far apart: empty thousands are jumped over with one search.
TEST(FidoArea, SparseNumbersCostASearchPerThousandWithMessages) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nLOGSTRING SEEN\n#END# SCAN\n");
  for (int n : {2, 9999, 500000, 500001, 12345678})
    t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Mail(std::to_string(n)));
  t.WriteMsg("netmail/17.MSG.BAK", Mail("not a message"));
  t.Write("netmail/x1.msg", "not a number");
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Numbers(t.Probes()),
            (std::vector<std::string>{"2", "9999", "500000", "500001", "12345678"}));
  EXPECT_LE(t.env.list_calls(t.Path("netmail")), 13);
}

// The highest number is eight digits: it is read, a new message may still
// take 99999999, and one that would need nine digits is refused with 329 and
// stays where it was.
TEST(FidoArea, EightDigitNumbersAndTheLimit) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + t.FidoArea("full", "FULL") +
           t.FidoArea("last", "LAST") + "SCAN NETMAIL\nMOVE FULL\n#END# SCAN\n" +
           "SCAN NETMAIL\nMOVE LAST\n#END# SCAN\n" + "SCAN FULL\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/7.msg", Mail("moved"));
  t.WriteMsg("full/99999999.msg", Mail("the last number"));
  t.WriteMsg("last/99999998.msg", Mail("one below"));
  ProcessResult r = t.Run();
  EXPECT_EQ(r.exit_code, 6) << r.out;  // the run failed
  EXPECT_TRUE(Contains(r.err, "Message Nr too High : " + t.Path("full") + "/ : 100000000"));
  EXPECT_EQ(t.Names("full"), (std::vector<std::string>{"99999999.msg"}));
  ASSERT_TRUE(t.ReadMsg("last/99999999.msg"));
  EXPECT_EQ(t.ReadMsg("last/99999999.msg")->header.subject, "moved");
  EXPECT_FALSE(t.Exists("netmail/7.msg"));
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 99999999 the last number"}));
}

// A read-only file: LOK on reading, read-only again once written back, and
// still killed when a statement asks.
TEST(FidoArea, ReadOnlyFilesGetLokAndStayReadOnly) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") +
           "SCAN NETMAIL\nLOGSTRING SEEN\nSETATTRIBUTE CHANGED\n#END# SCAN\n");
  t.WriteMsg("netmail/3.msg", Mail("locked"));
  t.SetReadOnly("netmail/3.msg", true);
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(t.IsReadOnly("netmail/3.msg"));
  std::optional<MsgFile> m = t.ReadMsg("netmail/3.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.Kludge("FLAGS"), "LOK") << Describe(*m);
  ASSERT_EQ(m->text.via.size(), 1u) << Describe(*m);
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "   3 updated in NETMAIL"));

  t.Config(t.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nKILL\n#END# SCAN\n");
  r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(t.Exists("netmail/3.msg"));
}

// 3, 7, 9 become 1, 2, 3; each lastread entry ends as the new number of the
// highest message whose old number was not above it.
TEST(FidoArea, RenumberingKeepsBothLastreadFiles) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "RENUMBER NETMAIL\n");
  t.WriteMsg("netmail/3.MSG", Mail("three"));
  t.WriteMsg("netmail/7.msg", Mail("seven"));
  t.WriteMsg("netmail/9.msg", Mail("nine"));
  t.WriteLastread("netmail/LASTREAD", {8});
  t.WriteLastread("netmail/lastread.bbs", {3, 9, 100, 0, 2, 7});
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Names("netmail"),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "LASTREAD", "lastread.bbs"}));
  EXPECT_EQ(t.ReadMsg("netmail/1.msg")->header.subject, "three");
  EXPECT_EQ(t.ReadMsg("netmail/2.msg")->header.subject, "seven");
  EXPECT_EQ(t.ReadMsg("netmail/3.msg")->header.subject, "nine");
  EXPECT_EQ(t.ReadLastread("netmail/LASTREAD"), (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(t.ReadLastread("netmail/lastread.bbs"), (std::vector<std::uint16_t>{1, 3, 3, 0, 0, 2}));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "@ "));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "Renumbering : NETMAIL"));

  // New messages follow the new numbering.
  t.Config(t.FidoArea("netmail", "NETMAIL") + t.FidoArea("in", "IN") +
           "SCAN IN\nMOVE NETMAIL\n#END# SCAN\n");
  t.WriteMsg("in/1.msg", Mail("four"));
  r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.ReadMsg("netmail/4.msg")->header.subject, "four");
}

// A file too short for a message is deleted, the scan goes on; one written
// within the last minute may still be in the writing and is left alone.
TEST(FidoArea, ShortFilesAreDeletedAndTheScanGoesOn) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/2.msg", Mail("before"));
  t.Write("netmail/4.MSG", std::string(100, 'x'));
  t.Write("netmail/5.msg", "");
  t.SetTime("netmail/4.MSG", kMailTreeClock - 3600);
  t.SetTime("netmail/5.msg", kMailTreeClock - 10);
  t.WriteMsg("netmail/6.msg", Mail("after"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(t.Exists("netmail/4.msg"));
  EXPECT_TRUE(t.Exists("netmail/5.msg"));
  EXPECT_EQ(Numbers(t.Probes()), (std::vector<std::string>{"2", "6"}));
  std::vector<std::string> errors = t.LogLinesWithLevel('!');
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "Messageheader short deleting : " + t.Path("netmail") + "/4.MSG"),
            errors.end())
      << t.Read("pelmar.log");
}

// A file that another program took away after the directory was searched
// is passed over without an error.
TEST(FidoArea, AFileGoneSinceTheSearchIsPassedOver) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nLOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("gone"));
  t.WriteMsg("netmail/2.msg", Mail("here"));
  t.env.FailPath(EnvOp::kOpen, t.Path("netmail/1.msg"), 2);
  ProcessResult r = t.Run();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Numbers(t.Probes()), (std::vector<std::string>{"2"}));
  EXPECT_EQ(t.LogLinesWithLevel('!').size(), 1u) << t.Read("pelmar.log");  // the 2000 warning
}

// A number taken by another program at the moment of the rename is never
// written over: the next free one is looked for.
TEST(FidoArea, ATakenNumberIsSkipped) {
  MailTree t;
  t.Config(t.FidoArea("in", "IN") + t.FidoArea("netmail", "NETMAIL") +
           "SCAN IN\nMOVE NETMAIL\n#END# SCAN\n");
  t.WriteMsg("netmail/10.MSG", Mail("ten"));
  t.WriteMsg("in/1.msg", Mail("new"));
  t.env.FailNth(EnvOp::kRename, 1, 80);
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, " Message number taken, trying 11"));
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"10.MSG", "11.msg"}));
  EXPECT_EQ(t.ReadMsg("netmail/10.MSG")->header.subject, "ten");
  EXPECT_EQ(t.ReadMsg("netmail/11.msg")->header.subject, "new");
}

// Whatever fails while a message is moved, it is complete in its old place
// or in its new one, and no temporary file stays behind.
TEST(FidoArea, AFailedMoveLeavesTheMessageWholeSomewhere) {
  const EnvOp kOps[] = {EnvOp::kOpen,   EnvOp::kWrite,  EnvOp::kClose,
                        EnvOp::kRename, EnvOp::kRemove, EnvOp::kSetModTime};
  for (EnvOp op : kOps) {
    for (int n = 1;; ++n) {
      MailTree t;
      t.Config(t.FidoArea("in", "IN") + t.FidoArea("out", "OUT") +
               "SCAN IN\nMOVE OUT\n#END# SCAN\n");
      t.WriteMsg("in/1.msg", Mail("precious"));
      t.WriteMsg("in/2.msg", Mail("second"));
      t.env.FailNth(op, n, op == EnvOp::kWrite ? 18 : 5);
      t.Run();
      std::map<std::string, int> complete;
      for (const FoundMessage& f : t.FindMessages({"in", "out"}))
        if (f.complete) ++complete[f.subject];
      EXPECT_GE(complete["precious"], 1) << "op " << static_cast<int>(op) << " fault " << n;
      EXPECT_GE(complete["second"], 1) << "op " << static_cast<int>(op) << " fault " << n;
      for (std::string dir : {"in", "out"})
        for (const std::string& name : t.Names(dir))
          EXPECT_FALSE(name.starts_with("plmktmp")) << dir << "/" << name << " after fault " << n;
      if (t.env.faults_injected() == 0) break;
    }
  }
}

// What pelmar writes, decoded by the test kit's own reader: the header
// fields, the kludges made from the record, the text, this system's Via line
// last, the NUL at the end.
TEST(FidoArea, WrittenFilesAsAnotherReaderSeesThem) {
  MailTree t;
  t.Config(t.FidoArea("in", "IN") + t.FidoArea("out", "OUT") + "SCAN IN\nMOVE OUT\n#END# SCAN\n");
  t.WriteMsg("in/1.msg", Netmail()
                             .From("2:240/12.5")
                             .To("1:105/42")
                             .FromName(std::string(36, 'F'))
                             .ToName("Jane Roe")
                             .Subject(std::string(72, 'S'))
                             .Attributes(attr::kPrivate | attr::kCrash | attr::kLocal)
                             .Cost(3)
                             .ReplyTo(17)
                             .Written({2024, 2, 29, 23, 58, 40})
                             .MsgId("2:240/12.5 0badcafe")
                             .Line("Hello")
                             .Line("World"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->terminated);
  EXPECT_TRUE(m->header.strings_terminated) << Describe(*m);
  EXPECT_EQ(m->header.from_name, std::string(35, 'F'));
  EXPECT_EQ(m->header.subject, std::string(71, 'S'));
  EXPECT_EQ(m->header.to_name, "Jane Roe");
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kCrash | attr::kLocal);
  EXPECT_EQ(m->header.cost, 3);
  EXPECT_EQ(m->header.reply_to, 0) << "a new message has no reply links";
  EXPECT_EQ(m->header.written(), (DosTime{2024, 2, 29, 23, 58, 40}));
  EXPECT_EQ(m->from(), FtnAddr::Of("2:240/12.5"));
  EXPECT_EQ(m->to(), FtnAddr::Of("1:105/42"));
  EXPECT_EQ(m->text.Kludge("MSGID"), "2:240/12.5 0badcafe");
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Hello", "World"}));
  ASSERT_EQ(m->text.via.size(), 1u);
  EXPECT_TRUE(m->text.via[0].starts_with("2:240/12 @")) << m->text.via[0];
  EXPECT_TRUE(m->text.via[0].ends_with(" Pelmar 1.3/G5")) << m->text.via[0];
  EXPECT_EQ(m->text.lines.back(), "\x01Via " + m->text.via[0]);
  EXPECT_EQ(t.Names("out"), (std::vector<std::string>{"1.msg"}));
}

// A text far longer than one read or write block comes through whole, and
// what follows the NUL that ends it is not part of it.
TEST(FidoArea, LongTextsComeThroughWhole) {
  MailTree t;
  t.Config(t.FidoArea("in", "IN") + t.FidoArea("out", "OUT") + "SCAN IN\nMOVE OUT\n#END# SCAN\n");
  Netmail big = Mail("big");
  std::vector<std::string> lines = {"Body of big"};
  for (int i = 0; i < 3000; ++i) {
    lines.push_back("Line " + std::to_string(i) + " " + std::string(60, 'a' + i % 26));
    big.Line(lines.back());
  }
  t.Write("in/1.msg", big.MsgBytes() + std::string(100000, 'j'));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.body, lines);
  EXPECT_TRUE(m->after_text.empty());
}

// Crashmail's files: bytes 176..183 hold zones and points, which are no
// date; the text ends with ^Z in old writers' files.
TEST(FidoArea, ZonesWhereDatesShouldBeAndCtrlZEndingsAreTolerated) {
  MailTree t;
  t.Config(t.FidoArea("in", "IN") + t.FidoArea("out", "OUT") + "SCAN IN\nMOVE OUT\n#END# SCAN\n");
  t.WriteMsg("in/2.msg", Mail("zones").ZonesAndPoints().Terminator("\x1a"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.dest_zone(), 2u);  // kept as the tosser wrote them
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Body of zones"})) << Describe(*m);
}

// The directory must exist unless /P makes it; a second area of one name is
// a duplicate; every area without a SYSTEM list is warned about.
TEST(FidoArea, StatementErrors) {
  MailTree t;
  t.Config("FIDOAREA\n");
  ProcessResult r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Path Missing on Statement : FIDOAREA"));

  t.Config("FIDOAREA " + t.Path("missing") + " NETMAIL\n");
  r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Path not Found : " + t.Path("missing")));
  EXPECT_TRUE(Contains(r.err, "Path Missing on Statement : FIDOAREA"));

  r = t.Run({"/P"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(r.err, "Warning - No System_List using default : FIDOAREA NETMAIL"));
  EXPECT_TRUE(t.Exists("missing"));

  t.Config(t.FidoArea("a", "NETMAIL") + t.FidoArea("b", "NETMAIL"));
  r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Duplicate Name in config : NETMAIL"));

  t.Config("FIDOAREA " + t.Path("a") + "\n");
  r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "AreaName Missing on Statement : FIDOAREA"));
}

}  // namespace
}  // namespace pelmar::testing

namespace pelmar::testing {
namespace {

// A tosser keeps the zones and points where the dates lie (FTS-0001): those
// bytes leave with the message byte for byte when it is moved, copied or
// rewritten with its addresses unchanged.
TEST(FidoArea, ZonesAndPointsInTheDateBytesSurvive) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + t.FidoArea("out", "OUT") +
           t.FidoArea("copies", "COPIES") +
           "SCAN NETMAIL\nSELECT @ATTRIBUTE CRASH\nMOVE OUT\n#ELSE# SELECT\n"
           "COPYAREA COPIES\n#END# COPYAREA\n#END# SELECT\n#END# SCAN\n");
  auto tossed = [](int n, bool crash) {
    Netmail m = Netmail()
                    .From("2:240/12.7")
                    .To("1:105/42.3")
                    .Subject("tossed " + std::to_string(n))
                    .ZonesAndPoints()
                    .Line("text");
    if (crash) m.AddAttributes(attr::kCrash);
    return m;
  };
  t.WriteMsg("netmail/1.msg", tossed(1, true));
  t.WriteMsg("netmail/2.msg", tossed(2, false));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto bytes = [&](const std::string& name) { return t.Read(name).substr(176, 8); };
  const std::string expected = tossed(1, true).MsgBytes().substr(176, 8);
  ASSERT_EQ(expected, std::string("\x01\0\x02\0\x03\0\x07\0", 8));
  EXPECT_EQ(bytes("out/1.msg"), expected);      // moved
  EXPECT_EQ(bytes("copies/1.msg"), expected);   // copied
  EXPECT_EQ(bytes("netmail/2.msg"), expected);  // rewritten with the Via line
  EXPECT_TRUE(Contains(t.Read("netmail/2.msg"), "\x01Via 2:240/12"));
}

}  // namespace
}  // namespace pelmar::testing

namespace pelmar::testing {
namespace {

// A name with leading zeros is read as its number; when two files carry one
// number, the plain name (then the one written as this program writes it)
// is taken and the other reported once and left, never written over: the
// next run takes it.
TEST(FidoArea, ZeroPaddedNamesAndNumbersTakenTwice) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + t.FidoArea("out", "OUT") +
           "SCAN NETMAIL\nMOVE OUT\n#END# SCAN\n");
  t.WriteMsg("netmail/00000001.MSG", Mail("padded"));
  t.WriteMsg("netmail/3.msg", Mail("three"));
  t.WriteMsg("netmail/00000003.MSG", Mail("three padded"));
  // Exactly these names (the tree's own writing resolves letter case).
  ASSERT_TRUE(WriteFile(t.Path("netmail") + "/5.MSG", Mail("five upper").MsgBytes()));
  ASSERT_TRUE(WriteFile(t.Path("netmail") + "/5.msg", Mail("five lower").MsgBytes()));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.console();
  std::vector<std::string> subjects;
  for (const FoundMessage& f : t.FindMessages({"out"})) subjects.push_back(f.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"padded", "three", "five lower"}));
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"00000003.MSG", "5.MSG"}));
  std::vector<std::string> errors = t.LogLinesWithLevel('!');
  for (const char* left : {"/00000003.MSG", "/5.MSG"})
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Message number twice, left for a later run : " + t.Path("netmail") + left),
              errors.end())
        << left << "\n"
        << t.Read("pelmar.log");

  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_EQ(t.FindMessages({"out"}).size(), 5u);
}

}  // namespace
}  // namespace pelmar::testing
