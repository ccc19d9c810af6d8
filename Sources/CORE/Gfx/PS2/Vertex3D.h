#pragma once
// The small float types of the graphics device: row vectors, and 4x4 matrices applied to
// them on the left (p M), so a matrix's row 3 holds the translation.
#include <cstdint>

struct Matrix4D;
struct Vertex4D;

struct Vertex3D {
    float x, y, z;

    static const Vertex3D msGZero;
    static const Vertex3D msGUnitX;
    static const Vertex3D msGUnitY;
    static const Vertex3D msGUnitZ;

    Vertex3D() = default;
    Vertex3D(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    explicit Vertex3D(const float* f) : x(f[0]), y(f[1]), z(f[2]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    bool operator!=(const Vertex3D& o) const { return x != o.x || y != o.y || z != o.z; }
    Vertex3D operator-(const Vertex3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vertex3D operator-() const { return {-x, -y, -z}; }
    Vertex3D& operator+=(const Vertex3D& o);
    Vertex3D& operator-=(const Vertex3D& o);
    Vertex3D& operator*=(float f);
    Vertex3D operator/(float f) const;
    Vertex3D& operator/=(float f);

    Vertex3D Rotate(const Matrix4D& m) const;
    Vertex3D RotateTranslate(const Matrix4D& m) const;
    Vertex3D InverseRotate(const Matrix4D& m) const;
    // The full product divided by its w; the result's w is 1 / w.
    Vertex4D RotateTranslateProject(const Matrix4D& m) const;
    // Shortcut for projection matrices (only the entries a projection uses).
    Vertex4D Project(const Matrix4D& m) const;
    float SquaredLength() const { return x * x + y * y + z * z; }
    float Length() const;
    void Normalize();
    float DotProduct(const Vertex3D& o) const { return x * o.x + y * o.y + z * o.z; }
    Vertex3D CrossProduct(const Vertex3D& o) const;
};
static_assert(sizeof(Vertex3D) == 12);

Vertex3D operator*(float f, const Vertex3D& v);

struct alignas(16) Vertex4D {
    float x, y, z, w;

    Vertex4D() = default;
    Vertex4D(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit Vertex4D(const Vertex3D& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

    bool operator==(const Vertex4D& o) const {
        return x == o.x && y == o.y && z == o.z && w == o.w;
    }
    bool operator!=(const Vertex4D& o) const { return !(*this == o); }
    Vertex4D operator-(const Vertex4D& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vertex4D operator-() const { return {-x, -y, -z, -w}; }
    Vertex4D operator+(const Vertex4D& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vertex4D& operator*=(const Vertex4D& o);
    Vertex4D& operator+=(const Vertex4D& o);
    Vertex4D& operator-=(const Vertex4D& o);
    Vertex4D& operator*=(float f);
    Vertex4D operator/(float f) const;
    Vertex4D& operator/=(float f);
    float SquaredLength() const { return x * x + y * y + z * z + w * w; }
};
static_assert(sizeof(Vertex4D) == 16);

Vertex4D operator*(float f, const Vertex4D& v);

struct alignas(16) Matrix4D {
    float m[4][4];

    Matrix4D() { Identity(); }
    Matrix4D(const Matrix4D&) = default;
    Matrix4D& operator=(const Matrix4D&) = default;

    void Identity();
    // The whole matrix becomes the rotation (degrees).
    void RotateX(float degrees);
    void RotateY(float degrees);
    void RotateZ(float degrees);
    // Rotation of the unit quaternion in the upper 3x3, the vector in row 3; the fourth
    // column is kept.
    void MakeFromQuaternion(const Vertex4D& q, const Vertex3D& v);
};
static_assert(sizeof(Matrix4D) == 64);

// a x b, row by row, in the order of the VU0 routine.
Matrix4D Matrix4DMultiply(const Matrix4D& a, const Matrix4D& b);
// Inverse of a rigid transform; the result's fourth column is kept.
void Matrix4DFastInverse(Matrix4D* out, const Matrix4D* in);

float SquareRoot(float f);
float Sin(float f);
float Cos(float f);
float Tan(float f);
float ACos(float f);
float ASin(float f);
float ATan(float f);

extern Vertex3D gScratchVert3D;
extern Vertex4D gScratchVert4D;
