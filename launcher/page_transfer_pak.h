// The body of one Transfer Pak card: the pak's picture, the inserted Game Boy cartridge (title,
// save details and an icon from the host's probe) and the buttons that insert, change or remove
// it and choose its battery save. The card around it, with the seat's header, is the players
// page's pak card.
#pragma once

struct LauncherState;
struct LauncherTheme;

void hdk_page_transfer_pak(LauncherState* state, const LauncherTheme* theme, int pak);
