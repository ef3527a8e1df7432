/*
 * Finds regions and hubs by asking the nodelists in turn, and uses them to compare a message
 * address with a pattern. The comparison rewrites copies: region steps settle "#" nodes before the
 * nets are compared, then hub steps settle "#" points before the nodes are. Each step runs in both
 * directions, as either side may carry the "#".
 */
#include "engine/nodelist_lookup.h"

namespace pelmar {

bool RegionOf(std::span<NodelistLookup* const> nodelists, std::uint16_t zone, std::uint16_t net,
              std::uint16_t* region) {
  for (NodelistLookup* nodelist : nodelists)
    if (nodelist->RegionOf(zone, net, region)) return true;
  return false;
}

bool HubOf(std::span<NodelistLookup* const> nodelists, std::uint16_t zone, std::uint16_t net,
           std::uint16_t node, std::uint16_t* hub) {
  for (NodelistLookup* nodelist : nodelists)
    if (nodelist->HubOf(zone, net, node, hub)) return true;
  return false;
}

namespace {

bool Differ(std::uint16_t a, std::uint16_t b) { return a != b && a != kAnyField && b != kAnyField; }

// A "#" node on side `own` stands for the region of the other side's net: the
// pattern 2:24/# selects the nodes of region 24; *:#/#.# the zone's own net.
void RegionStep(std::span<NodelistLookup* const> nodelists, FidoAddress* own, FidoAddress* other) {
  if (own->node != kNodelistField) return;
  if (own->point == kNodelistField && own->net == kNodelistField && own->zone == kAnyField) {
    own->net = other->zone;
    own->point = kAnyField;
  } else if (std::uint16_t region = 0; RegionOf(nodelists, other->zone, other->net, &region)) {
    if (own->point == kNodelistField && own->net == kAnyField) {
      own->net = region;
      own->point = kAnyField;
    } else {
      // For message 2:2432/5 and pattern 2:24/#, region 24 replaces the message's net 2432, so the
      // nets then agree.
      other->net = region;
    }
  }
  // Done even when no region was found: the nets are then compared as they stand.
  own->node = kAnyField;
}

// A "#" point on side `own` stands for the hub of the other side's node.
void HubStep(std::span<NodelistLookup* const> nodelists, FidoAddress* own, FidoAddress* other) {
  if (own->point != kNodelistField) return;
  // Pattern 2:2432/100.# fits node 105 when its hub is 100; with no hub known, 105 stays and does
  // not fit.
  if (std::uint16_t hub = 0; HubOf(nodelists, other->zone, other->net, other->node, &hub))
    other->node = hub;
  own->point = kAnyField;
}

}  // namespace

bool AddressMatches(std::span<NodelistLookup* const> nodelists, const FidoAddress& message,
                    const FidoAddress& pattern, bool two_dimensional) {
  if (nodelists.empty()) return Match(message, pattern, two_dimensional);
  FidoAddress m = message;
  FidoAddress t = pattern;
  if (Differ(m.zone, t.zone)) return false;
  RegionStep(nodelists, &m, &t);
  RegionStep(nodelists, &t, &m);
  if (Differ(m.net, t.net)) return false;
  HubStep(nodelists, &m, &t);
  HubStep(nodelists, &t, &m);
  if (Differ(m.node, t.node)) return false;
  if (two_dimensional) return true;
  return !Differ(m.point, t.point);
}

}  // namespace pelmar
