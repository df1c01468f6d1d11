/*
 * Checks that TakeFault hands out what SetFault armed, by name, for a set count or until cleared;
 * the tests share the armed faults, so each begins with ClearFaults.
 */
#include <gtest/gtest.h>
#include <kiv/platform/automation.h>

#include "faults_internal.h"

using kiv::automation::SetFault;
using kiv::platform::TakeFault;

TEST(Faults, CountedFaultExpiresAndOthersAreUntouched) {
  kiv::automation::ClearFaults();
  SetFault("CreateDevice:HAL", E_FAIL, 2);
  EXPECT_FALSE(TakeFault("CreateDevice:REF").has_value());
  EXPECT_EQ(TakeFault("CreateDevice:HAL").value(), E_FAIL);
  EXPECT_EQ(TakeFault("CreateDevice:HAL").value(), E_FAIL);
  // Both counted faults are spent; asking for REF used up neither.
  EXPECT_FALSE(TakeFault("CreateDevice:HAL").has_value());
}

TEST(Faults, UnboundedFaultLastsUntilCleared) {
  kiv::automation::ClearFaults();
  SetFault("LockRect", E_OUTOFMEMORY);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TakeFault("LockRect").value(), E_OUTOFMEMORY);
  kiv::automation::ClearFault("LockRect");
  EXPECT_FALSE(TakeFault("LockRect").has_value());
}
