/*
 * Builds and runs blocks of statements, started either from the command line or by a CALL.
 * Block::Build reads the name and the parameters, then tries each command line invocation to learn
 * whether the block is selected. Block::Execute matches the invocations again, this time keeping
 * the bindings while the body runs. Call checks its arguments against the block's parameters when
 * it is built and binds them around each run. Both ways share the bound pointer in the parameter
 * objects, so each clears it afterwards.
 */
#include "engine/block.h"

#include <string>

#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/data_list.h"
#include "engine/data_reference.h"
#include "engine/program.h"
#include "engine/words.h"
#include "services/services.h"

namespace pelmar {

std::unique_ptr<Command> NewParameter(Program& program, std::uint16_t kind, Command* previous,
                                      Parameter** parameter) {
  if (kind == kCodeArea) return NewAreaParameter(program, previous, parameter);
  return NewDataParameter(program, kind, previous, parameter);
}

// The order of the arguments matters: an AREA parameter takes any area statement and a
// kCodeReferData parameter any data list, but not the other way round. Other kinds need equal
// codes.
bool KindsAgree(const Command& parameter, const Command& object) {
  if (parameter.code() == kCodeArea) return IsAreaStatement(object.code());
  if (parameter.code() == kCodeReferData) return DataListCodes().Contains(object.code());
  return parameter.code() == object.code();
}

Block::Block(Program& program, std::uint16_t code, Command* previous)
    : Command(program, code, previous) {}

// With parameters A and B this gives B, whose predecessor is A, whose predecessor is the statement
// before the block.
Command* Block::ChildOwner() {
  return parameters_.empty() ? static_cast<Command*>(this) : &parameters_.back()->object();
}

bool Block::Build() {
  Program& p = program();
  ConfigInput& input = p.input();
  Services& services = p.services();
  std::string name;
  if (!input.ReadUpper(&name, 255)) {
    // A block without a name cannot be invoked, so it is selected from the start.
    selected_ = true;
  } else {
    SetName(name);
    std::uint16_t kind = 0;
    while (input.ReadKeyword(BlockParameterCodes(), &kind)) {
      if (kind == kCodeAndGroup || kind == kCodeOrGroup) {
        services.ReportError(kErrInvalidParameter, " Defining Parameters ");
        return false;
      }
      // The first parameter follows the statement before the block, not the block itself; each
      // later one follows the parameter before it.
      Command* before = parameters_.empty() ? previous() : &parameters_.back()->object();
      Parameter* parameter = nullptr;
      std::unique_ptr<Command> object = NewParameter(p, kind, before, &parameter);
      if (object == nullptr) return false;
      parameters_.push_back(parameter);
      // children() owns the object, while parameters_ holds only a plain pointer to it, in the
      // order in which arguments are matched.
      children().push_back(std::move(object));
    }
    std::string extra;
    // The keyword loop stops at the first word that is no parameter kind, so a word still left on
    // the line is an error.
    if (input.ReadUpper(&extra, 255)) {
      services.ReportError(kIrregularData, "in Block " + GetName());
      return false;
    }
  }
  for (BlockInvocation& invocation : p.invocations) {
    // What does not fit here is the command line's fault, not the
    // configuration's: reported, and the configuration is read on.
    services.set_command_line_errors(true);
    InvocationMatch m = MatchInvocation(invocation.text);
    services.set_command_line_errors(false);
    // Matching binds parameters as a side effect, even when it fails halfway. Here only the
    // verdict counts, so the bindings go before the next invocation is tried.
    UnbindParameters();
    if (m == InvocationMatch::kYes) {
      invocation.found = true;
      selected_ = true;
    } else if (m == InvocationMatch::kFailed) {
      invocation.found = true;  // it names this block: no "not found" warning
    } else if (services.run_failed()) {
      return false;
    }
  }
  input.NextLine();
  return true;
}

// The bound pointer is cleared before the owned object is finished and destroyed, so no parameter
// is left pointing at a freed object. Also works on parameters that were never bound.
void Block::UnbindParameters() {
  for (Parameter* parameter : parameters_) {
    parameter->object().SetBound(nullptr);
    if (parameter->owned_object) parameter->owned_object->Done();
    parameter->owned_object.reset();
    parameter->owned = false;
  }
}

// Consumes the text from left to right, one argument per parameter. A different or missing name
// gives kNo without a report; once the name fits, every mismatch is reported and gives kFailed.
// The caller must call UnbindParameters after any result.
Block::InvocationMatch Block::MatchInvocation(std::string_view text) {
  Services& services = program().services();
  size_t pos = 0;
  std::string_view first = NextWord(text, &pos);
  if (first.empty() || GetName().empty() || !EqualsIgnoreCase(first, GetName()))
    return InvocationMatch::kNo;
  const std::string on_command_line = GetName() + " on Commandline";
  for (Parameter* parameter : parameters_) {
    if (!SkipSeparators(text, &pos)) {
      services.ReportError(kParameterMismatch, on_command_line);
      return InvocationMatch::kFailed;
    }
    if (text[pos] == '@') {
      // Inline data takes the whole rest of the text, so it can only serve the last parameter:
      // with one more to fill, the next SkipSeparators finds nothing and the match fails.
      std::unique_ptr<Command> data =
          BuildDataFromText(program(), text.substr(pos + 1), previous());
      pos = text.size();  // nothing is read after inline data
      if (data == nullptr || !KindsAgree(parameter->object(), *data)) {
        services.ReportError(kParameterMismatch, on_command_line);
        return InvocationMatch::kFailed;
      }
      // The parameter keeps the built list alive in owned_object; the bound pointer alone would
      // not.
      parameter->object().SetBound(data.get());
      parameter->owned_object = std::move(data);
      parameter->owned = true;
      continue;
    }
    std::string word = AsciiToUpper(NextWord(text, &pos));
    Command* object = Find(word, &ArgumentCodes());
    if (object == nullptr) {
      services.ReportError(kDataNotDefined, word + " on Commandline for Block " + GetName());
      return InvocationMatch::kFailed;
    }
    if (!KindsAgree(parameter->object(), *object)) {
      services.ReportError(kParameterMismatch,
                           GetName() + "   Parameter : " + word + "  on commandline");
      return InvocationMatch::kFailed;
    }
    parameter->object().SetBound(object);
    parameter->owned = false;
  }
  // Text left over after the last parameter means too many arguments.
  if (SkipSeparators(text, &pos)) {
    services.ReportError(kParameterMismatch, on_command_line);
    return InvocationMatch::kFailed;
  }
  return InvocationMatch::kYes;
}

void Block::DumpParameters(std::string* out) const {
  if (selected_) *out += " selected";
}

bool Block::Execute(Message& message) {
  // A block that was not selected counts as success, so it does not look like a failure to the
  // caller.
  if (!selected_) return true;
  if (GetName().empty()) return ExecuteChildren(*this, message);
  Program& p = program();
  bool result = true;
  // Each invocation naming this block runs the body once with its own arguments, so two of them
  // run it twice for the same message.
  for (const BlockInvocation& invocation : p.invocations) {
    InvocationMatch m = MatchInvocation(invocation.text);
    if (m == InvocationMatch::kYes) {
      p.services().WriteLog("Executing Block : " + GetName(), '@');
      result = ExecuteChildren(*this, message);
    }
    // Needed after a failed match too, since earlier parameters may already be bound.
    UnbindParameters();
  }
  return result;
}

bool Call::Build() {
  Program& p = program();
  ConfigInput& input = p.input();
  Services& services = p.services();
  std::string name;
  if (!input.ReadUpper(&name, 255)) {
    services.ReportError(kDataNameMissing, "CALL");
    return false;
  }
  static const CodeSet kBlocks{kCodeBlock};
  block_ = static_cast<Block*>(Find(name, &kBlocks));
  if (block_ == nullptr) {
    services.ReportError(kBlockNotDefined, name);
    return false;
  }
  for (;;) {
    DataReference reference;
    bool at_end = false;
    if (!ReadDataReference(p, *this, ArgumentCodes(), &reference, &at_end)) {
      // False with at_end set only means the arguments are used up.
      if (!at_end) return false;  // reported
      break;
    }
    arguments_.push_back(reference.object);
    if (reference.inline_data) break;
  }
  const auto& parameters = block_->parameters();
  // Compares the pairs that exist before the counts, so a wrong kind is reported ahead of a wrong
  // number. With 2 parameters and 3 arguments, pairs 0 and 1 are compared, then 2 against 3 fails.
  for (size_t i = 0; i < parameters.size() && i < arguments_.size(); ++i) {
    if (!KindsAgree(parameters[i]->object(), *arguments_[i])) {
      services.ReportError(kParameterMismatch, GetName() + parameters[i]->object().GetName() +
                                                   " <-> " + arguments_[i]->GetName());
      return false;
    }
  }
  if (parameters.size() != arguments_.size()) {
    services.ReportError(kParameterMismatch, " Parameter count mismatch");
    return false;
  }
  input.NextLine();
  return true;
}

void Call::DumpParameters(std::string* out) const {
  *out += " -> '" + block_->GetName() + "'";
  for (const Command* argument : arguments_)
    *out += " " + std::to_string(argument->code()) + ":'" + argument->GetName() + "'";
}

// Indexing arguments_ by parameter relies on Build having refused unequal counts. The body is run
// through ExecuteBody, not Execute, so the selection test and the invocation loop there play no
// part in a CALL.
bool Call::Execute(Message& message) {
  const auto& parameters = block_->parameters();
  for (size_t i = 0; i < parameters.size(); ++i) parameters[i]->object().SetBound(arguments_[i]);
  bool result = block_->ExecuteBody(message);
  // The arguments are not owned by the parameters, so clearing the pointers is enough.
  for (Parameter* parameter : parameters) parameter->object().SetBound(nullptr);
  return result;
}

// When Build fails the half-built block is destroyed here and the caller gets null; NewCall does
// the same.
std::unique_ptr<Command> NewBlock(Program& program, std::uint16_t code, Command* previous) {
  auto block = std::make_unique<Block>(program, code, previous);
  if (!block->Build()) return nullptr;
  return block;
}

std::unique_ptr<Command> NewCall(Program& program, std::uint16_t code, Command* previous) {
  auto call = std::make_unique<Call>(program, code, previous);
  if (!call->Build()) return nullptr;
  return call;
}

}  // namespace pelmar
