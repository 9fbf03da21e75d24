// Battery-backed save RAM: "saves/save.srm".
#pragma once

void sram_load();
int sram_save();
