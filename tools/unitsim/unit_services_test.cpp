/*
 * Checks description_reply by itself, without sockets: what it does with whole, long, short and
 * wrong queries, where the text lies in the answer, and where the truncated-description fault cuts
 * it.
 */
#include "tools/unitsim/unit_services.h"

#include <gtest/gtest.h>

#include "tools/unitsim/testing/ipx_test_data.h"

namespace unitsim {
namespace {

// The length is given because the first byte is a zero, at which a plain C string would end.
const std::string query("\x00\x64\x00\x02", 4);

TEST(DescriptionReply, AnswersTheQueryWithTheDescription) {
  unit_desc unit;
  unit.description = "pravin 1000";
  // Bytes after the query are ignored, and three bytes are undecided until the sender has ended.
  // `answered` false stands for nullopt, which differs from the empty reply that closes.
  const struct {
    std::string received;
    bool ended;
    std::optional<std::string> description;  // as read; "" for a close without answer
    bool answered;
  } cases[] = {
      {query, false, "pravin 1000", true},
      {query + "more", false, "pravin 1000", true},
      {query.substr(0, 3), false, std::nullopt, false},
      {query.substr(0, 3), true, std::nullopt, true},
      {std::string("\x00\x64\x00\x03", 4), false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto reply = description_reply(c.received, c.ended, unit);
    EXPECT_EQ(reply.has_value(), c.answered) << c.received.size() << " bytes";
    if (!reply) continue;
    if (c.description) {
      EXPECT_EQ(testing::read_description(*reply), c.description);
    } else {
      EXPECT_EQ(*reply, "") << "closed without an answer";
    }
  }
}

TEST(DescriptionReply, FollowsTheUnitsLayout) {
  unit_desc unit;
  unit.description = "pravin 1000";
  // This layout moves the text from offset 28, where the default one puts it, to 42.
  unit.description_layout = {2, 1};
  const auto reply = description_reply(query, false, unit);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->find("pravin"), 42u);
  EXPECT_EQ(testing::read_description(*reply), "pravin 1000");
}

TEST(DescriptionReply, TruncatedDescriptionEndsHalfWayThroughTheText) {
  unit_desc unit;
  unit.description = "pravin 1000";
  unit.faults.truncated_description = true;
  const auto reply = description_reply(query, false, unit);
  ASSERT_TRUE(reply);
  // Half of the 11 characters, rounded down, is 5.
  EXPECT_EQ(reply->size(), 28u + 5);
  EXPECT_EQ(reply->find('\0', 28), std::string::npos) << "no terminating zero";
}

}  // namespace
}  // namespace unitsim
