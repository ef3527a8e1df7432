/*
 * Collects, for a message being scanned, a tree of the statements it went through and prints it as
 * indented text or as one JSON line. MessageRead opens a block and puts it on a stack; Entered and
 * Left bracket a step in the newest block, and the calls between them add their notes to the
 * innermost open step. Left finds what a statement changed by comparing snapshots of the message.
 * MessageDone takes the block off the stack and has it printed. With no block open, the calls
 * about steps do nothing, while the notes on the clock are still kept.
 */
#include "frame/explain.h"

#include <algorithm>

#include "base/ascii.h"
#include "config/keywords.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/path.h"
#include "services/secrets.h"

namespace pelmar {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Party(const std::string& name, const FidoAddress& address) {
  return (name.empty() ? std::string("Unknown") : name) + " (" + FormatAddress(address) + ")";
}

// How a data list is named in the explanation: its name, or for inline
// data its kind and entry.
std::string ListName(DataList& list) {
  if (!list.GetName().empty()) return list.GetName();
  std::string columns;
  list.DumpParameters(&columns);
  return std::string(KeywordOf(list.code())) + std::string(TrimBlanks(columns));
}

// "entry 2 of NODES ( a=2:240/12.0)": the entry's place in its list and its columns.
std::string EntryText(DataList& list, const DataItem& entry) {
  // The place is counted from 1 by walking the list from its head, so the third item gives "entry
  // 3". Items are compared by address: `entry` must belong to `list`, or the count ends one past
  // the last item.
  int place = 1;
  for (DataItem* e = list.First(); e != nullptr && e != &entry; e = e->next()) ++place;
  std::string columns;
  entry.Dump(&columns);
  std::string text = "entry " + std::to_string(place);
  if (!columns.empty()) text += " (" + std::string(TrimBlanks(columns)) + ")";
  return text;
}

std::string_view OutcomeWord(Explainer::Outcome outcome) {
  // Without a default case, a compiler that checks enumerations can point out a new Outcome that
  // has no word here.
  switch (outcome) {
    case Explainer::Outcome::kLeft:
      return "left";
    case Explainer::Outcome::kKilled:
      return "killed";
    case Explainer::Outcome::kRewritten:
      return "rewritten";
    case Explainer::Outcome::kFailed:
      return "failed";
  }
  return "left";
}

// With `quote` the items are plain text and become JSON strings. Without it they must already be
// JSON values, as the objects in asked_json are, and are joined as they stand.
std::string JsonList(const std::vector<std::string>& items, bool quote) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += quote ? JsonString(items[i]) : items[i];
  }
  return out + "]";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte above 127 would be negative and fail the range tests below; the
    // cast gives 0 to 255.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          out += "\\u" + HexFixed(c, 4, /*upper=*/false);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

ExplainTrail::ExplainTrail(Env& out, ExplainMode mode, const Secrets& secrets,
                           const OverlayEnv* overlay)
    : out_(out), mode_(mode), secrets_(secrets), overlay_(overlay) {}

// Copies the values, because the message is changed in place between two snapshots. The text is
// kept only as its line count and size, which is all Describe compares.
ExplainTrail::Snapshot ExplainTrail::Take(const Message& message) {
  Snapshot s;
  s.from = message.from;
  s.to = message.to;
  s.route_to = message.route_to;
  s.from_name = message.FromName();
  s.to_name = message.ToName();
  s.subject = message.Subject();
  s.flags = message.flags;
  s.kill = message.kill;
  s.lines = message.lines.size();
  s.text_size = message.TextSize();
  return s;
}

void ExplainTrail::Describe(const Snapshot& before, const Snapshot& after, bool copy,
                            std::vector<std::string>* did) {
  // Goes behind the name of what changed, as in "subject of the copy", so that a change to a copy
  // is not taken for one to the scanned message.
  const std::string of = copy ? " of the copy" : "";
  auto changed = [&](std::string_view what, const std::string& from, const std::string& to) {
    if (from != to) did->push_back(std::string(what) + of + " " + from + " -> " + to);
  };
  changed("to", FormatAddress(before.to), FormatAddress(after.to));
  changed("from", FormatAddress(before.from), FormatAddress(after.from));
  changed("to name", Quoted(before.to_name), Quoted(after.to_name));
  changed("from name", Quoted(before.from_name), Quoted(after.from_name));
  changed("subject", Quoted(before.subject), Quoted(after.subject));
  changed("routed to", FormatAddress(before.route_to), FormatAddress(after.route_to));
  // Each mask keeps the bits found on one side only: flags 0110 before and 0011 after give 0001 as
  // added and 0100 as taken.
  const FlagSet added = after.flags & ~before.flags;
  const FlagSet taken = before.flags & ~after.flags;
  if (added != 0) did->push_back("set" + FlagNames(added) + of);
  if (taken != 0) did->push_back("cleared" + FlagNames(taken) + of);
  // Only the net count shows: two lines added and one removed read as "1 line added". The size is
  // looked at only when the counts agree, since added or removed lines change it anyway.
  if (after.lines > before.lines) {
    const size_t n = after.lines - before.lines;
    did->push_back(std::to_string(n) + (n == 1 ? " line added" : " lines added") + of);
  } else if (after.lines < before.lines) {
    const size_t n = before.lines - after.lines;
    did->push_back(std::to_string(n) + (n == 1 ? " line removed" : " lines removed") + of);
  } else if (after.text_size != before.text_size) {
    did->push_back("text changed" + of);
  }
  if (after.kill && !before.kill) did->push_back("kill mark set" + of);
}

// Null when no block is open or no statement is running in it, so callers test the result. The
// pointer goes into a vector that Entered extends: use it at once and do not keep it across
// another Entered.
ExplainTrail::Step* ExplainTrail::Innermost() {
  if (blocks_.empty() || blocks_.back()->open.empty()) return nullptr;
  Block& b = *blocks_.back();
  return &b.steps[b.open.back()];
}

void ExplainTrail::MessageRead(const Area& area, std::int32_t number, const Message& message) {
  // Without --explain only the clock is noted.
  if (mode_ == ExplainMode::kOff) return;
  auto block = std::make_unique<Block>();
  block->area = area.GetName();
  block->number = number;
  block->message = &message;
  // The heading's texts are copied now, so that the block shows the message as it was read even if
  // a statement later changes its names or subject.
  block->from = Party(message.FromName(), message.from);
  block->to = Party(message.ToName(), message.to);
  block->subject = message.Subject();
  // The starting point for the first statement: its Left compares with this snapshot.
  block->snapshots[&message] = Take(message);
  blocks_.push_back(std::move(block));
}

void ExplainTrail::Entered(const Command& statement, const Message& message) {
  if (blocks_.empty()) return;
  Block& b = *blocks_.back();
  Step step;
  // Taken before this step is pushed onto `open`: an outermost statement gets depth 0, one inside
  // it depth 1.
  step.depth = static_cast<int>(b.open.size());
  step.line = statement.line();
  step.statement = std::string(KeywordOf(statement.code()));
  if (!statement.GetName().empty()) step.statement += " " + statement.GetName();
  step.programs_before = overlay_ != nullptr ? overlay_->programs().size() : 0;
  b.steps.push_back(std::move(step));
  // An index, not a pointer, because `steps` may move its elements when a nested statement adds
  // one.
  b.open.push_back(b.steps.size() - 1);
  // A record met for the first time (a copy made for the statements of
  // COPYAREA) is compared from here on.
  b.snapshots.try_emplace(&message, Take(message));
}

// Closes the innermost step, so each call must pair with an Entered, in reverse order. What the
// statement did is worked out here, from the message and from the overlay's list of programs.
void ExplainTrail::Left(const Command& /*statement*/, const Message& message, bool result) {
  if (blocks_.empty() || blocks_.back()->open.empty()) return;
  Block& b = *blocks_.back();
  Step& step = b.steps[b.open.back()];
  b.open.pop_back();
  auto it = b.snapshots.find(&message);
  if (it != b.snapshots.end()) {
    Snapshot now = Take(message);
    Describe(it->second, now, &message != b.message, &step.did);
    // The snapshot moves on with each step. When a nested statement changes the subject, its own
    // step tells it, and the enclosing step then compares with the new subject and does not repeat
    // it.
    it->second = now;
  }
  if (overlay_ != nullptr) {
    const auto& programs = overlay_->programs();
    // The programs recorded since the step began are its own: with 2 recorded at Entered and 3
    // now, only index 2 is told.
    for (size_t i = step.programs_before; i < programs.size(); ++i) {
      std::string line = programs[i].program;
      for (const std::string& a : programs[i].arguments) line += " " + a;
      step.did.push_back("would start " + line + " (not started: errorlevel 0 assumed)");
    }
    // An enclosing step tells only what its own statement did.
    for (size_t index : b.open) b.steps[index].programs_before = programs.size();
  }
  if (!result) step.failed = true;
}

// Notes one data list's answer in both forms, text and JSON, and Print takes the one its mode
// needs. A null `entry` means that nothing matched. `negated` only adds a remark: `value` is shown
// as it was passed and not inverted here.
void ExplainTrail::Asked(const Command& /*statement*/, DataList& list, std::string_view side,
                         const DataItem* entry, bool negated, bool value) {
  Step* step = Innermost();
  if (step == nullptr) return;
  const std::string name = ListName(list);
  std::string text = "list " + name + " (" + std::string(side) + "): ";
  text += entry != nullptr ? EntryText(list, *entry) + " matched" : "no entry matched";
  if (negated) text += ", negated by !";
  text += value ? " -> true" : " -> false";
  step->asked.push_back(text);
  step->asked_json.push_back(
      "{\"list\":" + JsonString(name) + ",\"side\":" + JsonString(side) +
      ",\"entry\":" + (entry != nullptr ? JsonString(EntryText(list, *entry)) : "null") +
      ",\"negated\":" + (negated ? "true" : "false") + ",\"value\":" + (value ? "true" : "false") +
      "}");
}

void ExplainTrail::Decided(const Command& /*statement*/, bool value) {
  Step* step = Innermost();
  // Held as the bare word, which Print can put into JSON unquoted as a boolean. Empty means that
  // the statement decided nothing; a second decision replaces the first.
  if (step != nullptr) step->value = value ? "true" : "false";
}

void ExplainTrail::Wrote(const Area& area, std::int32_t number, bool rewritten) {
  Step* step = Innermost();
  if (step == nullptr) return;
  // Number 0 means that there is no number to tell, and the area stands alone.
  std::string where = area.GetName() + (number != 0 ? " as number " + std::to_string(number) : "");
  step->did.push_back(rewritten ? "written back in " + where : "written to area " + where);
}

void ExplainTrail::AskedClock(std::string_view what) {
  // Noted before looking for an open step, because a dry run's report needs the kinds even when no
  // block exists. Each kind is kept once, in the order first met.
  if (std::find(clock_kinds_.begin(), clock_kinds_.end(), what) == clock_kinds_.end())
    clock_kinds_.emplace_back(what);
  if (Step* step = Innermost()) {
    std::string text = "asked the clock (" + std::string(what) + ")";
    // A statement may ask the clock several times; its step says so once for each kind.
    if (std::find(step->did.begin(), step->did.end(), text) == step->did.end())
      step->did.push_back(text);
  }
}

void ExplainTrail::NamedByClock(std::string_view path) {
  // ClockNamed looks for an exact string, so the path is made absolute and resolved before it is
  // stored.
  clock_named_.insert(out_.ResolvePath(AbsolutePosixPath(path, out_.CurrentDirectory())));
}

void ExplainTrail::MessageDone(const Message& message, Outcome outcome) {
  if (blocks_.empty()) return;
  // Scans nest, so the newest block belongs to the innermost scan. Once it is off the stack, the
  // enclosing message's block receives the notes again.
  std::unique_ptr<Block> block = std::move(blocks_.back());
  blocks_.pop_back();
  if (block->message != &message) return;
  ++messages_;
  if (mode_ != ExplainMode::kOff) Print(*block, outcome);
}

// Runs when a message is finished, so a nested scan's blocks appear before that of the message
// whose statement started the scan.
void ExplainTrail::Print(const Block& b, Outcome outcome) {
  std::string out;
  if (mode_ == ExplainMode::kJson) {
    out = "{\"explain\":\"message\",\"area\":" + JsonString(b.area) +
          ",\"number\":" + std::to_string(b.number) + ",\"from\":" + JsonString(b.from) +
          ",\"to\":" + JsonString(b.to) + ",\"subject\":" + JsonString(b.subject) + ",\"steps\":[";
    for (size_t i = 0; i < b.steps.size(); ++i) {
      const Step& s = b.steps[i];
      if (i > 0) out += ",";
      out += "{\"line\":" + std::to_string(s.line) + ",\"depth\":" + std::to_string(s.depth) +
             ",\"statement\":" + JsonString(s.statement);
      // Members with nothing to tell are left out of the object, so a reader of the JSON must take
      // a missing one as empty or false.
      if (!s.asked_json.empty()) out += ",\"asked\":" + JsonList(s.asked_json, false);
      if (!s.value.empty()) out += ",\"value\":" + s.value;
      if (!s.did.empty()) out += ",\"did\":" + JsonList(s.did, true);
      if (s.failed) out += ",\"failed\":true";
      out += "}";
    }
    out += "],\"outcome\":" + JsonString(OutcomeWord(outcome)) + "}\n";
  } else {
    out = "\n" + b.area + " #" + std::to_string(b.number) + ": From " + b.from + " To " + b.to +
          ", Subject " + Quoted(b.subject) + "\n";
    for (const Step& s : b.steps) {
      // Depth 0 is indented by 2 blanks and depth 2 by 6; a step's notes stand 2 further in.
      const std::string indent(static_cast<size_t>(2 + 2 * s.depth), ' ');
      std::string line = indent + "line " + std::to_string(s.line) + " " + s.statement;
      if (!s.value.empty()) line += " -> " + s.value;
      if (s.failed) line += " (failed)";
      out += line + "\n";
      for (const std::string& a : s.asked) out += indent + "  " + a + "\n";
      for (const std::string& d : s.did) out += indent + "  " + d + "\n";
    }
    out += "  -> " + std::string(OutcomeWord(outcome)) + "\n";
  }
  out_.ConsoleWrite(secrets_.Mask(out));
}

}  // namespace pelmar
