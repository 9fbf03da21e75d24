// The save-state stream's transfer and peek operations for its file, memory and count-only
// forms, their builders, and the refusal note of the serialise routines.
#include "base/savestate_stream.h"

#include <cstdarg>
#include <cstring>

namespace {
// One buffer for the whole program: a later note replaces the earlier one, and the pointer from
// savestate_refusal shows whatever it holds at the time.
char g_refusal[192] = "";
}

void savestate_note_refusal(const char* format, ...) {
    va_list args;
    // A longer reason is cut to 191 characters and its terminating zero.
    va_start(args, format);
    std::vsnprintf(g_refusal, sizeof(g_refusal), format, args);
    va_end(args);
}
const char* savestate_refusal() { return g_refusal; }
void savestate_clear_refusal() { g_refusal[0] = 0; }

// The position lives in the FILE itself: s->position does not advance and the watch is not served
// in this form.
void savestate_stream_file(StateStream* s, void* data, uint64_t size) {
    if (!s || s->error) return;
    size_t done;
    if (s->is_write) done = std::fwrite(data, 1, size, s->file);
    else done = std::fread(data, 1, size, s->file);
    if (done != size) s->error = 1;
}

void savestate_stream_memory(StateStream* s, void* data, uint64_t size) {
    if (!s || s->error) return;
    // Checked first so that the sum in the capacity test below cannot wrap and let an oversized
    // transfer through.
    if (size > UINT64_MAX - s->position) {
        s->error = 1;
        return;
    }
    if (s->buffer) {
        if (s->position + size > s->capacity) {
            s->error = 1;
            return;
        }
        if (size) {
            if (s->is_write) std::memcpy(s->buffer + s->position, data, size);
            else std::memcpy(data, s->buffer + s->position, size);
        }
    } else if (!s->is_write) {
        // Only a writing stream may lack a buffer; it then measures, moving the position without
        // copying. A read would have no source.
        s->error = 1;
        return;
    }
    // Runs before the position advances, so the watcher gets the offset where the field starts.
    // Measuring passes report it too.
    if (s->watch_offset_out && data == s->watch_data && size == s->watch_size) {
        *s->watch_offset_out = s->position;
    }
    s->position += size;
}

// Checks that the bytes are there and steps over them without touching the field, so a dry pass
// leaves the component's state unchanged.
void savestate_stream_count(StateStream* s, void* data, uint64_t size) {
    (void)data;
    if (!s) return;
    if (s->error || s->position > s->capacity || size > s->capacity - s->position) {
        s->error = 1;
        return;
    }
    s->position += size;
}

bool savestate_stream_peek(StateStream* s, uint64_t offset, void* dest, uint64_t size) {
    if (!s || s->is_write || s->error || !s->buffer) return false;
    if (s->position > s->capacity) return false;
    uint64_t remaining = s->capacity - s->position;
    // Comparing by subtraction avoids overflow. With 10 bytes left and offset 4, a size of 6
    // passes and 7 fails.
    if (offset > remaining || size > remaining - offset) return false;
    if (size) std::memcpy(dest, s->buffer + s->position + offset, size);
    return true;
}

// Does not advance the stream: the reader still has to transfer these bytes. The transfer test
// rules out the count-only form, which has the same buffer and direction.
const uint8_t* savestate_stream_ahead(const StateStream* s, uint64_t size) {
    if (!s || s->is_write || s->error || !s->buffer || s->transfer != savestate_stream_memory) return nullptr;
    if (s->position > s->capacity || size > s->capacity - s->position) return nullptr;
    return s->buffer + s->position;
}

StateStream savestate_stream_for_file(FILE* file, bool is_write) {
    StateStream s{};
    s.transfer = savestate_stream_file;
    s.file = file;
    s.is_write = is_write ? 1 : 0;
    return s;
}

StateStream savestate_stream_for_memory_write(uint8_t* buffer, uint64_t capacity, uint64_t position) {
    StateStream s{};
    s.transfer = savestate_stream_memory;
    s.buffer = buffer;
    s.capacity = capacity;
    s.position = position;
    s.is_write = 1;
    return s;
}

// Leaves the buffer null and the capacity 0, which the memory transfer does not check without a
// buffer. The final position minus the starting one is the state's size.
StateStream savestate_stream_for_measure(uint64_t position) {
    StateStream s{};
    s.transfer = savestate_stream_memory;
    s.position = position;
    s.is_write = 1;
    return s;
}

StateStream savestate_stream_for_memory_read(const uint8_t* buffer, uint64_t size, uint64_t position) {
    StateStream s{};
    s.transfer = savestate_stream_memory;
    s.peek = savestate_stream_peek;
    // Reading never writes through the buffer; the pointer is shared with the writing form.
    s.buffer = const_cast<uint8_t*>(buffer);
    s.capacity = size;
    s.position = position;
    return s;
}

StateStream savestate_stream_for_count(const uint8_t* buffer, uint64_t size, uint64_t position) {
    StateStream s = savestate_stream_for_memory_read(buffer, size, position);
    // Keeps the reading direction and the peek, so a serialise routine takes its loading path and
    // can still look at coming values while its fields stay unfilled.
    s.transfer = savestate_stream_count;
    return s;
}
