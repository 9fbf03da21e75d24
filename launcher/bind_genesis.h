// The genesis family's bindings in the console's settings.ini: sections "[input.p1]" to
// "[input.p4]" with "key.<Button> = <scancode>" and "pad.<Button> = <field>" lines, the field
// being "button:%d", "axis:%d:-", "axis:%d:+" or "none". Everything else in the file belongs to
// the console's runner and is kept. A null or empty path means "settings.ini".
#pragma once

constexpr int HDK_GENESIS_PLAYERS = 4;
constexpr int HDK_GENESIS_BUTTONS = 12;   // Up Down Left Right A B C Start X Y Z Mode

struct GenesisPadBinding {
    int kind;        // 0 none, 1 gamepad button, 2 gamepad axis
    int index;       // SDL gamepad button or axis
    int direction;   // -1 or +1 for an axis, 0 otherwise
};

int hdk_genesis_button_index(const char* name);
char* hdk_genesis_trim(char* text);
void hdk_genesis_player_defaults(int player);
void hdk_genesis_input_read(const char* path);
// Rewrites one player's section in place through "path.tmp" and a move; 1 when written. A file
// that is there but cannot be read is left alone.
int hdk_genesis_input_write(const char* path, int player);
int hdk_genesis_input_get_key(const char* path, int player, int button);
void hdk_genesis_input_get_pad(const char* path, int player, int button, int* kind_out, int* index_out,
                               int* direction_out);
void hdk_genesis_input_reset_player(const char* path, int player);
// Forgets the loaded tables, so the next use loads the file again.
void hdk_genesis_input_unload();
