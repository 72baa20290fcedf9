/*
 * Models the die as a 128-unit cube centred on the origin. Each corner is turned by spin about the
 * vertical axis, tipped by the fixed 20-degree view and scaled by perspective into screen points.
 * Projected face quads then feed faceTransform, the facing test and paintingOrder. solidInterior
 * and coveredBands turn the faces that face the viewer into regions they surely cover, so whatever
 * lies behind them need not be painted. shakeAt interpolates the loading shake between keys; apart
 * from the static corner table nothing is kept between calls.
 */
#include "editor/DiceCube.h"

#include <algorithm>
#include <limits>

namespace zorbel::cube
{
namespace
{
// The view's tilt as sine and cosine, and the eye's distance in model units, which project divides
// by the eye's distance minus the depth.
constexpr float sin20 = 0.3420201f, cos20 = 0.9396926f, focalLength = 760.0f;
} // namespace

const std::array<std::array<Point3, 4>, 6>& faceCorners()
{
    // The winding matters: facesViewer reads it from the projected corners, and faceTransform
    // anchors the face square on c0, c1 and c3.
    static const std::array<std::array<Point3, 4>, 6> corners { {
        { { { -64, -64, 64 }, { 64, -64, 64 }, { 64, 64, 64 }, { -64, 64, 64 } } },       // front
        { { { 64, -64, -64 }, { -64, -64, -64 }, { -64, 64, -64 }, { 64, 64, -64 } } },   // back
        { { { 64, -64, 64 }, { 64, -64, -64 }, { 64, 64, -64 }, { 64, 64, 64 } } },       // right
        { { { -64, -64, -64 }, { -64, -64, 64 }, { -64, 64, 64 }, { -64, 64, -64 } } },   // left
        { { { -64, -64, -64 }, { 64, -64, -64 }, { 64, -64, 64 }, { -64, -64, 64 } } },   // top
        { { { -64, 64, 64 }, { 64, 64, 64 }, { 64, 64, -64 }, { -64, 64, -64 } } },       // bottom
    } };
    return corners;
}

Point3 rotate (Point3 p, float spin)
{
    // Spin turns x and z about the vertical axis; the tilt then turns y and z, so positive z
    // points toward the viewer. For example, (0, 0, 64) at spin 0 ends at depth 64 × 0.9397 ≈
    // 60.1.
    const auto c = std::cos (spin), s = std::sin (spin);
    const auto x1 = p.x * c + p.z * s;
    const auto z1 = p.z * c - p.x * s;
    return { x1, p.y * cos20 + z1 * sin20, z1 * cos20 - p.y * sin20 };
}

juce::Point<float> project (Point3 p, float spin, juce::Point<float> centre, float size)
{
    const auto r = rotate (p, spin);
    // Nearer points grow: depth 60.1 gives 760 / 699.9 ≈ 1.086. The clamp at 1 keeps a point at or
    // behind the eye from dividing by zero or flipping sign.
    const auto q = focalLength / std::max (focalLength - r.z, 1.0f);
    return { centre.x + r.x * q * size, centre.y + r.y * q * size };
}

std::array<int, 6> paintingOrder (float spin)
{
    struct Ordered
    {
        int face;
        float depth;
    };

    std::array<Ordered, 6> faces {};
    for (int f = 0; f < 6; ++f)
    {
        Point3 centre { 0, 0, 0 };
        for (const auto& c : faceCorners()[(size_t) f])
        {
            centre.x += c.x / 4.0f;
            centre.y += c.y / 4.0f;
            centre.z += c.z / 4.0f;
        }
        // Only each face centre's depth is compared. The ascending sort puts the most negative
        // depth, the farthest face, first.
        faces[(size_t) f] = { f, rotate (centre, spin).z };
    }

    std::sort (faces.begin(), faces.end(), [] (const Ordered& a, const Ordered& b) { return a.depth < b.depth; });

    std::array<int, 6> order {};
    for (size_t i = 0; i < faces.size(); ++i)
        order[i] = faces[i].face;
    return order;
}

Quad projectFace (int face, float spin, juce::Point<float> centre, float size)
{
    const auto& corners = faceCorners()[(size_t) face];
    Quad quad;
    for (size_t i = 0; i < quad.size(); ++i)
        quad[i] = project (corners[i], spin, centre, size);
    return quad;
}

juce::AffineTransform faceTransform (const Quad& c)
{
    // Only three corners fix an affine map, so c2 is left out. Under perspective the real c2 can
    // lie off the mapped square, which is why solidInterior clips again to the quad.
    return juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, c[0].x, c[0].y,
                                                    faceSize, 0.0f, c[1].x, c[1].y,
                                                    0.0f, faceSize, c[3].x, c[3].y);
}

bool facesViewer (const Quad& c)
{
    auto twiceArea = 0.0f;
    for (size_t i = 0; i < c.size(); ++i)
    {
        const auto& a = c[i];
        const auto& b = c[(i + 1) % c.size()];
        // The shoelace sum gives twice the signed area. With y growing downward, a positive sum
        // means the corners run clockwise on screen.
        twiceArea += a.x * b.y - b.x * a.y;
    }
    return twiceArea > 0.0f;
}

namespace
{
using Polygon = std::vector<juce::Point<float>>;

/** The part of a convex polygon where normal . p >= limit. */
Polygon keepWhere (const Polygon& polygon, juce::Point<float> normal, float limit)
{
    Polygon kept;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const auto da = normal.getDotProduct (a) - limit, db = normal.getDotProduct (b) - limit;

        if (da >= 0.0f)
            kept.push_back (a);
        if ((da >= 0.0f) != (db >= 0.0f))
            kept.push_back (a + (b - a) * (da / (da - db)));
    }
    return kept;
}
} // namespace

std::vector<juce::Point<float>> solidInterior (const Quad& quad, float margin)
{
    const auto t = faceTransform (quad);

    // The least the face transform stretches any direction: a margin on screen is margin / least
    // face units.
    const auto sumOfSquares = t.mat00 * t.mat00 + t.mat01 * t.mat01 + t.mat10 * t.mat10 + t.mat11 * t.mat11;
    const auto determinant = t.getDeterminant();
    // The smaller singular value of the 2×2 part. For a uniform 0.5 scale the sum is 0.5 and the
    // determinant 0.25, so the root term is zero and least is 0.5. A face seen almost edge-on
    // falls under 1e-3 and gets no interior.
    const auto least = std::sqrt (std::max (0.0f, (sumOfSquares - std::sqrt (std::max (0.0f, sumOfSquares * sumOfSquares
                                                                                             - 4.0f * determinant * determinant))) / 2.0f));
    if (least < 1.0e-3f)
        return {};

    // The square inset by the margin, its corners cut off along the chords of the rounded corners
    // (inside the rounding) and inset again.
    const auto inset = margin / least;
    // Each corner's rounding of radius 14 lies outside its chord, for instance x + y = 14 at the
    // top-left, and the cut moves that chord inward by the inset. With an inset of 2, the cut is
    // 14 + 2.83 ≈ 16.83.
    const auto cut = faceCorner + inset * juce::MathConstants<float>::sqrt2;
    Polygon polygon { { inset, inset }, { faceSize - inset, inset }, { faceSize - inset, faceSize - inset }, { inset, faceSize - inset } };
    polygon = keepWhere (polygon, { 1.0f, 1.0f }, cut);
    polygon = keepWhere (polygon, { -1.0f, 1.0f }, cut - faceSize);
    polygon = keepWhere (polygon, { -1.0f, -1.0f }, cut - 2.0f * faceSize);
    polygon = keepWhere (polygon, { 1.0f, -1.0f }, cut - faceSize);

    for (auto& p : polygon)
        p = p.transformedBy (t);

    // Inside the projected quad, which perspective makes differ from the transformed square.
    const auto middle = (quad[0] + quad[1] + quad[2] + quad[3]) / 4.0f;
    for (size_t i = 0; i < quad.size() && polygon.size() >= 3; ++i)
    {
        const auto a = quad[i], b = quad[(i + 1) % quad.size()];
        const auto length = a.getDistanceFrom (b);
        if (length <= 0.0f)
            return {};

        auto normal = juce::Point<float> (a.y - b.y, b.x - a.x) / length;
        // The quad's centroid lies inside it, so flipping each normal toward the centroid keeps
        // the inward side whatever the winding.
        if (normal.getDotProduct (middle - a) < 0.0f)
            normal = -normal;
        polygon = keepWhere (polygon, normal, normal.getDotProduct (a) + margin);
    }

    return polygon.size() >= 3 ? polygon : Polygon {};
}

std::vector<juce::Rectangle<int>> coveredBands (float spin, juce::Point<float> centre, float size, float tilt,
                                                float margin, int bandsPerFace)
{
    // The tilt turns about the cube's centre after projection; a zero tilt uses the identity.
    const auto tilted = juce::exactlyEqual (tilt, 0.0f) ? juce::AffineTransform() : juce::AffineTransform::rotation (tilt, centre.x, centre.y);

    std::vector<juce::Rectangle<int>> bands;
    for (int face = 0; face < 6; ++face)
    {
        const auto quad = projectFace (face, spin, centre, size);
        // Faces turned away lie behind the faces that do face the viewer and hide nothing.
        if (! facesViewer (quad))
            continue;

        auto inside = solidInterior (quad, margin);
        if (inside.empty())
            continue;

        auto top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        for (auto& p : inside)
        {
            p = p.transformedBy (tilted);
            top = std::min (top, p.y);
            bottom = std::max (bottom, p.y);
        }

        // The polygon being convex, its sides come furthest in at a band's top or bottom.
        const auto height = (bottom - top) / (float) bandsPerFace;
        for (int i = 0; i < bandsPerFace; ++i)
        {
            // For example, a top of 10.3 and a bottom of 50.3 cut into 4 bands of height 10 give a
            // first band from ceil(10.3) = 11 to floor(20.3) = 20. Rounding inward keeps every
            // band inside the polygon.
            const auto y0 = (int) std::ceil (top + height * (float) i), y1 = (int) std::floor (top + height * (float) (i + 1));
            if (y1 <= y0)
                continue;

            // A row that misses the polygon (rounding, at a face seen almost edge-on) covers nothing.
            const auto row = crossing (inside, (float) y0).getIntersectionWith (crossing (inside, (float) y1));
            if (row.isEmpty())
                continue;

            // Rounding inward here too means a band never reaches past the interior.
            const auto left = (int) std::ceil (row.getStart()), right = (int) std::floor (row.getEnd());
            if (right > left)
                bands.emplace_back (left, y0, right - left, y1 - y0);
        }
    }

    return bands;
}

juce::Point<float> shakeAt (float phase)
{
    static constexpr float keys[5][2] = { { -1.2f, -1.8f }, { -6.6f, 1.8f }, { -1.8f, -2.4f }, { -7.2f, 2.1f }, { -1.2f, -1.8f } };
    // Four segments join the five keys. The clamp to 3.999 keeps i + 1 within the keys, and the
    // first and last keys are equal, so phases 0 and 1 match.
    const auto k = juce::jlimit (0.0f, 3.999f, phase * 4.0f);
    const auto i = (int) k;
    const auto f = k - (float) i;
    // For example, phase 0.3 gives k = 1.2, i = 1 and f = 0.2, so the result is (-6.6 + 4.8 × 0.2,
    // 1.8 - 4.2 × 0.2) = (-5.64, 0.96).
    return { keys[i][0] + (keys[i + 1][0] - keys[i][0]) * f, keys[i][1] + (keys[i + 1][1] - keys[i][1]) * f };
}
} // namespace zorbel::cube
