#pragma once

// For the parsers' tables of cases: a result compared with the records or the error a case
// expects (an empty `error` means success).

#include <gtest/gtest.h>

#include <string>

#include "gpu/hysmi.h"

namespace kestu::gpu {

template <typename T>
void ExpectResult(const Result<T>& got, const T& want, const std::string& error) {
  if (error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, want);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), error);
  }
}

}  // namespace kestu::gpu
