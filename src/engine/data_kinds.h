// The data-list kinds: how each reads its entry from the configuration and
// what it means that a probe matches it. The entries share one column store
// (ColumnItem) and a handful of tests every kind combines: the address
// comparison, the name pattern, the password word, the attribute sets.
// Internal to the data lists; other modules use data_list.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/data_list.h"

namespace pelmar {

class ConfigInput;

// What an entry reader works with: the reader operations of the current
// reader, the list being built (names are looked up from it) and whether the
// entry must fit on one line.
struct EntryContext {
  Program& program;
  ConfigInput& input;
  Command& list;
  std::uint16_t kind;
  bool one_line;

  // The reads below fill a column of an entry and answer whether it was
  // read. An address pattern; false when the line has none or it does not
  // parse.
  bool Address(std::optional<FidoAddress>* column);
  // An address pattern when one is written (none at the end of the line);
  // false when something else is written.
  bool OptionalAddress(std::optional<FidoAddress>* column);
  // One word in upper case, or as written, of at most `max` characters.
  bool Upper(std::optional<std::string>* column, size_t max);
  bool Text(std::optional<std::string>* column, size_t max);
  // The rest of the line: words joined by single blanks, or as written.
  bool Words(std::optional<std::string>* column);
  bool Rest(std::optional<std::string>* column);
  // Attribute names, each optionally with "!", up to the end of the line or
  // the first word that is not one: the codes without "!" into the
  // required set, the others into the negated set.
  void Attributes(std::optional<FlagSet>* required, std::optional<FlagSet>* negated);
  // Day names "Sun" to "Sat" up to the first word that is not one, as a
  // mask of weekdays (bit 0 Sunday).
  std::uint8_t Weekdays();
  // Moves on to the second line of a two-line entry; false (nothing read)
  // when the entry has to fit on one line.
  bool SecondLine();
};

// An entry that keeps its columns and answers the ones it has.
class ColumnItem : public DataItem {
 public:
  ColumnItem(Program& program, std::uint16_t kind) : DataItem(kind), program_(program) {}

  const FidoAddress* Address() const override { return Get(address); }
  const FidoAddress* TargetAddress() const override { return Get(target); }
  const std::string* Name() const override { return Get(name); }
  const std::string* SecondText() const override { return Get(second_text); }
  const FlagSet* AttributeSet() const override { return Get(required); }
  const FlagSet* ClearSet() const override { return Get(negated); }
  const std::string* Text() const override { return Get(text); }
  // Every column present, and what Extras adds.
  void Dump(std::string* out) const override;

  // The columns the entry reader filled in.
  std::optional<FidoAddress> address;
  std::optional<FidoAddress> target;
  std::optional<std::string> name;
  std::optional<std::string> second_text;
  std::optional<FlagSet> required;
  std::optional<FlagSet> negated;
  std::optional<std::string> text;

 protected:
  template <typename T>
  static const T* Get(const std::optional<T>& column) {
    return column ? &*column : nullptr;
  }

  // The probe's address against this entry's (no address: every address);
  // the nodelist-aware comparison with `two_dimensional`.
  bool AddressAccepts(const DataItem& probe, bool two_dimensional) const;
  // The plain comparison of message/address.h (no "#" fields resolved through the nodelist).
  bool PlainAddressAccepts(const DataItem& probe, bool two_dimensional) const;
  // The name pattern against the probe's name; a missing name never matches.
  bool NameAccepts(const DataItem& probe) const;
  // Every required code in the probe's attribute set and no negated one.
  bool AttributesAccept(const DataItem& probe) const;
  // The first word of the probe's subject equals the password (the text).
  bool PasswordAccepts(const DataItem& probe) const;
  // A text of the configuration expanded for the probe's message.
  std::string Expand(const DataItem& probe, std::string_view text) const;
  // The kind's own fields for the dump.
  virtual void Extras(std::string* /*out*/) const {}

  Program& program_;
};

// The entry reader of a kind.
struct KindReader {
  std::uint16_t kind;
  std::unique_ptr<DataItem> (*read)(EntryContext& context);
};
// The readers of the kind families: addresses, names and texts; the clock;
// files and busy flags.
std::span<const KindReader> AddressKinds();
std::span<const KindReader> TimeKinds();
std::span<const KindReader> FileKinds();

// Seconds since 1970 of the local clock now (for ages against local dates).
std::int64_t LocalNowSeconds(Program& program);

}  // namespace pelmar
