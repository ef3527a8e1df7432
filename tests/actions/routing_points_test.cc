// SETROUTING, ZONEGATE, ADDINTL, CHECKDOMAIN, POINTFROM and POINTTO on one
// message: the addresses they leave, their log lines and CHANGED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/message.h"
#include "tests/actions/rewriting_fixture.h"

namespace pelmar::testing {
namespace {

using RoutingTest = RewritingTest;
using V = std::vector<std::string>;

// The gated address is put together from two sources: zone, net and node come from the INTL
// destination 2:240/1, the point 5 from the old destination, which gives 2:240/1.5. The routing
// address has to follow, or the message would still be routed to zone 1.
TEST_F(RoutingTest, ZoneGateTakesTheIntlDestinationKeepingThePoint) {
  message_.SetFlag(Flag::kIntl);
  message_.to = {1, 1, 2, 5};
  message_.intl_destination = {2, 240, 1, 0};
  message_.intl_origin = {1, 1, 2, 0};
  ASSERT_TRUE(Run("ZONEGATE"));
  EXPECT_EQ(message_.to, (FidoAddress{2, 240, 1, 5}));
  EXPECT_EQ(message_.route_to, message_.to);
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{"/    Zonegated to Anna Berg (2:240/5) To Karl Weiss (2:240/1.5)"});
}

// Each row gives ZONEGATE a different reason to do nothing. The last two show that the node
// comparison ignores points: 2:240/1.5 against 2:240/1 counts as the same node, and an INTL point
// of 3 is not copied into the destination.
TEST_F(RoutingTest, ZoneGateLeavesMessagesThatNeedNone) {
  struct {
    bool intl;
    FidoAddress to, intl_destination, intl_origin;
  } cases[] = {
      {false, {1, 1, 2, 0}, {2, 240, 1, 0}, {1, 1, 2, 0}},   // no INTL kludge
      {true, {1, 1, 2, 0}, {0, 240, 1, 0}, {1, 1, 2, 0}},    // no destination zone
      {true, {1, 1, 2, 0}, {2, 240, 1, 0}, {0, 1, 2, 0}},    // no origin zone
      {true, {2, 240, 1, 5}, {2, 240, 1, 0}, {1, 1, 2, 0}},  // the same node
      {true, {2, 240, 1, 0}, {2, 240, 1, 3}, {1, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    // Assigning the whole flag word also clears what an earlier row may have left, kChanged
    // included, so the check below speaks for this row alone.
    message_.flags = c.intl ? Bit(Flag::kIntl) : 0;
    message_.to = c.to;
    message_.intl_destination = c.intl_destination;
    message_.intl_origin = c.intl_origin;
    ASSERT_TRUE(Run("ZONEGATE"));
    EXPECT_EQ(message_.to, c.to);
    EXPECT_FALSE(Changed());
  }
  EXPECT_EQ(Logged(), V{});
}

// The INTL addresses are the message's own without their points: 1:105/42.3 gives 1:105/42.
TEST_F(RoutingTest, AddIntlFillsOnlyMissingAddresses) {
  message_.from = {2, 240, 5, 7};
  message_.to = {1, 105, 42, 3};
  ASSERT_TRUE(Run("ADDINTL"));
  EXPECT_TRUE(message_.HasFlag(Flag::kIntl));
  EXPECT_EQ(message_.intl_destination, (FidoAddress{1, 105, 42, 0}));
  EXPECT_EQ(message_.intl_origin, (FidoAddress{2, 240, 5, 0}));
  EXPECT_TRUE(Changed());
  message_.ClearFlag(Flag::kChanged);
  // With both INTL addresses present, a new destination must not alter them. kChanged was cleared
  // first so that this second run can show it sets nothing.
  message_.to = {3, 3, 3, 0};
  ASSERT_TRUE(Run("ADDINTL"));
  EXPECT_EQ(message_.intl_destination, (FidoAddress{1, 105, 42, 0}));
  EXPECT_FALSE(Changed());
  EXPECT_EQ(Logged(), V{});
}

TEST_F(RoutingTest, SetRoutingPutsTheTargetOverTheDestination) {
  message_.to = {2, 240, 12, 3};
  message_.route_to = message_.to;
  // A part not written is 0, not a wildcard: the target 1:*/* has point 0.
  ASSERT_TRUE(Run("SETROUTING @ROUTING 1:*/*.* 2:240/*.*"));
  EXPECT_EQ(message_.route_to, (FidoAddress{1, 240, 12, 3}));
  EXPECT_TRUE(Changed());
  // The pattern is compared with the destination, still 2:240/12.3, and not with the route, which
  // is in zone 1 by now. The stars in the target also take their numbers from the destination.
  ASSERT_TRUE(Run("SETROUTING @ROUTING 1:*/* 2:240/*.*"));
  EXPECT_EQ(message_.route_to, (FidoAddress{1, 240, 12, 0}));
  EXPECT_EQ(Logged(),
            (V{"/    Changed Routing to 1:240/12.3", "/    Changed Routing to 1:240/12"}));
  message_.ClearFlag(Flag::kChanged);
  ASSERT_TRUE(Run("SETROUTING @ROUTING 1:*/* 2:240/*.*"));
  EXPECT_FALSE(Changed()) << "the same route again";
  ASSERT_TRUE(Run("SETROUTING @ROUTING 2:240/1 3:*/*"));
  EXPECT_EQ(message_.route_to, (FidoAddress{1, 240, 12, 0})) << "no item matches";
  // Logged() gives what was written since its last call, so this covers the repeated route and the
  // item without a match: neither logs.
  EXPECT_EQ(Logged(), V{});
}

// The flag tells whether sender and destination lie on the same side of the zone list. Zones 1 and
// 3 against "1 2" are split, against "1 2 3" both are listed, and two addresses in zone 1 agree
// although the list holds just 21.
TEST_F(RoutingTest, CheckDomainFlagsZonesOfOneDomain) {
  // Set beforehand, so that the first run proves the statement clears the flag and does not merely
  // leave it unset.
  message_.SetFlag(Flag::kFlag);
  message_.from = {1, 105, 42, 0};
  message_.to = {3, 3, 3, 0};
  ASSERT_TRUE(Run("CHECKDOMAIN @SYSTEM 2:240/12 fidonet 1 2"));
  EXPECT_FALSE(message_.HasFlag(Flag::kFlag));
  ASSERT_TRUE(Run("CHECKDOMAIN @SYSTEM 2:240/12 fidonet 1 2 3"));
  EXPECT_TRUE(message_.HasFlag(Flag::kFlag));
  message_.to = {1, 3, 3, 0};
  ASSERT_TRUE(Run("CHECKDOMAIN @SYSTEM 21:1/100 fsxnet 21"));
  EXPECT_TRUE(message_.HasFlag(Flag::kFlag)) << "one zone";
  EXPECT_FALSE(Changed());
}

// (The choice among several matching items: rewriting_run_test.cc.)
TEST_F(RoutingTest, PointToMapsTwoAndFourDimensions) {
  message_.to = {2, 240, 12, 5};
  // Point 5 equals the message's point, so the item applies although the name Nobody does not
  // match. 2D and 4D then switch kTo2d on and off; the point itself stays.
  ASSERT_TRUE(Run("POINTTO @POINT 5 2D Nobody"));
  EXPECT_TRUE(message_.HasFlag(Flag::kTo2d));
  EXPECT_TRUE(Changed());
  EXPECT_EQ(message_.to.point, 5);
  ASSERT_TRUE(Run("POINTTO @POINT 5 4D Nobody"));
  EXPECT_FALSE(message_.HasFlag(Flag::kTo2d));
  EXPECT_EQ(Logged(), (V{"/    mapped to 2D Point 5", "/    mapped to 4D Point 5"}));
}

// When the point differs, a matching name is enough: Karl* fits Karl Weiss, so point 5 becomes 7,
// and the route gets the new point too.
TEST_F(RoutingTest, PointToFindsAnotherPointByName) {
  message_.to = {2, 240, 12, 5};
  ASSERT_TRUE(Run("POINTTO @POINT 7 4D Karl*"));
  EXPECT_EQ(message_.to, (FidoAddress{2, 240, 12, 7}));
  EXPECT_EQ(message_.route_to, message_.to);
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{"/    Original To Point 5 changed to 7"});
  ASSERT_TRUE(Run("POINTTO @POINT 9 4D Nobody"));
  EXPECT_EQ(message_.to.point, 7) << "neither point nor name";
}

TEST_F(RoutingTest, PointFromMakesTheSenderFourDimensional) {
  message_.from = {2, 240, 12, 3};
  message_.SetFlag(Flag::kFrom2d);
  // The item says 2D, yet the sender still loses kFrom2d, whereas POINTTO sets its flag for a 2D
  // item.
  ASSERT_TRUE(Run("POINTFROM @POINT 3 2D Anna*"));
  EXPECT_FALSE(message_.HasFlag(Flag::kFrom2d));
  EXPECT_TRUE(Changed());
  // Point 4 is not the sender's 3, so the name Anna* decides and the point is replaced.
  ASSERT_TRUE(Run("POINTFROM @POINT 4 4D Anna*"));
  EXPECT_EQ(message_.from.point, 4);
  EXPECT_EQ(Logged(),
            (V{"/    From 2D Point 3 changed to 4D ", "/    Original From Point 3 changed to 4"}));
}

}  // namespace
}  // namespace pelmar::testing
