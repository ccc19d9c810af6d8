/*
 * Collects elements with their boxes and vertices, then lays them out as the flat node, element
 * and vertex arrays that an sGDBMSH points into. Calls must begin with element, because box and
 * vertex act on the last element added. build copies the collected data into arrays the builder
 * owns and can be called again after more additions. The container half keeps no data of its own:
 * it passes numbered slave chunks straight to the ChunkBuilder it was given.
 */
#include "support/MeshBuilder.h"

MeshBuilder& MeshBuilder::element(uint16_t children, const MTH_VECTOR3& translation,
                                  const sMTHQUAT& rotation) {
    elements_.push_back(Element{children, translation, rotation, {}, {}, {}});
    return *this;
}

MeshBuilder& MeshBuilder::box(const MTH_VECTOR3& min, const MTH_VECTOR3& max, bool corners) {
    Element& e = elements_.back();
    e.boxMin = min;
    e.boxMax = max;
    if (corners) {
        // Bits 0, 1 and 2 of c pick max over min for x, y and z, so c = 5 gives (max.x, min.y,
        // max.z).
        for (int c = 0; c < 8; ++c) {
            e.vertices.push_back(
                {(c & 1) ? max.x : min.x, (c & 2) ? max.y : min.y, (c & 4) ? max.z : min.z});
        }
    }
    return *this;
}

MeshBuilder& MeshBuilder::vertex(const MTH_VECTOR3& position) {
    elements_.back().vertices.push_back(position);
    return *this;
}

MeshBuilder MeshBuilder::chain(int levels) {
    MeshBuilder b;
    for (int i = 0; i < levels; ++i) {
        // For three levels the child counts are 1, 1, 0; with zero levels the builder stays empty.
        b.element(i + 1 < levels ? 1 : 0, {1, 0, 0}).box({0, 0, 0}, {1, 1, 1});
    }
    return b;
}

// Rebuilds from scratch, so a second call rewrites the same mesh_ and replaces the arrays an
// earlier result pointed into.
sGDBMSH* MeshBuilder::build() {
    nodes_.clear();
    records_.clear();
    vertices_.clear();
    for (const Element& e : elements_) {
        nodes_.push_back(sGDBMSHNODE{0, e.children});
        std::vector<sGDBMSHVERTEX> vs;
        for (const MTH_VECTOR3& p : e.vertices) {
            vs.push_back(sGDBMSHVERTEX{p, {0, 0}});
        }
        vertices_.push_back(std::move(vs));
    }
    // The vertex lists are complete by now, so the pointers stored here refer to their final
    // storage.
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        sGDBMSHELEMENT r{};
        // The count narrows to 16 signed bits, so an element can describe at most 32767 vertices.
        r.VertexCount = int16_t(e.vertices.size());
        r.Translation = e.translation;
        r.Rotation = e.rotation;
        r.pVertices = vertices_[i].empty() ? nullptr : vertices_[i].data();
        r.BoxMin = e.boxMin;
        r.BoxMax = e.boxMax;
        records_.push_back(r);
    }
    mesh_ = sGDBMSH{};
    mesh_.ElementCount = uint16_t(elements_.size());
    // Taken after the last push_back, since growth would move the arrays; a mesh without elements
    // gets null pointers and a count of 0.
    mesh_.pNodes = nodes_.empty() ? nullptr : nodes_.data();
    mesh_.pElements = records_.empty() ? nullptr : records_.data();
    return &mesh_;
}

// Opens the container at once, so the builder's later calls land inside it until end closes it.
MeshContainerBuilder::MeshContainerBuilder(ChunkBuilder& b) : b_(b) {
    b_.master(0x80000005);
}
MeshContainerBuilder& MeshContainerBuilder::mesh(int32_t sharedIndex) {
    b_.slaveOf(1, sharedIndex);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::rotation(const sMTHQUAT& q) {
    b_.slaveOf(2, q);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::position(const MTH_VECTOR3& p) {
    b_.slaveOf(3, p);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::scale(const MTH_VECTOR3& s) {
    b_.slaveOf(4, s);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::mapSlots(std::initializer_list<uint8_t> bytes) {
    return raw(5, bytes);
}
MeshContainerBuilder& MeshContainerBuilder::extraByte(std::initializer_list<uint8_t> bytes) {
    return raw(6, bytes);
}
MeshContainerBuilder& MeshContainerBuilder::matrix(const sMTHMATRIX43& m) {
    b_.slaveOf(7, m);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::matrix(const sMTHMATRIX44& m) {
    b_.slaveOf(7, m);
    return *this;
}
MeshContainerBuilder& MeshContainerBuilder::collideMode(std::initializer_list<uint8_t> bytes) {
    return raw(8, bytes);
}
MeshContainerBuilder& MeshContainerBuilder::raw(uint32_t id, const std::vector<uint8_t>& bytes) {
    b_.slave(id, bytes.data(), bytes.size());
    return *this;
}
ChunkBuilder& MeshContainerBuilder::end() {
    return b_.end();
}
