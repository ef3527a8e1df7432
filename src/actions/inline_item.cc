/*
 * Expands an action's inline text once, builds a data list from the result and keeps both for as
 * long as the action needs the entry.
 */
#include "actions/inline_item.h"

#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/data_reference.h"
#include "engine/expand.h"
#include "engine/program.h"

namespace pelmar {

const CodeSet& AddressItemKinds() {
  static const CodeSet kinds{kCodeAddress, kCodeAddressName, kCodeName};
  return kinds;
}

const CodeSet& AttributeItemKinds() {
  static const CodeSet kinds{kCodeAttribute, kCodeAddressAttr};
  return kinds;
}

// text_ must stay declared ahead of list_: members are initialised in declaration order, and the
// list is built from the expanded text.
RunTimeItem::RunTimeItem(Command& statement, std::string_view text, Message& message,
                         const CodeSet& kinds)
    : text_(ExpandText(statement.program(), &message, text)),
      list_(BuildDataFromText(statement.program(), text_, statement.previous(), false, &kinds)) {}

// Done() has to run in this body, while the list still exists; the unique_ptr destroys it
// afterwards.
RunTimeItem::~RunTimeItem() {
  if (list_ != nullptr) list_->Done();
}

const DataItem* RunTimeItem::entry() const {
  DataList* list = AsDataList(list_.get());
  return list != nullptr ? list->First() : nullptr;
}

std::string RunTimeItem::TextForLog() const { return InlineTextForLog(text_); }

}  // namespace pelmar
