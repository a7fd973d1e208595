/*
 * Writes a group's final report lines, walking its units from the highest id down to 0 through
 * unitById. Each "unit" line carries totals of the unit's two chains. Each "syn" line follows the
 * unit's outgoing chain in chain order. Both reports return 0 early when the caller's stop flag is
 * found set.
 */
#include "net1.h"
#include "trace_lines.h"

namespace net1::NET1_EDITION_NAMESPACE {
namespace {

// Counts for one chain: total counts every synapse, while active and weightSum count only the
// switched-on ones.
struct ChainTotals {
  std::uint32_t total = 0;
  int active = 0;
  float weightSum = 0;  // summed in single precision, in chain order
};

template <class Chain>
ChainTotals totals(const Chain* chain) {
  ChainTotals t;
  // A unit whose chain was never made reports zeros.
  if (!chain) return t;
  t.total = static_cast<std::uint32_t>(chain->all.size());
  t.active = static_cast<int>(chain->active.size());
  for (const auto& on : chain->active) t.weightSum += on.synapse->weight;
  return t;
}

// For a group of 3000 units this checks at ids 2048, 1024 and 0, so a stop seen at id 0 still
// returns 0 before the oldest unit's line.
bool stopped(std::uint32_t id, const volatile std::sig_atomic_t* stop) { return id % 1024 == 0 && stop && *stop; }

}  // namespace

// Both reports list a group's units newest first.
int printUnits(Stream* stream, Group* group, const volatile std::sig_atomic_t* stop) {
  if (!group || !stream) return 0;
  // Decrementing in the test starts at count - 1 and runs no pass for an empty group, without
  // unsigned wrap.
  for (std::uint32_t id = group->units->count; id-- > 0;) {
    if (stopped(id, stop)) return 0;
    const Unit* u = unitById(group, id);
    const ChainTotals in = totals(u->preSynapses);
    const ChainTotals out = totals(u->postSynapses);
    trace::line<trace::Kind::unit>(*stream, group->name, u->id, u->excitatory, u->threshold, u->leak,
                                   u->resetPotential, in.total, in.active, in.weightSum, out.total, out.active,
                                   out.weightSum);
  }
  return 1;
}

int printSynapses(Stream* stream, Group* group, const volatile std::sig_atomic_t* stop) {
  if (!stream || !group) return 0;
  for (std::uint32_t id = group->units->count; id-- > 0;) {
    if (stopped(id, stop)) return 0;
    const Unit* u = unitById(group, id);
    if (!u->postSynapses) continue;
    for (const Synapse* syn : u->postSynapses->all) {
      trace::line<trace::Kind::syn>(*stream, group->name, u->id, syn->post->group->name, syn->post->id, syn->active,
                                    u->excitatory, syn->post->excitatory, syn->weight, syn->delay, syn->lastSwitch);
    }
  }
  // Only the synapse report closes its stream, and never standard output.
  if (!stream->isStandardOutput()) stream->close();
  return 1;
}

}  // namespace net1::NET1_EDITION_NAMESPACE
