// Feature-off form of the on-screen messages: nothing is drawn, so the host composes no
// overlay. The badges and the volume bar arrive with the overlay service.
#include "services/osd.h"

void osd_fps_sample() {}
void osd_show_fps(int) {}
void osd_toggle_fps() {}
void osd_show_turbo(int) {}
void osd_set_volume(int) {}
int osd_banner_image(const uint32_t**, int*, int*) { return 0; }
int osd_volume_image(const uint32_t**, int*, int*) { return 0; }
void osd_clear_dirty() {}
