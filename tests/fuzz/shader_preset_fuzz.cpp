// Shader presets (host/shader_preset.h): the preset's keys, then the sources of its passes with
// their "#include" lines and "#pragma parameter" lines. The input is the preset, a line
// "#--source--" and the source its passes name ("s.glsl", which may include itself and
// "lib/inc.glsl"). Beside them stands a FIFO, "fifo.glsl": a pass or an include that names it
// must be refused at once, never wait for a writer. Only the reading is fuzzed: compiling needs
// a GL context.
#include "fuzz/fuzz_support.h"

#include <filesystem>
#include <sys/stat.h>

#include "host/shader_preset.h"

namespace {

const char kSplit[] = "\n#--source--\n";

std::string source_text(const char* relative) {
    const std::vector<uint8_t> b = fuzz_read_file(std::string(KESTRAVA_SOURCE_DIR) + "/" + relative);
    return std::string(b.begin(), b.end());
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    std::string preset = source_text("assets/shaders/crt-soft.glslp");
    const std::string shipped = "crt-soft.glsl";
    preset.replace(preset.find(shipped), shipped.size(), "s.glsl");
    seeds->add_text("shipped.glslp", preset + kSplit + source_text("assets/shaders/crt-soft.glsl"));
    seeds->add_text("two_passes.glslp",
                    "shaders = \"2\"\nshader0 = s.glsl\nscale_type0 = source\nscale0 = 2.0\nfloat_framebuffer0 = true\n"
                    "shader1 = s.glsl\nscale_type_x1 = viewport\nscale_x1 = 1\nscale_type_y1 = absolute\n"
                    "scale_y1 = 224\nsrgb_framebuffer1 = true\nframe_count_mod1 = 60\nmipmap_input1 = true\n"
                    "textures = \"LUT;MASK\"\nLUT = lut.png\nLUT_linear = true\nMASK = m.png\nMASK_wrap_mode = repeat\n"
                    "parameters = \"GAIN\"\nGAIN = 1.5\n" +
                        std::string(kSplit) +
                        "#pragma parameter GAIN \"Gain\" 0.5 0.0 2.0 0.1\n#include \"lib/inc.glsl\"\nvoid main() {}\n");
    seeds->add_text("fifo.glslp", "shaders = 2\nshader0 = fifo.glsl\nshader1 = s.glsl\n" + std::string(kSplit) +
                                      "#include \"fifo.glsl\"\nvoid main() {}\n");
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(kSplit);
    const std::string dir = fuzz_dir() + "/shader";
    std::error_code ignored;
    if (!std::filesystem::exists(dir + "/lib/inc.glsl")) {
        std::filesystem::create_directories(dir + "/lib", ignored);
        fuzz_write_file(dir + "/lib/inc.glsl", "#pragma parameter INNER \"Inner\" 1.0 0.0 4.0 0.5\nfloat inner;\n");
        if (mkfifo((dir + "/fifo.glsl").c_str(), 0600) != 0) fuzz_fail("cannot make the FIFO");
    }
    fuzz_write_file(dir + "/p.glslp", input.substr(0, split));
    fuzz_write_file(dir + "/s.glsl", split == std::string::npos ? std::string() : input.substr(split + sizeof kSplit - 1));
    ShaderPreset preset{};
    if (!shader_preset_parse(&preset, (dir + "/p.glslp").c_str())) return;
    FUZZ_CHECK(preset.pass_count >= 0 && preset.pass_count <= kShaderPassLimit);
    FUZZ_CHECK(preset.passes.size() == size_t(preset.pass_count) + 1);
    FUZZ_CHECK(preset.luts.size() <= size_t(kShaderLutLimit));
    for (int i = 1; i <= preset.pass_count; ++i) {
        // Only the sources beside the input: a preset may name any file of the machine.
        const std::string& named = preset.passes[size_t(i)].shader_path;
        if (named != "s.glsl" && named != "fifo.glsl") continue;
        std::string text;
        (void)shader_preset_read_source(&preset, (dir + "/" + named).c_str(), &text);
    }
}
