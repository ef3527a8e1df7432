// Message bases on a scratch directory, reached the way a message-base area
// reaches them (BaseSession over the run's services), with a message record
// to write and read: the clock stands at Tuesday 2024-03-05 09:05:07 local,
// an hour east of Greenwich; the main address is 2:240/12; the log is
// pelmar.log in the directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/base_session.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "services/log.h"
#include "services/services.h"
#include "tests/message/clock_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {

class BaseTest : public ::testing::Test {
 protected:
  BaseTest() : env_(clock_), services_(env_), context_(env_), reporter_(services_) {
    env_.CaptureConsole(false, false);
    context_.reporter = &reporter_;
    context_.SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
    context_.time_zone.offset = -3600;
    context_.time_zone.label = "UTC";
    EXPECT_TRUE(services_.log().OpenLog(dir_.Path("pelmar.log"), BeginText(), "", false));
  }

  // A session on the base `name` of the scratch directory: the base name
  // for JAM and Squish, the directory of board 1 (Hudson) or area 1 (Ezycom,
  // its group directory made).
  std::unique_ptr<BaseSession> Session(char type, std::string_view name,
                                       std::string_view area = "BASE") {
    std::string base = dir_.Path(name);
    if (type == 'H') base = "001" + base;
    if (type == 'E') {
      std::error_code ignored;
      std::filesystem::create_directories(base + "/AREA1", ignored);
      base = "0001" + base;
    }
    return std::make_unique<BaseSession>(services_, type, base, std::string(area));
  }

  std::unique_ptr<Message> NewMessage() {
    auto m = std::make_unique<Message>(context_);
    m->Clear();
    return m;
  }

  // A netmail from 2:240/12.3 to 2:999/1 with its date, INTL, MSGID and
  // TZUTC kludges and text.
  std::unique_ptr<Message> Netmail(std::string_view subject, std::string_view body = "Hello\r") {
    auto m = NewMessage();
    m->from = {2, 240, 12, 3};
    m->to = {2, 999, 1, 0};
    m->from_name = "Pelle Sender";
    m->to_name = "Ronja Recipient";
    m->subject = std::string(subject);
    m->date_text = "05 Mar 24  08:30:44";
    m->SetFlag(Flag::kPrivate);
    m->SetFlag(Flag::kLocal);
    m->SetFlag(Flag::kIntl);
    m->intl_destination = {2, 999, 1, 0};
    m->intl_origin = {2, 240, 12, 0};
    m->msgid_line = "\x01MSGID: 2:240/12.3 1a2b3c4d\r";
    m->AppendLine("\x01TZUTC: 0100\r");
    m->header_end = std::prev(m->lines.end());
    std::string_view rest = body;
    while (!rest.empty()) {
      size_t end = rest.find('\r');
      size_t n = end == std::string_view::npos ? rest.size() : end + 1;
      m->AppendLine(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    return m;
  }

  bool Write(BaseSession& s, Message& m) { return WriteNewMessage(s, m, CopyRole::kAdditional); }

  // Every message a scan of the base sees, read with text, and their numbers.
  std::vector<std::unique_ptr<Message>> Scan(BaseSession& s, std::vector<int>* numbers = nullptr) {
    std::vector<std::unique_ptr<Message>> all;
    if (!s.BeginScan()) return all;
    for (bool more = s.FirstMessage(); more; more = s.NextMessage()) {
      auto m = NewMessage();
      EXPECT_TRUE(ReadMessageFrom(s, nullptr, *m, true));
      if (numbers != nullptr) numbers->push_back(s.current_number());
      all.push_back(std::move(m));
    }
    s.EndScan();
    return all;
  }

  // The text the generic writer makes of a record (what the base was given).
  static std::string Lines(const Message& m) {
    std::string all;
    for (const std::string& line : m.lines) all += line;
    return all;
  }

  std::string Log() const { return dir_.Read("pelmar.log"); }

  // The work the fault loops break: kWrite adds "four" (its text `four`),
  // kKill deletes message 2 in a scan, kRewrite rewrites it. True when the
  // work answered true.
  enum class Work { kWrite, kKill, kRewrite };
  bool DoWork(BaseSession& s, Work work, const std::string& four) {
    if (work == Work::kWrite) return Write(s, *Netmail("four", four));
    bool ok = false;
    if (!s.BeginScan()) return false;
    for (bool more = s.FirstMessage(); more; more = s.NextMessage()) {
      if (s.current_number() != 2) continue;
      if (work == Work::kKill) {
        ok = s.KillMessage();
      } else {
        auto m = NewMessage();
        ok = ReadMessageFrom(s, nullptr, *m, true) && RewriteMessage(s, *m);
      }
    }
    s.EndScan();
    return ok;
  }
  static constexpr Work kWorks[] = {Work::kWrite, Work::kKill, Work::kRewrite};

  // Deletes message `number` through a scan of the base.
  void Kill(BaseSession& s, int number) {
    ASSERT_TRUE(s.BeginScan());
    for (bool more = s.FirstMessage(); more; more = s.NextMessage()) {
      if (s.current_number() != number) continue;
      EXPECT_TRUE(s.KillMessage());
    }
    s.EndScan();
  }

  // Rewrites the message with `subject` in a scan of the base (giving it
  // `new_subject` when not empty); false when none was rewritten.
  bool RewriteSubject(BaseSession& s, std::string_view subject, std::string_view new_subject = "") {
    bool rewritten = false;
    if (!s.BeginScan()) return false;
    for (bool more = s.FirstMessage(); more; more = s.NextMessage()) {
      auto m = NewMessage();
      if (!ReadMessageFrom(s, nullptr, *m, true) || m->subject != subject) continue;
      if (!new_subject.empty()) m->subject = std::string(new_subject);
      rewritten = RewriteMessage(s, *m) || rewritten;
    }
    s.EndScan();
    return rewritten;
  }

 public:
  // What a test-side reader finds in a base: its problems, and the subject
  // and text of every live message.
  struct Census {
    std::string problems;
    std::vector<std::pair<std::string, std::string>> live;
  };

 protected:
  // Whatever write fails while a message is added, deleted or rewritten
  // (once, or that one and every later one: the run stopped there, as a
  // kill leaves it), the base stays whole, each message is there complete
  // or not at all, and it takes the next write. `base_name` gives the base
  // of a scratch directory, `census` reads it.
  void FailEveryWrite(char type, const std::function<std::string(const ScratchDir&)>& base_name,
                      const std::function<Census(const ScratchDir&)>& census) {
    for (bool stopped : {false, true})
      for (Work work : kWorks) {
        const int step = static_cast<int>(work);
        for (int n = 1;; ++n) {
          const std::string what = std::string(stopped ? "stopped" : "failed") + " step " +
                                   std::to_string(step) + " write " + std::to_string(n);
          ScratchDir local;
          auto s = std::make_unique<BaseSession>(services_, type, base_name(local), "B");
          for (const char* subject : {"one", "two", "three"})
            ASSERT_TRUE(Write(*s, *Netmail(subject, std::string(subject) + " text\r")));
          const int injected_before = env_.faults_injected();
          env_.FailNth(EnvOp::kWrite, n, kErrDiskFull, stopped);
          const bool done = DoWork(*s, work, std::string(3000, 'f') + "\r");
          const int injected = env_.faults_injected() - injected_before;
          env_.ClearFaults();
          const Census c = census(local);
          ASSERT_TRUE(c.problems.empty()) << what << "\n" << c.problems;
          std::map<std::string, int> live;
          for (const auto& [subject, text] : c.live) {
            ++live[subject];
            const std::string want =
                subject == "four" ? std::string(3000, 'f') + "\r" : subject + " text\r";
            EXPECT_NE(text.find(want), std::string::npos) << what;
          }
          EXPECT_EQ(live["one"], 1) << what;
          EXPECT_EQ(live["three"], 1) << what;
          if (step == 0 && done) {
            EXPECT_EQ(live["four"], 1) << what;
          }
          if (step == 2) {
            EXPECT_GE(live["two"], 1) << what;  // old or new, never neither
          }
          ASSERT_TRUE(Write(*s, *Netmail("after"))) << what;
          ASSERT_TRUE(census(local).problems.empty()) << what;
          if (injected == 0) break;
        }
      }
  }

  // Deletes the messages with `subject` in a scan; true when one was deleted.
  bool KillSubject(BaseSession& s, std::string_view subject) {
    bool killed = false;
    if (!s.BeginScan()) return false;
    for (bool more = s.FirstMessage(); more; more = s.NextMessage()) {
      auto m = NewMessage();
      if (ReadMessageFrom(s, nullptr, *m, true) && m->subject == subject)
        killed = s.KillMessage() || killed;
    }
    s.EndScan();
    return killed;
  }

  // The live messages of a census by subject, each text checked: it holds
  // the one `texts` has for its subject.
  static std::map<std::string, int> CountLive(const Census& c,
                                              const std::map<std::string, std::string>& texts,
                                              const std::string& what) {
    std::map<std::string, int> live;
    for (const auto& [subject, text] : c.live) {
      ++live[subject];
      auto want = texts.find(subject);
      EXPECT_TRUE(want != texts.end() && text.find(want->second) != std::string::npos)
          << what << ": " << subject;
    }
    return live;
  }

  // A run stopped before each of its writes in turn (the files left as a
  // kill leaves them) while it adds a message to a base with holes in it
  // (room freed by deletions, which a Squish base reuses: the first, a
  // middle and the last of its free frames, or none), deletes one or
  // rewrites one. Every cut leaves a base the reader takes with each message
  // whole in it, once, or (the one rewritten) in its old form, its new or
  // both; and the next run adds, deletes and adds again on it without
  // finding damage.
  void StopBeforeEveryWrite(char type,
                            const std::function<std::string(const ScratchDir&)>& base_name,
                            const std::function<Census(const ScratchDir&)>& census) {
    auto text_of = [](const std::string& subject, size_t length) {
      return subject + " " + std::string(length, subject[0]) + "\r";
    };
    // Freed in this order: holes of 1000, 3000 and 2000 bytes.
    const std::vector<std::pair<std::string, size_t>> base = {
        {"one", 100},  {"two", 1000}, {"three", 100}, {"four", 3000},
        {"five", 100}, {"six", 2000}, {"seven", 100}};
    std::map<std::string, std::string> texts;
    for (const auto& [subject, length] : base) texts[subject] = text_of(subject, length);
    struct Job {
      std::string what;
      size_t new_length;  // of the message "new" written; 0: none
      std::string killed, rewritten;
    };
    const std::vector<Job> jobs = {{"write into the first hole", 500, "", ""},
                                   {"write into a middle hole", 2500, "", ""},
                                   {"write into the last hole", 1500, "", ""},
                                   {"write past the holes", 5000, "", ""},
                                   {"kill", 0, "three", ""},
                                   {"rewrite", 0, "", "five"}};
    for (const Job& job : jobs) {
      texts["new"] = text_of("new", job.new_length);
      for (int n = 1;; ++n) {
        const std::string what = job.what + ", stopped at write " + std::to_string(n);
        ScratchDir local;
        auto s = std::make_unique<BaseSession>(services_, type, base_name(local), "B");
        for (const auto& [subject, length] : base)
          ASSERT_TRUE(Write(*s, *Netmail(subject, texts[subject])));
        for (const char* hole : {"two", "four", "six"}) ASSERT_TRUE(KillSubject(*s, hole));
        const size_t log_before = Log().size();

        env_.StopAtWrite(n);
        if (job.new_length > 0) (void)Write(*s, *Netmail("new", texts["new"]));
        if (!job.killed.empty()) (void)KillSubject(*s, job.killed);
        if (!job.rewritten.empty()) (void)RewriteSubject(*s, job.rewritten);
        s.reset();
        const bool stopped = env_.stopped();
        env_.ClearFaults();

        const Census c = census(local);
        ASSERT_TRUE(c.problems.empty()) << what << "\n" << c.problems;
        std::map<std::string, int> live = CountLive(c, texts, what);
        for (const char* subject : {"one", "three", "five", "seven"}) {
          const int least = subject == job.killed ? 0 : 1;
          const int most = subject == job.rewritten ? 2 : 1;
          EXPECT_GE(live[subject], least) << what << ": " << subject;
          EXPECT_LE(live[subject], most) << what << ": " << subject;
        }
        EXPECT_LE(live["new"], 1) << what;
        for (const char* hole : {"two", "four", "six"}) EXPECT_EQ(live[hole], 0) << what;

        // The next run.
        auto next = std::make_unique<BaseSession>(services_, type, base_name(local), "B");
        texts["after"] = text_of("after", 1200);
        texts["later"] = text_of("later", 2500);
        ASSERT_TRUE(Write(*next, *Netmail("after", texts["after"]))) << what;
        ASSERT_TRUE(KillSubject(*next, "one")) << what;
        ASSERT_TRUE(Write(*next, *Netmail("later", texts["later"]))) << what;
        next.reset();
        const Census after = census(local);
        ASSERT_TRUE(after.problems.empty()) << what << ", then the next run\n" << after.problems;
        std::map<std::string, int> live_after =
            CountLive(after, texts, what + ", then the next run");
        EXPECT_EQ(live_after["one"], 0) << what;
        EXPECT_EQ(live_after["after"], 1) << what;
        EXPECT_EQ(live_after["later"], 1) << what;
        EXPECT_TRUE(Log().find("Message base damaged", log_before) == std::string::npos)
            << what << "\n"
            << Log().substr(log_before);
        if (!stopped || HasFailure()) break;
      }
    }
  }

  ClockEnv clock_;
  FaultEnv env_;
  Services services_;
  MessageContext context_;
  ServicesReporter reporter_;
  ScratchDir dir_;
};

}  // namespace pelmar::testing
