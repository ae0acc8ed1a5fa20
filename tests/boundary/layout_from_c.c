/* The public header compiled as C, as a host written in C includes it: the
 * sizes and offsets its compiler gives the shared records, for the layout
 * test to compare with the component's own. */
#include "tests/boundary/layout_entries.h"

size_t lp3_c_layout(unsigned index);

size_t lp3_c_layout(unsigned index) {
    static const size_t layout[] = {LP3_LAYOUT_ENTRIES};
    return index < sizeof layout / sizeof layout[0] ? layout[index] : 0;
}
