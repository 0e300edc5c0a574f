/*
 * Writes body states as text, the values of each row in the column order of the header.
 */
#include "tools/sim/csv_output.h"

#include "physics/body_store.h"

void writeCsvHeader(FILE* f) { std::fputs("frame,body,px,py,pz,qx,qy,qz,qw,vx,vy,vz,wx,wy,wz\n", f); }

// %.9g: nine significant digits read back as the same float.
void writeCsvRows(FILE* f, long frame, const BodyStore& b) {
    // Body 0 gets no row, so a store with a count of 0 or 1 adds nothing.
    for (uint32_t i = 1; i < b.count; ++i) {
        const Vec4& p = b.position[i];
        const Quat& q = b.orientation[i];
        const Vec4& v = b.velocity[i].linear;
        const Vec4& w = b.velocity[i].angular;
        std::fprintf(f, "%ld,%u,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", frame, i, p.x, p.y,
                     p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z);
    }
}
