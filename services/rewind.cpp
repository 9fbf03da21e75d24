// Rewind in its feature-off form: no ring of states is kept and the filmstrip never
// opens.
#include "services/rewind.h"

// Feature-off form: no ring is kept, so the filmstrip never opens.
void rewind_configure(int, int, int) {}
void rewind_init() {}
void rewind_free() {}
void rewind_capture() {}
void rewind_offer_frame(const uint32_t*, int, int) {}
int rewind_is_open() { return 0; }
int rewind_open() { return 0; }
void rewind_filmstrip_pump(bool*) {}
