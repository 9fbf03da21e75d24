// SDL key names to scancodes, with a few lower-case aliases that binding files use, and the
// texts the binding files and the launcher pages show for a scancode.
#pragma once

#include <cstddef>

int hdk_key_name_to_scancode(const char* name);
// The psx keyboard file also knows "lalt", "ralt", "none" and the mouse buttons: "mouse1" to
// "mouse5", "lmb", "mmb", "rmb" give the codes 513 to 517.
int hdk_psx_key_name_to_scancode(const char* name);

// The name a binding file stores for a scancode: SDL's name, "Mouse1" to "Mouse5" for the
// mouse codes, "None" for 0 or a code SDL has no name for.
const char* hdk_key_file_name(int scancode);
// The text a binding row shows: as the file name, except that an unbound or nameless code
// reads "(unbound)"; cut to 31 characters and to out_size - 1.
void hdk_key_display_text(int scancode, char* out, size_t out_size);
