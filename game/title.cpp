// The title's own hooks: the PEA hook, running and drawing a frame, reset, and the
// output size, aspect fit and widescreen display rectangle.
#include "game/title.h"

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "game/aot_module.h"
#include "game/savestate_run_state.h"
#include "runtime/frame_driver.h"
#include "runtime/game_info.h"
#include "runtime/interp65816.h"
#include "runtime/interp_bridge.h"

#ifndef KESTRAVA_ROM_SHA256
#error "game/folder.cmake passes the accepted dump's SHA-256"
#endif
#ifndef KESTRAVA_ROM_CRC32
#error "game/folder.cmake passes the accepted dump's CRC-32"
#endif

namespace {

const char* const kDisplayModes[] = {
    "4:3 (Original Clásico)",
    "16:9 Panorámico (Hack FOV)",
    "16:10 Panorámico (Portátil)",
    "Pantalla Completa (Estirado)",
};

// The image being looked at by title_rom_loaded, after any copier header.
const uint8_t* g_image = nullptr;
uint32_t g_image_size = 0;

// The title's board maps ROM the LoROM way: banks $00-$7D and their $80 mirrors show 32 KB
// each at $8000-$FFFF, one after the other.
const uint8_t* lorom_image_pointer(uint32_t address) {
    if ((address & 0xFFFF) < 0x8000) return nullptr;
    const uint32_t offset = ((address >> 16) & 0x7F) * 0x8000u + (address & 0x7FFF);
    return g_image && offset < g_image_size ? g_image + offset : nullptr;
}

}  // namespace

void title_rom_loaded(const uint8_t* rom, size_t size) {
    CartDetection detected{};
    const bool lorom = rom && size >= 0x8000 && size <= UINT32_MAX && cart_detect(rom, (uint32_t)size, &detected) &&
                       detected.kind == CART_LOROM;
    g_image = lorom ? rom + detected.header_offset : nullptr;
    g_image_size = lorom ? (uint32_t)size - detected.header_offset : 0;
    aot_select_for_rom(g_image, g_image_size, lorom_image_pointer);
    g_image = nullptr;
    g_image_size = 0;
}

void title_pea_hook(InterpCpu* cpu, uint16_t operand) {
    if (cpu && operand == 0xC2AE) cpu->Y = 0;
}

void title_run_frame(RuntimeMachine* rm) {
    bridge_set_pea_hook(title_pea_hook);
    frame_driver_run(rm);
    bridge_set_pea_hook(nullptr);
}
void title_draw_frame() { frame_driver_draw(); }
void title_reset(RuntimeMachine* rm) { frame_driver_reset(rm); }
// A console reset puts the machine back to power-on, so the main program must start again
// at the RESET vector rather than resume mid-routine over cleared memory.
void title_on_reset(RuntimeMachine* rm) { frame_driver_console_reset(rm); }

void title_output_size(int, int, int* width, int* height) {
    // The wider pictures show what the title's code draws into the margin; another ROM keeps
    // the size it was given.
    if (!game_rom_is_title_code()) return;
    uint8_t mode = game_host_settings().display_aspect;
    if (width) *width = mode == 1 ? 384 : mode == 2 ? 352 : 256;
    if (height) *height = 224;
}

TitleRect title_aspect_fit(double aspect, int width, int height) {
    if (width <= 0 || height <= 0 || !(aspect > 0.0)) return TitleRect{0, 0, 0, 0};
    int w = width, h = height;
    if (aspect < (double)width / (double)height) w = (int)(height * aspect + 0.5);
    else h = (int)(width / aspect + 0.5);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return TitleRect{(width - w) / 2, (height - h) / 2, w, h};
}

void title_display_rect(int, int, int output_width, int output_height, TitleRect* rect) {
    if (!rect) return;
    uint8_t mode = game_host_settings().display_aspect;
    // The wide modes show the wider picture the title's code draws; another ROM's picture is
    // 256 columns, shown at 4:3 as in mode 0.
    if ((mode == 1 || mode == 2) && !game_rom_is_title_code()) mode = 0;
    switch (mode) {
        case 0: *rect = title_aspect_fit(4.0 / 3.0, output_width, output_height); break;
        case 1: *rect = title_aspect_fit(16.0 / 9.0, output_width, output_height); break;
        case 2: *rect = title_aspect_fit(1.6, output_width, output_height); break;
        default:
            *rect = TitleRect{0, 0, output_width > 1 ? output_width : 1, output_height > 1 ? output_height : 1};
            break;
    }
}

void title_apply_widescreen(uint32_t) {
    Snes* console = snes_console();
    Ppu* ppu = console ? console->ppu : nullptr;
    if (!ppu) return;
    if (!game_rom_is_title_code()) {
        // Another ROM: no margin, and its own choice of video standard stays.
        ppu_set_extra_width(ppu, 0);
        return;
    }
    ppu_set_pal(ppu, 0);
    const GameHostSettings settings = game_host_settings();
    const uint8_t mode = settings.display_aspect;
    if (!settings.ignore_aspect_ratio && (mode == 1 || mode == 2)) {
        ppu_set_extra_margin(ppu, mode == 1 ? 64 : 48);
        return;
    }
    ppu_set_extra_width(ppu, 0);
}

const GameInfo kKestravaGameInfo = {
    /* id */ "quellmoor",
    /* init */ nullptr,
    /* run_frame */ title_run_frame,
    /* draw */ title_draw_frame,
    /* slot_prefix */ "save",
    // The console payload holds the machine but not the running program (CPU registers and
    // clocks, the frame driver's resume point, the bridge's yield and unwind state); this
    // block carries them so a loaded state resumes where it was saved.
    /* state_extra_write */ savestate_run_state_write,
    /* state_extra_read */ savestate_run_state_read,
    /* after_load */ nullptr,
    /* reset */ title_reset,
    /* on_reset */ title_on_reset,
    /* capture_by_default */ 0,
    /* min_state_version */ 0,
    /* snapshot_extra_size */ nullptr,
    /* snapshot_extra_write */ nullptr,
    /* snapshot_extra_read */ nullptr,
    /* state_identity */ nullptr,
    /* state_validate */ nullptr,
    /* state_gate */ nullptr,
    /* input_filter */ nullptr,
    /* end_of_frame */ nullptr,
};

const GameDescriptor kKestravaDescriptor = {
    /* display_name */ "Kestrava",
    /* window_title */ "Kestrava Recompiled",
    /* launcher_title */ nullptr,
    /* region */ "USA",
    /* rom_file_hint */ "Kestrava - Kestrava (ESP).sfc",
    /* rom_sha256 */ KESTRAVA_ROM_SHA256,
    /* rom_crc32 */ KESTRAVA_ROM_CRC32,
    /* mods_game_id */ "velkor-" KESTRAVA_ROM_CRC32,
    /* version */ "1.0.0",
    /* env_prefix */ nullptr,
    /* save_path */ "saves/save.srm",
    /* default_config_text */ nullptr,
    /* game_info */ &kKestravaGameInfo,
    /* max_players */ 1,
    /* launcher_flag1 */ 1,
    /* launcher_flag2 */ 0,
    /* simulation_hz */ 0.0,
    /* base_width */ 0,
    /* base_height */ 0,
    /* widescreen */ 1,
    /* alt_save_keys */ 1,
    /* host_display_aspect */ 1,
    /* shader_presets */ 1,
    /* sound_player_create */ nullptr,
    /* launcher_provider */ nullptr,
    /* after_config */ nullptr,
    /* on_rom_loaded */ title_rom_loaded,
    /* after_state_load */ nullptr,
    /* on_frame_start */ nullptr,
    /* on_frame_timing */ nullptr,
    /* paces_presents */ nullptr,
    /* output_size */ title_output_size,
    /* post_frame */ title_apply_widescreen,
    /* frame_hook */ nullptr,
    /* frame_convert */ nullptr,
    /* refresh_hz */ nullptr,
    /* window_width */ nullptr,
    /* window_height */ nullptr,
    /* display_rect */ title_display_rect,
    /* display_modes */ kDisplayModes,
    /* display_mode_count */ 4,
    /* display_mode_label */ "Modo de Pantalla",
    /* display_mode_help */ "4:3 clasico original, 16:9 Panoramico, 16:10 Portátil o Pantalla Completa estirada.",
    /* launcher_list */ nullptr,
    /* launcher_list_count */ 0,
    /* rewind_settings */ 0,
    /* ingame_launcher */ 0,
    /* launcher_customize */ nullptr,
    /* at_shutdown */ nullptr,
    /* known_dumps */ nullptr,
    /* known_dump_count */ 0,
    /* rom_hint_text */ nullptr,
    /* frame_hook2 */ nullptr,
};
