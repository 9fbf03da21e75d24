#version 330
// The soft CRT look of crt-soft.glslp. Both stages live here: VERTEX or FRAGMENT is defined
// by the loader, PARAMETER_UNIFORM when the parameters arrive as uniforms.
#pragma parameter SCANLINE_WEIGHT "Scanline darkness" 0.35 0.0 1.0 0.05
#pragma parameter MASK_STRENGTH "Mask strength" 0.12 0.0 1.0 0.02
#pragma parameter SOFTNESS "Horizontal softness" 0.6 0.0 1.0 0.05

#ifdef VERTEX
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;

void main() {
    gl_Position = MVPMatrix * VertexCoord;
    uv = TexCoord.xy;
}
#endif

#ifdef FRAGMENT
in vec2 uv;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float SCANLINE_WEIGHT;
uniform float MASK_STRENGTH;
uniform float SOFTNESS;
#else
#define SCANLINE_WEIGHT 0.35
#define MASK_STRENGTH 0.12
#define SOFTNESS 0.6
#endif

void main() {
    vec2 texel = uv * TextureSize;
    // Across a row: between the hard step of the nearest pixel and a smooth blend of the two
    // neighbours. Down the picture every row keeps its own colour.
    float x = texel.x - 0.5;
    float f = fract(x);
    f = mix(step(0.5, f), smoothstep(0.0, 1.0, f), SOFTNESS);
    vec2 left = vec2(floor(x) + 0.5, floor(texel.y) + 0.5) / TextureSize;
    vec2 right = left + vec2(1.0 / TextureSize.x, 0.0);
    vec3 color = mix(texture(Texture, left).rgb, texture(Texture, right).rgb, f);

    // Scanlines: full brightness in the middle of a row, 1 - SCANLINE_WEIGHT at its edges.
    float dy = fract(texel.y) - 0.5;
    float scan = 1.0 - SCANLINE_WEIGHT * 4.0 * dy * dy;

    // The mask: one of every three screen columns keeps each primary at full strength.
    int column = int(mod(gl_FragCoord.x, 3.0));
    vec3 mask = vec3(1.0 - MASK_STRENGTH);
    mask[column] = 1.0;

    // A little gain wins back part of what the scanlines and the mask take.
    float gain = 1.0 + 0.5 * SCANLINE_WEIGHT + MASK_STRENGTH;
    FragColor = vec4(min(color * scan * mask * gain, vec3(1.0)), 1.0);
}
#endif
