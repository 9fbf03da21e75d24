// What the crash code shares with the host log: the log's one lock, and its breadcrumb ring
// read in place. For services/ only; nothing outside the folder includes this.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/log.h"
#include "services/host_log.h"

// A host log line at another level than Info (the fatal message, the crash drill).
void host_log_at(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Recursive, so a crash on the thread that holds it can still write; timed, so a crash on
// another thread can give up waiting for a holder that will never let go.
std::recursive_timed_mutex& host_log_lock();
// The ring and the number of lines written into it so far (line n sits at n % kHostLogRing).
// Read without locking: the caller holds host_log_lock(), or gave up waiting for it.
const Breadcrumb* host_log_ring();
uint32_t host_log_ring_written();
