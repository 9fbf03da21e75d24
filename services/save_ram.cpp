#include "services/save_ram.h"

// Feature-off form: save RAM is not persisted yet; there is nothing to load and saving
// reports "nothing to save" so shutdown goes on normally.
void sram_load() {}
int sram_save() { return 1; }
