// The command object every statement of the configuration becomes. The
// configuration as a whole is a tree of them under the root block: each owns
// its child list (and, for statements with an #ELSE# part, an alternative
// list); `previous` links lead to the statement built just before in the same
// scope, or to the owner of the list, and name lookup walks them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"

namespace pelmar {

class Area;
class Message;
class Program;
class DataItem;

class Command {
 public:
  using List = std::vector<std::unique_ptr<Command>>;

  // Init: the statement code, the previous link and the line number of the
  // current reader; the name is empty.
  Command(Program& program, std::uint16_t code, Command* previous);
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Runs the statement on the message in hand; false stops the enclosing
  // lists up to the nearest scan. The base runs the children.
  virtual bool Execute(Message& message);
  // Reports 515 for every earlier object in scope with the same name.
  virtual void CheckUnique();
  // The end of the run: children in list order, each with everything below
  // it, then the statement's own work (OnDone).
  void Done();
  // Walks this object and the previous links for the first object named
  // `name` whose code is in `codes` (any code when null).
  virtual Command* Find(std::string_view name, const CodeSet* codes);
  virtual void SetBound(Command* object) { bound_ = object; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // The SYSTEM entry for a zone (system lists only); none by default.
  virtual const DataItem* LookupSystem(std::uint16_t zone);

  // The area the object is (area statements only); null otherwise.
  virtual Area* AsArea() { return nullptr; }

  // The list a statement with an alternative part keeps after #ELSE#; null
  // for statements without one.
  virtual List* Alternative() { return nullptr; }

  // Appends what the statement read besides its name to its line of a tree
  // dump (DumpTree); the base appends nothing.
  virtual void DumpParameters(std::string* /*out*/) const {}

  std::uint16_t code() const { return code_; }
  std::uint16_t line() const { return line_; }
  Command* previous() const { return previous_; }
  Command* bound() const { return bound_; }
  List& children() { return children_; }
  const List& children() const { return children_; }
  // The object that gets the nested statements the factory reads: the
  // statement itself, or (a block) its last parameter.
  virtual Command* ChildOwner() { return this; }
  Program& program() const { return program_; }

 protected:
  // Init with name: reads the name as the first parameter (ReadUpper, up to
  // 255 characters); false when there is none.
  bool ReadName();
  // Work of a kind at the end of the run, after its children were done.
  virtual void OnDone() {}

 private:
  Program& program_;
  std::uint16_t code_;
  std::uint16_t line_;
  Command* previous_;
  Command* bound_ = nullptr;
  std::string name_;
  List children_;
};

// A compact text form of the tree below `root`, one line per statement
// indented by its depth: code, keyword, line number, name and parameters; an
// alternative part follows a "#ELSE#" line. The same configuration gives the
// same dump whether it was read from the source or from the compiled
// configuration.
std::string DumpTree(Command& root);

// Runs the list for the message: each statement in order as long as the
// message's kill mark is not set; the current statement follows along.
bool ExecuteChildren(Command& owner, Message& message);
bool ExecuteAlternative(Command& owner, Message& message);

// A statement that may have an alternative part after #ELSE# or #ORIG#.
class CommandWithAlternative : public Command {
 public:
  using Command::Command;
  List* Alternative() override { return &alternative_; }

 private:
  List alternative_;
};

}  // namespace pelmar
