// The growable byte buffer, the whole-file reader of the text readers (through the
// platform's file table) and the helper that swaps a path's file name.
#include "base/file_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_hooks.h"
#include "platform/platform.h"

// A null or empty source leaves the buffer as it is, so a zeroed buffer owns no block until the
// first real append.
void byte_buffer_append(ByteBuffer* buffer, const void* bytes, uint64_t count) {
    if (!buffer || count == 0 || !bytes) return;
    uint64_t needed = buffer->length + count;
    // A sum below the old length means the 64-bit addition wrapped; going on would copy past a
    // block that is too small.
    if (needed < buffer->length) base_fatal("memory allocation failed");
    if (needed > buffer->capacity) {
        // Growing by half keeps the number of reallocations low over many small appends. From
        // empty, 3 bytes give a capacity of 8; when a ninth byte is needed, the capacity becomes 8
        // + 4 + 8 = 20.
        uint64_t grown = buffer->capacity + buffer->capacity / 2 + 8;
        uint64_t capacity = needed > grown ? needed : grown;
        void* data = capacity <= SIZE_MAX ? std::realloc(buffer->data, size_t(capacity)) : nullptr;
        if (!data) base_fatal("memory allocation failed");
        buffer->data = static_cast<uint8_t*>(data);
        buffer->capacity = capacity;
    }
    std::memcpy(buffer->data + buffer->length, bytes, size_t(count));
    buffer->length = needed;
}

void byte_buffer_free(ByteBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->data);
    *buffer = ByteBuffer{};
}

char* file_read_all(const char* path, uint64_t* length) {
    if (!path) return nullptr;
    // Only a regular file opens: a directory counts as a file that cannot be opened rather
    // than as a short read.
    const int handle = platform_open_read(path);
    if (handle < 0) return nullptr;
    const long long size = platform_open_file_size(handle);
    // SIZE_MAX itself is refused too, because the extra byte for the final zero would wrap the
    // allocation size to 0.
    if (size < 0 || uint64_t(size) >= SIZE_MAX) {
        platform_close(handle);
        return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!block) {
        platform_close(handle);
        base_fatal("malloc failed");
    }
    uint64_t got = 0;
    // A read may return less than asked for, so the loop continues at the offset reached. An end
    // of file or an error leaves got short, which is fatal below.
    while (got < uint64_t(size)) {
        const long long n = platform_read_at(handle, got, block + got, size_t(uint64_t(size) - got));
        if (n <= 0) break;
        got += uint64_t(n);
    }
    platform_close(handle);
    if (got != uint64_t(size)) {
        std::free(block);
        base_fatal("fread failed");
    }
    block[size] = 0;
    if (length) *length = uint64_t(size);
    return block;
}

char* path_replace_file_name(const char* path, const char* name) {
    if (!path || !name) return nullptr;
    const size_t keep = platform_path_name_start(path);
    size_t name_len = std::strlen(name);
    char* out = static_cast<char*>(std::malloc(keep + name_len + 1));
    if (!out) return nullptr;
    std::memcpy(out, path, keep);
    // The extra byte copies the name's terminating zero: "a/b.txt" with "c" keeps 2 bytes and
    // gives "a/c".
    std::memcpy(out + keep, name, name_len + 1);
    return out;
}
