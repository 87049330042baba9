#pragma once
// A vector or point of patient space.

namespace ws {

struct Vector3D {
    double x = 0;
    double y = 0;
    double z = 0;

    void Set(double nx, double ny, double nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    void Add(const Vector3D& other) {
        x += other.x;
        y += other.y;
        z += other.z;
    }
    // this - other into out, which is returned.
    Vector3D& Subtract(const Vector3D& other, Vector3D& out) const {
        out.Set(x - other.x, y - other.y, z - other.z);
        return out;
    }
    // this + other into out, which is returned.
    Vector3D& Sum(Vector3D& out, const Vector3D& other) const {
        out.Set(x + other.x, y + other.y, z + other.z);
        return out;
    }
    // a x b into out (which may be a or b), returned.
    static Vector3D& Cross(Vector3D& out, const Vector3D& a, const Vector3D& b) {
        out.Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        return out;
    }
    double Length() const;
    // False and unchanged when the length is below 1e-6.
    bool Normalize();
    // By a about the y axis, then b about the x axis, then c about the z
    // axis (radians); an angle of at most 0.00001 in magnitude is skipped.
    void Rotate(double a, double b, double c);
};

}  // namespace ws
