// What the program reads of the toolchain and of the generator: the JSON getter that takes
// "version" from the toolchain's version file and "tag_name" from the release description
// (latest.json), the version comparison between the two, and the generator's progress lines,
// which arrive on a pipe at most kPlatformLineLimit characters long. What must hold: the getter
// finds a value only where the key is there and never writes past its buffer, however small;
// the comparison is a strict order; a progress line hands on a bounded text and a fraction that
// is a number.
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>

#include "host/codegen.h"
#include "host/toolchain.h"
#include "platform/platform.h"

namespace {

int g_calls = 0;

void on_progress(void*, float fraction, const char* text) {
    ++g_calls;
    FUZZ_CHECK(fraction == -1.0f || std::isfinite(fraction));
    if (text) FUZZ_CHECK(std::strlen(text) < 1024);
}

void check_get(const std::string& json, const char* key) {
    const bool present = json.find(std::string("\"") + key + "\":\"") != std::string::npos;
    for (size_t size : {size_t(1), size_t(2), size_t(7), size_t(128)}) {
        std::vector<char> out(size + 8, '#');   // the bytes past the buffer must stay
        const bool found = codegen_json_get_string(json.c_str(), key, out.data(), size);
        // Found: the key is there with a value that is not empty (and a buffer to hold it).
        if (found) FUZZ_CHECK(present && out[0] != 0);
        if (!present) FUZZ_CHECK(!found && out[0] == 0);
        FUZZ_CHECK(std::memchr(out.data(), 0, size) != nullptr);
        for (size_t i = size; i < out.size(); ++i) FUZZ_CHECK(out[i] == '#');
    }
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add_text("version_file.json", "{\"name\":\"ombrivan-toolchain\",\"version\":\"1.4.2\",\"host\":\"linux\"}\n");
    seeds->add_text("latest.json",
                    "{\"url\":\"x\",\"tag_name\":\"v1.5.0\",\"name\":\"T \\\"q\\\" \\u00e9\\u0041\",\"assets\":[]}\n");
    seeds->add_text("progress.txt",
                    "{\"event\":\"phase\",\"phase\":\"lift\",\"pct\": 0.25,\"message\":\"Lifting\"}\n"
                    "{\"event\":\"log\",\"message\":\"wrote 12 files\"}\n"
                    "{\"event\":\"error\",\"message\":\"bad \\\\ bank\"}\nplain text line\n"
                    "{\"event\":\"phase\",\"pct\":1e999}\n");
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string json = text.substr(0, text.find('\0'));
    for (const char* key : {"version", "tag_name", "event", "message", "phase"}) check_get(json, key);

    // Two version texts, split at the first line feed.
    const size_t cut = json.find('\n');
    const std::string a = json.substr(0, cut), b = cut == std::string::npos ? "" : json.substr(cut + 1);
    const bool ab = toolchain_version_newer(a.c_str(), b.c_str()) != 0;
    const bool ba = toolchain_version_newer(b.c_str(), a.c_str()) != 0;
    FUZZ_CHECK(!(ab && ba));
    FUZZ_CHECK(toolchain_version_newer(a.c_str(), a.c_str()) == 0);

    // The lines as the pipe hands them on: line feeds end them, carriage returns fall away,
    // and no line is longer than the limit.
    size_t start = 0;
    while (start < json.size()) {
        size_t end = json.find('\n', start);
        if (end == std::string::npos) end = json.size();
        std::string line;
        for (size_t i = start; i < end && line.size() < kPlatformLineLimit; ++i)
            if (json[i] != '\r') line.push_back(json[i]);
        codegen_progress_line(line.c_str(), on_progress, nullptr);
        start = end + 1;
    }
    for (const std::string& kept : codegen_error_lines()) FUZZ_CHECK(kept.size() < 1024);
}
