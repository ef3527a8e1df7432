#include "actions/list_reference.h"

#include "config/keywords.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_reference.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The kind a list stands for: its own code, or, through REFERDATA, the code
// of the list it names (REFERDATA itself while that is not known yet, as for
// a block parameter bound only at run time).
std::uint16_t KindOf(Command* object) {
  for (int hops = 0; object != nullptr && object->code() == kCodeReferData && hops < 64; ++hops) {
    if (object->bound() == nullptr) return kCodeReferData;
    object = object->bound();
  }
  return object != nullptr ? object->code() : 0;
}

}  // namespace

const CodeSet& AddressListKinds() {
  static const CodeSet kinds{kCodeAddress,       kCodeAddressName,     kCodeSystem,
                             kCodePoint,         kCodePasswordAddress, kCodeLengthAddress,
                             kCodeReaddressName, kCodeRename,          kCodeRouting,
                             kCodeDateAddress,   kCodeSubjectAddress,  kCodeAddressAttr};
  return kinds;
}

void ListReference::Dump(std::string* out) const {
  if (list == nullptr) return;
  *out += " ";
  if (option != 0) *out += "~";
  *out += std::to_string(list->code()) + ":'" + list->GetName() + "'";
  if (list->GetName().empty()) list->DumpParameters(out);
}

bool ReadListReference(Command& statement, const CodeSet& kinds, bool required,
                       ListReference* reference) {
  Program& program = statement.program();
  CodeSet allowed = kinds;
  allowed.Add(kCodeReferData);
  DataReference r;
  bool at_end = false;
  if (!ReadDataReference(program, statement, allowed, &r, &at_end)) {
    if (!at_end) return false;  // 346 reported with the word
    if (!required) return true;
    program.services().ReportError(kDataNotDefined, KeywordOf(statement.code()));
    return false;
  }
  DataList* list = AsDataList(r.object);
  std::uint16_t kind = KindOf(r.object);
  if (list == nullptr || (kind != kCodeReferData && !kinds.Contains(kind))) {
    program.services().ReportError(kDataNotDefined, r.object->GetName());
    return false;
  }
  reference->list = list;
  reference->option = r.tilde ? 1 : 0;
  return true;
}

}  // namespace pelmar
