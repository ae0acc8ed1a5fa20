/* The sizes and offsets of the records shared with the host, in one list
 * that the layout test compiles both as C and as C++. */
#ifndef LP3_TESTS_LAYOUT_ENTRIES_H
#define LP3_TESTS_LAYOUT_ENTRIES_H

#include <stddef.h>

#include "linkport3.h"

#define LP3_LAYOUT_ENTRIES                                                                  \
    offsetof(JSC_Property, textBlock), offsetof(JSC_Property, texts), sizeof(JSC_Property), \
        offsetof(JSC_HandleParams, hostInterface), offsetof(JSC_HandleParams, hostContext), \
        sizeof(JSC_HandleParams), sizeof(JSC_HostPropertyInterface), sizeof(JSC_ScanRoute), \
        offsetof(JSC_ScanRequest, outData), offsetof(JSC_ScanRequest, inData),              \
        sizeof(JSC_ScanRequest), sizeof(JSC_ScanParameters), sizeof(JSC_ScanPathRequest),   \
        sizeof(JSC_ControllerInfo), sizeof(JSC_Interface),                                  \
        offsetof(JSC_Extensions, deferScanInOut), offsetof(JSC_Extensions, syncDeferred),   \
        sizeof(JSC_Extensions)

#endif
