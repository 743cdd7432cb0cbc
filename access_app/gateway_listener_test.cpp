// The table of connection slots.
#include "access_app/gateway_listener.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AllocConnection, HandsOutTenClearedSlotsAndThenNone) {
  GatewayConnection* taken[CONNECTION_SLOTS] = {};
  for (GatewayConnection*& slot : taken) {
    slot = alloc_connection();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->in_use, 1);
    EXPECT_EQ(slot->browser.socket, plat::INVALID_SOCKET);
    EXPECT_EQ(slot->unit.socket, plat::INVALID_SOCKET);
    EXPECT_EQ(slot->status, 0);
    std::strcpy(slot->unit.unit_name, "left over");
  }
  EXPECT_EQ(alloc_connection(), nullptr) << "the eleventh";

  taken[3]->in_use = 0;
  GatewayConnection* again = alloc_connection();
  EXPECT_EQ(again, taken[3]);
  EXPECT_STREQ(again->unit.unit_name, "") << "a slot is cleared when taken";
  std::memset(connection_table, 0, sizeof connection_table);
}

}  // namespace
