// TEXTAREA in a scan: numbered files for "#" names, appending to a named
// file, the width given after a SYSTEM list, and kludges never in the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"

namespace pelmar::testing {
namespace {

// The MSGID, PID and Via lines given here are what the exact file comparisons below would turn up
// if a kludge reached the text file.
Netmail Mail(std::string_view subject) {
  return Netmail()
      .From("2:240/12")
      .To("2:240/56")
      .Subject(subject)
      .MsgId("2:240/12 12345678")
      .Kludge("PID: other 1")
      .Via("2:240/1 @20240101.120000.UTC other 1")
      .LineEnd("\r\n");
}

TEST(TextArea, NumberedFilesHoldTheTextWithoutKludges) {
  MailTree t;
  t.MakeDir("text");
  // 1.TXT is taken before the run, so numbering must start at 2. The old text is compared again
  // afterwards to show that an existing file is passed over, not overwritten.
  t.Write("text/1.TXT", "someone else's\r\n");
  t.Config(t.FidoArea("netmail", "NETMAIL") + "TEXTAREA " + t.Path("text") + "/#.TXT NOTES\n" +
           "SCAN NETMAIL\nMOVE NOTES\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("first").Line("Hello").Line("World"));
  t.WriteMsg("netmail/2.msg", Mail("second").Line("Again"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Names("text"), (std::vector<std::string>{"1.TXT", "2.TXT", "3.TXT"}));
  EXPECT_EQ(t.Read("text/1.TXT"), "someone else's\r\n");
  EXPECT_EQ(t.Read("text/2.TXT"), "Hello\r\nWorld\r\n");
  EXPECT_EQ(t.Read("text/3.TXT"), "Again\r\n");
  std::vector<std::string> written = t.LogLinesWithLevel('W');
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], "   written to file : " + t.Path("text") + "/2.TXT  in Area : NOTES");
  // MOVE empties the scanned area once the texts are written.
  EXPECT_TRUE(t.Names("netmail").empty());
}

// The width can only follow a SYSTEM list name (unknown here: warning 2000).
TEST(TextArea, AppendsToOneFileWrappingAtTheWidth) {
  MailTree t;
  // NOSUCHLIST is defined nowhere: the run goes on with a warning and exit code 0, and the 20
  // after it still counts as the width.
  t.Config(t.FidoArea("netmail", "NETMAIL") + "TEXTAREA " + t.Path("log.txt") +
           " NOTES NOSUCHLIST 20\n" + "SCAN NETMAIL\nCOPYAREA NOTES\n#END# COPYAREA\n#END# SCAN\n");
  t.Write("log.txt", "earlier\r\n");
  // At width 20 the first line breaks after "The quick brown fox" (19 characters), since " jumps"
  // would make it 25. "jumps over the lazy" is 19 again, and "dog again!" is what remains.
  t.WriteMsg("netmail/1.msg",
             Mail("wide").Line("The quick brown fox jumps over the lazy dog again!"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(r.err, "Warning - No System_List using default : TEXTAREA NOSUCHLIST"));
  EXPECT_EQ(t.Read("log.txt"),
            "earlier\r\nThe quick brown fox\r\njumps over the lazy\r\ndog again!\r\n");
}

TEST(TextArea, CannotBeScanned) {
  MailTree t;
  // The TEXTAREA statement comes first and is complete, yet SCAN reports NOTES as not defined: a
  // text area is no source for a scan.
  t.Config("TEXTAREA " + t.Path("log.txt") + " NOTES\nSCAN NOTES\n#END# SCAN\n");
  ProcessResult r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Area Not Defined : NOTES"));
}

TEST(TextArea, MissingFileNameIs341) {
  MailTree t;
  t.Config("TEXTAREA\n");
  ProcessResult r = t.Run();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Path Missing on Statement : TEXTAREA"));
}

}  // namespace
}  // namespace pelmar::testing
