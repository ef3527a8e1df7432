// Message bases on a scratch directory, reached the way a message-base area
// reaches them (BaseSession over the run's services), with a message record
// to write and read: the clock stands at Tuesday 2024-03-05 09:05:07 local,
// an hour east of Greenwich; the main address is 2:240/12; the log is
// pelmar.log in the directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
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

  std::unique_ptr<BaseSession> Session(char type, std::string_view name,
                                       std::string_view area = "BASE") {
    return std::make_unique<BaseSession>(services_, type, dir_.Path(name), std::string(area));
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

  ClockEnv clock_;
  FaultEnv env_;
  Services services_;
  MessageContext context_;
  ServicesReporter reporter_;
  ScratchDir dir_;
};

}  // namespace pelmar::testing
