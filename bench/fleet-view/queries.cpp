// Prints the PromQL of one refresh of the hosts view, one query a line: the fleet's queries,
// then those of the hosts on screen, read one instance a line from standard input, then the
// one that asks the hottest host for its hottest device (the first host stands in for it: the
// query costs the same for any one host).
//
// usage: fleet_queries SELECTOR < instances

#include "cmd/kestu-fleet/queries.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "cmd/kestu-fleet/refresh.h"

int main(int argc, char** argv) {
  auto selector = kestu::fleet::ParseSelector(argc > 1 ? argv[1] : "{job=\"kestu\"}");
  if (!selector) {
    std::fprintf(stderr, "fleet_queries: %s\n", selector.error().c_str());
    return 2;
  }
  kestu::fleet::Want want;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) want.rows.push_back(line);
  }
  for (const auto& q : kestu::fleet::RefreshQueries(*selector, want))
    std::printf("%s\n", q.promql.c_str());
  if (!want.rows.empty())
    std::printf("%s\n", kestu::fleet::HottestQuery(*selector, want.rows.front()).promql.c_str());
  return 0;
}
