// Triangle clipping against the world's faces: the part of a triangle its apex sees, kept as a
// one-dimensional depth buffer along the far edge and handed back as a fan.

#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_ISP_BVTInternal.h"

namespace {

using mth::add;
using mth::cross;
using mth::dot;
using mth::length;
using mth::scale;
using mth::sub;

// Between u0 and u1 the visible part reaches up to the segment (u0, d0)-(u1, d1).
struct Span {
    // u runs along the far edge from v1 (0) to v2 (1); d is the fraction of the way from the apex
    // to that edge, so 1 means nothing blocks the view.
    float u0, d0, u1, d1;
};

constexpr int kMaxIntervals = 256;
constexpr int kMaxPieces = 64;

// These arrays are shared by every clip, and qenISP_ClipTriangle is still reading Intervals when
// it calls back. The callback must therefore not start another clip.
Span Intervals[kMaxIntervals];
int nIntervals = 0;
Span Pieces[kMaxPieces];
int nPieces = 0;
uint32_t ClipStack[ISP_BVT_STACK];

// Linear between the two ends: (0, 1)-(1, 0.5) gives 0.75 at u 0.5. A zero-width span returns d0
// instead of dividing by zero.
float depthAt(const Span& s, float u) {
    if (s.u1 == s.u0)
        return s.d0;
    return s.d0 + (u - s.u0) * (s.d1 - s.d0) / (s.u1 - s.u0);
}

// The part of s between u0 and u1, its ends' depths interpolated.
Span part(const Span& s, float u0, float u1) {
    return {u0, depthAt(s, u0), u1, depthAt(s, u1)};
}

// When the list is full the span is lost, so its stretch of the far edge stays uncovered and the
// fan has a gap there.
void append(const Span& s) {
    if (nIntervals == kMaxIntervals) {
        hlpERROR("\"Clip intervals full\": piece dropped");
        return;
    }
    Intervals[nIntervals++] = s;
}

// Works the new span into the depth buffer. Each overlap goes whole to whichever side is nearer at
// its midpoint, and the loser is trimmed, split or removed; spans that cross are not cut at the
// crossing. Intervals therefore stay free of overlaps, but they are not sorted by u.
void merge(const Span& first) {
    nPieces = 0;
    Pieces[nPieces++] = first;
    while (nPieces > 0) {
        Span piece = Pieces[--nPieces];
        bool empty = false;
        for (int i = 0; i < nIntervals;) {
            Span& iv = Intervals[i];
            // Strict comparisons, so spans that only share an end do not overlap.
            if (!(piece.u1 > iv.u0 && piece.u0 < iv.u1)) {
                ++i;
                continue;
            }
            float mid = (std::fmax(piece.u0, iv.u0) + std::fmin(piece.u1, iv.u1)) * 0.5f;
            bool removed = false;
            // On equal depth the new piece wins, because the interval must be strictly nearer.
            if (depthAt(iv, mid) < depthAt(piece, mid)) {
                // The interval is nearer: the piece gives up the overlap.
                if (iv.u0 > piece.u0 && iv.u1 < piece.u1) {
                    // The piece sticks out on both sides of the interval. Its left part waits on
                    // the stack for a scan of its own from the first interval, and the right part
                    // carries on with this scan.
                    if (nPieces < kMaxPieces)
                        Pieces[nPieces++] = part(piece, piece.u0, iv.u0);
                    else
                        hlpERROR("\"Clip pieces full\": piece dropped");
                    piece = part(piece, iv.u1, piece.u1);
                } else if (iv.u0 <= piece.u0 && iv.u1 >= piece.u1) {
                    // Zero width marks the piece as used up; the test further down then ends its
                    // scan.
                    piece.u1 = piece.u0;
                } else if (iv.u0 <= piece.u0) {
                    piece = part(piece, iv.u1, piece.u1);
                } else {
                    piece = part(piece, piece.u0, iv.u0);
                }
            } else if (iv.u0 >= piece.u0 && iv.u1 <= piece.u1) {
                for (int j = i; j + 1 < nIntervals; ++j)
                    Intervals[j] = Intervals[j + 1];
                --nIntervals;
                // The next interval has moved into slot i, so i must not advance.
                removed = true;
            } else if (piece.u0 > iv.u0 && piece.u1 < iv.u1) {
                // The right part has to be taken before iv is overwritten. Once appended it starts
                // exactly at piece.u1, so this scan passes over it when it gets there.
                Span right = part(iv, piece.u1, iv.u1);
                iv = part(iv, iv.u0, piece.u0);
                append(right);
            } else if (piece.u0 <= iv.u0) {
                iv = part(iv, piece.u1, iv.u1);
            } else {
                iv = part(iv, iv.u0, piece.u0);
            }
            if (piece.u0 == piece.u1) {
                empty = true;
                break;
            }
            if (!removed)
                ++i;
        }
        if (!empty)
            append(piece);
    }
}

// a is the apex, far runs from v1 to v2, and n is left unnormalized. den equals minus the squared
// length of n, so it is zero for a flat triangle, and Contains divides by it.
struct Triangle {
    MTH_VECTOR3 a, v1, v2, e1, e2, far, n;
    float e11, e22, e12, den;

    // Separating axes of the triangle against the box; touching counts as overlap.
    bool Overlaps(const float c[3], const float h[3]) const {
        const MTH_VECTOR3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const MTH_VECTOR3 edges[3] = {e1, e2, far};
        auto separated = [&](const MTH_VECTOR3& axis) {
            float p0 = dot(axis, a), p1 = dot(axis, v1), p2 = dot(axis, v2);
            float lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
            float centre = axis.x * c[0] + axis.y * c[1] + axis.z * c[2];
            float r =
                h[0] * std::fabs(axis.x) + h[1] * std::fabs(axis.y) + h[2] * std::fabs(axis.z);
            return centre + r < lo || centre - r > hi;
        };
        // Thirteen axes in all: the normal, the three box axes and nine edge cross products. An
        // edge parallel to a box axis gives a zero axis, which projects everything to 0 and so
        // never separates.
        if (separated(n))
            return false;
        for (const MTH_VECTOR3& w : world)
            if (separated(w))
                return false;
        for (const MTH_VECTOR3& e : edges)
            for (const MTH_VECTOR3& w : world)
                if (separated(cross(e, w)))
                    return false;
        return true;
    }

    // Solves x - a = b1 * e1 + b2 * e2 for a point already in the triangle's plane. Borders count
    // as inside: b1 = b2 = 0.5 lies on the far edge and passes.
    bool Contains(const MTH_VECTOR3& x) const {
        MTH_VECTOR3 w = sub(x, a);
        float we1 = dot(w, e1), we2 = dot(w, e2);
        float b1 = (e12 * we2 - e22 * we1) / den;
        float b2 = (e12 * we1 - e11 * we2) / den;
        return b1 >= 0.0f && b1 <= 1.0f && b2 >= 0.0f && b1 + b2 <= 1.0f;
    }

    // (u, depth) of a point; false when it has none.
    bool Coordinates(const MTH_VECTOR3& x, float* u, float* depth) const {
        MTH_VECTOR3 w = sub(x, a);
        // k is perpendicular to w within the plane, so solving dot(k, e1 + u * far) = 0 finds
        // where the line from the apex through x meets the far edge. With a at the origin, v1 (1,
        // 0, 0), v2 (0, 1, 0) and x (0.25, 0.25, 0), u is 0.5 and depth 0.5. The apex itself has
        // no direction and fails here; a line parallel to the far edge fails the finite test.
        MTH_VECTOR3 k = cross(n, w);
        float kl = length(k);
        if (!(kl > 0.0f))
            return false;
        k = scale(k, 1.0f / kl);
        *u = -dot(k, e1) / dot(k, far);
        float reach = length(add(e1, scale(far, *u)));
        *depth = length(w) / reach;
        return std::isfinite(*u) && std::isfinite(*depth);
    }
};

// Goes by the sign bit, so -0.0 is negative and +0.0 is not.
bool negative(float v) {
    return std::signbit(v);
}

// Finds the segment where the face cuts the triangle: first triangle edges through the face, then
// face edges through the triangle, stopping at two points. With fewer than two there is nothing to
// merge.
void clipFace(const Triangle& tri, const sISPBVTFACE& face) {
    MTH_VECTOR3 n{face.Normal[0], face.Normal[1], face.Normal[2]};
    float nl = length(n);
    if (!(nl > 0.0f))
        return;
    n = scale(n, 1.0f / nl);
    float d = face.D / nl;
    // A face cuts only when the apex lies on its plane or on the negative side.
    if (dot(n, tri.a) + d > 0.0f)
        return;

    MTH_VECTOR3 points[2];
    int count = 0;
    const MTH_VECTOR3* ends[3][2] = {{&tri.v2, &tri.a}, {&tri.a, &tri.v1}, {&tri.v1, &tri.v2}};
    for (auto& e : ends) {
        if (count == 2)
            break;
        float s0 = dot(n, *e[0]) + d, s1 = dot(n, *e[1]) + d;
        if (negative(s0) == negative(s1))
            continue;
        MTH_VECTOR3 along = sub(*e[1], *e[0]);
        float denom = dot(n, along);
        if (denom == 0.0f)
            continue;
        float t = -s0 / denom;
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        MTH_VECTOR3 x = add(*e[0], scale(along, t));
        if (bvt::PointInFace(face, x))
            points[count++] = x;
    }
    float planeD = dot(tri.n, tri.a);
    // j starts at the last vertex to close the outline. With no vertices it wraps round, but the
    // loop body never runs.
    for (uint32_t i = 0, j = face.VertexCount - 1; count < 2 && i < face.VertexCount; j = i++) {
        MTH_VECTOR3 pj, pi;
        if (!bvt::FaceVertex(face, j, &pj) || !bvt::FaceVertex(face, i, &pi))
            return;
        float sj = dot(tri.n, pj) - planeD, si = dot(tri.n, pi) - planeD;
        // +0 and -0 differ in sign yet compare equal; the second test keeps them from a division
        // by zero.
        if (negative(sj) == negative(si) || si == sj)
            continue;
        float t = sj / (sj - si);
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        MTH_VECTOR3 x = add(pj, scale(sub(pi, pj), t));
        if (tri.Contains(x))
            points[count++] = x;
    }
    if (count < 2)
        return;

    Span piece;
    float u[2], depth[2];
    for (int p = 0; p < 2; ++p)
        if (!tri.Coordinates(points[p], &u[p], &depth[p]))
            return;
    int first = u[0] < u[1] ? 0 : 1;
    piece = {u[first], depth[first], u[1 - first], depth[1 - first]};
    // Snaps the ends to thousandths, 0.1237 becoming 0.124, so ends that round to the same step
    // are equal floats and adjoining spans can meet exactly.
    piece.u0 = float(int(piece.u0 * 1000.0f + 0.5f)) * 0.001f;
    piece.u1 = float(int(piece.u1 * 1000.0f + 0.5f)) * 0.001f;
    merge(piece);
}

} // namespace

void qenISP_ClipTriangle(MTH_VECTOR3& a, MTH_VECTOR3& v1, MTH_VECTOR3& v2,
                         QEN_CLIPTRIANGLECB callback, uint32_t value) {
    Triangle tri;
    tri.a = a;
    tri.v1 = v1;
    tri.v2 = v2;
    tri.e1 = sub(v1, a);
    tri.e2 = sub(v2, a);
    tri.far = sub(v2, v1);
    tri.n = cross(tri.e1, tri.e2);
    tri.e11 = dot(tri.e1, tri.e1);
    tri.e22 = dot(tri.e2, tri.e2);
    tri.e12 = dot(tri.e1, tri.e2);
    tri.den = tri.e12 * tri.e12 - tri.e11 * tri.e22;

    nIntervals = 0;
    // Starts with the whole triangle visible. If no face cuts it, the callback gets a, v1 and v2
    // once.
    Intervals[nIntervals++] = {0.0f, 1.0f, 1.0f, 1.0f};

    // A flat triangle sees nothing to clip.
    uint32_t nodes = tri.den != 0.0f ? bvt::NodeCount() : 0;
    int top = 0;
    if (nodes)
        ClipStack[top++] = 0;
    uint32_t visits = 0;
    while (top > 0) {
        const sISPBVTCELL* node = bvt::Node(ClipStack[--top]);
        if (!node || !tri.Overlaps(node->Center, node->Half))
            continue;
        // More overlapping visits than there are nodes means some node was reached twice. What has
        // been clipped so far is still handed back.
        if (++visits > nodes) {
            hlpERROR("\"Collision tree loops\": walk stopped");
            break;
        }
        if (node->FirstChild) {
            if (top + 2 > ISP_BVT_STACK) {
                hlpERROR("\"Collision tree too deep\": walk stopped");
                break;
            }
            ClipStack[top++] = node->FirstChild;
            ClipStack[top++] = node->SecondChild;
            continue;
        }
        // In a leaf, SecondChild holds the kind bits and is also the word Face looks up.
        if ((node->SecondChild & ISP_LEAF_KIND_MASK) != ISP_LEAF_FACE)
            continue;
        if (const sISPBVTFACE* face = bvt::Face(node->SecondChild))
            clipFace(tri, *face);
    }

    for (int i = 0; i < nIntervals; ++i) {
        const Span& s = Intervals[i];
        MTH_VECTOR3 p0 = add(a, scale(sub(add(v1, scale(tri.far, s.u0)), a), s.d0));
        MTH_VECTOR3 p1 = add(a, scale(sub(add(v1, scale(tri.far, s.u1)), a), s.d1));
        callback(a, p0, p1, value);
    }
}
