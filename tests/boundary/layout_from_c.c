/* The public header compiled as C, as a host written in C includes it: the
 * sizes and offsets its compiler gives the shared records, for the layout
 * test to compare with the component's own. */
#include <stddef.h>

#include "linkport3.h"

size_t lp3_c_layout(unsigned index);

size_t lp3_c_layout(unsigned index) {
    static const size_t layout[] = {
        offsetof(JSC_Property, textBlock),
        offsetof(JSC_Property, texts),
        sizeof(JSC_Property),
        offsetof(JSC_HandleParams, hostInterface),
        offsetof(JSC_HandleParams, hostContext),
        sizeof(JSC_HandleParams),
        sizeof(JSC_HostPropertyInterface),
        sizeof(JSC_ScanRoute),
        offsetof(JSC_ScanRequest, outData),
        offsetof(JSC_ScanRequest, inData),
        sizeof(JSC_ScanRequest),
        sizeof(JSC_ScanParameters),
        sizeof(JSC_ScanPathRequest),
        sizeof(JSC_ControllerInfo),
        sizeof(JSC_Interface),
    };
    return index < sizeof layout / sizeof layout[0] ? layout[index] : 0;
}
