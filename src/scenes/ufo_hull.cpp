// The procedural UFO hull: its construction from primitives, merges and one mesh
// difference, the fill of its vertex buffer and its draw.
#include "scenes/ufo_hull.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "platform/gl.h"
#include "shell/aligned.h"

namespace {

struct UfoHull {
    UfoHullMeshes meshes;
    float* vertexBuffer = nullptr;  // UFO_HULL_BUFFER_BYTES from AllocAligned(128, ...)
};

UfoHull Hull;

float sinX(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float cosX(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

Mesh* makeSphere(Vec3 center) {
    PrimitiveParams p{};
    p.sphere = SphereParams{center, 47.0f, 55, 41};
    return new Mesh(&p, Sphere);
}

Mesh* makeCylinder(Vec3 center, float radius, float height, int32_t slices, int32_t stacks) {
    PrimitiveParams p{};
    p.axial = AxialParams{center, radius, radius, height, 0.0f, 0.0f, slices, stacks, 0};
    return new Mesh(&p, Cylinder);
}

// One fin: a thin cylinder bent into an arc that leans away from the axis, its normals
// recomputed after the bend.
Mesh* makeFin() {
    Mesh* fin = makeCylinder(Vec3{0.01f, 0.02f, -0.04f}, 1.63f, 39.73f, 11, 31);
    for (int32_t i = 0; i < fin->vertexCount; ++i) {
        Vec3& p = fin->vertices[i].position;
        const float s = p.z * 0.06666667f;
        const float h = 2.0f - s * s;
        const float k = (h + 0.7f) * 0.4347826086956522f;
        const float f = 7.11f - 0.95f * h + k * p.x;
        const float alpha = 0.07f * p.z;
        const float sa = sinX(alpha), ca = cosX(alpha);
        const float x = k * p.y * sa + f * ca;
        const float y = k * p.y * ca - f * sa;
        p.x = x;
        p.y = y;
    }
    fin->computeFaceNormals();
    fin->computeVertexNormals();
    fin->rotateZ(0.129f);
    return fin;
}

// n copies of m around the z axis, `step` radians apart; releases m.
Mesh* copies(Mesh* m, int n, float step) {
    Mesh* result = new Mesh(*m);
    for (int i = 1; i < n; ++i) {
        m->rotateZ(step);
        Mesh* merged = mergeMeshes(*result, *m);
        delete result;
        result = merged;
    }
    delete m;
    return result;
}

}  // namespace

Mesh* makeCarvingCylinder() { return makeCylinder(Vec3{0.0f, 0.0f, 0.0f}, 5.47f, 40.0f, 27, 7); }

Mesh* makeFinRing() { return copies(makeFin(), 7, 0.8975979f); }

UfoHullMeshes buildUfoHullMeshes(SubtractReport* report) {
    UfoHullMeshes meshes;

    // Lens halves: the caps of two big spheres, each moved so that its ring nearest the
    // plane z = 0 lies on it.
    Mesh* upper = makeSphere(Vec3{0.0f, 0.0f, -40.0f});
    Mesh* lower = makeSphere(Vec3{0.0f, 0.0f, 40.0f});
    float zmin = 10000.0f, zmax = -10000.0f;
    for (int32_t i = 0; i < upper->vertexCount; ++i) {
        const float z = upper->vertices[i].position.z;
        if (z >= 0.0f && z < zmin) zmin = z;
    }
    for (int32_t i = 0; i < lower->vertexCount; ++i) {
        const float z = lower->vertices[i].position.z;
        if (z <= 0.0f && z > zmax) zmax = z;
    }
    upper->translate(Vec3{0.0f, 0.0f, -zmin});
    lower->translate(Vec3{0.0f, 0.0f, -zmax});
    meshes.upperLens = upper;
    meshes.lowerLens = lower;

    // The cylinders: one carved by the ring of fins, one plain; scaled down and moved out
    // to radius 15, the plain one turned half a step.
    Mesh* ring = makeFinRing();
    Mesh* plain = makeCarvingCylinder();
    Mesh* carved = subtractMeshes(*plain, *ring, report);
    delete ring;
    for (Mesh* m : {carved, plain}) {
        m->scale(Vec3{0.23f, 0.23f, 0.23f});
        m->translate(Vec3{-15.0f, 0.0f, 0.0f});
    }
    plain->rotateZ(0.62831855f);
    Mesh* plainRing = copies(plain, 5, 1.2566371f);
    Mesh* carvedRing = copies(carved, 4, 1.2566371f);
    meshes.hull = mergeMeshes(*plainRing, *carvedRing);
    delete plainRing;
    delete carvedRing;
    return meshes;
}

void releaseUfoHullMeshes(UfoHullMeshes& meshes) {
    delete meshes.lowerLens;
    delete meshes.upperLens;
    delete meshes.hull;
    meshes = UfoHullMeshes{};
}

int32_t fillUfoHull(const Mesh& mesh, float b, float zlow, float zhigh, float* buffer) {
    const RotationMatrix M = makeRotationMatrix(0.73f * b, 0.52f * b, 0.61f * b);
    int32_t written = 0;  // vertices
    for (int32_t f = 0; f < mesh.faceCount; ++f) {
        if (written + 3 > UFO_HULL_BUFFER_VERTICES) break;
        const Face& face = mesh.faces[f];
        bool inside = true;
        float* out = buffer + 8 * written;
        for (int32_t v : {face.a, face.b, face.c}) {
            const Vertex& vertex = mesh.vertices[v];
            const Vec3 p = rotate(M, vertex.position);
            const Vec3 n = rotate(M, vertex.normal);
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            out[3] = n.x;
            out[4] = n.y;
            out[5] = -n.z;
            out[6] = vertex.u;
            out[7] = vertex.v;
            out += 8;
            const float z = vertex.position.z;
            inside = inside && z >= zlow && z <= zhigh;
        }
        if (inside) written += 3;  // otherwise the next face overwrites this one
    }
    return written;
}

void createUfoHull() {
    Hull.vertexBuffer = static_cast<float*>(AllocAligned(128, UFO_HULL_BUFFER_BYTES));
    SubtractReport report{};
    Hull.meshes = buildUfoHullMeshes(&report);
    // The carving's inputs always cross along closed curves; anything else leaves the four
    // carved cylinders empty or wrong, which the scene would only show as missing parts.
    if (report.failed)
        std::fprintf(stderr, "vornikel: the UFO hull's carving gave up: %s\n", report.reason);
    else if (report.contact != SubtractContact::Crossing)
        std::fprintf(stderr, "vornikel: the UFO hull's carving met a degenerate contact: %s\n", report.reason);
}

void drawUfoHull(float b) {
    if (!Hull.vertexBuffer || !Hull.meshes.hull) return;
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -5.5f);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(Hull.vertexBuffer);
    glTexCoordPointer(2, GL_FLOAT, 32, bytes + 24);
    glColorPointer(4, GL_FLOAT, 32, bytes + 12);
    glVertexPointer(3, GL_FLOAT, 32, bytes);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    const struct {
        const Mesh* mesh;
        float zlow, zhigh;
    } parts[3] = {{Hull.meshes.lowerLens, -30.0f, 0.0f},
                  {Hull.meshes.upperLens, 0.0f, 30.0f},
                  {Hull.meshes.hull, -1000.0f, 1000.0f}};
    for (const auto& part : parts) {
        const int32_t vertices = fillUfoHull(*part.mesh, b, part.zlow, part.zhigh, Hull.vertexBuffer);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
    }
}

void destroyUfoHull() {
    FreeAligned(Hull.vertexBuffer);
    releaseUfoHullMeshes(Hull.meshes);
    Hull = UfoHull{};
}
