// The audio lock of the desktop host, until host/host_audio.h lands.
#pragma once

void host_audio_lock();
void host_audio_unlock();
