// Shader presets: parsing a preset file's passes and textures, loading lookup
// textures, and binding each pass's inputs and uniforms when it is drawn.
#include "host/shader_preset.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl_loader.h"
#include "host/host_config.h"
#include "launcher/texture.h"
#include "platform/platform.h"
#include "base/text_util.h"
#include "base/log.h"

namespace {

// The preset quad: positions (0, 0), (1, 0), (0, 1), (1, 1), then texture coordinates flipped
// vertically for the pass that draws on screen.
const float kPresetQuad[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// The first eight floats are the positions, so the flipped coordinates start 32 bytes in. Offset 0
// serves twice: as the vertex positions, and as unflipped texture coordinates, because the
// positions already run from 0 to 1.
constexpr intptr_t kFlippedCoordOffset = 8 * sizeof(float);
// Maps 0..1 onto -1..1 (column-major).
const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

bool read_text(const std::string& path, std::string* out) {
    std::vector<uint8_t> bytes;
    // On failure `out` is left as it was.
    if (!platform_read_file(path, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// " (why)" for a file that is there but cannot be read (a FIFO, a directory), "" otherwise:
// a missing file needs no more words than its name.
std::string unreadable_reason(const std::string& path) {
    if (!platform_file_exists(path) || platform_file_readable(path)) return "";
    return " (" + platform_read_failure_text(path) + ")";
}

// Both slash styles count as a root, so a path that starts with a backslash is not joined to a
// directory either.
bool is_absolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

// `name` beside the file `base` (relative names only).
std::string beside(const std::string& base, const std::string& name) {
    if (is_absolute(name)) return name;
    // The directory part keeps its trailing separator, so plain joining is enough: "a/b.glslp"
    // with "c.glsl" gives "a/c.glsl".
    return base.substr(0, platform_path_name_start(base.c_str())) + name;
}

bool ends_with(const std::string& text, const char* tail) {
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The index that follows `word` in `key`: digits only, at least one, below `limit`.
bool indexed_key(const char* key, const char* word, int limit, int* index) {
    // Since only digits may follow the word, a longer key never passes for a shorter one:
    // "scale_type_x0" tested against "scale" leaves "_type_x0" and fails on the underscore. The
    // order of tests in `apply_pass_key` therefore does not matter.
    const char* rest = text_skip_prefix(key, word);
    if (!rest || !*rest) return false;
    long value = 0;
    for (const char* p = rest; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checking the limit at each digit also keeps a very long number from overflowing. With
        // two passes, "shader1" is accepted and "shader2" is not. `index` is written only on
        // success.
        if (value >= limit) return false;
    }
    *index = static_cast<int>(value);
    return true;
}

uint8_t parse_scale_type(const char* word) {
    if (text_equal_nocase(word, "source")) return kScaleSource;
    if (text_equal_nocase(word, "viewport")) return kScaleViewport;
    if (text_equal_nocase(word, "absolute")) return kScaleAbsolute;
    // An unknown word counts as no scale type at all, which `pass_extent` resolves by the pass's
    // position in the chain.
    return kScaleUnset;
}

bool parse_bool(const char* word) { return text_parse_bool(word, nullptr) != 0; }

// Names separated by ";", blanks around each removed, empty names skipped.
std::vector<std::string> split_names(const char* value) {
    std::vector<std::string> names;
    std::string text = value;
    size_t start = 0;
    // `start` may equal the size once, when the text is empty or ends in ";", and that yields an
    // empty name, which is skipped. After the last name `start` is size + 1 and the loop ends. "a;
    // b ;;c" gives "a", "b" and "c".
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
        if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
        start = end + 1;
    }
    return names;
}

// A pass key of line `key`; false when the key is no pass key.
bool apply_pass_key(ShaderPreset* p, const char* key, const char* value) {
    int n = 0;
    // A match leaves the pass number in `n`, which `at` then reads, so `at` may be called only in
    // the branch of a successful `is`.
    auto is = [&](const char* word) { return indexed_key(key, word, p->pass_count, &n); };
    ShaderPass* pass = nullptr;
    // Preset files count passes from 0, while entry 0 of `passes` stands for the incoming frame.
    // "shader0" therefore goes to entry 1.
    auto at = [&]() { return pass = &p->passes[static_cast<size_t>(n) + 1]; };
    if (is("shader")) {
        at()->shader_path = value;
    } else if (is("filter_linear")) {
        // Both choices are non-zero GL names. A filter of 0 is left to mean that the preset said
        // nothing, and the renderer then picks one.
        at()->filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
    } else if (is("scale_type_x")) {
        at()->scale_type_x = parse_scale_type(value);
    } else if (is("scale_type_y")) {
        at()->scale_type_y = parse_scale_type(value);
    } else if (is("scale_type")) {
        // The short form sets both axes, so among "scale_type", "scale_type_x" and "scale_type_y"
        // the later line in the file wins. The same holds for the scale factors.
        at()->scale_type_x = at()->scale_type_y = parse_scale_type(value);
    } else if (is("scale_x")) {
        at()->scale_x = strtof(value, nullptr);
    } else if (is("scale_y")) {
        at()->scale_y = strtof(value, nullptr);
    } else if (is("scale")) {
        at()->scale_x = at()->scale_y = strtof(value, nullptr);
    } else if (is("wrap_mode")) {
        at()->wrap_mode = shader_preset_parse_wrap_mode(value);
    } else if (is("mipmap_input")) {
        at()->mipmap_input = parse_bool(value);
    } else if (is("frame_count_mod")) {
        at()->frame_count_mod = static_cast<int>(strtol(value, nullptr, 10));
    } else if (is("float_framebuffer")) {
        at()->float_framebuffer = parse_bool(value);
    } else if (is("srgb_framebuffer")) {
        at()->srgb_framebuffer = parse_bool(value);
    } else if (is("alias")) {
        // accepted; nothing refers to passes by name here
    } else {
        return false;
    }
    return true;
}

bool apply_texture_key(ShaderPreset* p, const char* key, const char* value) {
    // Only textures already named by a "textures" line are known here, so that line has to come
    // before the lines that describe them.
    for (ShaderLut& lut : p->luts) {
        const char* rest = text_skip_prefix(key, lut.name.c_str());
        if (!rest) continue;
        if (!*rest) {
            lut.path = value;
        } else if (!strcmp(rest, "_wrap_mode")) {
            lut.wrap_mode = shader_preset_parse_wrap_mode(value);
        } else if (!strcmp(rest, "_mipmap")) {
            lut.mipmap = parse_bool(value);
        } else if (!strcmp(rest, "_linear")) {
            lut.filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
        } else {
            // One texture name may begin another. With "mask" and "mask2" declared, the key
            // "mask2" leaves "2" after the first name, so the search has to go on to the second.
            continue;
        }
        return true;
    }
    return false;
}

void delete_texture(uint32_t* name) {
    // Zeroing the name afterwards lets the same field be passed again without deleting a texture
    // name that GL may have given out anew.
    if (*name) g_gl.DeleteTextures(1, name);
    *name = 0;
}

uint32_t new_texture() {
    // The texture gets sampling state but no storage; that comes later from a picture, a pass's
    // first draw or a frame upload. The active unit is left with no 2D texture bound.
    GLuint t = 0;
    g_gl.GenTextures(1, &t);
    g_gl.BindTexture(GL_TEXTURE_2D, t);
    // A fresh texture samples as black until it has a filter that needs no mipmaps.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    return t;
}

GLint min_filter(uint32_t filter, bool mipmap) {
    // Only minification has mipmap modes, so callers use this for the minifying filter and pass
    // the plain filter for magnification.
    if (!mipmap) return static_cast<GLint>(filter);
    return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

void load_lut(ShaderPreset* p, ShaderLut* lut) {
    lut->texture = new_texture();
    // The texture object stays bound until the end, since the parameters, the upload and the
    // mipmap generation all act on the bound texture.
    g_gl.BindTexture(GL_TEXTURE_2D, lut->texture);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(lut->wrap_mode));
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(lut->wrap_mode));
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(lut->filter));
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(lut->filter, lut->mipmap));
    // A texture that was named but given no path keeps an object without an image. Neither that
    // nor a picture that fails to decode stops the preset from loading.
    if (!lut->path.empty()) {
        std::string path = beside(p->path, lut->path);
        std::vector<uint8_t> bytes;
        int w = 0, h = 0;
        unsigned char* pixels = nullptr;
        // A preset or a package names the picture: its size is judged from its header before
        // it is decoded, as every picture the program shows.
        GLint max_size = 0;
        g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
        if (platform_read_file(path, &bytes)) pixels = hdk_decode_image(bytes.data(), bytes.size(), max_size, &w, &h);
        if (pixels) {
            // Every image is widened to 8-bit RGBA (grey becomes equal red, green and blue).
            g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            // Unpack alignment is context-wide state, so GL's initial value of 4 is put back for
            // later uploads.
            g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            hdk_free_image(pixels);
            // This has to follow the upload, because the smaller levels are computed from level 0.
            // The mipmap filter chosen above needs those levels for the texture to be complete.
            if (lut->mipmap) g_gl.GenerateMipmap(GL_TEXTURE_2D);
        } else {
            log_error("shader_preset", "Unable to read PNG '%s'\n", path.c_str());
        }
    }
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

uint32_t uniform_type(GLuint program, const char* name) {
    GLuint index = GL_INVALID_INDEX;
    g_gl.GetUniformIndices(program, 1, &name, &index);
    // A uniform that is not declared, or that the linker dropped as unused, has no index. It
    // reports type 0, and its location is -1 as well, so `set_number` does nothing for it.
    if (index == GL_INVALID_INDEX) return 0;
    GLint type = 0;
    g_gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
    return static_cast<uint32_t>(type);
}

// A counter uniform may be declared as an int or a float.
void set_number(int location, uint32_t type, double value) {
    // GL rejects an integer call on a float uniform and the reverse, which is why the declared
    // type is looked up after linking and passed in here.
    if (location < 0) return;
    if (type == GL_FLOAT) g_gl.Uniform1f(location, static_cast<float>(value));
    else g_gl.Uniform1i(location, static_cast<GLint>(value));
}

// What one pass's input binding needs to know.
struct BindState {
    ShaderPreset* preset;
    const GlTexture* frame;
    int pass;
    // The next free texture unit. It starts at 0 for each pass and grows only when a sampler is
    // really bound.
    int unit;
    intptr_t coord_offset;
    // The attributes switched on for this pass, so that the renderer can switch them off again
    // after the draw.
    int enabled[64];
    int enabled_count;
};

void enable_coords(BindState* b, int attribute, intptr_t offset) {
    // A location of -1 means the shader has no such attribute. The offset is in bytes into the
    // currently bound array buffer, so the preset's vertex buffer and vertex array must be bound
    // first.
    if (attribute < 0) return;
    g_gl.EnableVertexAttribArray(static_cast<GLuint>(attribute));
    g_gl.VertexAttribPointer(static_cast<GLuint>(attribute), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
    if (b->enabled_count < 64) b->enabled[b->enabled_count++] = attribute;
}

void shader_preset_bind_texture(BindState* b, const ShaderInputSet& set, int width, int height, uint32_t texture) {
    // A sampler the shader does not use takes no unit, which leaves more for the rest. When the
    // units run out the texture is skipped, but the sizes and coordinates below are still set.
    if (set.texture >= 0 && b->unit < b->preset->max_texture_units) {
        g_gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(b->unit));
        g_gl.BindTexture(GL_TEXTURE_2D, texture);
        g_gl.Uniform1i(set.texture, b->unit);
        ++b->unit;
    }
    // Both size uniforms get the same numbers, because the image fills its whole texture without
    // padding.
    if (set.input_size >= 0) g_gl.Uniform2f(set.input_size, static_cast<float>(width), static_cast<float>(height));
    if (set.texture_size >= 0) g_gl.Uniform2f(set.texture_size, static_cast<float>(width), static_cast<float>(height));
    enable_coords(b, set.tex_coord, b->coord_offset);
}

void shader_preset_bind_pass_inputs(BindState* b, int i) {
    ShaderPreset* p = b->preset;
    ShaderPass& pass = p->passes[static_cast<size_t>(i)];
    // `i` starts at 1, so the first pass reads entry 0, the incoming frame, and each later pass
    // reads the one before it.
    const ShaderPass& input = p->passes[static_cast<size_t>(i) - 1];
    // The pass's own input is bound first, so it gets unit 0 when the shader samples it. The
    // frame, the history, the lookup textures and the earlier passes follow, which sets who goes
    // without when units run short.
    shader_preset_bind_texture(b, pass.own, input.out_width, input.out_height, input.texture);
    if (pass.output_size >= 0) g_gl.Uniform2f(pass.output_size, pass.out_width, pass.out_height);
    // A modulus of 0 passes the raw counter. With a modulus of 60, frame 130 is reported as 10.
    uint32_t count = pass.frame_count_mod ? p->frame_counter % static_cast<uint32_t>(pass.frame_count_mod) : p->frame_counter;
    set_number(pass.frame_count, pass.frame_count_type, count);
    set_number(pass.frame_direction, pass.frame_direction_type, 1);
    enable_coords(b, pass.lut_tex_coord, b->coord_offset);
    enable_coords(b, pass.vertex_coord, 0);
    shader_preset_bind_texture(b, pass.orig, b->frame->width, b->frame->height, b->frame->name);
    for (uint32_t k = 0; k < p->history_depth && k < kShaderPrevSets; ++k) {
        // The newest kept frame sits one slot behind the counter. At frame 10, k = 0, 1, 2 read
        // slots 1, 0 and 7. At frame 0 the unsigned subtraction wraps and the mask still gives
        // slot 7.
        const GlTexture& h = p->history[(p->frame_counter - 1 - k) & 7];
        // A width of 0 marks a slot that has not received a frame yet, as happens during the first
        // few frames.
        if (h.width) shader_preset_bind_texture(b, pass.prev[k], h.width, h.height, h.name);
    }
    for (size_t l = 0; l < p->luts.size(); ++l) {
        if (pass.lut[l] < 0 || b->unit >= p->max_texture_units) continue;
        g_gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(b->unit));
        g_gl.BindTexture(GL_TEXTURE_2D, p->luts[l].texture);
        g_gl.Uniform1i(pass.lut[l], b->unit);
        ++b->unit;
    }
    // Earlier outputs are offered twice: counted from the start of the chain and counted back from
    // this pass. For pass 4, k = 1, 2, 3 gives passes 1, 2, 3 by the first count and 3, 2, 1 by
    // the second. Stopping before `i` keeps a pass from sampling its own target.
    for (int k = 1; k < i; ++k) {
        const ShaderPass& out = p->passes[static_cast<size_t>(k)];
        shader_preset_bind_texture(b, pass.pass[k], out.out_width, out.out_height, out.texture);
        const ShaderPass& back = p->passes[static_cast<size_t>(i - k)];
        shader_preset_bind_texture(b, pass.pass_prev[k], back.out_width, back.out_height, back.texture);
    }
    // Locations are stored per pass, since one parameter may appear in several programs with a
    // different location in each.
    for (const ShaderParam& param : p->params)
        if (param.location[i] >= 0) g_gl.Uniform1f(param.location[i], param.value);
    // Binding calls act on the active unit, and the texture work after this one assumes unit 0.
    g_gl.ActiveTexture(GL_TEXTURE0);
}

// The size one axis of pass i renders at.
int pass_extent(uint8_t type, float scale, int previous, int viewport, bool last) {
    double v;
    switch (type) {
    case kScaleSource: v = previous * static_cast<double>(scale); break;
    case kScaleViewport: v = viewport * static_cast<double>(scale); break;
    case kScaleAbsolute: v = scale; break;
    // With no scale type, the last pass fills the viewport and ignores its scale. Other passes
    // scale their input, which at the initial factor of 1 keeps its size.
    default: v = last ? viewport : previous * static_cast<double>(scale); break;
    }
    // The fraction is dropped: a 256-wide input at scale 2.5 gives 640, and at 0.001 it gives 0,
    // which the next line raises to 1. The upper bound keeps the result within the 16-bit size
    // fields.
    int n = static_cast<int>(v);
    return n < 1 ? 1 : n > 0xFFFF ? 0xFFFF : n;
}

}  // namespace

uint32_t shader_preset_parse_wrap_mode(const char* word) {
    if (text_equal_nocase(word, "repeat")) return GL_REPEAT;
    if (text_equal_nocase(word, "clamp_to_edge")) return GL_CLAMP_TO_EDGE;
    // The old "clamp" mode is gone from core contexts; clamping to the edge is its nearest match.
    if (text_equal_nocase(word, "clamp")) return GL_CLAMP_TO_EDGE;
    // Any other word, "clamp_to_border" included, means the border mode, the same one a pass
    // starts with.
    return GL_CLAMP_TO_BORDER;
}

void shader_preset_alloc_passes(ShaderPreset* p, int count) {
    ShaderPass blank{};
    blank.scale_x = blank.scale_y = 1.0f;
    blank.wrap_mode = GL_CLAMP_TO_BORDER;
    p->pass_count = count;
    // There is one entry more than the count, because entry 0 holds the incoming frame. Assigning
    // replaces every earlier entry, so this must come before any pass key is applied.
    p->passes.assign(static_cast<size_t>(count) + 1, blank);
}

ShaderParam* shader_preset_find_param(ShaderPreset* p, const char* name) {
    // Finds the parameter or adds it, so the preset file and the shader sources can mention the
    // same name in either order and share one record.
    for (ShaderParam& param : p->params)
        if (param.name == name) return &param;
    ShaderParam fresh{};
    fresh.name = name;
    // Location 0 is a valid uniform, so "not used by this pass" has to be -1 and cannot be left at
    // zero.
    for (int& l : fresh.location) l = -1;
    p->params.push_back(fresh);
    return &p->params.back();
}

bool shader_preset_parse(ShaderPreset* p, const char* path) {
    std::string text;
    if (!read_text(path, &text)) return false;
    // The lines are split inside `text` itself, so keys and values point into it and must be
    // copied by whoever keeps them.
    char* cursor = text.data();
    int line_number = 0;
    bool textures_seen = false;
    p->pass_count = 0;
    while (cursor) {
        ++line_number;
        char* line = text_next_line(&cursor);
        if (!line || !*line) continue;
        char* value = text_split_key_value(line);
        if (!value) {
            log_warn("shader_preset", "%s:%d: Expecting key=value\n", path, line_number);
            continue;
        }
        if (*value == '"') {
            ++value;
            // Whatever follows the closing quote is dropped. A value without a closing quote runs
            // to the end of the line.
            if (char* close = strchr(value, '"')) *close = '\0';
        }
        const char* key = line;
        // Until the pass count is known there are no entries for pass keys to go to, so the first
        // setting has to be "shaders". Anything else ends the parse.
        if (p->pass_count == 0) {
            if (strcmp(key, "shaders") != 0) {
                log_warn("shader_preset", "%s:%d: Expecting 'shaders'\n", path, line_number);
                return false;
            }
            long count = strtol(value, nullptr, 10);
            // The array is sized from this number, so zero, negative, non-numeric and too large
            // counts are refused before it is used.
            if (count < 1 || count > kShaderPassLimit) return false;
            shader_preset_alloc_passes(p, static_cast<int>(count));
            continue;
        }
        // Pass keys are tried first, then the two lists, then texture keys and last parameter
        // values. A name that fits an earlier kind is therefore never seen as a later one.
        if (apply_pass_key(p, key, value)) continue;
        if (!textures_seen && !strcmp(key, "textures")) {
            textures_seen = true;
            for (const std::string& name : split_names(value)) {
                // Names beyond the limit are dropped without failing the preset. Each pass has
                // only that many lookup locations.
                if (p->luts.size() >= static_cast<size_t>(kShaderLutLimit)) break;
                ShaderLut lut{};
                lut.name = name;
                lut.filter = GL_NEAREST;
                lut.wrap_mode = GL_CLAMP_TO_BORDER;
                p->luts.push_back(lut);
            }
            continue;
        }
        if (!strcmp(key, "parameters")) {
            // Listing a parameter creates its record, which is what allows a later "name = value"
            // line to be recognised below.
            for (const std::string& name : split_names(value)) shader_preset_find_param(p, name.c_str());
            continue;
        }
        if (apply_texture_key(p, key, value)) continue;
        bool known = false;
        for (ShaderParam& param : p->params) {
            if (param.name != key) continue;
            param.value = strtof(value, nullptr);
            param.set_by_preset = 1;
            known = true;
            break;
        }
        if (!known) log_warn("shader_preset", "%s:%d: Unknown key '%s'\n", path, line_number, key);
    }
    // Still false when the file held no setting at all.
    return p->pass_count > 0;
}

bool shader_preset_read_source(ShaderPreset* p, const char* path, std::string* out, int depth) {
    // A file that includes itself, or a ring of files, would never finish.
    if (depth > kShaderIncludeDepth) {
        log_info("shader_preset", "'%s': #include nested more than %d deep\n", path, kShaderIncludeDepth);
        return false;
    }
    std::string text;
    if (!read_text(path, &text)) {
        log_error("shader_preset", "Unable to read file '%s'%s\n", path, unreadable_reason(path).c_str());
        // An unreadable file adds nothing but is not a failure, so a missing include does not stop
        // the shader. For the top file, `shader_preset_load` notices the empty result instead.
        return true;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t lead = line.find_first_not_of(" \t");
        const char* start = lead == std::string::npos ? "" : line.c_str() + lead;
        if (const char* rest = text_skip_prefix(start, "#include")) {
            // The words are cut from a copy, because an include without a name falls through and
            // `line` is then written out as it was read.
            std::string words = rest;
            char* cursor = words.data();
            const char* name = text_next_word(&cursor);
            if (name && *name) {
                // The name is taken relative to the file that includes it, not to the preset.
                // False comes back only from nesting too deep, and it ends the whole chain of
                // includes.
                if (!shader_preset_read_source(p, beside(path, name).c_str(), out, depth + 1)) return false;
                continue;
            }
        } else if (const char* rest = text_skip_prefix(start, "#pragma parameter")) {
            std::string words = rest;
            char* cursor = words.data();
            const char* name = text_next_word(&cursor);
            text_next_word(&cursor);   // the description, for menus
            const char* initial = text_next_word(&cursor);
            const char* minimum = text_next_word(&cursor);
            const char* maximum = text_next_word(&cursor);
            if (p && name && *name) {
                ShaderParam* param = shader_preset_find_param(p, name);
                if (!param->set_by_preset) param->value = strtof(initial ? initial : "", nullptr);
                param->minimum = strtof(minimum ? minimum : "", nullptr);
                param->maximum = strtof(maximum ? maximum : "", nullptr);
            }
            // The line has done its work and is left out of the text given to the compiler.
            continue;
        }
        out->append(line);
        // Each copied line gets a line feed, even the last of a file that lacks one, so an
        // included file cannot run into the line after the include.
        out->push_back('\n');
    }
    return true;
}

bool shader_preset_compile_stage(ShaderPass* pass, ShaderStage stage, const char* source, int length) {
    std::string version = "#version 330\n";
    const char* rest = source;
    int rest_length = length;
    // GLSL wants "#version" ahead of everything but blanks and comments, so the defines cannot
    // simply go in front. The source's own version line is split off and put first, replacing the
    // default one.
    if (length >= 8 && !strncmp(source, "#version", 8)) {
        const char* feed = static_cast<const char*>(memchr(source, '\n', static_cast<size_t>(length)));
        // For "#version 130" followed by a line feed, the feed is at index 12, so the version part
        // is 13 characters and the rest starts on the next line.
        int first = feed ? static_cast<int>(feed - source) + 1 : length;
        version.assign(source, static_cast<size_t>(first));
        // Here the whole source is the version line; without a line feed the first define would be
        // glued to it.
        if (!feed) version.push_back('\n');
        rest = source + first;
        rest_length = length - first;
    }
    // Both stages are compiled from the same text, and these defines select the part that belongs
    // to each.
    const char* defines = stage == kShaderVertex ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                 : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
    const char* parts[3] = {version.c_str(), defines, rest};
    GLint lengths[3] = {static_cast<GLint>(version.size()), static_cast<GLint>(strlen(defines)), rest_length};
    GLuint shader = g_gl.CreateShader(stage == kShaderVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    // The lengths are passed explicitly because the source is handed over in pieces, with `rest`
    // pointing into the middle of it.
    g_gl.ShaderSource(shader, 3, parts, lengths);
    g_gl.CompileShader(shader);
    GLint ok = 0;
    g_gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    char log[kShaderLogChars + 1] = "";
    // The log is read on success too, since a driver may put warnings there; those are reported
    // with "While" in place of "Error".
    g_gl.GetShaderInfoLog(shader, kShaderLogChars, nullptr, log);
    if (!ok || log[0])
        log_error("shader_preset", "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
                  stage == kShaderVertex ? "vertex" : "fragment", pass->shader_path.c_str(), log);
    if (!ok) {
        g_gl.DeleteShader(shader);
        return false;
    }
    g_gl.AttachShader(pass->program, shader);
    g_gl.DeleteShader(shader);   // released now; it lives on with the program
    return true;
}

void shader_preset_texture_uniforms(uint32_t program, const char* prefix, int index, ShaderInputSet* out) {
    char base[48];
    // The prefix and number build the names: "Prev" with 2 gives "Prev2Texture", "Prev2InputSize"
    // and so on, while an empty prefix with -1 gives plain "Texture". Names the program lacks come
    // back as -1, which the binding code skips.
    if (index >= 0) snprintf(base, sizeof base, "%s%d", prefix, index);
    else snprintf(base, sizeof base, "%s", prefix);
    char name[80];
    snprintf(name, sizeof name, "%sTexture", base);
    out->texture = g_gl.GetUniformLocation(program, name);
    snprintf(name, sizeof name, "%sInputSize", base);
    out->input_size = g_gl.GetUniformLocation(program, name);
    snprintf(name, sizeof name, "%sTextureSize", base);
    out->texture_size = g_gl.GetUniformLocation(program, name);
    snprintf(name, sizeof name, "%sTexCoord", base);
    // Texture coordinates are a vertex attribute, so they come from a different lookup and a
    // separate set of numbers than the uniforms.
    out->tex_coord = g_gl.GetAttribLocation(program, name);
}

void shader_preset_lookup_uniforms(ShaderPreset* p) {
    p->history_depth = 0;
    for (int i = 1; i <= p->pass_count; ++i) {
        ShaderPass& pass = p->passes[static_cast<size_t>(i)];
        GLuint program = pass.program;
        pass.mvp = g_gl.GetUniformLocation(program, "MVPMatrix");
        shader_preset_texture_uniforms(program, "", -1, &pass.own);
        pass.output_size = g_gl.GetUniformLocation(program, "OutputSize");
        pass.frame_count = g_gl.GetUniformLocation(program, "FrameCount");
        pass.frame_count_type = uniform_type(program, "FrameCount");
        pass.frame_direction = g_gl.GetUniformLocation(program, "FrameDirection");
        pass.frame_direction_type = uniform_type(program, "FrameDirection");
        pass.lut_tex_coord = g_gl.GetAttribLocation(program, "LUTTexCoord");
        pass.vertex_coord = g_gl.GetAttribLocation(program, "VertexCoord");
        shader_preset_texture_uniforms(program, "Orig", -1, &pass.orig);
        // The newest earlier frame has no number in its names. The older ones follow as "Prev1",
        // "Prev2" and so on.
        shader_preset_texture_uniforms(program, "Prev", -1, &pass.prev[0]);
        for (int k = 1; k < kShaderPrevSets; ++k) shader_preset_texture_uniforms(program, "Prev", k, &pass.prev[k]);
        for (int k = 0; k < kShaderPassLimit; ++k) {
            // Slots past the pass count get -1 rather than zero, because 0 would be taken for a
            // real location.
            pass.pass[k] = pass.pass_prev[k] = ShaderInputSet{-1, -1, -1, -1};
            if (k >= p->pass_count) continue;
            shader_preset_texture_uniforms(program, "Pass", k, &pass.pass[k]);
            shader_preset_texture_uniforms(program, "PassPrev", k, &pass.pass_prev[k]);
        }
        for (int l = 0; l < kShaderLutLimit; ++l)
            pass.lut[l] = l < static_cast<int>(p->luts.size()) ? g_gl.GetUniformLocation(program, p->luts[static_cast<size_t>(l)].name.c_str()) : -1;
        for (ShaderParam& param : p->params) param.location[i] = g_gl.GetUniformLocation(program, param.name.c_str());
        // The last pass that samples earlier frames decides how many are kept.
        uint32_t depth = 0;
        // The highest set sampled counts, gaps included: a shader that uses only "Prev2Texture"
        // needs a depth of 3.
        for (int k = 0; k < kShaderPrevSets; ++k)
            if (pass.prev[k].texture >= 0) depth = static_cast<uint32_t>(k) + 1;
        if (depth) p->history_depth = depth;
    }
}

void shader_preset_free(ShaderPreset* p) {
    // Also called on a half-loaded preset, so each GL name is tested and those still zero are
    // skipped. The GL context that made the objects must be current.
    if (!p) return;
    // Entry 0 only borrows the output's frame texture; it is never the preset's to delete.
    for (size_t i = 1; i < p->passes.size(); ++i) {
        ShaderPass& pass = p->passes[i];
        if (pass.program) g_gl.DeleteProgram(pass.program);
        delete_texture(&pass.texture);
        if (pass.framebuffer) g_gl.DeleteFramebuffers(1, &pass.framebuffer);
    }
    for (ShaderLut& lut : p->luts) delete_texture(&lut.texture);
    // The ring owns the frames it holds. The texture last handed to the caller through `frame` is
    // not among them and stays the caller's.
    for (GlTexture& h : p->history) delete_texture(&h.name);
    if (p->vertex_buffer) g_gl.DeleteBuffers(1, &p->vertex_buffer);
    if (p->vertex_array) g_gl.DeleteVertexArrays(1, &p->vertex_array);
    delete p;
}

ShaderPreset* shader_preset_load(const char* given) {
    if (!given || !*given) return nullptr;
    std::string path = given;
    // The presets shipped with the program sit beside it, wherever it is started from.
    if (text_skip_prefix(given, "assets/shaders/")) {
        char dir[1024];
        host_exe_dir(dir, sizeof dir);
        std::string shipped = std::string(dir) + given;
        // When there is no such file beside the program, the path is used as given, relative to
        // the working directory.
        if (platform_is_regular_file(shipped)) path = shipped;
    }
    ShaderPreset* p = new ShaderPreset{};
    p->path = path;
    // A lone shader file is treated as a preset with one pass, without lookup textures or preset
    // values.
    bool single = ends_with(path, ".glsl");
    if (single) {
        shader_preset_alloc_passes(p, 1);
        p->passes[1].shader_path = path;
    } else if (!shader_preset_parse(p, path.c_str())) {
        log_error("shader_preset", "Unable to read file '%s'%s\n", path.c_str(), unreadable_reason(path).c_str());
        // No GL object exists yet at this point, so a plain delete is enough. Later failures go
        // through `shader_preset_free`.
        delete p;
        return nullptr;
    }
    GLint units = 16;
    g_gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    p->max_texture_units = units > 0 ? units : 16;
    for (int i = 1; i <= p->pass_count; ++i) {
        ShaderPass& pass = p->passes[static_cast<size_t>(i)];
        if (pass.shader_path.empty()) {
            log_error("shader_preset", "shader%d attribute missing\n", i - 1);
            shader_preset_free(p);
            return nullptr;
        }
        // A single file's path is already complete; joining it to its own directory would turn
        // "a/x.glsl" into "a/a/x.glsl".
        std::string file = single ? path : beside(path, pass.shader_path);
        std::string source;
        // An unreadable file returns true with no text, so the empty source has to be tested as
        // well.
        if (!shader_preset_read_source(p, file.c_str(), &source) || source.empty()) {
            log_error("shader_preset", "Couldn't read shader in file '%s'\n", file.c_str());
            shader_preset_free(p);
            return nullptr;
        }
        // The program is stored in the pass before compiling, so that each failure path below
        // releases it through `shader_preset_free`.
        pass.program = g_gl.CreateProgram();
        int length = static_cast<int>(source.size());
        bool compiled = shader_preset_compile_stage(&pass, kShaderVertex, source.c_str(), length) &&
                        shader_preset_compile_stage(&pass, kShaderFragment, source.c_str(), length);
        if (!compiled) {
            shader_preset_free(p);
            return nullptr;
        }
        g_gl.LinkProgram(pass.program);
        GLint linked = 0;
        g_gl.GetProgramiv(pass.program, GL_LINK_STATUS, &linked);
        char log[kShaderLogChars + 1] = "";
        g_gl.GetProgramInfoLog(pass.program, kShaderLogChars, nullptr, log);
        if (!linked || log[0])
            log_error("shader_preset", "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", pass.shader_path.c_str(), log);
        if (!linked) {
            shader_preset_free(p);
            return nullptr;
        }
        g_gl.GenFramebuffers(1, &pass.framebuffer);
        pass.texture = new_texture();
    }
    for (ShaderLut& lut : p->luts) load_lut(p, &lut);
    // Clamping waits until all sources are read, since the limits come from their parameter lines.
    // A preset value of 5 with a maximum of 3 becomes 3.
    for (ShaderParam& param : p->params) {
        if (param.value < param.minimum) param.value = param.minimum;
        if (param.value > param.maximum) param.value = param.maximum;
    }
    // Needs every program linked and the parameter list complete, because it records one location
    // per parameter and pass.
    shader_preset_lookup_uniforms(p);
    for (int i = 1; i <= p->pass_count; ++i) {
        ShaderPass& pass = p->passes[static_cast<size_t>(i)];
        if (pass.mvp < 0) continue;
        // Uniform values are stored in the program, so the matrix, which never changes, is set
        // once here and not at each draw.
        g_gl.UseProgram(pass.program);
        g_gl.UniformMatrix4fv(pass.mvp, 1, GL_FALSE, kMvp);
    }
    g_gl.UseProgram(0);
    // Fills the slots that the first frames will recycle. With a depth of 3 these are 7, 6 and 5,
    // and frames 0, 1 and 2 take back slots 5, 6 and 7. Frame 3 then reuses slot 0, where frame 0
    // was stored.
    for (uint32_t k = 0; k < p->history_depth; ++k) p->history[7 - k] = GlTexture{new_texture(), 0, 0};
    g_gl.GenVertexArrays(1, &p->vertex_array);
    g_gl.GenBuffers(1, &p->vertex_buffer);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
    // Only the data is uploaded here. The attribute pointers are set at each pass, because their
    // locations differ from program to program.
    g_gl.BufferData(GL_ARRAY_BUFFER, sizeof kPresetQuad, kPresetQuad, GL_STATIC_DRAW);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return p;
}

void shader_preset_render(ShaderPreset* p, GlTexture* frame, int x, int y, int w, int h) {
    if (!p || !frame) return;
    ShaderPass& source = p->passes[0];
    // The frame is lent to entry 0 for this call, so the first pass finds its input the same way
    // as the others.
    source.texture = frame->name;
    source.out_width = frame->width;
    source.out_height = frame->height;
    GLint screen = 0;
    // Whatever framebuffer the caller has bound is taken as the screen: the last pass draws into
    // it, and it is bound again on return.
    g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &screen);
    g_gl.BindVertexArray(p->vertex_array);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
    for (int i = 1; i <= p->pass_count; ++i) {
        ShaderPass& pass = p->passes[static_cast<size_t>(i)];
        const ShaderPass& input = p->passes[static_cast<size_t>(i) - 1];
        bool last = i == p->pass_count;
        // The sizes are stored before drawing because this pass's size uniform and the next pass's
        // input size both read them.
        pass.out_width = static_cast<uint16_t>(pass_extent(pass.scale_type_x, pass.scale_x, input.out_width, w, last));
        pass.out_height = static_cast<uint16_t>(pass_extent(pass.scale_type_y, pass.scale_y, input.out_height, h, last));
        bool srgb = false;
        if (last) {
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
            // The last pass draws straight into the caller's rectangle, whatever its own scale
            // says; its computed size only reaches the shader's "OutputSize".
            g_gl.Viewport(x, y, w, h);
        } else {
            // sRGB wins when a pass asks for both sRGB and float storage.
            uint32_t format = pass.srgb_framebuffer ? GL_SRGB8_ALPHA8 : pass.float_framebuffer ? GL_RGBA32F : GL_RGBA8;
            g_gl.BindTexture(GL_TEXTURE_2D, pass.texture);
            // The storage is made again only when its size or format changes.
            if (pass.texture_format != format || pass.storage_width != pass.out_width ||
                pass.storage_height != pass.out_height) {
                g_gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pass.out_width, pass.out_height, 0, GL_RGBA,
                                format == GL_RGBA32F ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
                pass.texture_format = format;
                pass.storage_width = pass.out_width;
                pass.storage_height = pass.out_height;
            }
            g_gl.BindTexture(GL_TEXTURE_2D, 0);
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer);
            g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.texture, 0);
            g_gl.Viewport(0, 0, pass.out_width, pass.out_height);
            srgb = pass.srgb_framebuffer != 0;
        }
        // Lets GL convert the shader's linear output to sRGB as it is written. It is switched off
        // after the draw so it cannot affect the next pass or the screen.
        if (srgb) g_gl.Enable(GL_FRAMEBUFFER_SRGB);

        // The input's sampling: the pass's own filter, else linear only on screen when the
        // player asked for it.
        uint32_t filter = pass.filter ? pass.filter : (last && g_host_settings.linear_filtering ? GL_LINEAR : GL_NEAREST);
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.BindTexture(GL_TEXTURE_2D, input.texture);
        // Filter and wrap mode belong to the texture object, not to the unit. A later pass that
        // samples this same texture by another name gets the settings made here.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(filter, pass.mipmap_input != 0));
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(pass.wrap_mode));
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(pass.wrap_mode));
        // The input has new contents each frame, so its smaller levels are rebuilt before this
        // pass samples them.
        if (pass.mipmap_input) g_gl.GenerateMipmap(GL_TEXTURE_2D);

        // Must come before the inputs are bound, as uniform calls act on the program in use.
        g_gl.UseProgram(pass.program);
        BindState bind{};
        bind.preset = p;
        bind.frame = frame;
        bind.pass = i;
        // On screen the quad's bottom edge reads v = 1 and its top edge v = 0, which turns the
        // picture upright. Passes between textures keep the row order unchanged, so the flip
        // happens once.
        bind.coord_offset = last ? kFlippedCoordOffset : 0;
        shader_preset_bind_pass_inputs(&bind, i);
        g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The vertex array remembers enabled attributes, and the next program may place its inputs
        // at other locations.
        for (int a = 0; a < bind.enabled_count; ++a) g_gl.DisableVertexAttribArray(static_cast<GLuint>(bind.enabled[a]));
        if (srgb) g_gl.Disable(GL_FRAMEBUFFER_SRGB);
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
    g_gl.UseProgram(0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl.BindVertexArray(0);

    // The frame just shown joins the ring; the oldest kept frame's texture takes the next
    // upload, so the last `history_depth` frames stay available.
    if (p->history_depth > 0) {
        GlTexture& slot = p->history[p->frame_counter & 7];
        GlTexture recycled = p->history[(p->frame_counter - p->history_depth) & 7];
        // The slot gives up its texture as the caller receives it, so that each name has one
        // owner; otherwise `shader_preset_free` would delete a texture the caller still uses. At
        // frame 10 with a depth of 3, slot 2 takes the new frame and slot 7 is handed back.
        p->history[(p->frame_counter - p->history_depth) & 7] = GlTexture{0, 0, 0};
        slot = *frame;
        *frame = recycled;
        // The caller gets a usable texture name even from an empty slot. Either way `*frame` no
        // longer holds the picture just drawn, so the caller must upload again before the next
        // render.
        if (!frame->name) *frame = GlTexture{new_texture(), 0, 0};
    }
    // Advanced last, because the binding code and the ring both use this frame's number. When the
    // 32-bit counter wraps, the slot order is kept, as its range is a multiple of 8.
    ++p->frame_counter;
}
