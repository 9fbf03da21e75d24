/*
 * Lets callers link without a trace source: nothing copied, count zero.
 */
#include "services/pending_coprocessors.h"

__attribute__((weak)) uint32_t superfx_copy_trace(SuperFxTraceEntry*, uint32_t) { return 0; }
