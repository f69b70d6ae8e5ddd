/*
 * Builds the shared cache on first use and returns it by reference.
 */
#include "sources/workload_cache.h"

namespace kestu::sources {

WorkloadCache& Workloads() {
  static WorkloadCache workloads;
  return workloads;
}

}  // namespace kestu::sources
