// SPLIT in whole runs: the size at which it starts, the parts it writes
// (kludges, the repeated "To: " line, the separator, the text in order, a
// MSGID of their own), the #ELSE# that kills the original only after the
// parts, and the ends where it stops: a line that cannot fit, a part that
// cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/actions/creating_fixture.h"

namespace pelmar::testing {
namespace {

constexpr std::string_view kChrs = "CHRS: LATIN-1 2 xx";

// A message whose text (the lines the reader keeps) is `size` bytes: one
// unknown kludge of 20 bytes, then lines of 100 bytes (99 and the CR), the
// last one shorter.
Netmail SizedMail(size_t size, std::string_view first_line = "") {
  Netmail m = Netmail().From("2:240/5").To("2:240/12").Subject("Long").Kludge(kChrs);  // 20 bytes
  size_t left = size - 20;
  int n = 0;
  if (!first_line.empty()) {
    m.Line(first_line);
    left -= first_line.size() + 1;
  }
  while (left > 0) {
    size_t take = std::min<size_t>(left, 100);
    std::string text = "L" + std::to_string(++n) + " ";
    text.resize(take - 1, 'x');
    m.Line(text);
    left -= take;
  }
  return m;
}

// The text lines of the parts, without kludges, "To: " lines and separator.
V PartText(const MsgFile& part) {
  V text;
  for (const std::string& line : part.text.body)
    if (!line.empty() && !line.starts_with(" Message split by Pelmar part : ") &&
        !line.starts_with("To: ") && !line.starts_with("TO: "))
      text.push_back(line);
  return text;
}

V Separators(const MsgFile& part) {
  V found;
  for (const std::string& line : part.text.body)
    if (line.starts_with(" Message split by Pelmar")) found.push_back(line);
  return found;
}

// Exactly the maximum is left alone (neither body nor #ELSE# runs); one
// byte more makes two parts, "1 of ~2" and "2 of ~2", which hold the whole
// text in order, each with the kludges and a MSGID of its own, and the
// original goes only after them.
TEST(Split, AtTheMaximumNothingAndOneByteMoreTwoParts) {
  for (size_t size : {16000u, 16001u}) {
    SCOPED_TRACE(size);
    Node t;
    t.ScanRules(
        "SELECTFROM @ADDRESS 2:240/5\n"
        "SPLIT 16000\nLOGSTRING part %MSGLENGTH%\n#ELSE# SPLIT\nLOGSTRING original\nKILL\n"
        "#END# SPLIT\n#END# SELECTFROM\n");
    Netmail original = SizedMail(size);
    t.WriteMsg("netmail/1.msg", original);
    ProcessResult r = t.RunReal();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<MsgFile> all = t.Messages("netmail");
    if (size == 16000) {
      EXPECT_TRUE(t.LogLinesWithLevel('M').empty());
      ASSERT_EQ(all.size(), 1u);
      continue;
    }
    ASSERT_EQ(all.size(), 2u) << t.Read("pelmar.log");
    EXPECT_EQ(t.LogLinesWithLevel('|'), (V{"   created split Message part 1 in NETMAIL",
                                           "   created split Message part 2 in NETMAIL"}));
    V logged = t.LogLinesWithLevel('M');
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2], "   original");
    V text;
    std::set<std::string> msgids;
    for (size_t i = 0; i < all.size(); ++i) {
      const MsgFile& part = all[i];
      EXPECT_EQ(Separators(part),
                V{" Message split by Pelmar part : " + std::to_string(i + 1) + " of ~2"})
          << Describe(part);
      EXPECT_EQ(part.text.kludges.back(), kChrs);
      EXPECT_EQ(part.header.subject, "Long");
      EXPECT_LE(part.text.raw.size(), 16000u);
      msgids.insert(part.text.Kludge("MSGID").value_or(""));
      for (const std::string& line : PartText(part)) text.push_back(line);
    }
    EXPECT_EQ(msgids.size(), 2u);
    EXPECT_EQ(msgids.count(""), 0u);
    V expected = SplitText(original.Text()).body;
    EXPECT_EQ(text, expected);
  }
}

// A first line "To: " in any letter case stands after the kludges of every
// part and is not counted into the text it comes before.
TEST(Split, TheToLineIsRepeatedInEveryPart) {
  Node t;
  t.ScanRules(
      "SELECTFROM @ADDRESS 2:240/5\nSPLIT 1000\n#ELSE# SPLIT\nKILL\n#END# SPLIT\n"
      "#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", SizedMail(2500, "tO: someone@example.org"));
  ASSERT_EQ(t.RunReal().exit_code, 0);
  std::vector<MsgFile> all = t.Messages("netmail");
  ASSERT_GE(all.size(), 3u);
  for (const MsgFile& part : all) {
    ASSERT_GE(part.text.body.size(), 3u);
    EXPECT_EQ(part.text.body[0], "tO: someone@example.org") << Describe(part);
    EXPECT_EQ(part.text.body[1], "");
    EXPECT_TRUE(part.text.body[2].starts_with(" Message split by Pelmar part : "));
    EXPECT_TRUE(part.text.body[2].ends_with(" of ~3")) << part.text.body[2];
  }
}

// A line that cannot fit beside the separator (and the 100 bytes kept
// free) ends the split after the parts made: the original stays, #ELSE#
// does not run, the statements after SPLIT do.
TEST(Split, ALineThatCannotFitEndsTheSplit) {
  Node t;
  t.ScanRules(
      "SELECTFROM @ADDRESS 2:240/5\n"
      "SPLIT 390\n#ELSE# SPLIT\nLOGSTRING else\nKILL\n#END# SPLIT\nLOGSTRING after\n"
      "#END# SELECTFROM\n");
  Netmail m = Netmail().From("2:240/5").To("2:240/12").Subject("Wide");
  for (int i = 10; i < 40; ++i) m.Line("short" + std::to_string(i));  // 8 bytes each
  m.Line(std::string(253, 'w')).Line("tail");                         // 254: 142 + 254 is above 390
  t.WriteMsg("netmail/1.msg", m);
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('!').back(), "   split not possible ");
  EXPECT_EQ(t.LogLinesWithLevel('|'), V{"   created split Message part 1 in NETMAIL"});
  V logged = t.LogLinesWithLevel('M');
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], "   after");
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "   else"), 0);
  std::vector<MsgFile> all = t.Messages("netmail");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].header.subject, "Wide");
  EXPECT_EQ(all[0].text.body.size(), 32u) << "the original is whole";
  EXPECT_EQ(PartText(all[1]).size(), 30u);
  EXPECT_EQ(PartText(all[1]).front(), "short10");
  EXPECT_EQ(PartText(all[1]).back(), "short39");
}

// A part that cannot be written (the area's numbers are used up) fails the
// split: #ELSE# does not run, so the original is not lost.
TEST(Split, APartThatCannotBeWrittenKeepsTheOriginal) {
  Node t;
  t.ScanRules("SPLIT 1000\n#ELSE# SPLIT\nKILL\n#END# SPLIT\n");
  t.WriteMsg("netmail/99999999.msg", SizedMail(2500));
  ProcessResult r = t.RunReal();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Message Nr too High : ")) << r.err;
  EXPECT_EQ(t.Names("netmail"), V{"99999999.msg"});
  std::optional<MsgFile> m = t.ReadMsg("netmail/99999999.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.subject, "Long");
}

TEST(Split, ConfigurationErrors) {
  ExpectConfigurationErrors({
      {"SPLIT\n#END# SPLIT\n", "DataName Missing on Statement : SPLIT"},
      {"SPLIT big\n#END# SPLIT\n", "DataName Missing on Statement : SPLIT"},
      {"SPLIT 0\n#END# SPLIT\n", "Unexptected Data : 0"},
  });
}

}  // namespace
}  // namespace pelmar::testing
