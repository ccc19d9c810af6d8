/*
 * Runs the vector-unit microprograms as plain C++ on the host units' memory and registers, each
 * routine registered at a fixed entry address. A VU1 batch normally enters through the jump start,
 * which writes the GIF tag, loads the matrix, light and viewport blocks its header flags, then
 * transforms and kicks the vertices, with triangles that leave the clip volume cut and sent as
 * separate fans. What a header loads stays in g1, so a batch without one continues with the
 * program and values of earlier batches. The VU0 routines are independent calculations with
 * operands in registers or data memory.
 */
#include "CORE/Gfx/PS2/VuPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Vu/Vu.h"

namespace {

// What VU1 keeps in registers between batches.
struct Vu1State {
    // Entry address of the selected batch program; 0 matches no case in runProgram, so nothing is
    // drawn until a header or a direct start picks one.
    uint32_t program = 0;
    float m[4][4] = {};
    float amb[4] = {};     // ambient r, g, b and material alpha
    float col[4][3] = {};  // decoded light colours, light by channel
    float dir[4][3] = {};  // light directions
    float env[3][4] = {};  // environment matrix rows
    int32_t envFactor = 0; // reflection factor
    // Viewport scale and offset, applied by emit after the perspective divide.
    float scale[4] = {}, trans[4] = {};
};
// Shared by all VU1 routines below. vuRegisterPrograms clears it, while vuRegisterVu1Programs
// alone replaces just the viewport.
Vu1State g1;

// Copies the bit pattern, where a cast would convert the value: 1.0f gives 0x3F800000.
uint32_t fbits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float wf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Copies the flagged blocks from the input buffer into g1; an unflagged block keeps its earlier
// values. From top, the scale is at quadword 0, the translation at 1, the matrix rows at 2 to 5
// and the light or environment data at 6 to 11.
void loadBlocks(HostVu& vu, uint32_t flags) {
    const uint32_t t = vu.top;
    if (flags & UPLOAD_MATRIX) {
        for (int r = 0; r < 4; ++r) {
            std::memcpy(g1.m[r], vu.qf(t + 2 + static_cast<uint32_t>(r)), 16);
        }
    }
    if (flags & UPLOAD_LIGHTS) {
        const uint32_t* q6 = vu.qw(t + 6);
        const uint32_t* q7 = vu.qw(t + 7);
        const uint32_t* q8 = vu.qw(t + 8);
        // Both layouts are kept; the mode decides which one is read.
        for (int c = 0; c < 4; ++c) {
            g1.amb[c] = wf(q6[c]);
            g1.env[0][c] = wf(q6[c]);
            g1.env[1][c] = wf(q7[c]);
            g1.env[2][c] = wf(q8[c]);
        }
        // The same word is read below as the float x of light 0's direction, so the two uses
        // exclude each other within a batch.
        g1.envFactor = static_cast<int32_t>(vu.qw(t + 9)[0]);
        for (int c = 0; c < 3; ++c) {
            // Lights 0 and 2 sit in the low and second byte of quadword 7, lights 1 and 3 in those
            // of quadword 8, with one word per colour channel.
            const uint32_t bytes[4] = {q7[c] & 0xFF, q8[c] & 0xFF, (q7[c] >> 8) & 0xFF,
                                       (q8[c] >> 8) & 0xFF};
            for (int l = 0; l < 4; ++l) {
                // 127 stands for full strength: a byte of 64 gives about 0.504, and 128 to 255 are
                // capped at 1.
                g1.col[l][c] = std::min(1.0f, static_cast<float>(bytes[l]) / 127.0f);
            }
        }
        for (int l = 0; l < 4; ++l) {
            for (int a = 0; a < 3; ++a) {
                // Directions are stored by axis: quadword 9 holds the x of all four lights, 10 the
                // y and 11 the z.
                g1.dir[l][a] = vu.qf(t + 9 + static_cast<uint32_t>(a))[l];
            }
        }
    }
    if (flags & UPLOAD_SCALETRANS) {
        std::memcpy(g1.scale, vu.qf(t), 16);
        std::memcpy(g1.trans, vu.qf(t + 1), 16);
    }
}

// Reads the batch header; true when a new program was selected.
bool readHeader(HostVu& vu) {
    uint32_t* h = vu.qw(vu.top + 12);
    if (h[0] == 0) {
        return false;
    }
    g1.program = h[0];
    // Zero marks the header as used, so running the same buffer again does not reload its blocks.
    h[0] = 0;
    loadBlocks(vu, h[1]);
    return true;
}

// A vertex on its way to the GS, in clip space with its attributes.
struct CVert {
    float c[4]; // clip position (x, y, z, w)
    float s, t; // texture coordinates before the divide
    float rgba[4];
    bool noDraw;
};

// Row-vector product with w taken as 1, so row 3 is added whole as the translation.
void transform(const float m[4][4], const float p[3], float out[4]) {
    for (int k = 0; k < 4; ++k) {
        out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
    }
}

// Outside flags: bit 0 x > |w|, 1 x < -|w|, 2 y > |w|, 3 y < -|w|, 4 z < -|w|.
uint32_t outcode(const float c[4]) {
    // There is no bit for z > |w|: points beyond the far plane count as inside, and clipTriangle
    // has no far plane either.
    const float w = std::fabs(c[3]);
    return (c[0] > w ? 1u : 0u) | (c[0] < -w ? 2u : 0u) | (c[1] > w ? 4u : 0u) |
           (c[1] < -w ? 8u : 0u) | (c[2] < -w ? 16u : 0u);
}

// Float to integer as the unit converts: saturating, NaN to 0.
int32_t toFixed4(float f) {
    // NaN is the one value unequal to itself; it would slip past both range tests below and make
    // the cast undefined.
    if (!(f == f)) {
        return 0;
    }
    // The largest float below 2^31; from 2^31 up the cast would be undefined.
    if (f >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT32_MIN;
    }
    // Truncates towards zero and does no scaling itself: emit multiplies positions by 16 first, so
    // 10.5 pixels arrives as 168.0, while colours come in unscaled.
    return static_cast<int32_t>(f);
}

// Writes ST, RGBAQ, XYZ2 of a vertex at quadword o.
void emit(HostVu& vu, uint32_t o, const CVert& v, bool adc) {
    // S and T are sent multiplied by q, with q beside them, so the GS can divide per pixel and
    // keep textures in perspective. A w of 0 makes q infinite, which toFixed4 turns into a
    // saturated value or 0 for the position.
    const float q = 1.0f / v.c[3];
    uint32_t* st = vu.qw(o);
    st[0] = fbits(v.s * q);
    st[1] = fbits(v.t * q);
    st[2] = fbits(q);
    st[3] = 0;
    uint32_t* col = vu.qw(o + 1);
    for (int k = 0; k < 4; ++k) {
        col[k] = static_cast<uint32_t>(toFixed4(v.rgba[k]));
    }
    uint32_t* xyz = vu.qw(o + 2);
    for (int k = 0; k < 3; ++k) {
        // Divide, viewport, then 4 fractional bits: x 1, w 2, scale 320 and offset 2048 give 2208
        // pixels, stored as 35328.
        xyz[k] = static_cast<uint32_t>(toFixed4((v.c[k] * q * g1.scale[k] + g1.trans[k]) * 16.0f));
    }
    // With the ADC bit set the GS takes the vertex into its queue but does not draw the triangle
    // it completes, so later strip vertices still connect.
    xyz[3] = adc ? 0x8000u : 0u;
}

// Signed distance to a plane of the clip volume. The outside test takes |w|, as the unit's clip
// flags do; the planes themselves take w as it is: with |w| a corner behind the eye would lie
// almost on the near plane, the cut would land next to it with w below 0, and the clipped
// polygon would be drawn flipped through the screen's centre.
float planeDist(const float c[4], int plane) {
    const float w = c[3];
    switch (plane) {
        case 0:
            return c[2] + w; // near
        case 1:
            return w - c[0]; // right
        case 2:
            return c[0] + w; // left
        case 3:
            return w - c[1]; // top
        default:
            return c[1] + w; // bottom
    }
}

// Works before the divide, where position, texture coordinates and colour all vary linearly along
// an edge, so one t serves them all.
CVert lerp(const CVert& a, const CVert& b, float t) {
    CVert r{};
    for (int k = 0; k < 4; ++k) {
        r.c[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
        r.rgba[k] = a.rgba[k] + (b.rgba[k] - a.rgba[k]) * t;
    }
    r.s = a.s + (b.s - a.s) * t;
    r.t = a.t + (b.t - a.t) * t;
    return r;
}

// A convex polygon gains at most one vertex per plane, so a triangle cut by five planes has at
// most 8; the rest is headroom.
constexpr int MAX_POLY = 12;

// Clips a triangle against near, right, left, top and bottom; returns the vertex count.
int clipTriangle(const CVert* tri, CVert* out) {
    // Each plane reads one buffer and writes the other, because a pass can output more vertices
    // than it has read so far.
    CVert buf[2][MAX_POLY];
    int n = 3;
    std::copy(tri, tri + 3, buf[0]);
    int cur = 0;
    for (int plane = 0; plane < 5 && n > 0; ++plane) {
        const CVert* in = buf[cur];
        CVert* o = buf[cur ^ 1];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const CVert& a = in[i];
            const CVert& b = in[(i + 1) % n];
            const float da = planeDist(a.c, plane), db = planeDist(b.c, plane);
            // The kept corner goes out before the crossing on its outgoing edge, which preserves
            // the order around the polygon.
            if (da >= 0) {
                o[m++] = a;
            }
            if ((da >= 0) != (db >= 0) && m < MAX_POLY) {
                // The signs differ here, so the divisor cannot be 0. With da 3 and db -1, t is
                // 0.75, three quarters of the way from a to b.
                o[m++] = lerp(a, b, da / (da - db));
            }
        }
        n = m;
        cur ^= 1;
    }
    std::copy(buf[cur], buf[cur] + n, out);
    return n;
}

// Clips each listed triangle and kicks it as a fan of its own. All packets are built at the same
// address, so each kick must have taken its data before the next triangle overwrites it.
void sendFans(HostVu& vu, const CVert* verts, const int (*tris)[3], int count, uint32_t at) {
    for (int i = 0; i < count; ++i) {
        const CVert tri[3] = {verts[tris[i][0]], verts[tris[i][1]], verts[tris[i][2]]};
        const uint32_t o0 = outcode(tri[0].c), o1 = outcode(tri[1].c), o2 = outcode(tri[2].c);
        if (o0 & o1 & o2) {
            continue; // wholly outside one plane
        }
        CVert poly[MAX_POLY];
        const int n = clipTriangle(tri, poly);
        // Can still happen after the test above, which drops a triangle only when all three
        // corners fail the same plane.
        if (n < 3) {
            continue;
        }
        uint32_t* tag = vu.qw(at);
        const uint32_t* tmpl = vu.qw(VU1_FAN_TEMPLATE);
        // The low 15 bits are the loop count, here the clipped vertex count. The other bits of the
        // first two words come from the template, which must be in VU1 memory before a triangle is
        // clipped.
        tag[0] = (tmpl[0] & ~0x7FFFu) | static_cast<uint32_t>(n);
        tag[1] = tmpl[1];
        // Read from the low digit up, the register list is ST (2), RGBAQ (1), XYZ2 (5), the order
        // in which emit lays out its three quadwords.
        tag[2] = 0x512;
        tag[3] = 0;
        for (int k = 0; k < n; ++k) {
            emit(vu, at + 1 + 3 * static_cast<uint32_t>(k), poly[k], false);
        }
        hostVuXgkick(at);
    }
}

// Processes one input buffer. Kind 0 takes colours from the vertices, 1 lights their normals, and
// 2 makes texture coordinates from the normals through the environment matrix. The GIF tag at
// VU1_OUTPUT must already be in place, because only the vertices after it are written here.
void vuBatch(HostVu& vu, bool strip, int kind) {
    const uint32_t t = vu.top;
    const uint32_t* prim = vu.qw(t + 13);
    // The low byte can say up to 255, but v and clip have a fixed size.
    const uint32_t n = std::min<uint32_t>(prim[0] & 0xFF, VU1_MAX_BATCH_VERTS);
    const float uvScale = wf(prim[2]);
    CVert v[VU1_MAX_BATCH_VERTS];
    for (uint32_t i = 0; i < n; ++i) {
        // Three quadwords a vertex: texture coordinates, colour or normal, position.
        const uint32_t b = t + 14 + 3 * i;
        const float* pos = vu.qf(b + 2);
        transform(g1.m, pos, v[i].c);
        // The lowest mantissa bit of the z float doubles as the strip's no-draw flag; left in the
        // position, it shifts z by no more than one float step.
        v[i].noDraw = strip && (vu.qw(b + 2)[2] & 1u);
        const uint32_t* cw = vu.qw(b + 1);
        if (kind == 0) {
            v[i].s = static_cast<float>(static_cast<int32_t>(vu.qw(b)[0])) * uvScale;
            v[i].t = static_cast<float>(static_cast<int32_t>(vu.qw(b)[1])) * uvScale;
            for (int k = 0; k < 4; ++k) {
                v[i].rgba[k] = static_cast<float>(cw[k]);
            }
        } else if (kind == 1) {
            v[i].s = static_cast<float>(static_cast<int32_t>(vu.qw(b)[0])) * uvScale;
            v[i].t = static_cast<float>(static_cast<int32_t>(vu.qw(b)[1])) * uvScale;
            const float nrm[3] = {static_cast<float>(static_cast<int32_t>(cw[0])),
                                  static_cast<float>(static_cast<int32_t>(cw[1])),
                                  static_cast<float>(static_cast<int32_t>(cw[2]))};
            for (int c = 0; c < 3; ++c) {
                float sum = g1.amb[c];
                for (int l = 0; l < 4; ++l) {
                    const float d =
                        nrm[0] * g1.dir[l][0] + nrm[1] * g1.dir[l][1] + nrm[2] * g1.dir[l][2];
                    // A light behind the surface adds nothing instead of darkening it.
                    sum += std::max(0.0f, d) * g1.col[l][c];
                }
                // The cap is 128 because the GS treats that as 1.0 when it modulates a texture.
                v[i].rgba[c] = std::floor(std::min(128.0f, sum));
            }
            // Strips add 1 before the cap, so an alpha of 127 becomes a full 128; lists leave it
            // at 127.
            v[i].rgba[3] = std::floor(std::min(128.0f, g1.amb[3] + (strip ? 1.0f : 0.0f)));
        } else {
            // The same stored component counts half as much in a strip: 64 gives 0.25 there and
            // 0.5 in a list.
            const float k = strip ? 1.0f / 256.0f : 1.0f / 128.0f;
            const float nrm[3] = {static_cast<float>(static_cast<int32_t>(cw[0])) * k,
                                  static_cast<float>(static_cast<int32_t>(cw[1])) * k,
                                  static_cast<float>(static_cast<int32_t>(cw[2])) * k};
            // Only the first two columns of the environment rows matter; the result is not scaled
            // by uvScale.
            v[i].s = nrm[0] * g1.env[0][0] + nrm[1] * g1.env[1][0] + nrm[2] * g1.env[2][0];
            v[i].t = nrm[0] * g1.env[0][1] + nrm[1] * g1.env[1][1] + nrm[2] * g1.env[2][1];
            for (float& c : v[i].rgba) {
                c = static_cast<float>(g1.envFactor);
            }
        }
    }
    // Main packet; triangles needing a clip are held back with ADC and sent as fans.
    int clip[VU1_MAX_BATCH_VERTS][3];
    int nclip = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // In a strip every vertex from the third on completes a triangle; in a list vertices 2, 5,
        // 8 and so on do.
        const bool ends = strip ? i >= 2 : (i % 3) == 2;
        bool adc = false;
        if (strip && v[i].noDraw) {
            adc = true; // neither drawn nor clipped
        } else if (ends) {
            const int c = static_cast<int>(i);
            // The OR catches a triangle with any corner outside; sendFans then uses the AND to
            // drop those wholly beyond one plane.
            if (outcode(v[c - 2].c) | outcode(v[c - 1].c) | outcode(v[c].c)) {
                adc = true;
                // Odd strip triangles need no swapped corners, since the GS does not cull by
                // winding.
                clip[nclip][0] = c - 2;
                clip[nclip][1] = c - 1;
                clip[nclip][2] = c;
                ++nclip;
            }
        }
        // Held-back vertices are still written, as the tag's loop count and the neighbouring strip
        // triangles need them.
        emit(vu, t + VU1_OUTPUT + 1 + 3 * i, v[i], adc);
    }
    hostVuXgkick(t + VU1_OUTPUT);
    // The main packet has gone: its space takes the fans.
    sendFans(vu, v, clip, nclip, t + VU1_OUTPUT);
}

// The cases are entry addresses: 465, 606 and 849 draw lists, 89, 200 and 351 strips, in the order
// of kinds 0 to 2. Any other value draws nothing.
void runProgram(HostVu& vu) {
    switch (g1.program) {
        case 465:
            vuBatch(vu, false, 0);
            break;
        case 606:
            vuBatch(vu, false, 1);
            break;
        case 849:
            vuBatch(vu, false, 2);
            break;
        case 89:
            vuBatch(vu, true, 0);
            break;
        case 200:
            vuBatch(vu, true, 1);
            break;
        case 351:
            vuBatch(vu, true, 2);
            break;
        default:
            break;
    }
}

// A batch program started directly runs with what VU1 has loaded.
void vuProgramAt(HostVu& vu, void*) {
    // The start address doubles as the program number and stays selected for later batches without
    // a header.
    g1.program = vu.pc;
    runProgram(vu);
}

// Writes the GIF tag from the batch's quadword 13, then runs the selected program. The header must
// be read first so that a new program, matrix or viewport already applies to this batch; without a
// header the previous program runs again.
void vuJumpStart(HostVu& vu, void*) {
    const uint32_t t = vu.top;
    uint32_t* out = vu.qw(t + VU1_OUTPUT);
    const uint32_t* prim = vu.qw(t + 13);
    out[0] = prim[0];
    out[1] = prim[1];
    out[2] = 0x512;
    out[3] = 0;
    readHeader(vu);
    runProgram(vu);
}

// Draws a batch of indexed triangles whose vertices are grouped by bone. Each bone's matrix is
// combined with the loaded one, its vertices are transformed and lit into verts, and the triangles
// then pick from there. Nothing is clipped here and no ADC bit is set.
void vuSkin(HostVu& vu, void*) {
    readHeader(vu);
    const uint32_t t = vu.top;
    const uint32_t* first = vu.qw(t + 13);
    // The counts share the first bone's quadword, whose word 1 is that bone's own vertex size.
    const uint32_t tris = first[2], bones = first[3];
    // The header's counts come from model data: keep every read inside this input buffer,
    // and the output (9 quadwords a triangle from 230) below the fan template.
    if (5 * bones + tris >= 217 || tris > VU1_MAX_SKIN_TRIS) {
        hlpERROR("VUSkin: packet of %u bones and %u triangles does not fit", bones, tris);
        return;
    }
    // Bone quadwords, triangle quadwords and four matrix rows per bone come first: with 4 bones
    // and 30 triangles the vertices start 63 quadwords past top.
    const uint32_t vbase = t + 13 + tris + 5 * bones;
    // Zeroed because a triangle may index a slot that no bone filled.
    CVert verts[VU1_MAX_BATCH_VERTS] = {};
    uint32_t nv = 0;
    for (uint32_t b = 0; b < bones; ++b) {
        const uint32_t* bq = vu.qw(t + 13 + b);
        float c[4][4];
        const uint32_t mb = t + 13 + bones + tris + 4 * b;
        for (int r = 0; r < 4; ++r) {
            const float* row = vu.qf(mb + static_cast<uint32_t>(r));
            // The fourth word of a stored row is ignored and replaced by 0, 0, 0, 1 down the rows,
            // which keeps the bone matrix affine.
            const float e[4] = {row[0], row[1], row[2], r == 3 ? 1.0f : 0.0f};
            for (int k = 0; k < 4; ++k) {
                c[r][k] =
                    e[0] * g1.m[0][k] + e[1] * g1.m[1][k] + e[2] * g1.m[2][k] + e[3] * g1.m[3][k];
            }
        }
        // The size is in quadwords, three a vertex: 12 means 4 vertices.
        const uint32_t count = bq[1] / 3;
        // nv runs on across bones, as their vertices are stored back to back.
        for (uint32_t j = 0; j < count && nv < VU1_MAX_BATCH_VERTS; ++j, ++nv) {
            const uint32_t q = vbase + 3 * nv;
            CVert& v = verts[nv];
            transform(c, vu.qf(q + 2), v.c);
            const uint32_t* uv = vu.qw(q);
            // Fixed scale here, not the batch's uvScale: 16384 becomes 0.5.
            v.s = static_cast<float>(static_cast<int32_t>(uv[0])) / 32768.0f;
            v.t = static_cast<float>(static_cast<int32_t>(uv[1])) / 32768.0f;
            const uint32_t* nw = vu.qw(q + 1);
            const float nrm[3] = {static_cast<float>(static_cast<int32_t>(nw[0])),
                                  static_cast<float>(static_cast<int32_t>(nw[1])),
                                  static_cast<float>(static_cast<int32_t>(nw[2]))};
            for (int ch = 0; ch < 3; ++ch) {
                float sum = g1.amb[ch];
                for (int l = 0; l < 2; ++l) {
                    // Two lights only, and the absolute value lights a normal facing away as
                    // strongly as one facing the light. The normal is used as stored, without the
                    // bone matrix.
                    sum += std::fabs(nrm[0] * g1.dir[l][0] + nrm[1] * g1.dir[l][1] +
                                     nrm[2] * g1.dir[l][2]) *
                           g1.col[l][ch];
                }
                v.rgba[ch] = std::floor(std::min(128.0f, sum));
            }
            v.rgba[3] = std::floor(std::min(128.0f, g1.amb[3] + 1.0f));
        }
    }
    const uint32_t o = t + VU1_OUTPUT;
    uint32_t* tag = vu.qw(o);
    // One loop per triangle, nine registers each; bit 15 marks the end of the packet.
    tag[0] = (tris & 0x7FFF) | 0x8000u;
    tag[1] = 0x90004000u | 3u << 15; // NREG 9, PACKED, PRE, PRIM 3
    // ST, RGBAQ, XYZ2 three times over, low digit first; the ninth register no longer fits in this
    // word and is the 5 in the next.
    tag[2] = 0x12512512u;
    tag[3] = 0x5u;
    uint32_t w = o + 1;
    for (uint32_t i = 0; i < tris; ++i) {
        const uint32_t* tq = vu.qw(t + 13 + bones + i);
        for (int k = 0; k < 3; ++k) {
            // Indices are quadword offsets, so 9 means vertex 3; the clamp below keeps a bad one
            // inside verts.
            const uint32_t idx = tq[k] / 3;
            emit(vu, w, verts[std::min(idx, VU1_MAX_BATCH_VERTS - 1)], false);
            w += 3;
        }
    }
    hostVuXgkick(o);
}

// VU0 routines.
void vuMultiply44(HostVu& vu, void*) {
    float r[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            r[i][k] = vu.vf[1 + i][0] * vu.vf[5][k] + vu.vf[1 + i][1] * vu.vf[6][k] +
                      vu.vf[1 + i][2] * vu.vf[7][k] + vu.vf[1 + i][3] * vu.vf[8][k];
        }
    }
    std::memcpy(&vu.vf[9][0], r, sizeof r);
}

void vuMultiplyVertexByMat43(HostVu& vu, void*) {
    VUMultiplyVertexByMat43(vu);
}

// Turns the x and y weights in vf5 to vf8 into points vf1 * x + vf2 * y + vf3, in place, then
// writes them scaled by vf4 to vf9 to vf12. The w lanes are untouched.
void vuSpriteCalc(HostVu& vu, void*) {
    for (int r = 5; r <= 8; ++r) {
        // Saved first, because the loop overwrites both lanes.
        const float a = vu.vf[r][0], b = vu.vf[r][1];
        for (int k = 0; k < 3; ++k) {
            vu.vf[r][k] = vu.vf[1][k] * a + vu.vf[2][k] * b + vu.vf[3][k];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            vu.vf[9 + r][k] = vu.vf[4][k] * vu.vf[5 + r][k];
        }
    }
}

// Like outcode, but with a limit of the caller's choice and with both z sides, in bits 4 and 5.
uint32_t clipFlags(const float p[4], float limit) {
    return (p[0] > limit ? 1u : 0u) | (p[0] < -limit ? 2u : 0u) | (p[1] > limit ? 4u : 0u) |
           (p[1] < -limit ? 8u : 0u) | (p[2] > limit ? 16u : 0u) | (p[2] < -limit ? 32u : 0u);
}

void mul4(const float v[4], const float (*rows)[4], float out[4]) {
    for (int k = 0; k < 4; ++k) {
        out[k] = v[0] * rows[0][k] + v[1] * rows[1][k] + v[2] * rows[2][k] + v[3] * rows[3][k];
    }
}

// Tests a centre (vf1.xyz) and radius (vf1.w). The centre goes through the matrix in vf2 to vf5;
// two corners offset by the radius go on through vf6 to vf9. Only flags are returned, in vf11, and
// the caller judges them.
void vuCheckVisible(HostVu& vu, void*) {
    const float r = vu.vf[1][3];
    const float centre[4] = {vu.vf[1][0], vu.vf[1][1], vu.vf[1][2], 1.0f};
    float c[4];
    mul4(centre, &vu.vf[2], c);
    const float a[4] = {c[0] + r, c[1] + r, c[2] + r, 1.0f};
    const float b[4] = {c[0] - r, c[1] - r, c[2] + r, 1.0f};
    float pa[4], pb[4];
    mul4(a, &vu.vf[6], pa);
    mul4(b, &vu.vf[6], pb);
    // No flag set means the transformed space's origin lies within r of the centre on every axis.
    const uint32_t f1 = clipFlags(c, r);
    // Corner a takes bits 6 to 11, corner b bits 0 to 5.
    const uint32_t f2 = clipFlags(pa, std::fabs(pa[3])) << 6 | clipFlags(pb, std::fabs(pb[3]));
    // Raw integer bits in a float register: they must be read back as bits, not converted.
    std::memcpy(&vu.vf[11][0], &f1, 4);
    std::memcpy(&vu.vf[11][1], &f2, 4);
}

// Projects vi1 points at address vi2 in place, using the matrix in vf1 to vf4; z and w keep their
// input values.
void vuScreenProject(HostVu& vu, void*) {
    const uint32_t n = vu.vi[1];
    // Rounds up to whole groups of four: 5 points process 8, so the buffer must extend to the next
    // multiple of four.
    const uint32_t groups = (n + 3) & ~3u;
    for (uint32_t i = 0; i < groups; ++i) {
        float* p = vu.qf(vu.vi[2] + i);
        const float in[4] = {p[0], p[1], p[2], 1.0f};
        float t[4];
        mul4(in, &vu.vf[1], t);
        const float q = 1.0f / t[3];
        const float sx = t[0] * vu.vf[5][0] * q + vu.vf[6][0];
        const float sy = t[1] * vu.vf[5][1] * q + vu.vf[6][1];
        const float cx = sx * vu.vf[7][0], cy = sy * vu.vf[7][1] * vu.vf[7][2];
        // Pushes the point away from vf8 by the factor in vf9: 100 with centre 60 and factor 0.5
        // becomes 120.
        p[0] = cx + (cx - vu.vf[8][0]) * vu.vf[9][0];
        p[1] = cy + (cy - vu.vf[8][1]) * vu.vf[9][1];
    }
}

// Interprets a command list: vi1 is its address, vi2 the number of commands and vi3 the data they
// consume in order. It keeps a base and a current matrix, both zero until a command loads them,
// and saves matrices in slots of four quadwords from 64 up.
void vuSkinCode(HostVu& vu, void*) {
    float base[4][4] = {}, cur[4][4] = {};
    uint32_t data = vu.vi[3];
    auto takeRows = [&](float(*m)[4]) {
        for (int r = 0; r < 4; ++r) {
            std::memcpy(m[r], vu.qf(data++), 16);
        }
    };
    auto keep = [&](uint32_t slot, const float(*by)[4]) {
        float rows[4][4];
        takeRows(rows);
        for (int r = 0; r < 4; ++r) {
            mul4(rows[r], by, cur[r]);
        }
        for (int r = 0; r < 4; ++r) {
            std::memcpy(vu.qf(64 + 4 * slot + static_cast<uint32_t>(r)), cur[r], 16);
        }
    };
    for (uint32_t i = 0; i < vu.vi[2]; ++i) {
        // Four commands a quadword: command 5 is word 1 of the second. Bits 8 to 10 select the
        // operation and the low byte is its argument, so 0x0103 is operation 1 on slot 3.
        const uint32_t cmd = vu.qw(vu.vi[1] + i / 4)[i % 4] & 0xFFFF;
        const uint32_t arg = cmd & 0xFF;
        switch ((cmd >> 8) & 7) {
            case 0: {
                float out[4];
                // Transforms the next data vector by the current matrix and stores it at quadword
                // arg.
                mul4(vu.qf(data++), cur, out);
                std::memcpy(vu.qf(arg), out, 16);
                break;
            }
            case 1:
                // Next matrix times base: becomes current and is saved in the slot.
                keep(arg, base);
                break;
            case 2:
                for (int r = 0; r < 4; ++r) {
                    // Makes a saved matrix current again, so another branch can continue from it.
                    std::memcpy(cur[r], vu.qf(64 + 4 * arg + static_cast<uint32_t>(r)), 16);
                }
                break;
            case 3: {
                float by[4][4];
                // keep writes cur while still reading its right-hand matrix, so it needs a copy.
                std::memcpy(by, cur, sizeof by);
                keep(arg, by);
                break;
            }
            case 4:
                takeRows(base);
                break;
            default:
                break;
        }
    }
}

// Evaluates an odd polynomial of vf30.x into vf29.x. No range reduction is done, so the caller
// must keep x where the coefficients in vf28 fit.
void vuSin(HostVu& vu, void*) {
    const float x = vu.vf[30][0];
    const float x2 = x * x;
    // The lanes are not in order of power: y, x, w, z hold the factors of x^3, x^5, x^7 and x^9.
    const float c3 = vu.vf[28][1], c5 = vu.vf[28][0], c7 = vu.vf[28][3], c9 = vu.vf[28][2];
    float x3 = x * x2, x5 = x3 * x2, x7 = x5 * x2, x9 = x7 * x2;
    vu.vf[29][0] = x + c3 * x3 + c5 * x5 + c7 * x7 + c9 * x9;
}

// Multiplies two matrices packed as twelve consecutive floats, in vf1 to vf3 and vf4 to vf6, into
// vf7 to vf9. The missing fourth column is taken as 0, 0, 0, 1, so b's translation is added to the
// last row only.
void vuMatMul43x43(HostVu& vu, void*) {
    float a[12], b[12], r[12];
    std::memcpy(a, &vu.vf[1][0], 48);
    std::memcpy(b, &vu.vf[4][0], 48);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            r[3 * i + k] = a[3 * i] * b[k] + a[3 * i + 1] * b[3 + k] + a[3 * i + 2] * b[6 + k] +
                           (i == 3 ? b[9 + k] : 0.0f);
        }
    }
    std::memcpy(&vu.vf[7][0], r, 48);
}

} // namespace

void VUMultiplyVertexByMat43(HostVu& vu) {
    // Read out first, since vf1 is also the destination.
    const float x = vu.vf[1][0], y = vu.vf[1][1], z = vu.vf[1][2];
    for (int k = 0; k < 3; ++k) {
        vu.vf[1][k] = x * vu.vf[2][k] + y * vu.vf[3][k] + z * vu.vf[4][k] + vu.vf[5][k];
    }
}

void vuRegisterPrograms() {
    // Must precede the VU1 registration, which stores the viewport in g1.
    g1 = Vu1State{};
    vuRegisterVu0Programs();
    vuRegisterVu1Programs();
}

void vuRegisterVu1Programs() {
    // The viewport the renderer put at quadwords 0 and 1 before the upload holds until a
    // batch brings another.
    std::memcpy(g1.scale, hostVu(1).qf(0), 16);
    std::memcpy(g1.trans, hostVu(1).qf(1), 16);
    hostVuRegisterProgram(1, VU1_ENTRY_JUMPSTART, vuJumpStart);
    hostVuRegisterProgram(1, VU1_SKIN_ENTRY, vuSkin);
    // These must match the cases in runProgram, or a started program would draw nothing.
    for (uint32_t entry : {465u, 606u, 849u, 89u, 200u, 351u}) {
        hostVuRegisterProgram(1, entry, vuProgramAt);
    }
}

void vuRegisterVu0Programs() {
    hostVuRegisterProgram(0, VU0_MULTIPLY44, vuMultiply44);
    hostVuRegisterProgram(0, VU0_MULTIPLYVERTEXBYMAT43, vuMultiplyVertexByMat43);
    hostVuRegisterProgram(0, VU0_SPRITECALC, vuSpriteCalc);
    hostVuRegisterProgram(0, VU0_CHECKVISIBLE, vuCheckVisible);
    hostVuRegisterProgram(0, VU0_SCREENPROJECT, vuScreenProject);
    hostVuRegisterProgram(0, VU0_SKINCODE, vuSkinCode);
    hostVuRegisterProgram(0, VU0_SIN, vuSin);
    hostVuRegisterProgram(0, VU0_MATMUL43X43, vuMatMul43x43);
}
