#include "actions/points.h"

#include <string>

#include "actions/statement_support.h"
#include "base/text_match.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "message/message.h"

namespace pelmar {
namespace {

// The items are asked with the match option set, so an item matches by its
// point number or by its name: an item for another point is found by the
// person's name.
constexpr MatchOption kByNumberOrName = 1;

class PointStatement : public ListStatement {
 public:
  PointStatement(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous, {kCodePoint}) {}

  bool Execute(Message& message) override {
    bool from = code() == kCodePointFrom;
    Probe probe = from ? Probe::From(message) : Probe::To(message);
    FidoAddress& address = from ? message.from : message.to;
    const DataItem* chosen =
        Choose(probe, address.point, from ? message.FromName() : message.ToName());
    if (chosen == nullptr || chosen->Address() == nullptr) return true;
    std::uint16_t point = chosen->Address()->point;
    if (from)
      MapFrom(message);
    else
      MapTo(message, *chosen);
    if (point != address.point) {
      Log(std::string(from ? "   Original From Point " : "   Original To Point ") +
          std::to_string(address.point) + " changed to " + std::to_string(point));
      address.point = point;
      message.route_to = message.to;
      message.SetFlag(Flag::kChanged);
    }
    return true;
  }

 private:
  // Of the matching items, in list order: the last one for the side's own
  // point whose name pattern matches the side's name; else the last one for
  // another point; else the last one for the own point.
  const DataItem* Choose(const Probe& probe, std::uint16_t point, const std::string& name) const {
    const DataItem* named = nullptr;
    const DataItem* other = nullptr;
    const DataItem* same = nullptr;
    for (DataItem* item = list_.list->Match(probe, kByNumberOrName); item != nullptr;
         item = list_.list->MatchNext(probe, item->next(), kByNumberOrName)) {
      const FidoAddress* a = item->Address();
      if (a == nullptr) continue;
      if (a->point != point) {
        other = item;
        continue;
      }
      same = item;
      if (item->Name() != nullptr && TextMatch(*item->Name(), name)) named = item;
    }
    return named != nullptr ? named : other != nullptr ? other : same;
  }

  void MapFrom(Message& message) {
    if (!message.HasFlag(Flag::kFrom2d)) return;
    Log("   From 2D Point " + std::to_string(message.from.point) + " changed to 4D ");
    message.ClearFlag(Flag::kFrom2d);
    message.SetFlag(Flag::kChanged);
  }

  void MapTo(Message& message, const DataItem& item) {
    std::string point = std::to_string(item.Address()->point);
    if (item.TwoDimensional() && !message.HasFlag(Flag::kTo2d)) {
      Log("   mapped to 2D Point " + point);
      message.SetFlag(Flag::kTo2d);
      message.SetFlag(Flag::kChanged);
    } else if (!item.TwoDimensional() && message.HasFlag(Flag::kTo2d)) {
      Log("   mapped to 4D Point " + point);
      message.ClearFlag(Flag::kTo2d);
      message.SetFlag(Flag::kChanged);
    }
  }

  void Log(const std::string& text) { ListStatement::Log(text, '/'); }
};

}  // namespace

std::unique_ptr<Command> NewPointFrom(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<PointStatement>(program, code, previous);
}
std::unique_ptr<Command> NewPointTo(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<PointStatement>(program, code, previous);
}

}  // namespace pelmar
