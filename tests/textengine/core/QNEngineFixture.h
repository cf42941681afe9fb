#pragma once

// A test fixture whose every test runs with a freshly started engine (per-thread storage,
// preference and clipboard documents, tag tables) that is stopped again afterwards.

#include "QNEngine.h"

#include <gtest/gtest.h>

namespace qntest {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

}  // namespace qntest
