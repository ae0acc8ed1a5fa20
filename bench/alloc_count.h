// Counts of the global operator new and delete of the bench binary. The
// component's core is linked in statically, so its allocations are counted
// with everything else's; a benchmark reads the counts around its timed
// loop.
#pragma once

#include <cstdint>

namespace lp3::bench {

struct AllocCounts {
    uint64_t news;
    uint64_t deletes;
};

AllocCounts CurrentAllocCounts();

}  // namespace lp3::bench
