// SDL key names to scancodes, with a few lower-case aliases that binding files use.
#pragma once

int hdk_key_name_to_scancode(const char* name);
