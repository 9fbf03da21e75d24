#include "services/savestate_slots.h"

#include <cstdio>

// Feature-off form: save states are not available yet. A slot key says so once per press;
// file loads and writes fail without touching the machine.
void savestate_slot_op(int operation, int slot) {
    printf("*** %s slot %d: %s\n", operation == kSlotOpSave ? "Saving" : "Loading", slot, "save states unavailable");
}
bool savestate_load_file(const char*) { return false; }
bool savestate_write_file(const char*) { return false; }
