/*
 * Filters hosts or owners into a list of pointers and sorts it by one column. Both public
 * functions share Sort, which looks up each row's figure for the column, compares the two, and
 * falls back to the name. The pointers refer into the caller's fleet or owners, so they are valid
 * only while that container lives unchanged.
 */
#include "cmd/kestu-fleet/rows.h"

#include <algorithm>
#include <optional>

namespace kestu::fleet {
namespace {

// Unknown last; known figures largest first unless inverted; ties by name.
template <typename T>
int CompareFigure(const std::optional<T>& a, const std::optional<T>& b, bool inverted) {
  // Decided before inversion is looked at, which keeps unknown figures at the end in both
  // directions.
  if (a.has_value() != b.has_value()) return a.has_value() ? -1 : 1;
  if (!a || *a == *b) return 0;
  // True when a is the larger: 80 against 50 gives true, so a goes first (-1); inverted, the
  // result is 1 and a goes after.
  const bool less = *a > *b;
  return (less != inverted) ? -1 : 1;
}

std::optional<double> Figure(const Host& h, size_t column) {
  switch (column) {
    case 1:
      return h.utilization;
    case 2:
      return h.memory_used;
    case 3:
      return h.temperature;
    case 4:
      return h.power;
    case 5:
      // Trouble first: stale, down, failing, up.
      return static_cast<double>(static_cast<int>(h.state));
    default:
      return std::nullopt;
  }
}

std::optional<double> Figure(const Owner& o, size_t column) {
  switch (column) {
    case 1:
      return o.utilization;
    case 2:
      return o.memory;
    case 3:
      return o.dcus ? std::optional<double>(*o.dcus) : std::nullopt;
    case 4:
      return o.hosts ? std::optional<double>(*o.hosts) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// The pattern may match anywhere in a text, and the holder counts as well as the instance and the
// label values.
bool Matches(const re2::RE2& filter, const Host& h) {
  if (RE2::PartialMatch(h.instance, filter)) return true;
  if (h.holder && RE2::PartialMatch(*h.holder, filter)) return true;
  return std::ranges::any_of(h.labels,
                             [&](const auto& l) { return RE2::PartialMatch(l.second, filter); });
}

template <typename Row, typename Name>
void Sort(std::vector<const Row*>& rows, Order order, Name name) {
  std::ranges::stable_sort(rows, [&](const Row* a, const Row* b) {
    if (order.column != 0) {
      const int c =
          CompareFigure(Figure(*a, order.column), Figure(*b, order.column), order.inverted);
      if (c != 0) return c < 0;
      // Equal or unknown figures fall back to names A to Z even when inverted; inversion turns the
      // names round only in column 0.
      return name(*a) < name(*b);
    }
    return order.inverted ? name(*b) < name(*a) : name(*a) < name(*b);
  });
}

}  // namespace

std::vector<const Host*> HostRows(const Fleet& fleet, const re2::RE2* filter, Order order) {
  std::vector<const Host*> rows;
  rows.reserve(fleet.hosts.size());
  for (const Host& h : fleet.hosts) {
    if (filter == nullptr || Matches(*filter, h)) rows.push_back(&h);
  }
  Sort(rows, order, [](const Host& h) -> const std::string& { return h.instance; });
  return rows;
}

std::vector<const Owner*> OwnerRows(const std::vector<Owner>& owners, const re2::RE2* filter,
                                    Order order) {
  std::vector<const Owner*> rows;
  for (const Owner& o : owners) {
    if (filter == nullptr || RE2::PartialMatch(o.name, *filter)) rows.push_back(&o);
  }
  Sort(rows, order, [](const Owner& o) -> const std::string& { return o.name; });
  return rows;
}

}  // namespace kestu::fleet
