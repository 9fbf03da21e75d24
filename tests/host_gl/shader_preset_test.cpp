// Shader presets: key parsing, source includes and pragmas, a two-pass chain checked pixel
// by pixel, the history ring and parameters, and fallback to the plain quad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/gl_loader.h"
#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/shader_preset.h"
#include "platform/platform.h"
#include "support/gl_fixture.h"

namespace {

// Both stages of a pass in one file; `body` is the fragment's main.
std::string pass_source(const std::string& uniforms, const std::string& body) {
    return "#ifdef VERTEX\n"
           "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
           "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n" +
           uniforms + "void main() { " + body + " }\n#endif\n";
}
const std::string kCopy = pass_source("", "FragColor = vec4(texture(Texture, uv).rgb, 1.0);");
const std::string kInvert = pass_source("", "FragColor = vec4(1.0 - texture(Texture, uv).rgb, 1.0);");

std::string g_shader_setting;
// Points the Shader setting at a path and lets the output load it (as a settings change does).
void use_preset(const std::string& path) {
    g_shader_setting = path;
    g_host_settings.shader = g_shader_setting.empty() ? nullptr : g_shader_setting.c_str();
    gl_reload_shader_preset();
}

void base_settings() {
    g_host_settings.display_aspect = 1;
    g_host_settings.ignore_aspect_ratio = 0;
    g_host_settings.linear_filtering = 0;
    gl_set_frame_hook(nullptr);
    use_preset("");
}

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// The coordinate frame shown at 2x, each texel as given or inverted.
void expect_double_size(const Bmp& shot, bool inverted) {
    ASSERT_EQ(shot.width, kGlWindowWidth);
    int wrong = 0;
    for (int y = 0; y < shot.height && wrong < 5; ++y)
        for (int x = 0; x < shot.width && wrong < 5; ++x) {
            uint32_t want = (static_cast<uint32_t>(x / 2) << 16) | (static_cast<uint32_t>(y / 2) << 8) | 0x40u;
            if (inverted) want ^= 0xFFFFFFu;
            if (shot.rgb(x, y) != want) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << shot.rgb(x, y) << " want " << want;
            }
        }
}

ShaderPreset parsed(const std::string& dir, const std::string& text, std::string* said) {
    gl_test_write(dir + "/p.glslp", text);
    ShaderPreset p{};
    log_capture_begin();
    shader_preset_parse(&p, (dir + "/p.glslp").c_str());
    *said = log_capture_end();
    return p;
}

}  // namespace

// The preset file's keys: indexed keys only with digits below the pass count, scale types in
// any case (an unknown word leaves the axis unset), booleans, quoted values, wrap words, at
// most ten look-up textures, merged parameter names, and messages for the lines it skips.
TEST(ShaderPreset, ParseKeys) {
    std::string dir = gl_test_scratch_dir("preset_parse");
    std::string said;
    ShaderPreset p = parsed(dir,
                            "# comment\n"
                            "shaders = \"2\"\n"
                            "shader0 = \"with space.glsl\" # trailing comment\n"
                            "shader1 = b.glsl\n"
                            "scale_type0 = SoUrCe\n"
                            "scale0 = 2.0\n"
                            "scale_type_y1 = absolute\n"
                            "scale_x1 = 3\n"
                            "scale_type_x1 = sideways\n"
                            "filter_linear0 = No\n"
                            "filter_linear1 = yes\n"
                            "wrap_mode0 = REPEAT\n"
                            "wrap_mode1 = mirrored\n"
                            "mipmap_input1 = on\n"
                            "frame_count_mod1 = 3\n"
                            "float_framebuffer0 = true\n"
                            "srgb_framebuffer1 = 1\n"
                            "alias0 = first\n"
                            "shader2 = c.glsl\n"
                            "shader0x = d.glsl\n"
                            "no equals sign here\n"
                            "textures = t0;t1;t2;t3;t4;t5;t6;t7;t8;t9;t10;t11\n"
                            "textures = other\n"
                            "t3 = lut.png\n"
                            "t3_linear = true\n"
                            "t3_wrap_mode = clamp_to_edge\n"
                            "t3_mipmap = 1\n"
                            "t3_other = 1\n"
                            "parameters = GAIN; MIX ;GAIN\n"
                            "GAIN = 0.75\n"
                            "UNLISTED = 1\n",
                            &said);
    ASSERT_EQ(p.pass_count, 2);
    ASSERT_EQ(p.passes.size(), 3u);
    const ShaderPass& a = p.passes[1];
    const ShaderPass& b = p.passes[2];
    EXPECT_EQ(a.shader_path, "with space.glsl");
    EXPECT_EQ(b.shader_path, "b.glsl");
    EXPECT_EQ(a.scale_type_x, kScaleSource);
    EXPECT_EQ(a.scale_type_y, kScaleSource);
    EXPECT_FLOAT_EQ(a.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(a.scale_y, 2.0f);
    EXPECT_EQ(b.scale_type_x, kScaleUnset);
    EXPECT_EQ(b.scale_type_y, kScaleAbsolute);
    EXPECT_FLOAT_EQ(b.scale_x, 3.0f);
    EXPECT_FLOAT_EQ(b.scale_y, 1.0f);
    EXPECT_EQ(a.filter, static_cast<uint32_t>(GL_NEAREST));
    EXPECT_EQ(b.filter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(a.wrap_mode, static_cast<uint32_t>(GL_REPEAT));
    EXPECT_EQ(b.wrap_mode, static_cast<uint32_t>(GL_CLAMP_TO_BORDER));
    EXPECT_EQ(a.mipmap_input, 0);
    EXPECT_EQ(b.mipmap_input, 1);
    EXPECT_EQ(b.frame_count_mod, 3);
    EXPECT_EQ(a.float_framebuffer, 1);
    EXPECT_EQ(b.srgb_framebuffer, 1);
    ASSERT_EQ(p.luts.size(), 10u);
    EXPECT_EQ(p.luts[9].name, "t9");
    EXPECT_EQ(p.luts[3].path, "lut.png");
    EXPECT_EQ(p.luts[3].filter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(p.luts[3].wrap_mode, static_cast<uint32_t>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(p.luts[3].mipmap, 1);
    EXPECT_EQ(p.luts[0].filter, static_cast<uint32_t>(GL_NEAREST));
    EXPECT_EQ(p.luts[0].wrap_mode, static_cast<uint32_t>(GL_CLAMP_TO_BORDER));
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_EQ(p.params[0].name, "GAIN");
    EXPECT_EQ(p.params[1].name, "MIX");
    EXPECT_FLOAT_EQ(p.params[0].value, 0.75f);
    EXPECT_EQ(p.params[0].set_by_preset, 1);
    EXPECT_EQ(p.params[1].set_by_preset, 0);
    const std::string f = dir + "/p.glslp";
    EXPECT_EQ(said, f + ":19: Unknown key 'shader2'\n" + f + ":20: Unknown key 'shader0x'\n" + f +
                        ":21: Expecting key=value\n" + f + ":23: Unknown key 'textures'\n" + f +
                        ":28: Unknown key 't3_other'\n" + f + ":31: Unknown key 'UNLISTED'\n");

    // The pass count comes first and lies within 1..20.
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {"shaders = 0\n", ""},
        {"shaders = 21\n", ""},
        {"\nshader0 = a.glsl\nshaders = 1\n", ":2: Expecting 'shaders'\n"},
        {"", ""},
    };
    for (const Bad& row : bad) {
        ShaderPreset q = parsed(dir, row.text, &said);
        EXPECT_EQ(q.pass_count, 0) << row.text;
        EXPECT_EQ(said, *row.message ? f + row.message : "") << row.text;
    }
    ShaderPreset missing{};
    EXPECT_FALSE(shader_preset_parse(&missing, (dir + "/absent.glslp").c_str()));
}

// Sources: "#include" pulls a file in its line's place (resolved beside the including file),
// "#pragma parameter" lines become parameters and are dropped; a file the preset set keeps its
// value. Includes nest 16 deep; deeper (a file that includes itself, a ring) fails the source.
TEST(ShaderPreset, SourceIncludesAndPragmas) {
    std::string dir = gl_test_scratch_dir("preset_source");
    std::filesystem::create_directories(dir + "/lib");
    gl_test_write(dir + "/main.glsl", "first\n  #include \"lib/part.glsl\"\nlast\n"
                                      "#pragma parameter GAIN \"Gain\" 0.5 0.0 2.0 0.1\n"
                                      "#pragma parameter MIX \"Mix\" 0.25 0.1 0.9\n");
    gl_test_write(dir + "/lib/part.glsl", "#include inner.glsl\n");
    gl_test_write(dir + "/lib/inner.glsl", "inner");
    ShaderPreset p{};
    shader_preset_find_param(&p, "GAIN")->value = 3.0f;
    p.params[0].set_by_preset = 1;
    std::string text;
    ASSERT_TRUE(shader_preset_read_source(&p, (dir + "/main.glsl").c_str(), &text));
    EXPECT_EQ(text, "first\ninner\nlast\n");
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_FLOAT_EQ(p.params[0].value, 3.0f);
    EXPECT_FLOAT_EQ(p.params[0].minimum, 0.0f);
    EXPECT_FLOAT_EQ(p.params[0].maximum, 2.0f);
    EXPECT_EQ(p.params[1].name, "MIX");
    EXPECT_FLOAT_EQ(p.params[1].value, 0.25f);
    EXPECT_FLOAT_EQ(p.params[1].minimum, 0.1f);

    // An include that cannot be read says so and adds nothing; the rest stays.
    gl_test_write(dir + "/holey.glsl", "a\n#include gone.glsl\nb\n");
    text.clear();
    log_capture_begin();
    EXPECT_TRUE(shader_preset_read_source(nullptr, (dir + "/holey.glsl").c_str(), &text));
    EXPECT_EQ(log_capture_end(), "Unable to read file '" + dir + "/gone.glsl'\n");
    EXPECT_EQ(text, "a\nb\n");

    // A chain of files: 16 includes deep is read whole, 17 is refused.
    for (int depth : {16, 17}) {
        for (int i = 0; i < depth; ++i)
            gl_test_write(dir + "/chain" + std::to_string(i) + ".glsl", "#include chain" + std::to_string(i + 1) + ".glsl\n");
        gl_test_write(dir + "/chain" + std::to_string(depth) + ".glsl", "end\n");
        text.clear();
        log_capture_begin();
        bool ok = shader_preset_read_source(nullptr, (dir + "/chain0.glsl").c_str(), &text);
        log_capture_end();
        EXPECT_EQ(ok, depth == 16) << depth;
        if (ok) {
            EXPECT_EQ(text, "end\n");
        }
    }
    gl_test_write(dir + "/self.glsl", "#include self.glsl\n");
    text.clear();
    log_capture_begin();
    EXPECT_FALSE(shader_preset_read_source(nullptr, (dir + "/self.glsl").c_str(), &text));
    EXPECT_NE(log_capture_end().find("#include nested more than 16 deep"), std::string::npos);
}

// Two passes made here: invert at twice the source size with nearest sampling, then a copy
// into the picture's rectangle. Each pixel of the read-back is the inverted texel it covers.
TEST(ShaderPreset, TwoPassChainGivesThePredictedPixels) {
    REQUIRE_GL();
    std::string dir = gl_test_scratch_dir("two_pass");
    base_settings();
    gl_test_write(dir + "/invert.glsl", kInvert);
    gl_test_write(dir + "/copy.glsl", kCopy);
    gl_test_write(dir + "/chain.glslp",
                  "shaders = 2\nshader0 = invert.glsl\nscale_type0 = Source\nscale0 = 2.0\nfilter_linear0 = false\n"
                  "shader1 = copy.glsl\nscale1 = 7\n");
    log_capture_begin();
    use_preset(dir + "/chain.glslp");
    EXPECT_EQ(log_capture_end(), "");
    const ShaderPreset* preset = gl_output_state()->preset;
    ASSERT_NE(preset, nullptr);
    std::vector<uint32_t> frame = gl_test_coordinate_frame(256, 224);
    expect_double_size(gl_test_present(frame, 256, 224), true);
    EXPECT_EQ(preset->passes[1].out_width, 512);
    EXPECT_EQ(preset->passes[1].out_height, 448);
    // The last pass has no scale type: it renders at the rectangle's size whatever its scale.
    EXPECT_EQ(preset->passes[2].out_width, kGlWindowWidth);
    EXPECT_EQ(preset->passes[2].out_height, kGlWindowHeight);

    // A ".glsl" path is a one-pass preset of that file.
    use_preset(dir + "/invert.glsl");
    ASSERT_NE(gl_output_state()->preset, nullptr);
    EXPECT_EQ(gl_output_state()->preset->pass_count, 1);
    expect_double_size(gl_test_present(frame, 256, 224), true);
    use_preset("");
    expect_double_size(gl_test_present(frame, 256, 224), false);
}

// The ring of previous frames and the parameters, seen in the read-back: red comes from two
// frames back (Prev1), green from the previous frame (Prev), blue from this one scaled by two
// parameters. MIX keeps the preset's 0.5 over the pragma's default; GAIN's 3.0 is clamped to
// the pragma's maximum of 1.
TEST(ShaderPreset, HistoryRingAndParameters) {
    REQUIRE_GL();
    std::string dir = gl_test_scratch_dir("history");
    base_settings();
    gl_test_write(dir + "/history.glsl",
                  "#pragma parameter MIX \"Mix\" 0.25 0.0 1.0 0.05\n#pragma parameter GAIN \"Gain\" 0.5 0.0 1.0\n" +
                      pass_source("uniform sampler2D PrevTexture;\nuniform sampler2D Prev1Texture;\n"
                                  "uniform float MIX;\nuniform float GAIN;\n",
                                  "FragColor = vec4(texture(Prev1Texture, uv).r, texture(PrevTexture, uv).g, "
                                  "texture(Texture, uv).b * MIX * GAIN, 1.0);"));
    gl_test_write(dir + "/history.glslp", "shaders = 1\nshader0 = history.glsl\nparameters = MIX;GAIN\nMIX = 0.5\nGAIN = 3.0\n");
    use_preset(dir + "/history.glslp");
    const ShaderPreset* preset = gl_output_state()->preset;
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->history_depth, 2u);
    const int levels[5] = {40, 80, 120, 160, 200};
    for (int i = 0; i < 5; ++i) {
        uint32_t grey = 0xFF000000u | static_cast<uint32_t>(levels[i]) * 0x010101u;
        Bmp shot = gl_test_present(gl_test_flat_frame(256, 224, grey), 256, 224);
        ASSERT_EQ(shot.width, kGlWindowWidth);
        if (i < 2) continue;   // the ring fills over the first two frames
        for (int probe : {0, 1000, 100000}) {
            uint32_t p = shot.rgb(probe % shot.width, probe / shot.width);
            SCOPED_TRACE(testing::Message() << "frame " << i << " pixel " << probe);
            EXPECT_NEAR(channel(p, 16), levels[i - 2], 1);
            EXPECT_NEAR(channel(p, 8), levels[i - 1], 1);
            EXPECT_NEAR(channel(p, 0), levels[i] * 0.5, 1);
        }
    }
    EXPECT_EQ(preset->frame_counter, 5u);
}

// Presets that cannot be used leave the plain quad, say why, and the frames go on.
TEST(ShaderPreset, BadPresetsFallBackToThePlainQuad) {
    REQUIRE_GL();
    std::string dir = gl_test_scratch_dir("bad_presets");
    base_settings();
    gl_test_write(dir + "/copy.glsl", kCopy);
    gl_test_write(dir + "/broken.glsl", "#ifdef FRAGMENT\nthis is not GLSL;\n#endif\n" + kCopy);
    gl_test_write(dir + "/loop_a.glsl", "#include loop_b.glsl\n");
    gl_test_write(dir + "/loop_b.glsl", "#include loop_a.glsl\n");
    gl_test_write(dir + "/empty.glsl", "");
    struct Row {
        const char* name;
        std::string text;   // the preset file; empty: none is written
        std::string message;
    };
    const std::string f = dir + "/p.glslp";
    const Row rows[] = {
        {"missing file", "", "Unable to read file '" + f + "'\n"},
        {"pass count 0", "shaders = 0\n", "Unable to read file '" + f + "'\n"},
        {"pass count 21", "shaders = 21\n", "Unable to read file '" + f + "'\n"},
        {"count not first", "shader0 = copy.glsl\n", f + ":1: Expecting 'shaders'\nUnable to read file '" + f + "'\n"},
        {"missing pass", "shaders = 2\nshader0 = copy.glsl\n", "shader1 attribute missing\n"},
        {"missing source", "shaders = 1\nshader0 = gone.glsl\n",
         "Unable to read file '" + dir + "/gone.glsl'\nCouldn't read shader in file '" + dir + "/gone.glsl'\n"},
        {"empty source", "shaders = 1\nshader0 = empty.glsl\n", "Couldn't read shader in file '" + dir + "/empty.glsl'\n"},
        {"include loop", "shaders = 1\nshader0 = loop_a.glsl\n",
         "#include nested more than 16 deep\nCouldn't read shader in file '" + dir + "/loop_a.glsl'\n"},
        {"compile error", "shaders = 1\nshader0 = broken.glsl\n", "Error compiling fragment shader in file 'broken.glsl':\n"},
    };
    std::vector<uint32_t> frame = gl_test_coordinate_frame(256, 224);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(f);
        if (!row.text.empty()) gl_test_write(f, row.text);
        use_preset(dir + "/copy.glsl");   // a working preset first, so the failure must replace it
        ASSERT_NE(gl_output_state()->preset, nullptr);
        log_capture_begin();
        use_preset(f);
        std::string said = log_capture_end();
        EXPECT_EQ(gl_output_state()->preset, nullptr);
        EXPECT_NE(said.find(row.message), std::string::npos) << said;
        expect_double_size(gl_test_present(frame, 256, 224), false);
    }
}

// The shipped preset is found beside the program whatever the working folder, compiles without
// a word, and keeps a flat picture's colour within its scanline and mask shading.
TEST(ShaderPreset, ShippedCrtPresetLoadsBesideTheProgram) {
    REQUIRE_GL();
    const std::string shipped = std::string(KESTRAVA_BINARY_DIR) + "/assets/shaders/crt-soft.glslp";
    ASSERT_TRUE(std::filesystem::exists(shipped)) << "the program's assets are not built";
    gl_test_scratch_dir("shipped");
    base_settings();
    platform_override_executable_path((std::string(KESTRAVA_BINARY_DIR) + "/kestrava").c_str());
    log_capture_begin();
    use_preset("assets/shaders/crt-soft.glslp");
    std::string said = log_capture_end();
    platform_override_executable_path(nullptr);
    EXPECT_EQ(said, "");
    const ShaderPreset* preset = gl_output_state()->preset;
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->path, shipped);
    ASSERT_EQ(preset->params.size(), 3u);
    Bmp shot = gl_test_present(gl_test_flat_frame(256, 224, 0xFF808080), 256, 224);
    ASSERT_EQ(shot.width, kGlWindowWidth);
    int darkest = 255, brightest = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            int g = channel(shot.rgb(x, y), 8);
            darkest = std::min(darkest, g), brightest = std::max(brightest, g);
        }
    EXPECT_GT(darkest, 64);                // shaded, never black
    EXPECT_LT(brightest, 192);             // nor washed out
    EXPECT_GE(brightest - darkest, 10);    // the scanlines and the mask show
    use_preset("");
}
