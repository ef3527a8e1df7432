// What the message-base fuzz targets share: a base of damaged files in
// memory, scanned the way a message-base area scans it, then asked to delete
// each message and to take a new one. Nothing may crash or hang; reading
// never writes; an operation that finds the base damaged writes nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "areas/base_session.h"
#include "areas/message_base.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/memory_env.h"

namespace pelmar::testing {

// Files in memory only: nothing is renamed or made on the machine.
class BaseFuzzEnv : public MemoryEnv {
 public:
  OsResult RenameNoReplace(std::string_view, std::string_view) override {
    return OsResult::Error(kErrAccessDenied);
  }
  OsResult RenameReplace(std::string_view, std::string_view) override {
    return OsResult::Error(kErrAccessDenied);
  }
  OsResult MakeDirectory(std::string_view) override { return OsResult::Error(kErrAccessDenied); }
};

inline std::map<std::string, std::string> Snapshot(BaseFuzzEnv& env,
                                                   const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names) {
    std::unique_ptr<File> f;
    if (!env.Open(name, {}, &f).ok()) continue;
    std::string bytes;
    char buffer[4096];
    size_t got = 0;
    while (f->Read(buffer, sizeof buffer, &got).ok() && got > 0) bytes.append(buffer, got);
    files[name] = bytes;
  }
  return files;
}

// A refusal for damage (or for what does not fit) writes nothing.
inline bool Refused(int code) {
  return code == kBaseDamaged || code == kBaseInconsistent || code == kBaseTextTooLong ||
         code == kBaseNumbersUsedUp || code == kBaseTextBlocksFull || code == kBaseNoInfo;
}

// The base `base_name` (as the format takes it) whose files `names` hold
// `parts`.
inline void FuzzBaseFiles(char type, const std::string& base_name,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& parts) {
  BaseFuzzEnv env;
  for (size_t i = 0; i < names.size(); ++i) env.Add(names[i], parts[i]);
  Services services(env);
  MessageContext context(env);
  context.SetMainAddress({2, 240, 12, 0}, "fidonet", 0);

  auto before = Snapshot(env, names);
  {
    BaseSession session(services, type, base_name, "FUZZ");
    Message m(context);
    int guard = 0;
    if (session.BeginScan()) {
      for (bool more = session.FirstMessage(); more && guard < 20000;
           more = session.NextMessage(), ++guard) {
        m.Clear();
        (void)ReadMessageFrom(session, nullptr, m, true);
      }
      session.EndScan();
    }
    if (guard == 20000) std::abort();  // the walk does not end
  }
  if (Snapshot(env, names) != before) std::abort();  // reading wrote

  std::unique_ptr<MessageBase> base = NewMessageBase(type, services);
  base->SetBaseName(base_name);
  if (base->OpenBase() != 0) return;
  base->GoToFirst(0);
  for (int i = 0; i < 50 && base->HasCurrent(); ++i) {
    before = Snapshot(env, names);
    const int code = base->DeleteCurrent();
    if (Refused(code) && Snapshot(env, names) != before) std::abort();
    base->GoToNext();
  }
  before = Snapshot(env, names);
  base->StartNewMessage();
  base->SetSenderName("Fuzz");
  base->SetRecipientName("Target");
  base->SetSubject("New");
  base->AppendKludge("\x01MSGID: 2:240/12 00000001\r");
  base->AppendText("Text\r");
  const int code = base->WriteNewMessage();
  if (Refused(code) && Snapshot(env, names) != before) std::abort();
  // Whatever happened, the base can still be walked.
  base->GoToFirst(0);
  int steps = 0;
  for (; steps < 20000 && base->HasCurrent(); ++steps) {
    if (base->ReadCurrentHeader()) base->StartText();
    while (!base->EndOfText()) (void)base->ReadTextLine(254);
    base->GoToNext();
  }
  if (steps == 20000) std::abort();
}

// `parts` are the files of the base, in the order of `extensions`.
inline void FuzzBase(char type, const std::vector<std::string>& extensions,
                     const std::vector<std::string>& parts) {
  std::vector<std::string> names;
  for (const std::string& extension : extensions) names.push_back("/MEM/B" + extension);
  FuzzBaseFiles(type, "/MEM/B", names, parts);
}

}  // namespace pelmar::testing
