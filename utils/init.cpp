/*
 * Runs the two start-up steps in turn; neither uses the other's result.
 */
#include "utils/init.h"

namespace kestu::utils {

void Init() {
  initUnitPatterns();
  initSystem();
}

}  // namespace kestu::utils
