// The seam towards the host: the installed table, its built-in forms, and the ROM catalogue
// (ROM verification and coverage switches that the host provides to the mod system).
#include "mods/mods_services.h"

namespace {

const ModsHostServices* g_services = nullptr;
ModRomCatalogView g_catalog{nullptr, 0, 0};
int g_mod_capture_request = 0;  // the built-in capture switch: the mod's request decides

}  // namespace

const ModsHostServices* mods_set_host_services(const ModsHostServices* services) {
    const ModsHostServices* previous = g_services;
    g_services = services;
    return previous;
}

int mods_host_rom_verify_file(const char* path, const char* expected_sha256, char* message, int message_size) {
    if (message && message_size > 0) message[0] = 0;
    if (!g_services || !g_services->rom_verify_file) return 0;
    return g_services->rom_verify_file(path, g_catalog.rows, g_catalog.count, expected_sha256, message, message_size);
}

int mods_coverage_enabled() {
    if (g_services && g_services->coverage_enabled) return g_services->coverage_enabled();
    return g_mod_capture_request;
}

int mods_coverage_mod_exposed() {
    if (g_services && g_services->coverage_mod_exposed) return g_services->coverage_mod_exposed();
    return 0;
}

void mods_coverage_request_capture_by_mod(int on) {
    if (g_services && g_services->coverage_request_capture_by_mod) {
        g_services->coverage_request_capture_by_mod(on);
        return;
    }
    g_mod_capture_request = on != 0;
}

const char* mods_coverage_enable_source() {
    if (g_services && g_services->coverage_enable_source) return g_services->coverage_enable_source();
    return g_mod_capture_request ? "mod" : "default";
}

const ModRomCatalogView& mods_rom_catalog_view() { return g_catalog; }

void mods_rom_catalog_set(const RomKnownDump* rows, int count) {
    bool usable = count >= 1 && rows != nullptr;
    g_catalog.rows = count >= 1 ? rows : nullptr;
    g_catalog.count = usable ? count : 0;
    g_catalog.generation = static_cast<int32_t>(static_cast<uint32_t>(g_catalog.generation) + 1u);
}
