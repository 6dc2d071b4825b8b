// The fixed-function layer's drawing: immediate mode (glBegin/glEnd with GL_QUADS or
// GL_TRIANGLES; quads become two triangles each) and client arrays (glDrawArrays with
// GL_TRIANGLES, the arrays copied into streaming vertex buffers), both drawn through the
// same set-up: the program of the draw, its attribute arrays and a streaming upload.
// Sections: shared set-up; immediate-mode assembly; client-array uploads; initial state;
// immediate-mode calls; client-array calls.
#include "platform/web/gl_state.h"

#include <cstddef>
#include <cstring>

using namespace ffgl;

namespace {

// ---- Shared set-up --------------------------------------------------------------------------

void setAttribEnabled(GLuint index, bool enabled) {
    if (L.attribEnabled[index] == enabled) return;
    if (enabled)
        emscripten_glEnableVertexAttribArray(index);
    else
        emscripten_glDisableVertexAttribArray(index);
    L.attribEnabled[index] = enabled;
}

// Uploads `bytes` into the next streaming buffer and leaves it bound for the attribute
// pointers that follow. The upload replaces the buffer's storage rather than writing into
// it: a draw still reading the old storage keeps it, so an upload never waits for the
// draws before it (writing into a buffer in use made WebGL wait for the rasterizer).
void stream(const void* data, GLsizeiptr bytes) {
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, L.streamBuffers[L.nextStream]);
    L.nextStream = (L.nextStream + 1) % STREAM_BUFFERS;
    emscripten_glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STREAM_DRAW);
}

// ---- Immediate-mode assembly ----------------------------------------------------------------

void emit(const Vertex& v) { L.triangles.push_back(v); }

void drawImmediate() {
    L.triangles.clear();
    const std::vector<Vertex>& v = L.immediate;
    if (L.beginMode == GL_QUADS) {
        // Each quad as two triangles sharing the 0-2 diagonal, the split Mesa makes.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            emit(v[i]);
            emit(v[i + 1]);
            emit(v[i + 2]);
            emit(v[i]);
            emit(v[i + 2]);
            emit(v[i + 3]);
        }
    } else if (L.beginMode == GL_TRIANGLES) {
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            emit(v[i]);
            emit(v[i + 1]);
            emit(v[i + 2]);
        }
    } else {
        unsupported("glBegin mode", L.beginMode);
        return;
    }
    if (L.triangles.empty()) return;
    prepareProgram();
    stream(L.triangles.data(), GLsizeiptr(L.triangles.size() * sizeof(Vertex)));
    const GLsizei stride = sizeof(Vertex);
    setAttribEnabled(ATTRIB_POSITION, true);
    setAttribEnabled(ATTRIB_COLOR, true);
    setAttribEnabled(ATTRIB_TEXCOORD, true);
    emscripten_glVertexAttribPointer(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, position)));
    emscripten_glVertexAttribPointer(ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, color)));
    emscripten_glVertexAttribPointer(ATTRIB_TEXCOORD, 4, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(offsetof(Vertex, texCoord)));
    emscripten_glDrawArrays(GL_TRIANGLES, 0, GLsizei(L.triangles.size()));
}

// ---- Client-array uploads -------------------------------------------------------------------

struct ArraySpan {
    const uint8_t* begin;  // the first vertex's data
    const uint8_t* end;    // one past the last vertex's data
};

ArraySpan spanOf(const ClientArray& a, GLint first, GLsizei count) {
    const GLsizei stride = a.stride ? a.stride : GLsizei(a.size * sizeof(float));
    const uint8_t* begin = a.data + size_t(first) * size_t(stride);
    return {begin, begin + size_t(count - 1) * size_t(stride) + size_t(a.size) * sizeof(float)};
}

// Points attribute `index` at array `a`'s vertices, whose first one is at `first` in the
// memory uploaded from `base` into the bound buffer.
void pointAttrib(GLuint index, const ClientArray& a, const uint8_t* first, const uint8_t* base) {
    const GLsizei stride = a.stride ? a.stride : GLsizei(a.size * sizeof(float));
    setAttribEnabled(index, true);
    emscripten_glVertexAttribPointer(index, a.size, GL_FLOAT, GL_FALSE, stride,
                                     reinterpret_cast<const void*>(first - base));
}

ClientArray* clientArray(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY:
        return &L.vertexArray;
    case GL_COLOR_ARRAY:
        return &L.colorArray;
    case GL_TEXTURE_COORD_ARRAY:
        return &L.texCoordArray;
    default:
        return nullptr;
    }
}

void setPointer(ClientArray* a, const char* what, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (type != GL_FLOAT) {
        unsupported(what, type);
        return;
    }
    a->size = size;
    a->stride = stride;
    a->data = static_cast<const uint8_t*>(pointer);
}

}  // namespace

// ---- Initial state --------------------------------------------------------------------------

void ffgl::initDrawing() {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(L.color, white, sizeof white);
    std::memcpy(L.texCoord, origin, sizeof origin);
    L.insideBegin = false;
    L.immediate.reserve(4096);
    L.triangles.reserve(6144);

    L.vertexArray = L.colorArray = L.texCoordArray = ClientArray{false, 4, 0, nullptr};
    emscripten_glGenBuffers(STREAM_BUFFERS, L.streamBuffers);
    L.nextStream = 0;
    for (bool& e : L.attribEnabled) e = false;
}

void ffgl::rebuildDrawing() {
    for (GLuint buffer : L.streamBuffers) webGlRenewObject(OBJECT_BUFFER, buffer);
    L.nextStream = 0;
    for (bool& e : L.attribEnabled) e = false;
}

// ---- Immediate-mode calls -------------------------------------------------------------------

void ffglBegin(GLenum mode) {
    L.beginMode = mode;
    L.insideBegin = true;
    L.immediate.clear();
}

void ffglEnd() {
    if (!L.insideBegin) return;
    L.insideBegin = false;
    if (L.ready && !L.contextLost) drawImmediate();
}

void ffglVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (!L.insideBegin) return;
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::memcpy(v.color, L.color, sizeof v.color);
    std::memcpy(v.texCoord, L.texCoord, sizeof v.texCoord);
    L.immediate.push_back(v);
}

void ffglTexCoord2f(GLfloat s, GLfloat t) {
    L.texCoord[0] = s;
    L.texCoord[1] = t;
    L.texCoord[2] = 0.0f;
    L.texCoord[3] = 1.0f;
}

void ffglTexCoord3f(GLfloat s, GLfloat t, GLfloat r) {
    L.texCoord[0] = s;
    L.texCoord[1] = t;
    L.texCoord[2] = r;
    L.texCoord[3] = 1.0f;
}

void ffglColor3f(GLfloat r, GLfloat g, GLfloat b) { ffglColor4f(r, g, b, 1.0f); }

void ffglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    L.color[0] = r;
    L.color[1] = g;
    L.color[2] = b;
    L.color[3] = a;
}

// ---- Client-array calls ---------------------------------------------------------------------

void ffglEnableClientState(GLenum array) {
    if (ClientArray* a = clientArray(array))
        a->enabled = true;
    else
        unsupported("client array", array);
}

void ffglDisableClientState(GLenum array) {
    if (ClientArray* a = clientArray(array)) a->enabled = false;
}

void ffglVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.vertexArray, "glVertexPointer type", size, type, stride, pointer);
}

void ffglColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.colorArray, "glColorPointer type", size, type, stride, pointer);
}

void ffglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    setPointer(&L.texCoordArray, "glTexCoordPointer type", size, type, stride, pointer);
}

void ffglDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (!L.ready || L.contextLost || count <= 0) return;
    if (!L.vertexArray.enabled || !L.vertexArray.data) return;  // GL draws nothing without positions
    if (mode != GL_TRIANGLES) {
        unsupported("glDrawArrays mode", mode);
        return;
    }
    prepareProgram();
    ClientArray* arrays[3] = {&L.vertexArray, &L.colorArray, &L.texCoordArray};
    const GLuint indices[3] = {ATTRIB_POSITION, ATTRIB_COLOR, ATTRIB_TEXCOORD};
    ArraySpan spans[3];
    const uint8_t* lowest = nullptr;
    const uint8_t* highest = nullptr;
    size_t total = 0;
    for (int i = 0; i < 3; ++i) {
        if (!arrays[i]->enabled || !arrays[i]->data) continue;
        spans[i] = spanOf(*arrays[i], first, count);
        if (!lowest || spans[i].begin < lowest) lowest = spans[i].begin;
        if (!highest || spans[i].end > highest) highest = spans[i].end;
        total += size_t(spans[i].end - spans[i].begin);
    }
    // Interleaved (or adjacent) arrays go up as one block; arrays far apart one by one.
    const bool together = size_t(highest - lowest) <= total + 256;
    if (together) stream(lowest, GLsizeiptr(highest - lowest));
    for (int i = 0; i < 3; ++i) {
        const ClientArray& a = *arrays[i];
        if (a.enabled && a.data) {
            if (together) {
                pointAttrib(indices[i], a, spans[i].begin, lowest);
            } else {
                stream(spans[i].begin, GLsizeiptr(spans[i].end - spans[i].begin));
                pointAttrib(indices[i], a, spans[i].begin, spans[i].begin);
            }
        } else {
            setAttribEnabled(indices[i], false);
            const float* value = i == 1 ? L.color : L.texCoord;
            emscripten_glVertexAttrib4f(indices[i], value[0], value[1], value[2], value[3]);
        }
    }
    emscripten_glDrawArrays(GL_TRIANGLES, 0, count);
}
