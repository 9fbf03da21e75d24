// Memory cards and paks: the blank card's frame layout and checksums, creating a card file,
// the slots probe, and cartridge saves and presence in the pak slots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/support/launcher_fixture.h"

namespace {

uint8_t xor_of(const uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    return x;
}

std::vector<uint8_t> blank_card() {
    std::vector<uint8_t> image(131072, 0x33);
    hdk_memcard_format(image.data());
    return image;
}

}  // namespace

TEST(MemoryCard, BlankImageLayout) {
    const std::vector<uint8_t> card = blank_card();
    const uint8_t* frame0 = card.data();
    EXPECT_EQ(frame0[0], 0x4D);
    EXPECT_EQ(frame0[1], 0x43);
    for (int i = 2; i < 127; ++i) EXPECT_EQ(frame0[i], 0) << i;
    EXPECT_EQ(frame0[127], 0x4D ^ 0x43);
    for (int f = 1; f <= 15; ++f) {
        const uint8_t* frame = card.data() + 128 * f;
        EXPECT_EQ(frame[0], 0xA0) << f;
        EXPECT_EQ(frame[8], 0xFF);
        EXPECT_EQ(frame[9], 0xFF);
        EXPECT_EQ(frame[5], 0);
        EXPECT_EQ(frame[127], 0xA0) << f;   // 0xA0 ^ 0xFF ^ 0xFF
    }
    for (int f = 16; f <= 35; ++f) {
        const uint8_t* frame = card.data() + 128 * f;
        EXPECT_EQ(std::memcmp(frame, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF", 10), 0) << f;
        EXPECT_EQ(frame[127], 0x00) << f;
        EXPECT_EQ(frame[127], xor_of(frame));
    }
    for (int i = 128 * 36; i < 128 * 63; ++i) ASSERT_EQ(card[i], 0) << i;
    EXPECT_EQ(std::memcmp(card.data() + 8064, card.data(), 128), 0);   // frame 63 copies frame 0
    for (size_t i = 8192; i < card.size(); ++i) ASSERT_EQ(card[i], 0xFF) << i;
}

TEST(MemoryCard, CreatingAFile) {
    ScratchWorld world("memcard_create");
    const std::string path = world.path("card1.mcd");
    ASSERT_EQ(hdk_memcard_create_file(path.c_str()), 0);
    const std::string written = launcher_read(path);
    const std::vector<uint8_t> blank = blank_card();
    EXPECT_EQ(written, std::string(blank.begin(), blank.end()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // the owner's alone

    // An existing file is never overwritten.
    launcher_write(path, "my old card");
    EXPECT_EQ(hdk_memcard_create_file(path.c_str()), -1);
    EXPECT_EQ(launcher_read(path), "my old card");
    EXPECT_EQ(hdk_memcard_create_file(""), -1);
    EXPECT_EQ(hdk_memcard_create_file(nullptr), -1);
    EXPECT_EQ(hdk_memcard_create_file(world.path("no/such/folder.mcd").c_str()), -1);

    // A card that could not be completed is not left behind half written.
    for (FailAt step : {FailAt::OpenNew, FailAt::Write, FailAt::Sync, FailAt::Close}) {
        SCOPED_TRACE(fail_at_name(step));
        const std::string card = world.path("card2.mcd");
        FailingFiles failing(step, "card2");
        EXPECT_EQ(hdk_memcard_create_file(card.c_str()), -1);
        EXPECT_FALSE(launcher_exists(card));
    }
}

namespace {
int g_probes = 0;
int probe_card(const char* path, CardInfo* info) {
    ++g_probes;
    const std::string text = launcher_read(path);
    if (text.empty()) return 0;
    // The test's cards name their used blocks by letter: "a" is block 0, "o" block 14.
    info->valid = text[0] != '!';
    for (char c : text)
        if (c >= 'a' && c <= 'o') info->blocks[c - 'a'] = 1;
    return 1;
}
}  // namespace

TEST(MemoryCard, SlotsProbeAndShowOnlyWhatTheyFound) {
    ScratchWorld world("memcard_slots");
    launcher_write(world.path("used.mcd"), "afo");
    launcher_write(world.path("full.mcd"), "abcdefghijklmno");
    launcher_write(world.path("bad.mcd"), "!b");
    StateBox s("psx");

    // Nobody probed: no usage is invented, with or without a probe.
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(hdk_memory_card_flags(s.get(), slot), 0) << slot;
        EXPECT_FALSE(hdk_memory_card_probed(s.get(), slot));
    }
    hdk_set_memory_card_path(s.get(), 0, world.path("used.mcd").c_str());
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 0), 0);   // no probe callback
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotCardPath), world.path("used.mcd"));

    s->card_probe_cb = probe_card;
    hdk_set_memory_card_path(s.get(), 0, world.path("used.mcd").c_str());
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 0), (1 << 0) | (1 << 5) | (1 << 14));
    EXPECT_EQ(s->card_valid[0], 1);
    hdk_set_memory_card_path(s.get(), 1, world.path("full.mcd").c_str());
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 1), 0x7FFF);
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotCardPath + 128), world.path("full.mcd"));

    // A new card in the slot forgets what the old one held, even when its probe fails.
    launcher_write(world.path("unreadable.mcd"), "");
    hdk_set_memory_card_path(s.get(), 1, world.path("unreadable.mcd").c_str());
    EXPECT_FALSE(hdk_memory_card_probed(s.get(), 1));
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 1), 0);
    EXPECT_EQ(s->card_blocks[1], 0);
    hdk_set_memory_card_path(s.get(), 1, world.path("bad.mcd").c_str());
    EXPECT_EQ(s->card_valid[1], 0);
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 1), 1 << 1);
    hdk_set_memory_card_path(s.get(), 1, nullptr);
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 1), 0);

    // "New" creates the card, then takes it.
    hdk_set_memory_card(s.get(), 0, world.path("new.mcd").c_str());
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotCardPath), world.path("new.mcd"));
    EXPECT_EQ(s->card_created[0], 1);
    EXPECT_TRUE(hdk_memory_card_probed(s.get(), 0));
    EXPECT_EQ(launcher_read(world.path("new.mcd")).size(), 131072u);
    // Over an existing file it fails and the slot keeps its card.
    hdk_set_memory_card(s.get(), 0, world.path("full.mcd").c_str());
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotCardPath), world.path("new.mcd"));
    EXPECT_EQ(launcher_read(world.path("full.mcd")), "abcdefghijklmno");
    // Slots other than 0 and 1 do nothing.
    g_probes = 0;
    hdk_set_memory_card_path(s.get(), 2, world.path("used.mcd").c_str());
    hdk_probe_memory_card(s.get(), -1);
    EXPECT_EQ(g_probes, 0);
    EXPECT_EQ(hdk_memory_card_flags(s.get(), 2), 0);

    hdk_toggle_memory_card(s.get(), 1);
    EXPECT_EQ(s->settings.slot[kSlotCardEnabled + 1], 1);
    hdk_toggle_memory_card(s.get(), 1);
    EXPECT_EQ(s->settings.slot[kSlotCardEnabled + 1], 0);
}

namespace {
std::string g_pak_battery;
int probe_pak(const char* cartridge, const char* battery, PakInfo* info) {
    g_pak_battery = battery ? battery : "(none)";
    std::snprintf(info->cart_title, sizeof info->cart_title, "Title of %s", cartridge);
    info->cart_kind = 2;
    return std::strstr(cartridge, "broken") == nullptr;
}
}  // namespace

TEST(PakSlots, CartridgesSavesAndPresence) {
    StateBox s("n64");
    s->max_players = 4;
    s->game_player_count = 2;   // the seats ignore it for this family: four pak slots
    s->pak_probe_cb = probe_pak;
    ASSERT_EQ(hdk_player_seat_count(s.get()), 4);

    // A pak of automatic state with no cartridge is absent; toggling makes it present, then absent.
    EXPECT_FALSE(hdk_pak_state(s.get(), 3));
    hdk_toggle_pak(s.get(), 3);
    EXPECT_EQ(s->settings.slot[kSlotPakState + 3], 1);
    EXPECT_TRUE(hdk_pak_state(s.get(), 3));
    hdk_toggle_pak(s.get(), 3);
    EXPECT_EQ(s->settings.slot[kSlotPakState + 3], -1);
    EXPECT_FALSE(hdk_pak_state(s.get(), 3));

    hdk_set_pak_cartridge(s.get(), 1, "/carts/pocket.gb");
    EXPECT_EQ(s->settings.slot[kSlotPakState + 1], 1);
    EXPECT_EQ(s->pak_probed[1], 1);
    EXPECT_STREQ(s->hdk_pak_probe[1].cart_title, "Title of /carts/pocket.gb");
    EXPECT_EQ(g_pak_battery, "(none)");
    hdk_set_pak_battery_save(s.get(), 1, "/saves/pocket.srm");
    EXPECT_EQ(g_pak_battery, "/saves/pocket.srm");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotPakBatterySave + 128), "/saves/pocket.srm");

    hdk_set_pak_cartridge(s.get(), 1, "/carts/broken.gb");
    EXPECT_EQ(s->pak_probed[1], 0);
    EXPECT_STREQ(s->hdk_pak_probe[1].cart_title, "");   // a failed probe leaves no stale record

    // Removing the cartridge clears both paths and leaves the pak to its automatic state.
    hdk_remove_pak_cartridge(s.get(), 1);
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotPakCartridge + 128), "");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotPakBatterySave + 128), "");
    EXPECT_EQ(s->settings.slot[kSlotPakState + 1], 0);
    EXPECT_FALSE(hdk_pak_state(s.get(), 1));

    // Slots past the seats do nothing.
    StateBox two("snes");
    two->max_players = 2;
    two->game_player_count = 2;
    two->pak_probe_cb = probe_pak;
    hdk_set_pak_cartridge(two.get(), 2, "/carts/x.gb");
    EXPECT_STREQ(hdk_setting_text(two.get(), kSlotPakCartridge + 256), "");
    hdk_toggle_pak(two.get(), 2);
    EXPECT_EQ(two->settings.slot[kSlotPakState + 2], 0);
    EXPECT_FALSE(hdk_pak_state(two.get(), 2));
}
