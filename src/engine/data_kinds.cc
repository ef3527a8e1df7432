#include "engine/data_kinds.h"

#include <vector>

#include "base/ascii.h"
#include "base/text_match.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/expand.h"
#include "engine/nodelist_lookup.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {

// --- Reading entries. ---

bool EntryContext::Address(std::optional<FidoAddress>* column) {
  FidoAddress a;
  bool at_end = false;
  if (!input.ReadAddress(&a, &at_end)) return false;
  *column = a;
  return true;
}

bool EntryContext::OptionalAddress(std::optional<FidoAddress>* column) {
  FidoAddress a;
  bool at_end = false;
  if (input.ReadAddress(&a, &at_end)) {
    *column = a;
    return true;
  }
  return at_end;
}

namespace {

// Runs one of the reader's text operations into a column.
template <typename Read>
bool Into(std::optional<std::string>* column, Read read) {
  std::string text;
  if (!read(&text)) return false;
  *column = std::move(text);
  return true;
}

}  // namespace

bool EntryContext::Upper(std::optional<std::string>* column, size_t max) {
  return Into(column, [&](std::string* t) { return input.ReadUpper(t, max); });
}

bool EntryContext::Text(std::optional<std::string>* column, size_t max) {
  return Into(column, [&](std::string* t) { return input.ReadText(t, max); });
}

bool EntryContext::Words(std::optional<std::string>* column) {
  return Into(column, [&](std::string* t) { return input.ReadWords(t); });
}

bool EntryContext::Rest(std::optional<std::string>* column) {
  return Into(column, [&](std::string* t) { return input.ReadRest(t); });
}

void EntryContext::Attributes(std::optional<FlagSet>* required, std::optional<FlagSet>* negated) {
  FlagSet set = 0;
  FlagSet clear = 0;
  std::uint64_t plus = 0;
  std::uint64_t minus = 0;
  bool at_end = false;
  while (input.ReadAttribute(&plus, &minus, &at_end)) {
    set |= plus;
    clear |= minus;
  }
  *required = set;
  *negated = clear;
}

std::uint8_t EntryContext::Weekdays() {
  std::uint8_t mask = 0;
  int day = 0;
  bool at_end = false;
  while (input.ReadWeekday(&day, &at_end)) mask |= static_cast<std::uint8_t>(1u << day);
  return mask;
}

bool EntryContext::SecondLine() {
  if (one_line) return false;
  input.NextLine();
  return true;
}

// --- The tests the kinds share. ---

bool ColumnItem::AddressAccepts(const DataItem& probe, bool two_dimensional) const {
  if (!address) return true;
  const FidoAddress* a = probe.Address();
  return a != nullptr && AddressMatches(program_.active_nodelists, *a, *address, two_dimensional);
}

bool ColumnItem::PlainAddressAccepts(const DataItem& probe, bool two_dimensional) const {
  if (!address) return true;
  const FidoAddress* a = probe.Address();
  return a != nullptr && pelmar::Match(*a, *address, two_dimensional);
}

bool ColumnItem::NameAccepts(const DataItem& probe) const {
  const std::string* n = probe.Name();
  return name && n != nullptr && TextMatch(*name, *n);
}

bool ColumnItem::AttributesAccept(const DataItem& probe) const {
  const FlagSet* set = probe.AttributeSet();
  if (set == nullptr) return false;
  FlagSet want = required.value_or(0);
  return (*set & want) == want && (*set & negated.value_or(0)) == 0;
}

bool ColumnItem::PasswordAccepts(const DataItem& probe) const {
  const std::string* subject = probe.Text();
  if (!text || subject == nullptr) return false;
  std::string_view s = TrimBlanks(*subject);
  size_t blank = 0;
  while (blank < s.size() && !IsBlankOrTab(s[blank])) ++blank;
  return EqualsIgnoreCase(s.substr(0, blank), *text);
}

void ColumnItem::Dump(std::string* out) const {
  if (address) *out += " a=" + FormatAddressFull(*address);
  if (target) *out += " t=" + FormatAddressFull(*target);
  if (name) *out += " n='" + *name + "'";
  if (second_text) *out += " s='" + *second_text + "'";
  if (required) *out += " +" + HexUpper(*required);
  if (negated) *out += " -" + HexUpper(*negated);
  if (text) *out += " x='" + *text + "'";
  Extras(out);
}

std::string ColumnItem::Expand(const DataItem& probe, std::string_view t) const {
  return ExpandText(program_, probe.GetMessage(), t);
}

namespace {

using Entry = std::unique_ptr<DataItem>;

// ADDRESS and READDRESSLIST: the address comparison with the match option
// as the 2D option.
class AddressItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    return AddressAccepts(probe, option != 0);
  }
};

Entry ReadAddressEntry(EntryContext& c) {
  auto item = std::make_unique<AddressItem>(c.program, c.kind);
  if (!c.Address(&item->address)) return nullptr;
  if (c.kind == kCodeReaddressList && !c.Address(&item->target)) return nullptr;
  return item;
}

// ADDRESSNAME, READDRESSNAME and the first line of RENAME: the address,
// and the name pattern when the probe has a name.
class AddressNameItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    if (!AddressAccepts(probe, option != 0)) return false;
    return probe.Name() == nullptr || NameAccepts(probe);
  }
};

Entry ReadAddressNameEntry(EntryContext& c) {
  auto item = std::make_unique<AddressNameItem>(c.program, c.kind);
  if (!c.Address(&item->address)) return nullptr;
  if (c.kind == kCodeReaddressName && !c.Address(&item->target)) return nullptr;
  if (!c.Words(&item->name)) return nullptr;
  // The replacement of a RENAME entry: an ADDRESSNAME entry on the next line.
  if (c.kind == kCodeRename &&
      (!c.SecondLine() || !c.Address(&item->target) || !c.Words(&item->second_text)))
    return nullptr;
  return item;
}

// NAME: the pattern against the probe's name.
class NameItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override { return NameAccepts(probe); }
};

Entry ReadNameEntry(EntryContext& c) {
  auto item = std::make_unique<NameItem>(c.program, c.kind);
  if (!c.Words(&item->name)) return nullptr;
  return item;
}

// ROUTING: flags to set and clear, the target, and the patterns the probe's
// address is routed for. A "#" in the target's net or node becomes the
// region or hub of the matched address, remembered for TargetAddress.
class RoutingItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  // The target as resolved for the address last matched; before any match
  // the target as written.
  const FidoAddress* TargetAddress() const override { return matched_ ? &resolved_ : Get(address); }
  bool Match(const DataItem& probe, MatchOption option) override {
    const FidoAddress* a = probe.Address();
    if (a == nullptr) return false;
    const auto& nodelists = program_.active_nodelists;
    bool routed = false;
    for (const FidoAddress& pattern : patterns)
      if (AddressMatches(nodelists, *a, pattern, option != 0)) {
        routed = true;
        break;
      }
    if (!routed) return false;
    matched_ = true;
    resolved_ = *address;
    if (!nodelists.empty()) {
      std::uint16_t value = 0;
      if (address->net == kNodelistField && RegionOf(nodelists, a->zone, a->net, &value))
        resolved_.net = value;
      if (address->node == kNodelistField && HubOf(nodelists, a->zone, a->net, a->node, &value))
        resolved_.node = value;
    }
    return true;
  }

  void Extras(std::string* out) const override {
    for (const FidoAddress& p : patterns) *out += " " + FormatAddressFull(p);
  }

  std::vector<FidoAddress> patterns;

 private:
  bool matched_ = false;
  FidoAddress resolved_;
};

Entry ReadRoutingEntry(EntryContext& c) {
  auto item = std::make_unique<RoutingItem>(c.program, c.kind);
  c.Attributes(&item->required, &item->negated);
  if (!c.Address(&item->address)) return nullptr;
  for (;;) {
    std::optional<FidoAddress> pattern;
    if (!c.OptionalAddress(&pattern)) return nullptr;
    if (!pattern) return item;
    item->patterns.push_back(*pattern);
  }
}

// SYSTEM: an own address with its domain word and the zones it serves.
class SystemItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    return AddressAccepts(probe, option != 0);
  }
  bool ServesZone(std::uint16_t zone) const override {
    for (std::uint16_t z : zones)
      if (z == zone) return true;
    return false;
  }

  void Extras(std::string* out) const override {
    for (std::uint16_t z : zones) *out += " z" + std::to_string(z);
  }

  std::vector<std::uint16_t> zones;
};

Entry ReadSystemEntry(EntryContext& c) {
  auto item = std::make_unique<SystemItem>(c.program, c.kind);
  if (!c.Address(&item->address) || !c.Text(&item->text, 255)) return nullptr;
  std::int16_t zone = 0;
  bool at_end = false;
  while (c.input.ReadNumber(&zone, &at_end))
    item->zones.push_back(static_cast<std::uint16_t>(zone));
  return item;
}

// ATTRIBUTE: codes the probe must have and codes it must lack.
class AttributeItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    return AttributesAccept(probe);
  }
};

Entry ReadAttributeEntry(EntryContext& c) {
  auto item = std::make_unique<AttributeItem>(c.program, c.kind);
  c.Attributes(&item->required, &item->negated);
  if (*item->required == 0 && *item->negated == 0) return nullptr;  // not one name
  return item;
}

// ADDRESSATTR: the address, and the attribute test unless the match option
// is set.
class AddressAttrItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    if (!AddressAccepts(probe, option != 0)) return false;
    return option != 0 || AttributesAccept(probe);
  }
};

Entry ReadAddressAttrEntry(EntryContext& c) {
  auto item = std::make_unique<AddressAttrItem>(c.program, c.kind);
  if (!c.Address(&item->address)) return nullptr;
  c.Attributes(&item->required, &item->negated);
  return item;
}

// POINT: a point number in every net, mapped 2D or 4D; with the match option
// the name is tried when the point does not match.
class PointItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool TwoDimensional() const override { return two_dimensional; }
  bool Match(const DataItem& probe, MatchOption option) override {
    if (PlainAddressAccepts(probe, false)) return true;
    return option != 0 && NameAccepts(probe);
  }

  void Extras(std::string* out) const override { *out += two_dimensional ? " 2D" : " 4D"; }

  bool two_dimensional = false;
};

Entry ReadPointEntry(EntryContext& c) {
  auto item = std::make_unique<PointItem>(c.program, c.kind);
  std::int16_t point = 0;
  bool at_end = false;
  if (!c.input.ReadNumber(&point, &at_end) || !c.input.ReadDimension(&item->two_dimensional) ||
      !c.Words(&item->name))
    return nullptr;
  item->address = FidoAddress{kAnyField, kAnyField, kAnyField, static_cast<std::uint16_t>(point)};
  return item;
}

// PASSWORDNAME: the name pattern, then (unless the match option is set) the
// password as the first word of the subject.
class PasswordNameItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    return NameAccepts(probe) && (option != 0 || PasswordAccepts(probe));
  }
};

Entry ReadPasswordNameEntry(EntryContext& c) {
  auto item = std::make_unique<PasswordNameItem>(c.program, c.kind);
  if (!c.Upper(&item->text, 255)) return nullptr;
  c.program.services().secrets().Add(*item->text);  // never shown in the clear
  if (!c.Words(&item->name)) return nullptr;
  return item;
}

// PASSWORDADDRESS: the address (2D off), then the password unless the match
// option is set.
class PasswordAddressItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    return AddressAccepts(probe, false) && (option != 0 || PasswordAccepts(probe));
  }
};

Entry ReadPasswordAddressEntry(EntryContext& c) {
  auto item = std::make_unique<PasswordAddressItem>(c.program, c.kind);
  if (!c.Upper(&item->text, 255)) return nullptr;
  c.program.services().secrets().Add(*item->text);  // never shown in the clear
  if (!c.Address(&item->address)) return nullptr;
  return item;
}

// LENGTHADDRESS and MESSAGELENGTH: a size in bytes and an optional address.
class LengthItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    if (kind() == kCodeLengthAddress) {
      const FlagSet* set = probe.AttributeSet();
      if (set == nullptr || !Has(*set, Flag::kFile)) return false;
    }
    if (!AddressAccepts(probe, false)) return false;
    if (option != 0) return true;
    if (kind() == kCodeLengthAddress) {
      const std::string* subject = probe.Text();
      return subject != nullptr &&
             program_.services().files().TotalSize(*subject) > static_cast<std::uint32_t>(limit);
    }
    const Message* m = probe.GetMessage();
    return m != nullptr && m->TextSize() >= static_cast<std::uint64_t>(limit);
  }

  void Extras(std::string* out) const override { *out += " " + std::to_string(limit); }

  std::uint32_t limit = 0;
};

Entry ReadLengthEntry(EntryContext& c) {
  auto item = std::make_unique<LengthItem>(c.program, c.kind);
  std::int32_t n = 0;
  bool at_end = false;
  if (!c.input.ReadLong(&n, &at_end) || !c.OptionalAddress(&item->address)) return nullptr;
  item->limit = static_cast<std::uint32_t>(n);
  return item;
}

// SUBJECTADDRESS: the address (2D off), then, unless the match option is
// set, the expanded pattern against the subject. The subject is the
// message's own text: it is compared as it stands, never expanded, so a
// message cannot choose what it is compared with.
class SubjectAddressItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    if (!AddressAccepts(probe, false)) return false;
    if (option != 0) return true;
    const std::string* subject = probe.Text();
    return subject != nullptr && TextMatch(Expand(probe, *text), *subject);
  }
};

Entry ReadSubjectAddressEntry(EntryContext& c) {
  auto item = std::make_unique<SubjectAddressItem>(c.program, c.kind);
  if (!c.Address(&item->address) || !c.Rest(&item->text)) return nullptr;
  return item;
}

// ADDRESSPACKER: the PACKER statement for the addresses of a pattern.
class AddressPackerItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  Command* Packer() const override { return packer; }
  bool Match(const DataItem& probe, MatchOption option) override {
    return PlainAddressAccepts(probe, option != 0);
  }

  void Extras(std::string* out) const override { *out += " -> '" + packer->GetName() + "'"; }

  Command* packer = nullptr;
};

Entry ReadAddressPackerEntry(EntryContext& c) {
  auto item = std::make_unique<AddressPackerItem>(c.program, c.kind);
  std::optional<std::string> packer;
  if (!c.Address(&item->address) || !c.Upper(&packer, 255)) return nullptr;
  static const CodeSet kPackers{kCodePacker};
  item->packer = c.list.Find(*packer, &kPackers);
  if (item->packer == nullptr) {
    c.program.services().ReportError(kDataNotDefined, *packer);
    return nullptr;
  }
  c.Attributes(&item->required, &item->negated);
  return item;
}

// MACRO and ALIAS: a word compared ignoring case, with its value. A macro is
// found by the probe's name, an alias by the whole subject.
class WordItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    const std::string* key = kind() == kCodeMacro ? probe.Name() : probe.Text();
    return key != nullptr && EqualsIgnoreCase(*key, word);
  }

  void Extras(std::string* out) const override { *out += " w='" + word + "'"; }

  std::string word;
};

Entry ReadMacroEntry(EntryContext& c) {
  auto item = std::make_unique<WordItem>(c.program, c.kind);
  if (!c.Upper(&item->name, 255) || !c.Rest(&item->text)) return nullptr;
  item->word = *item->name;
  return item;
}

Entry ReadAliasEntry(EntryContext& c) {
  auto item = std::make_unique<WordItem>(c.program, c.kind);
  // The value is a path and is kept with one blank after it.
  std::optional<std::string> word;
  if (!c.Upper(&word, 79) || !c.Text(&item->text, 254)) return nullptr;
  item->word = *word;
  *item->text += " ";
  return item;
}

// STRINGS: two expanded texts, equal (blanks at either end left out, letter
// case counting) or, with the match option, the first a pattern for the
// second.
class StringsItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    std::string first = Expand(probe, *text);
    std::string second = Expand(probe, *second_text);
    if (option != 0) return TextMatch(first, second);
    return TrimBlanks(first) == TrimBlanks(second);
  }
};

Entry ReadStringsEntry(EntryContext& c) {
  auto item = std::make_unique<StringsItem>(c.program, c.kind);
  if (!c.Rest(&item->text)) return nullptr;
  if (!c.SecondLine() || !c.Rest(&item->second_text)) {
    c.program.services().ReportError(kDataDefinitionError, "STRINGS " + *item->text);
    return nullptr;
  }
  return item;
}

// CONDITION: an expanded line "number operator number"; the operator holds
// any of "=", "<" and ">" (so "<>" is unequal and ">=" greater or equal).
class ConditionItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    std::string expanded = Expand(probe, *text);
    std::string_view words[3];
    size_t n = 0;
    std::string_view rest = expanded;
    while (n < 3) {
      rest = TrimBlanks(rest);
      if (rest.empty()) break;
      size_t end = 0;
      while (end < rest.size() && !IsBlankOrTab(rest[end])) ++end;
      words[n++] = rest.substr(0, end);
      rest.remove_prefix(end);
    }
    if (n < 3) return false;
    auto a = ParseDecimal(words[0]);
    auto b = ParseDecimal(words[2]);
    if (!a || !b) return false;
    auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(*a));
    auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(*b));
    std::string_view op = words[1];
    return (op.find('=') != op.npos && x == y) || (op.find('<') != op.npos && x < y) ||
           (op.find('>') != op.npos && x > y);
  }
};

Entry ReadConditionEntry(EntryContext& c) {
  auto item = std::make_unique<ConditionItem>(c.program, c.kind);
  if (!c.Rest(&item->text)) return nullptr;
  return item;
}

constexpr KindReader kAddressKinds[] = {
    {kCodeAddress, &ReadAddressEntry},
    {kCodeReaddressList, &ReadAddressEntry},
    {kCodeAddressName, &ReadAddressNameEntry},
    {kCodeReaddressName, &ReadAddressNameEntry},
    {kCodeRename, &ReadAddressNameEntry},
    {kCodeName, &ReadNameEntry},
    {kCodeRouting, &ReadRoutingEntry},
    {kCodeSystem, &ReadSystemEntry},
    {kCodeAttribute, &ReadAttributeEntry},
    {kCodeAddressAttr, &ReadAddressAttrEntry},
    {kCodePoint, &ReadPointEntry},
    {kCodePasswordName, &ReadPasswordNameEntry},
    {kCodePasswordAddress, &ReadPasswordAddressEntry},
    {kCodeLengthAddress, &ReadLengthEntry},
    {kCodeMessageLength, &ReadLengthEntry},
    {kCodeSubjectAddress, &ReadSubjectAddressEntry},
    {kCodeAddressPacker, &ReadAddressPackerEntry},
    {kCodeMacro, &ReadMacroEntry},
    {kCodeAlias, &ReadAliasEntry},
    {kCodeStrings, &ReadStringsEntry},
    {kCodeCondition, &ReadConditionEntry},
};

}  // namespace

std::span<const KindReader> AddressKinds() { return kAddressKinds; }

std::unique_ptr<DataItem> ReadEntry(Program& program, Command& list, std::uint16_t kind,
                                    bool one_line) {
  for (auto family : {AddressKinds(), TimeKinds(), FileKinds()}) {
    for (const KindReader& k : family) {
      if (k.kind != kind) continue;
      EntryContext context{program, program.input(), list, kind, one_line};
      return k.read(context);
    }
  }
  if (EntryReader* reader = program.entry_reader(kind))
    return reader->ReadEntry(program, list, kind, one_line);
  return nullptr;
}

}  // namespace pelmar
