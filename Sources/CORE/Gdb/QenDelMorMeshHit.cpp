// Hit volumes and hit rays of model objects: the object box and ellipsoid, the vertical
// cylinder, and the model elements (each model's oriented-box tree, or its collision nodes).

#include <cmath>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorPrimitives.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

// Starting value for nearest-hit searches. It only has to exceed distances and ray parameters that
// count as hits, while still fitting in a float.
constexpr float kBig = 3.4e37f;

struct QEN_OBJECT_DELMORMESH* Data(sQENOBJECT* object) {
    return static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData);
}

float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Rows 0 to 2 of a matrix are the axes of its frame and row 3 is the translation, so Row(m, 3)
// gives the frame's origin.
MTH_VECTOR3 Row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
// Multiplies by the transpose of the 3x3 part, which undoes the rotation only while the rows are
// unit length and perpendicular. The translation is not touched: for a point, the caller subtracts
// Row(m, 3) first; for a direction, nothing is subtracted.
MTH_VECTOR3 Rows(const sMTHMATRIX43& m, const MTH_VECTOR3& v) {
    return {Dot(v, Row(m, 0)), Dot(v, Row(m, 1)), Dot(v, Row(m, 2))};
}
// A zero vector comes back unchanged instead of being divided by zero.
MTH_VECTOR3 Normalised(MTH_VECTOR3 v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? MTH_VECTOR3{v.x / l, v.y / l, v.z / l} : v;
}

bool HasTree(const _GDB_DELMOR_MODEL& m) {
    return (m.Flags & GDB_DELMOR_MODEL_OBBTREE) && m.pObbs && m.ObbCount;
}
bool HasComo(const _GDB_DELMOR_MODEL& m) {
    return m.pComoNodes && m.ComoNodeCount;
}
// Reads pScene without a check, so callers test it for null first. An ActiveModel that is -1 or
// past the last model, or a non-zero SeveralModels, sends the caller to the loop over the mask.
bool OneModel(const struct QEN_OBJECT_DELMORMESH* d) {
    return d->ActiveModel >= 0 && d->ActiveModel < d->pScene->ModelCount && !d->SeveralModels;
}
// Shifting a 32-bit value by 32 or more is undefined, so models from 32 up share the whole mask
// and count as present when any bit is set. With mask 5, models 0 and 2 are in, model 1 is out and
// model 40 is in.
bool InMask(const struct QEN_OBJECT_DELMORMESH* d, int model) {
    return d->ModelMask & (model < 32 ? 1u << model : 0xFFFFFFFFu);
}

// A collision node's frame in the object: rotation R·N and origin position·N.
struct ComoFrame {
    sMTHMATRIX43 n;   // parent node matrix
    sMTHMATRIX43 r;   // the node's own rotation
    MTH_VECTOR3 half; // box half sizes; the sphere's radius
};

// Collects what both the volume and the ray tests need from a node. For a kind outside the box to
// cylinder range it returns false and leaves f unwritten, so the caller must skip that node.
bool ComoShape(const _GDB_DELMOR_MODEL& m, struct QEN_OBJECT_DELMORMESH* d, const GDB_COMO_NODE& c,
               ComoFrame* f) {
    if (c.Kind < GDB_COMO_BOX || c.Kind > GDB_COMO_CYLINDER) {
        return false;
    }
    f->n = sMTHMATRIX43{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    ComoGetNodeToQenObjectMatrix(&f->n, &m, d, &c);
    mthQ_BuildMatrix43(&c.Rotation, &f->r);
    // Only a box has three separate half sizes. The other kinds keep their radius in Sizes[0],
    // which is copied to all three axes; for a cylinder, ComoVolume then replaces z using the
    // length in Sizes[1].
    f->half = c.Kind == GDB_COMO_BOX ? MTH_VECTOR3{c.Sizes[0], c.Sizes[1], c.Sizes[2]}
                                     : MTH_VECTOR3{c.Sizes[0], c.Sizes[0], c.Sizes[0]};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hit volumes

// Boxes of a tree walk still to visit, first children first. At most a second child waits
// beside each box on the path down, so a tree as deep as the loader keeps them fits the list;
// a deeper one built in memory is walked no further.
class TreeWalk {
public:
    // The root is box 0. For a tree without boxes the range check in next() rejects it, and the
    // walk ends at once.
    explicit TreeWalk(const _GDB_DELMOR_MODEL& m) : m_(m) { push(0); }
    // The next box of the tree, or -1 when the walk is over.
    int next() {
        while (count_ > 0) {
            const int n = boxes_[--count_];
            // Children lie after their parent and inside the tree; an absent child (-1)
            // beside a present one is skipped.
            if (n >= 0 && uint32_t(n) < m_.ObbCount) {
                return n;
            }
        }
        return -1;
    }
    // The box's children, to be visited before anything waiting.
    void descend(const CDelMorObb& box) {
        // The list is last in, first out, so the second child goes in first. With children 1 and
        // 4, 4 is pushed, then 1; next() returns 1, and 4 waits until everything below 1 has been
        // visited.
        push(box.SecondChild);
        push(box.FirstChild);
    }

private:
    void push(int n) {
        // When the list is full the child is dropped, which keeps the write inside boxes_ and
        // leaves that branch unvisited.
        if (count_ < kCapacity) {
            boxes_[count_++] = n;
        }
    }
    static constexpr int kCapacity = GDB_DELMOR_MAX_OBB_DEPTH;
    const _GDB_DELMOR_MODEL& m_;
    int boxes_[kCapacity];
    int count_ = 0;
};

// Both links must be -1. A box with a single child is still an inner box and is only used to
// decide whether to go further down.
bool IsLeaf(const CDelMorObb& box) {
    return box.FirstChild == -1 && box.SecondChild == -1;
}

// Every touching leaf adds its impact, in the order of the tree.
void TreeVolume(const CDelMorObb& query, sQENOBJECT* o, sQENHITVOL* v, const _GDB_DELMOR_MODEL& m) {
    TreeWalk walk(m);
    for (int n = walk.next(); n >= 0; n = walk.next()) {
        const CDelMorObb& node = m.pObbs[n];
        sMTHMATRIX43 local, world;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                local.m[r][c] = node.Rotation[r][c];
            }
        }
        local.m[3][0] = node.Centre.x, local.m[3][1] = node.Centre.y, local.m[3][2] = node.Centre.z;
        // The box frame is multiplied by the object's matrix, so the rows of world hold the box
        // axes and centre in world space.
        mthMat43_MulMatF(&world, &local, &Data(o)->XForm.Ref);
        CDelMorObb box;
        box.HalfSize = node.HalfSize;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                box.Rotation[r][c] = world.m[r][c];
            }
        }
        const MTH_VECTOR3 centre = Row(world, 3);
        // The centre is taken relative to the volume's centre, which is why the query box needs no
        // position of its own.
        box.Centre = Sub(centre, v->Centre);
        // A box that does not touch the query ends its branch: its children are not pushed, so
        // they are never tested.
        if (!TestObbVsRelObb(query, box)) {
            continue;
        }
        if (!IsLeaf(node)) {
            walk.descend(node);
            continue;
        }
        // With the list full or absent the walk goes on but records nothing more, so ImpactCount
        // never passes QEN_MAX_VOLIMPACTS.
        if (v->ImpactCount >= uint32_t(QEN_MAX_VOLIMPACTS) || !v->pImpacts) {
            continue;
        }
        sQENHITVOLIMPACT& impact = v->pImpacts[v->ImpactCount++];
        v->VolFlags |= QEN_HITVOL_IMPACT;
        impact.Kind = 0;
        // The impact describes the leaf rather than an exact contact: the normal is the box's
        // third axis in world space and the point is its centre.
        impact.Normal = Row(world, 2);
        impact.AxisClass = qenGC_AxisClass(impact.Normal);
        impact.Point = centre;
        impact.pObject = o;
        impact.SurfaceByte = 255;
    }
}

void ComoVolume(sQENOBJECT* o, sQENHITVOL* v, const _GDB_DELMOR_MODEL& m) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    const sMTHMATRIX43& w = d->XForm.Ref;
    for (int i = 0; i < m.ComoNodeCount; ++i) {
        const GDB_COMO_NODE& c = m.pComoNodes[i];
        ComoFrame f;
        if (!ComoShape(m, d, c, &f)) {
            continue;
        }
        sMTHMATRIX43 rn, frame;
        // Only the rotation is wanted from these products. The translation row of frame is
        // overwritten further down with the origin worked out separately.
        f.r.m[3][0] = f.r.m[3][1] = f.r.m[3][2] = 0;
        mthMat43_MulMatF(&rn, &f.r, &f.n);
        mthMat43_MulMatF(&frame, &rn, &w);
        // The node's position is a point in its parent node's space, so it goes through the parent
        // matrix first and the object matrix second.
        MTH_VECTOR3 origin = c.Position;
        mthMat43_ApplyV3(&f.n, &origin);
        mthMat43_ApplyV3(&w, &origin);
        MTH_VECTOR3 half = f.half;
        // A cylinder's position is the middle of its base, while the box test wants the centre.
        // With radius 2 and length 6, half becomes (2, 2, 3) and the origin moves 3 along the
        // cylinder's axis.
        if (c.Kind == GDB_COMO_CYLINDER) {
            half.z = c.Sizes[1] * 0.5f;
            const MTH_VECTOR3 up = Row(frame, 2);
            origin = {origin.x + up.x * half.z, origin.y + up.y * half.z, origin.z + up.z * half.z};
        }
        frame.m[3][0] = origin.x, frame.m[3][1] = origin.y, frame.m[3][2] = origin.z;
        // The volume's centre in the node's frame: subtract the origin, then apply the transposed
        // rotation. From here spheres and cylinders are tested as the boxes that enclose them.
        const MTH_VECTOR3 local = Rows(frame, Sub(v->Centre, origin));
        const MTH_VECTOR3 lo{-half.x, -half.y, -half.z};
        qenGC_FillHitVolFromOBOX(o, v, &frame, &local, &lo, &half);
    }
}

void ElementVolume(sQENOBJECT* o, sQENHITVOL* v) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    if (!d->pScene) {
        return;
    }
    CDelMorObb query;
    // Only the size is set here; TreeVolume accounts for the position by shifting each tree box by
    // the volume's centre.
    query.HalfSize = v->Half;
    // A single active model uses its tree and falls back to collision nodes only when it has none.
    // In the loop over the mask below, a model that has both is tested with both.
    if (OneModel(d)) {
        const _GDB_DELMOR_MODEL& m = d->pScene->pModels[d->ActiveModel];
        if (HasTree(m)) {
            TreeVolume(query, o, v, m);
        } else if (HasComo(m)) {
            ComoVolume(o, v, m);
        }
        return;
    }
    for (int i = 0; i < d->pScene->ModelCount; ++i) {
        const _GDB_DELMOR_MODEL& m = d->pScene->pModels[i];
        if (!InMask(d, i)) {
            continue;
        }
        if (HasTree(m)) {
            TreeVolume(query, o, v, m);
        }
        if (HasComo(m)) {
            ComoVolume(o, v, m);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hit rays

// The nearest leaf the line meets. Of leaves at one distance the one met later in the
// order of the tree wins, as the second child wins a tie at every box.
bool LineTree(const _GDB_DELMOR_MODEL& m, const DelLine& line, float* best, DelLine* hit) {
    bool found = false;
    TreeWalk walk(m);
    for (int n = walk.next(); n >= 0; n = walk.next()) {
        const CDelMorObb& node = m.pObbs[n];
        if (!IsLeaf(node)) {
            if (RayBoxDistTest(node, line) != -1.0f) {
                walk.descend(node);
            }
            continue;
        }
        DelLine leaf{};
        const float t = RayBoxTestFillLine(node, line, &leaf);
        if (t != -1.0f && (!found || t <= *best)) {
            *best = t;
            *hit = leaf;
            found = true;
        }
    }
    return found;
}

// BestParam is a fraction of the ray's direction vector, not a distance. Storing it also shortens
// the ray for later tests, which read it as their far limit.
void WriteHit(sQENOBJECT* o, sQENHITRAY* ray, const MTH_VECTOR3& point, const MTH_VECTOR3& normal,
              float param) {
    ray->HitPoint = point;
    ray->HitNormal = normal;
    ray->MapSlot = 255;
    ray->pHitObject = o;
    ray->HitFlags |= QEN_HITRAY_HIT;
    ray->BestParam = param;
    ray->SurfaceByte = uint8_t(o->LevelFileWord & 0xFF);
}

// Distances along the unit line are compared with the ray's limits scaled by its length. For
// direction (0, 0, 10), MinParam 0.2 and BestParam 0.5, the accepted range is 2 to 5, and a hit at
// 4 is stored as 0.4. The division needs a non-zero direction, which FillHitRay checks.
void TreeRay(sQENOBJECT* o, sQENHITRAY* ray, const _GDB_DELMOR_MODEL& m) {
    const sMTHXFORM& x = Data(o)->XForm;
    const float length = std::sqrt(Dot(ray->Direction, ray->Direction));
    DelLine line;
    line.Point = ray->Start;
    mthX_IApplyV3(&x, &line.Point);
    line.Direction = {ray->Direction.x / length, ray->Direction.y / length,
                      ray->Direction.z / length};
    mthX_IApplyN3(&x, &line.Direction);
    float best = kBig;
    DelLine hit{};
    if (!LineTree(m, line, &best, &hit) || best < length * ray->MinParam ||
        best > length * ray->BestParam) {
        return;
    }
    // The filled line holds the hit: Point is where the box is met and Direction its normal, both
    // in object space until transformed here.
    MTH_VECTOR3 normal = Normalised(hit.Direction);
    mthX_ApplyN3(&x, &normal);
    MTH_VECTOR3 point = hit.Point;
    mthX_ApplyV3(&x, &point);
    WriteHit(o, ray, point, normal, best / length);
}

// The line in a collision node's frame, from the line in object space.
DelLine FrameLine(const ComoFrame& f, const GDB_COMO_NODE& c, const DelLine& object) {
    DelLine l;
    l.Direction = Rows(f.r, Rows(f.n, object.Direction));
    const MTH_VECTOR3 inNode = Rows(f.n, Sub(object.Point, Row(f.n, 3)));
    l.Point = Rows(f.r, Sub(inNode, c.Position));
    return l;
}

} // namespace

float qenOB_DELMORMESH_NearestCOMO_NODEtoRay(struct QEN_OBJECT_DELMORMESH* d, int model,
                                             const DelLine& world, const sMTHMATRIX43& w,
                                             int* nodeOut, DelLine* localOut, float minimum) {
    const _GDB_DELMOR_MODEL& m = d->pScene->pModels[model];
    CDelMorManager worker;
    worker.SetScene(d);
    // The nodes are flattened before ComoShape asks for any parent matrix. If that fails the
    // result is a miss, and nodeOut and localOut are left unwritten.
    if (!worker.FlattenAllNodesToQenSpace()) {
        return -1.0f;
    }
    DelLine object;
    object.Point = Rows(w, Sub(world.Point, Row(w, 3)));
    object.Direction = Rows(w, world.Direction);
    float best = kBig;
    bool found = false;
    for (int i = 0; i < m.ComoNodeCount; ++i) {
        const GDB_COMO_NODE& c = m.pComoNodes[i];
        ComoFrame f;
        if (!ComoShape(m, d, c, &f)) {
            continue;
        }
        DelLine local{};
        float t;
        // A sphere has no orientation to respect, so it is tested in world space and its local
        // line stays zero. ComoRay does not read the local line for spheres.
        if (c.Kind == GDB_COMO_SPHERE) {
            MTH_VECTOR3 centre = c.Position;
            mthMat43_ApplyV3(&f.n, &centre);
            mthMat43_ApplyV3(&w, &centre);
            t = RaySphereDistTest(centre, c.Sizes[0], world);
        } else {
            local = FrameLine(f, c, object);
            t = c.Kind == GDB_COMO_BOX ? RayAABoxDistTest(f.half, local)
                                       : RayCylinderDistTest(c.Sizes[0], c.Sizes[1], local);
        }
        // Shapes behind the start or around it give t below the minimum: they must not hide
        // a node hit in front.
        if (t != -1.0f && t >= minimum && t < best) {
            best = t;
            *nodeOut = i;
            *localOut = local;
            found = true;
        }
    }
    return found ? best : -1.0f;
}

namespace {

void ComoRay(sQENOBJECT* o, sQENHITRAY* ray, int model) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    const _GDB_DELMOR_MODEL& m = d->pScene->pModels[model];
    const sMTHMATRIX43& w = d->XForm.Ref;
    const float length = std::sqrt(Dot(ray->Direction, ray->Direction));
    DelLine world;
    world.Point = ray->Start;
    world.Direction = {ray->Direction.x / length, ray->Direction.y / length,
                       ray->Direction.z / length};
    int node = -1;
    DelLine local{};
    const float minimum = length * ray->MinParam;
    const float dist =
        qenOB_DELMORMESH_NearestCOMO_NODEtoRay(d, model, world, w, &node, &local, minimum);
    // This return also guards the index below: node is still -1 when nothing was hit.
    if (dist == -1.0f || dist < minimum || dist > length * ray->BestParam) {
        return;
    }
    const GDB_COMO_NODE& c = m.pComoNodes[node];
    ComoFrame f;
    // The search hands back only the index and the local line, so the frame is built again. The
    // result needs no check, as the search returns only nodes for which ComoShape succeeded.
    ComoShape(m, d, c, &f);
    MTH_VECTOR3 point{world.Point.x + world.Direction.x * dist,
                      world.Point.y + world.Direction.y * dist,
                      world.Point.z + world.Direction.z * dist};
    MTH_VECTOR3 normal;
    if (c.Kind == GDB_COMO_SPHERE) {
        MTH_VECTOR3 centre = c.Position;
        mthMat43_ApplyV3(&f.n, &centre);
        mthMat43_ApplyV3(&w, &centre);
        normal = Sub(point, centre);
    } else {
        DelLine out{};
        if (c.Kind == GDB_COMO_BOX) {
            RayAABoxTestFillLine(f.half, local, &out);
        } else {
            RayCylinderTestFillLine(c.Sizes[0], c.Sizes[1], local, &out);
        }
        // Back to world space in the reverse order of FrameLine: own rotation, position, parent
        // node, object. The normal below takes the same path without the position, since a
        // direction has no place.
        point = out.Point;
        mthMat43_ApplyN3(&f.r, &point);
        point = {point.x + c.Position.x, point.y + c.Position.y, point.z + c.Position.z};
        mthMat43_ApplyV3(&f.n, &point);
        mthMat43_ApplyV3(&w, &point);
        normal = out.Direction;
        mthMat43_ApplyN3(&f.r, &normal);
        mthMat43_ApplyN3(&f.n, &normal);
        mthMat43_ApplyN3(&w, &normal);
    }
    normal = Normalised(normal);
    // The stored normal is the reverse of the computed one; for a sphere it points from the hit
    // towards the centre.
    WriteHit(o, ray, point, {-normal.x, -normal.y, -normal.z}, dist / length);
    ray->HitElement = int32_t(c.BoneId);
}

void ElementRay(sQENOBJECT* o, sQENHITRAY* ray) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    if (!d->pScene) {
        return;
    }
    if (OneModel(d)) {
        const _GDB_DELMOR_MODEL& m = d->pScene->pModels[d->ActiveModel];
        if (HasTree(m)) {
            TreeRay(o, ray, m);
        } else if (HasComo(m)) {
            ComoRay(o, ray, d->ActiveModel);
        }
        return;
    }
    float best = kBig;
    for (int i = 0; i < d->pScene->ModelCount; ++i) {
        const _GDB_DELMOR_MODEL& m = d->pScene->pModels[i];
        if (!InMask(d, i)) {
            continue;
        }
        // Each model works on a copy, and *ray changes only for a nearer hit. Later copies then
        // start with the shortened BestParam, so a farther model cannot replace it. If the ray
        // arrived with a hit from another object, an unchanged copy may be written back, which
        // alters nothing.
        sQENHITRAY copy = *ray;
        if (HasTree(m)) {
            TreeRay(o, &copy, m);
        }
        if (HasComo(m)) {
            ComoRay(o, &copy, i);
        }
        if ((copy.HitFlags & QEN_HITRAY_HIT) && copy.BestParam < best) {
            best = copy.BestParam;
            *ray = copy;
        }
    }
}

} // namespace

// Bound is read as it stands and not recomputed here, so it must be up to date before the call.
// Boxes that merely touch pass this first test.
void qenOB_DELMORMESH_FillHitVol(sQENOBJECT* o, sQENHITVOL* v) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    const sQENBOUNDVOL& b = d->Bound;
    if (b.WMax.x < v->BoxMin.x || b.WMax.y < v->BoxMin.y || b.WMax.z < v->BoxMin.z ||
        v->BoxMax.x < b.WMin.x || v->BoxMax.y < b.WMin.y || v->BoxMax.z < b.WMin.z) {
        return;
    }
    switch (d->HitVolMode) {
        case 0: {
            MTH_VECTOR3 p = v->Centre;
            mthX_IApplyV3(&d->XForm, &p);
            qenGC_FillHitVolFromOBOX(o, v, &d->XForm.Ref, &p, &b.OMin, &b.OMax);
            break;
        }
        case 1: {
            MTH_VECTOR3 p = v->Centre;
            mthX_IApplyV3(&d->XForm, &p);
            // The ellipsoid is the one inscribed in the object box. For OMin.x = -1 and OMax.x = 5
            // the half size is 3 and the centre 2.
            const MTH_VECTOR3 r{(b.OMax.x - b.OMin.x) * 0.5f, (b.OMax.y - b.OMin.y) * 0.5f,
                                (b.OMax.z - b.OMin.z) * 0.5f};
            const MTH_VECTOR3 c{b.OMin.x + r.x, b.OMin.y + r.y, b.OMin.z + r.z};
            qenGC_FillHitVolFromOELLIPSOID(o, v, &d->XForm.Ref, &p, &c, &r);
            break;
        }
        case 2:
            ElementVolume(o, v);
            break;
        case 5: {
            // An upright cylinder around the bound's centre, tested against the volume's centre
            // point only. The half height is WRadius and the radius is the horizontal length of
            // OMin: for OMin.x = -3 and OMin.y = -4 it is 5.
            const MTH_VECTOR3 dv = Sub(b.WCenter, v->Centre);
            if (dv.z * dv.z < b.WRadius * b.WRadius &&
                dv.x * dv.x + dv.y * dv.y < b.OMin.x * b.OMin.x + b.OMin.y * b.OMin.y) {
                // Appended, so that contacts found earlier in the query stay in the list.
                if (sQENHITVOLIMPACT* impact = qenGC_AddImpact(v)) {
                    impact->pObject = o;
                }
            }
            break;
        }
        default:
            break;
    }
}

void qenOB_DELMORMESH_FillHitRay(sQENOBJECT* o, sQENHITRAY* ray) {
    struct QEN_OBJECT_DELMORMESH* d = Data(o);
    const MTH_VECTOR3& D = ray->Direction;
    const float dd = Dot(D, D);
    // Written as a negation so that a NaN length is refused too. The divisions by dd here and by
    // the length in TreeRay and ComoRay depend on it.
    if (!(dd > 0.0f)) {
        return; // a ray without length meets nothing
    }
    const sQENBOUNDVOL& b = d->Bound;
    // u0 is where the line passes closest to the bound's centre, and q is the offset there. Start
    // (0, 0, 0), direction (10, 0, 0) and centre (5, 3, 0) give u0 = 0.5 and q = (0, -3, 0), so a
    // radius of 2 is rejected since 4 < 9. u0 is not clamped, so a sphere behind the start still
    // passes and is left to the tests below.
    const float u0 = -Dot(D, Sub(ray->Start, b.WCenter)) / dd;
    const MTH_VECTOR3 q{ray->Start.x + D.x * u0 - b.WCenter.x,
                        ray->Start.y + D.y * u0 - b.WCenter.y,
                        ray->Start.z + D.z * u0 - b.WCenter.z};
    if (b.WRadius * b.WRadius < Dot(q, q)) {
        return;
    }
    switch (d->HitRayMode) {
        case 0:
            qenGC_FillHitRayFromOBOX(o, ray, &d->XForm, &b.OMin, &b.OMax);
            break;
        case 1: {
            const MTH_VECTOR3 r{(b.OMax.x - b.OMin.x) * 0.5f, (b.OMax.y - b.OMin.y) * 0.5f,
                                (b.OMax.z - b.OMin.z) * 0.5f};
            const MTH_VECTOR3 c{b.OMin.x + r.x, b.OMin.y + r.y, b.OMin.z + r.z};
            qenGC_FillHitRayFromOELLIPSOID(o, ray, &d->XForm, &c, &r);
            break;
        }
        case 2:
            ElementRay(o, ray);
            break;
        default:
            break;
    }
}
