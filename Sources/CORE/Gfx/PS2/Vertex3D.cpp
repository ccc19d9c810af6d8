/*
 * Vector and matrix arithmetic for 3D transforms. Points are row vectors multiplied from the left,
 * so a matrix keeps its axes in rows 0 to 2 and its translation in row 3, and in a product the
 * left matrix acts first. The rotation builders take degrees, while the trigonometric wrappers at
 * the end work in radians. Divisors and lengths are not tested for zero, which is left to the
 * caller.
 */
#include "CORE/Gfx/PS2/Vertex3D.h"

#include <cmath>

const Vertex3D Vertex3D::msGZero = {0.0f, 0.0f, 0.0f};
const Vertex3D Vertex3D::msGUnitX = {1.0f, 0.0f, 0.0f};
const Vertex3D Vertex3D::msGUnitY = {0.0f, 1.0f, 0.0f};
const Vertex3D Vertex3D::msGUnitZ = {0.0f, 0.0f, 1.0f};
Vertex3D gScratchVert3D;
Vertex4D gScratchVert4D;

namespace {
constexpr float kDegToRad = 0.017453294f;
} // namespace

Vertex3D& Vertex3D::operator+=(const Vertex3D& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
}

Vertex3D& Vertex3D::operator-=(const Vertex3D& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
}

Vertex3D& Vertex3D::operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

Vertex3D Vertex3D::operator/(float f) const {
    // One division and then multiplications: quicker than dividing each component, though the last
    // bit may differ from a true division.
    const float r = 1.0f / f;
    return {x * r, y * r, z * r};
}

Vertex3D& Vertex3D::operator/=(float f) {
    return *this *= 1.0f / f;
}

Vertex3D Vertex3D::Rotate(const Matrix4D& m) const {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}

Vertex3D Vertex3D::RotateTranslate(const Matrix4D& m) const {
    Vertex3D r = Rotate(m);
    r.x += m.m[3][0];
    r.y += m.m[3][1];
    r.z += m.m[3][2];
    return r;
}

// Multiplies by the transpose of the upper 3 x 3 part, which undoes Rotate as long as the rows are
// perpendicular and of unit length. A scale in the matrix would be applied a second time, not
// removed.
Vertex3D Vertex3D::InverseRotate(const Matrix4D& m) const {
    return {x * m.m[0][0] + y * m.m[0][1] + z * m.m[0][2],
            x * m.m[1][0] + y * m.m[1][1] + z * m.m[1][2],
            x * m.m[2][0] + y * m.m[2][1] + z * m.m[2][2]};
}

Vertex4D Vertex3D::RotateTranslateProject(const Matrix4D& m) const {
    float r[4];
    for (int k = 0; k < 4; ++k) {
        r[k] = x * m.m[0][k] + y * m.m[1][k] + z * m.m[2][k] + m.m[3][k];
    }
    // The fourth component returned is the reciprocal, not the w that was divided by: r = {4, 2,
    // 1, 2} gives {2, 1, 0.5, 0.5}. r[3] must not be zero.
    const float q = 1.0f / r[3];
    return {r[0] * q, r[1] * q, r[2] * q, q};
}

// A shortcut for points already in view space, where z itself is the divisor. It reads six matrix
// elements and matches RotateTranslateProject only if the remaining ones are zero and m[2][3] is
// 1.
Vertex4D Vertex3D::Project(const Matrix4D& m) const {
    const float q = 1.0f / z;
    return {(x * m.m[0][0] + z * m.m[2][0]) * q, (y * m.m[1][1] + z * m.m[2][1]) * q,
            (z * m.m[2][2] + m.m[3][2]) * q, q};
}

float Vertex3D::Length() const {
    return SquareRoot(SquaredLength());
}

// The vector must have some length: for a zero vector the factor is infinite and the components
// become NaN.
void Vertex3D::Normalize() {
    *this *= 1.0f / Length();
}

Vertex3D Vertex3D::CrossProduct(const Vertex3D& o) const {
    // The order of the operands sets the sign: X cross Y gives +Z, Y cross X gives -Z.
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
}

Vertex3D operator*(float f, const Vertex3D& v) {
    return {f * v.x, f * v.y, f * v.z};
}

// Multiplies component by component; this is not a dot product.
Vertex4D& Vertex4D::operator*=(const Vertex4D& o) {
    x *= o.x;
    y *= o.y;
    z *= o.z;
    w *= o.w;
    return *this;
}

Vertex4D& Vertex4D::operator+=(const Vertex4D& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    w += o.w;
    return *this;
}

Vertex4D& Vertex4D::operator-=(const Vertex4D& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    w -= o.w;
    return *this;
}

Vertex4D& Vertex4D::operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
}

Vertex4D Vertex4D::operator/(float f) const {
    const float r = 1.0f / f;
    return {x * r, y * r, z * r, w * r};
}

Vertex4D& Vertex4D::operator/=(float f) {
    return *this *= 1.0f / f;
}

Vertex4D operator*(float f, const Vertex4D& v) {
    return {f * v.x, f * v.y, f * v.z, f * v.w};
}

void Matrix4D::Identity() {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
}

void Matrix4D::RotateX(float degrees) {
    const float a = degrees * kDegToRad, c = Cos(a), s = Sin(a);
    Identity();
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
}

void Matrix4D::RotateY(float degrees) {
    const float a = degrees * kDegToRad, c = Cos(a), s = Sin(a);
    Identity();
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
}

// With row vectors, 90 degrees turns +X into +Y. In the same way RotateX turns +Y into +Z, and
// RotateY turns +Z into +X.
void Matrix4D::RotateZ(float degrees) {
    const float a = degrees * kDegToRad, c = Cos(a), s = Sin(a);
    Identity();
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
}

// Expects a unit quaternion. The turn runs opposite to the Rotate builders: {0, 0, 0.7071, 0.7071}
// makes m[0][1] -1 and sends +X to -Y, where RotateZ(90) sends it to +Y. Column 3 is not written,
// so it must already hold 0, 0, 0, 1 if the matrix is to be multiplied or used to project.
void Matrix4D::MakeFromQuaternion(const Vertex4D& q, const Vertex3D& v) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m[0][1] = 2 * x * y - 2 * w * z;
    m[0][2] = 2 * x * z + 2 * w * y;
    m[1][0] = 2 * x * y + 2 * w * z;
    m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m[1][2] = 2 * y * z - 2 * w * x;
    m[2][0] = 2 * x * z - 2 * w * y;
    m[2][1] = 2 * y * z + 2 * w * x;
    m[2][2] = 1 - 2 * x * x - 2 * y * y;
    m[3][0] = v.x;
    m[3][1] = v.y;
    m[3][2] = v.z;
}

Matrix4D Matrix4DMultiply(const Matrix4D& a, const Matrix4D& b) {
    Matrix4D r;
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            r.m[i][k] = a.m[i][0] * b.m[0][k] + a.m[i][1] * b.m[1][k] + a.m[i][2] * b.m[2][k] +
                        a.m[i][3] * b.m[3][k];
        }
    }
    return r;
}

// Valid only for a rotation plus a translation: the rotation is transposed, and the translation is
// negated and turned back through it. RotateZ(90) with translation {1, 0, 0} gives the translation
// {0, 1, 0}. Column 3 of out keeps what it held.
void Matrix4DFastInverse(Matrix4D* out, const Matrix4D* in) {
    const Matrix4D src = *in; // out may be in
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out->m[r][c] = src.m[c][r];
        }
    }
    for (int c = 0; c < 3; ++c) {
        out->m[3][c] =
            -(src.m[3][0] * src.m[c][0] + src.m[3][1] * src.m[c][1] + src.m[3][2] * src.m[c][2]);
    }
}

float SquareRoot(float f) {
    return std::sqrt(f);
}
float Sin(float f) {
    return sinf(f);
}
float Cos(float f) {
    return cosf(f);
}
float Tan(float f) {
    return tanf(f);
}
// The result is in radians; an argument outside -1 to 1, which rounding in a dot product can
// cause, gives NaN. The same holds for ASin.
float ACos(float f) {
    return acosf(f);
}
float ASin(float f) {
    return asinf(f);
}
float ATan(float f) {
    return atanf(f);
}
