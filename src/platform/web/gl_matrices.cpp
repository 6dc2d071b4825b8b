// The fixed-function layer's matrices: the modelview, projection and texture stacks, the
// maths on them (single precision, in the same operation order as Mesa's, so that the
// browser's vertices land where the desktop's do) and the calls glMatrixMode, glLoadIdentity,
// glPushMatrix, glPopMatrix, glFrustum, glRotatef, glTranslatef and glScalef.
// Sections: maths; the stacks; the calls.
#include "platform/web/gl_state.h"

#include <cmath>
#include <cstring>

using namespace ffgl;

namespace {

// ---- Maths ----------------------------------------------------------------------------------

void setIdentity(Matrix* m) {
    std::memset(m->m, 0, sizeof m->m);
    // Entries are column-major, so the element in row r, column c sits at c * 4 + r and the
    // diagonal falls on 0, 5, 10 and 15.
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// product = a * b, summed left to right as Mesa does.
void multiply(const float* a, const float* b, float* product) {
    // Row i of a is read in full before row i of the product is written, so product may be the
    // same array as a, but never b, whose columns are needed again for each i.
    for (int i = 0; i < 4; ++i) {
        const float ai0 = a[i], ai1 = a[4 + i], ai2 = a[8 + i], ai3 = a[12 + i];
        for (int j = 0; j < 4; ++j)
            product[j * 4 + i] = ai0 * b[j * 4] + ai1 * b[j * 4 + 1] + ai2 * b[j * 4 + 2] + ai3 * b[j * 4 + 3];
    }
}

// ---- The stacks -----------------------------------------------------------------------------

Matrix& top() { return L.current->entries[L.current->top]; }

// updateMvp and prepareProgram compare serials, not matrices: a change to a top that skips this
// leaves draws using the old uniform.
void changed() { ++L.current->serial; }

// The current matrix times r.
void multiplyCurrent(const float* r) {
    float product[16];
    multiply(top().m, r, product);
    std::memcpy(top().m, product, sizeof product);
    changed();
}

}  // namespace

void ffgl::initMatrices() {
    // Each serial starts at 1 because the programs record 0 as last uploaded, which makes the
    // first draw send its matrices.
    L.stacks[0] = {L.modelviewEntries, MODELVIEW_DEPTH, 0, 1};
    L.stacks[1] = {L.projectionEntries, PROJECTION_DEPTH, 0, 1};
    L.stacks[2] = {L.textureEntries, TEXTURE_DEPTH, 0, 1};
    for (MatrixStack& s : L.stacks) setIdentity(&s.entries[0]);
    L.current = &L.stacks[0];
    L.mvpSerial = 1;
    // Zero matches neither stack's serial, so the first updateMvp computes the product.
    L.mvpModelviewSerial = L.mvpProjectionSerial = 0;
}

void ffgl::updateMvp() {
    if (L.mvpModelviewSerial == modelview().serial && L.mvpProjectionSerial == projection().serial) return;
    // The modelview is the right-hand factor, so it acts on a vertex before the projection does.
    multiply(projection().entries[projection().top].m, modelview().entries[modelview().top].m, L.mvp.m);
    L.mvpModelviewSerial = modelview().serial;
    L.mvpProjectionSerial = projection().serial;
    ++L.mvpSerial;
}

// ---- The calls ------------------------------------------------------------------------------

void ffglMatrixMode(GLenum mode) {
    switch (mode) {
    case GL_MODELVIEW:
        L.current = &L.stacks[0];
        break;
    case GL_PROJECTION:
        L.current = &L.stacks[1];
        break;
    case GL_TEXTURE:
        L.current = &L.stacks[2];
        break;
    default:
        unsupported("glMatrixMode", mode);
    }
}

void ffglLoadIdentity() {
    setIdentity(&top());
    changed();
}

void ffglPushMatrix() {
    MatrixStack& s = *L.current;
    // With a depth of 32 the last usable index is 31, so a push at top 31 is refused and the stack
    // stays as it was.
    if (s.top + 1 >= s.depth) {
        unsupported("glPushMatrix beyond the stack's depth", unsigned(s.depth));
        return;
    }
    // The new top equals the old one, so the serial stays and nothing is uploaded again.
    s.entries[s.top + 1] = s.entries[s.top];
    ++s.top;
}

void ffglPopMatrix() {
    MatrixStack& s = *L.current;
    if (s.top == 0) {
        unsupported("glPopMatrix of an empty stack", 0);
        return;
    }
    --s.top;
    // The uncovered entry may differ from the one dropped, and no comparison is made.
    changed();
}

// The parameter top hides the function top() in here; the current matrix is reached through
// multiplyCurrent.
void ffglFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    // In single precision from single-precision arguments, as Mesa computes it.
    const float l = float(left), r = float(right), b = float(bottom), t = float(top);
    const float n = float(zNear), f = float(zFar);
    // Tested after narrowing, so two doubles that round to the same float also count as equal;
    // this keeps the divisors below from being zero.
    if (n <= 0.0f || f <= 0.0f || n == f || l == r || t == b) {
        unsupported("glFrustum with a degenerate volume", 0);
        return;
    }
    float m[16] = {};
    m[0] = (2.0f * n) / (r - l);
    m[5] = (2.0f * n) / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    // With n = 1 and f = 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 = -1 and z = -3 gives
    // 3 / 3 = 1, the two ends of the depth range.
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -(2.0f * f * n) / (f - n);
    multiplyCurrent(m);
}

void ffglRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    const double radians = double(angle) * 3.14159265358979323846 / 180.0;
    const float s = float(std::sin(radians));
    const float c = float(std::cos(radians));
    float m[16] = {};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    // Rotations about one axis keep their other entries exact, as Mesa's do.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        m[0] = c;
        m[5] = c;
        // Only the sign of z counts: a negative axis turns the other way, which flips the sine,
        // and z = 5 acts like z = 1.
        m[4] = z < 0.0f ? s : -s;
        m[1] = z < 0.0f ? -s : s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        m[0] = c;
        m[10] = c;
        m[8] = y < 0.0f ? -s : s;
        m[2] = y < 0.0f ? s : -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        m[5] = c;
        m[10] = c;
        m[9] = x < 0.0f ? s : -s;
        m[6] = x < 0.0f ? -s : s;
    } else {
        // A zero axis ends up here too, since each branch above wants one nonzero component. Those
        // branches ignore length, so a tiny single-axis vector still rotates.
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length <= 1.0e-4f) return;  // no axis: GL leaves the matrix alone
        x /= length;
        y /= length;
        z /= length;
        const float xx = x * x, yy = y * y, zz = z * z;
        const float xy = x * y, yz = y * z, zx = z * x;
        const float xs = x * s, ys = y * s, zs = z * s;
        const float oneC = 1.0f - c;
        // Axis and angle in general form: 120 degrees about (1, 1, 1) has c = -0.5 and oneC = 1.5,
        // so m[0] = 0.5 - 0.5 = 0 and m[1] = 0.5 + 0.5 = 1, taking x to y.
        m[0] = (oneC * xx) + c;
        m[4] = (oneC * xy) - zs;
        m[8] = (oneC * zx) + ys;
        m[1] = (oneC * xy) + zs;
        m[5] = (oneC * yy) + c;
        m[9] = (oneC * yz) - xs;
        m[2] = (oneC * zx) - ys;
        m[6] = (oneC * yz) + xs;
        m[10] = (oneC * zz) + c;
    }
    multiplyCurrent(m);
}

void ffglTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    float* m = top().m;
    // Multiplying by a translation on the right alters just the last column, so it is updated in
    // place: after a scale by 2, x = 3 adds 6 to m[12].
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    // This matters once the bottom row is not 0 0 0 1, as after ffglFrustum, where m[11] is -1.
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
    changed();
}

void ffglScalef(GLfloat x, GLfloat y, GLfloat z) {
    float* m = top().m;
    for (int row = 0; row < 4; ++row) {
        // Columns 0 to 2 are scaled and the fourth is left, so an earlier translation keeps its
        // size.
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
    changed();
}
