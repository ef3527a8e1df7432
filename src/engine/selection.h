// Selection and flow: the statements that run their nested statements when
// the message in hand matches a condition (SELECT, SELECTTO, SELECTFROM,
// SELECTROUTE; the alternative part after #ELSE# otherwise), or as long as
// it matches (the WHILE family), and the groups ANDGROUP and ORGROUP that
// combine data lists into one.
//
// A condition is a row of data references: references separated by blanks
// are alternatives, a reference written with "&" must hold together with
// the ones before it in its group ("and" binds closer than "or"), "!"
// negates one, "~" hands the match option to the list.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/command.h"
#include "engine/data_list.h"

namespace pelmar {

class Message;
class Program;

class Selection : public CommandWithAlternative {
 public:
  using CommandWithAlternative::CommandWithAlternative;
  // Reads the data references of the statement line; false (reported) when
  // there is none or one names no data list.
  bool Build();
  bool Execute(Message& message) override;
  // Whether the message matches: the side (or, for SELECT and WHILE, either
  // side) the statement looks at.
  bool Condition(Message& message);
  // The condition, told to the explainer.
  bool Decide(Message& message);
  void DumpParameters(std::string* out) const override;

 private:
  struct ConditionEntry {
    DataList* list;
    bool negated;
    bool tilde;
    bool and_marker;
  };
  // `side` names the probe's side for the explanation.
  bool Holds(const Probe& probe, std::string_view side) const;

  std::vector<ConditionEntry> conditions_;
};

// ANDGROUP and ORGROUP: data lists as their members. An AND group matches
// when it has members and each matches (the answer is the last member's
// entry), an OR group when some member matches (its entry). The other
// data-list operations answer none.
class DataGroup : public DataList {
 public:
  using DataList::DataList;
  bool Build();
  DataItem* Match(const DataItem& probe, MatchOption option) override;
  DataItem* MatchNext(const DataItem& /*probe*/, DataItem* /*from*/,
                      MatchOption /*option*/) override {
    return nullptr;
  }
  DataItem* First() override { return nullptr; }

 private:
  std::vector<DataList*> members_;  // the children, once known
  bool members_known_ = false;
};

std::unique_ptr<Command> NewSelection(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewGroup(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
