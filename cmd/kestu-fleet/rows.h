#pragma once

// Which rows a list shows, and in what order: the filter and the sort column of the hosts,
// jobs and users lists.

#include <re2/re2.h>

#include <array>
#include <string_view>
#include <vector>

#include "cmd/kestu-fleet/figures.h"

namespace kestu::fleet {

// The sort columns, in the order `<` and `>` walk them.
inline constexpr std::array<std::string_view, 6> kHostColumns = {"host", "util",  "memory",
                                                                 "temp", "power", "state"};
inline constexpr std::array<std::string_view, 5> kOwnerColumns = {"name", "util", "memory", "dcus",
                                                                  "hosts"};

struct Order {
  size_t column = 0;
  // Names sort A to Z and figures largest first; inverted, the other way.
  bool inverted = false;
};

// The hosts whose instance or any label value `filter` matches (all without a filter), in
// `order`; a host whose figure is unknown sorts after every known one, either way.
std::vector<const Host*> HostRows(const Fleet& fleet, const re2::RE2* filter, Order order);

std::vector<const Owner*> OwnerRows(const std::vector<Owner>& owners, const re2::RE2* filter,
                                    Order order);

}  // namespace kestu::fleet
