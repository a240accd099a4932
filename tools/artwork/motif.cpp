/*
 * Draws the ring-of-shards motif as an RGBA image. layout_ring builds shard shapes in a unit space
 * from a fixed-seed splitmix64 generator. fit_to_area maps their bounding box into the requested
 * pixel area, and place turns each shape into a pixel-space Shard with its outline, axis and
 * bounding box. draw_motif then samples each pixel on an n x n grid. Each sample walks the shards
 * in layout order, and each shard first darkens what lies below with its offset shadow and then
 * paints over it, building premultiplied colour that is divided back to straight RGBA at the end.
 * The Detail chosen by size sets shard counts, feather, texture strength, noise octaves and sample
 * count.
 */
#include "tools/artwork/motif.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace artwork {
namespace {

struct Vec2 {
  double x = 0;
  double y = 0;
};

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// edge0 may be greater than edge1, which reverses the ramp: smoothstep(f, -f, d) is 1 for d <= -f
// and 0 for d >= f.
double smoothstep(double edge0, double edge1, double v) {
  const double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// splitmix64: a fixed sequence, so the artwork never changes between runs.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform(double low, double high) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits times 2^-53 lie in [0, 1), so the result lies in [low, high).
    return low + (high - low) * static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// Mixes the lattice point and the seed into one hash. The low 24 bits over 0xFFFFFF give a value
// in [0, 1], always the same for the same inputs.
double lattice_value(std::int64_t ix, std::int64_t iy, std::uint32_t seed) {
  auto h = static_cast<std::uint64_t>(ix) * 0x8DA6B343ull ^ static_cast<std::uint64_t>(iy) * 0xD8163841ull ^
           std::uint64_t{seed} * 0xCB1AB31Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<double>(h & 0xFFFFFF) / double{0xFFFFFF};
}

double value_noise(Vec2 p, std::uint32_t seed) {
  const double fx = std::floor(p.x);
  const double fy = std::floor(p.y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  const double tx = p.x - fx;
  const double ty = p.y - fy;
  // Quintic fade 6t^5 - 15t^4 + 10t^3: it has zero slope at t = 0 and 1, so neighbouring cells
  // join without creases, and t = 0.5 gives 0.5.
  const double sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
  const double sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
  const double top = std::lerp(lattice_value(ix, iy, seed), lattice_value(ix + 1, iy, seed), sx);
  const double bottom = std::lerp(lattice_value(ix, iy + 1, seed), lattice_value(ix + 1, iy + 1, seed), sx);
  return std::lerp(top, bottom, sy);
}

// Fractal noise in [0, 1]: the mottling of the stone.
double stone_noise(Vec2 p, std::uint32_t seed, int octaves) {
  double sum = 0;
  double weight = 0;
  double amplitude = 1;
  for (int i = 0; i < octaves; ++i) {
    // Each octave gets its own seed, 101 apart, and double the frequency with an offset. Dividing
    // by the summed amplitudes keeps the result in [0, 1]; three octaves weigh 1 + 0.5 + 0.25 =
    // 1.75.
    sum += amplitude * value_noise(p, seed + static_cast<std::uint32_t>(i) * 101u);
    weight += amplitude;
    amplitude *= 0.5;
    p = Vec2{p.x * 2.03 + 17.1, p.y * 2.03 - 9.7};
  }
  return sum / weight;
}

// Signed distance to a simple polygon, negative inside.
double polygon_distance(const std::vector<Vec2>& poly, Vec2 p) {
  double nearest = std::numeric_limits<double>::max();
  bool inside = false;
  // j trails i, so the first pass covers the closing edge from the last vertex to the first. With
  // an empty polygon the loop never runs and the point counts as outside.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vec2 edge = poly[j] - poly[i];
    const Vec2 rel = p - poly[i];
    // Clamping t keeps the nearest point on the segment. Squared distances are compared, and only
    // the minimum gets a square root.
    const double t = clamp01(dot(rel, edge) / dot(edge, edge));
    const Vec2 off = rel - edge * t;
    nearest = std::min(nearest, dot(off, off));
    // Even-odd rule on a ray to the right of p. Only edges that straddle p.y can toggle, so the
    // divisor below is never zero.
    const bool crosses = (poly[i].y > p.y) != (poly[j].y > p.y);
    if (crosses && p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
      inside = !inside;
    }
  }
  const double d = std::sqrt(nearest);
  return inside ? -d : d;
}

// How much detail a size can carry: small icons get few, wide shards.
struct Detail {
  int outer_count;
  int inner_count;
  double width_scale;
  double feather_px;
  double texture;
  int octaves;
  int samples;
};

// The sizes main draws fall in these tiers: 16 uses the last one (7 shards, 8 x 8 samples), 32 the
// >= 24 tier, 48 the >= 40 tier, 64 the >= 56 tier, 128 the >= 100 tier, 256 the >= 200 tier and
// 500 the first. An inner_count of 0 drops the back ring.
Detail detail_for(std::uint32_t size) {
  if (size >= 400) return {17, 9, 1.05, 2.2, 1.0, 6, 4};
  if (size >= 200) return {17, 9, 1.05, 1.4, 1.0, 5, 4};
  if (size >= 100) return {14, 7, 1.1, 1.0, 0.85, 5, 4};
  if (size >= 56) return {11, 0, 1.1, 0.8, 0.6, 4, 5};
  if (size >= 40) return {10, 0, 1.1, 0.7, 0.5, 3, 5};
  if (size >= 24) return {9, 0, 1.1, 0.6, 0.35, 3, 6};
  return {7, 0, 1.2, 0.45, 0.2, 2, 8};
}

// A shard in unit space: the ring's outer edge near radius 1.
struct ShardShape {
  double angle;
  double lean;  // of the axis against the radius
  double inner_radius;
  double outer_radius;
  double half_width;
  double grey;
  std::vector<Vec2> local;  // (along the axis from the inner end, across it)
};

// The outline has six vertices, in order: root, wide, tip, chip, wide, root. local[2] must stay
// the tip, because place reads its y as the tip offset.
ShardShape make_shard(Random& rng, double angle, double inner, double outer, double half_width, double grey) {
  const double length = outer - inner;
  const double base = half_width * rng.uniform(0.2, 0.45);
  const double wide_a = length * rng.uniform(0.38, 0.62);
  const double wide_b = length * rng.uniform(0.38, 0.62);
  const double chip = length * rng.uniform(0.72, 0.86);
  std::vector<Vec2> local{
      {length * rng.uniform(0.0, 0.06), -base},        {wide_a, -half_width * rng.uniform(0.85, 1.1)},
      {length, half_width * rng.uniform(-0.18, 0.18)}, {chip, half_width * rng.uniform(0.45, 0.65)},
      {wide_b, half_width * rng.uniform(0.85, 1.1)},   {length * rng.uniform(0.0, 0.06), base},
  };
  return {angle, rng.uniform(-0.09, 0.09), inner, outer, half_width, grey, std::move(local)};
}

std::vector<ShardShape> layout_ring(const Detail& detail) {
  // The seed depends only on outer_count, so the 400 and 200 tiers get the same layout. Every
  // later shard depends on the order of uniform() calls, so adding one changes them all.
  Random rng(std::uint64_t{0x5EED0F57A9E5} + static_cast<unsigned>(detail.outer_count));
  constexpr double tau = 2 * std::numbers::pi;
  std::vector<ShardShape> shards;
  // Behind: short shards filling the gaps between the long ones.
  const double inner_step = tau / std::max(detail.inner_count, 1);
  for (int i = 0; i < detail.inner_count; ++i) {
    // Angles start at -pi/2, the top of the image since y grows downward. The half-step offset
    // puts each back shard between two front shards.
    const double angle =
        -std::numbers::pi / 2 + (i + 0.5) * inner_step + rng.uniform(-0.12, 0.12) * inner_step;
    const double inner = rng.uniform(0.36, 0.44);
    const double outer = rng.uniform(0.66, 0.8);
    const double half_width = 0.55 * inner_step * 0.62 * detail.width_scale;
    shards.push_back(make_shard(rng, angle, inner, outer, half_width, rng.uniform(0.42, 0.54)));
  }
  // Front shards are pushed after the back ones, and painting follows vector order, so they cover
  // them. Every third front shard reaches nearly radius 1.
  const double step = tau / detail.outer_count;
  for (int i = 0; i < detail.outer_count; ++i) {
    const double angle = -std::numbers::pi / 2 + i * step + rng.uniform(-0.18, 0.18) * step;
    const double inner = rng.uniform(0.3, 0.42);
    const double outer = (i % 3 == 0) ? rng.uniform(0.9, 1.0) : rng.uniform(0.7, 0.92);
    const double half_width = 0.6 * step * 0.5 * detail.width_scale;
    shards.push_back(make_shard(rng, angle, inner, outer, half_width, rng.uniform(0.6, 0.78)));
  }
  return shards;
}

Vec2 unit_point(const ShardShape& shard, Vec2 local) {
  const Vec2 radius{std::cos(shard.angle), std::sin(shard.angle)};
  const Vec2 axis{std::cos(shard.angle + shard.lean), std::sin(shard.angle + shard.lean)};
  const Vec2 across{-axis.y, axis.x};
  return radius * shard.inner_radius + axis * local.x + across * local.y;
}

// A shard placed in pixel space, ready to paint.
struct Shard {
  std::vector<Vec2> outline;
  Vec2 root;
  Vec2 axis;
  Vec2 across;
  double length = 0;
  double half_width = 0;
  double grey = 0;
  double tip_offset = 0;  // across-axis position of the tip, in half widths
  std::uint32_t seed = 0;
  double grain_angle = 0;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

struct Placement {
  double scale_x, scale_y, offset_x, offset_y;
  Vec2 to_pixels(Vec2 p) const { return {offset_x + p.x * scale_x, offset_y + p.y * scale_y}; }
};

// Takes the bounding box of every outline vertex in unit space and scales it to the area less an
// inset on each side. For the product area (392 x 418, feather 2.2) that leaves 387 x 413 pixels.
// keep_proportions takes the smaller scale, so only one pair of edges is reached.
Placement fit_to_area(const std::vector<ShardShape>& shapes, PixelArea area, double feather, Fit fit) {
  double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
  for (const auto& shape : shapes) {
    for (const auto& local : shape.local) {
      const Vec2 p = unit_point(shape, local);
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }
  // The feather reaches `feather` past the outline; a little more keeps the
  // last sample row clear of the area's edge.
  const double inset = feather + 0.3;
  double scale_x = (area.right - area.left - 2 * inset) / (max_x - min_x);
  double scale_y = (area.bottom - area.top - 2 * inset) / (max_y - min_y);
  if (fit == Fit::keep_proportions) {
    scale_x = scale_y = std::min(scale_x, scale_y);
  }
  // The offsets put the box's centre on the area's centre.
  const double centre_x = (area.left + area.right) / 2 - (min_x + max_x) / 2 * scale_x;
  const double centre_y = (area.top + area.bottom) / 2 - (min_y + max_y) / 2 * scale_y;
  return {scale_x, scale_y, centre_x, centre_y};
}

Shard place(const ShardShape& shape, const Placement& placement, std::uint32_t seed) {
  Shard shard;
  for (const auto& local : shape.local) {
    shard.outline.push_back(placement.to_pixels(unit_point(shape, local)));
  }
  shard.root = placement.to_pixels(unit_point(shape, {0, 0}));
  // The tip here lies on the axis at full length, not at the outline's tip vertex. Length and axis
  // are measured in pixels, so they include fill_area's unequal scales.
  const Vec2 tip = placement.to_pixels(unit_point(shape, {shape.outer_radius - shape.inner_radius, 0}));
  const Vec2 along = tip - shard.root;
  shard.length = std::sqrt(dot(along, along));
  shard.axis = along * (1 / shard.length);
  shard.across = {-shard.axis.y, shard.axis.x};
  // Widths scale by the geometric mean of the two scales, which equals the scale under
  // keep_proportions.
  shard.half_width = shape.half_width * std::sqrt(placement.scale_x * placement.scale_y);
  shard.tip_offset = shape.local[2].y / shape.half_width;
  shard.grey = shape.grey;
  shard.seed = seed;
  shard.grain_angle = seed * 0.7;
  // This bounding box lets Painter::near skip the distance computation for far samples.
  shard.min_x = shard.min_y = 1e9;
  shard.max_x = shard.max_y = -1e9;
  for (const auto& p : shard.outline) {
    shard.min_x = std::min(shard.min_x, p.x);
    shard.max_x = std::max(shard.max_x, p.x);
    shard.min_y = std::min(shard.min_y, p.y);
    shard.max_y = std::max(shard.max_y, p.y);
  }
  return shard;
}

struct Premultiplied {
  double r = 0, g = 0, b = 0, a = 0;
};

struct Painter {
  const Detail& detail;
  double feather;
  double unit;  // pixels per unit of the ring, for the texture scale
  Vec2 shadow_offset;
  double shadow_blur;

  bool near(const Shard& s, Vec2 p, double reach) const {
    return p.x >= s.min_x - reach && p.x <= s.max_x + reach && p.y >= s.min_y - reach &&
           p.y <= s.max_y + reach;
  }

  // Darkens what lies beneath, never adds coverage: the ring's outline stays
  // where the shards are.
  void cast_shadow(const Shard& s, Vec2 p, Premultiplied& dst) const {
    // The shadow is the outline moved by shadow_offset, so p is tested at p - offset. Shade
    // reaches 0.42 well inside. Only r, g and b are scaled, so coverage is unchanged.
    if (!near(s, p - shadow_offset, shadow_blur)) return;
    const double d = polygon_distance(s.outline, p - shadow_offset);
    const double shade = 0.42 * smoothstep(shadow_blur, -shadow_blur, d);
    dst.r *= 1 - shade;
    dst.g *= 1 - shade;
    dst.b *= 1 - shade;
  }

  // Two facets sit either side of the ridge, with normals tilted 0.55 across the axis, and are lit
  // by a fixed light. root_shade lowers brightness to 0.82 at the root and reaches full at 35% of
  // the length.
  double lighting(const Shard& s, Vec2 p) const {
    const Vec2 rel = p - s.root;
    const double along = clamp01(dot(rel, s.axis) / s.length);
    const double across = dot(rel, s.across) / s.half_width;
    // Two facets meet at a ridge from the middle of the broken end to the tip.
    const double ridge = s.tip_offset * along;
    const double side = smoothstep(-0.12, 0.12, across - ridge) * 2 - 1;
    const double tilt = 0.55;
    const double nx = s.across.x * side * tilt + s.axis.x * 0.25 * along;
    const double ny = s.across.y * side * tilt + s.axis.y * 0.25 * along;
    const double nz = 1.0;
    const double nlen = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.45, ly = -0.62, lz = 0.64;  // light from the upper left
    const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / nlen);
    const double root_shade = 0.82 + 0.18 * smoothstep(0.0, 0.35, along);
    return (0.32 + 0.78 * diffuse) * root_shade;
  }

  double texture(const Shard& s, Vec2 p) const {
    // Rotated per shard so that no lattice direction shows.
    const double c = std::cos(s.grain_angle), sn = std::sin(s.grain_angle);
    // Dividing by unit keeps texture features the same size relative to the motif at any pixel
    // size.
    const Vec2 q{(p.x * c - p.y * sn) / unit, (p.x * sn + p.y * c) / unit};
    const Vec2 warp{stone_noise(q * 2.5, s.seed + 11, 3) - 0.5, stone_noise(q * 2.5, s.seed + 23, 3) - 0.5};
    const double mottle = stone_noise((q + warp * 0.6) * 7.0, s.seed, detail.octaves);
    const double pits = stone_noise(q * 34.0 + warp * 3.0, s.seed + 5, 2);
    const double grain = value_noise(q * 90.0, s.seed + 7);
    const double vein =
        1 - smoothstep(0.0, 0.035, std::abs(stone_noise(q * 4.0 + warp, s.seed + 3, 4) - 0.5));
    double t = 1 + 0.5 * (mottle - 0.5);
    t -= 0.16 * smoothstep(0.64, 0.76, pits);
    t += 0.16 * (grain - 0.5);
    t += 0.08 * vein;
    // detail.texture blends between flat 1 and the full texture; at 16 px (0.2) a fifth of the
    // variation remains.
    return 1 + detail.texture * (t - 1);
  }

  void paint(const Shard& s, Vec2 p, Premultiplied& dst) const {
    if (!near(s, p, feather)) return;
    const double d = polygon_distance(s.outline, p);
    // Coverage is 0.5 on the outline, 1 at feather pixels inside and 0 at feather pixels outside.
    const double alpha = smoothstep(feather, -feather, d);
    if (alpha <= 0) return;
    // Darkens by up to 38% toward the outline from inside, over max(1, 2.2 * feather) pixels.
    const double rim = 1 - 0.38 * smoothstep(-std::max(1.0, 2.2 * feather), 0.0, d);
    const double grey = std::clamp(s.grey * lighting(s, p) * texture(s, p) * rim, 0.0, 1.0);
    const double r = grey * 0.97, g = grey, b = std::min(1.0, grey * 1.04);
    // The source-over operator in premultiplied form; the colour terms are premultiplied by alpha
    // here.
    dst.r = r * alpha + dst.r * (1 - alpha);
    dst.g = g * alpha + dst.g * (1 - alpha);
    dst.b = b * alpha + dst.b * (1 - alpha);
    dst.a = alpha + dst.a * (1 - alpha);
  }
};

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); }

}  // namespace

PixelArea icon_area(std::uint32_t size) {
  // 2% of the side: for 256 the area runs from 5.12 to 250.88.
  const double margin = size * 0.02;
  return {margin, margin, size - margin, size - margin};
}

RgbaImage draw_motif(std::uint32_t size, PixelArea area, Fit fit) {
  const Detail detail = detail_for(size);
  const double feather = detail.feather_px;
  const auto shapes = layout_ring(detail);
  const Placement placement = fit_to_area(shapes, area, feather, fit);
  std::vector<Shard> shards;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    shards.push_back(place(shapes[i], placement, static_cast<std::uint32_t>(1000 + 37 * i)));
  }
  const double unit = std::sqrt(placement.scale_x * placement.scale_y);
  // Shadow offset and blur scale with the motif, and the blur stays at least 0.8 px.
  const Painter painter{detail, feather, unit, Vec2{unit * 0.018, unit * 0.026}, std::max(0.8, unit * 0.03)};

  RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
  const int n = detail.samples;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      Premultiplied sum;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          // Samples sit at sub-cell centres; with n = 4 the offsets are 0.125, 0.375, 0.625 and
          // 0.875.
          const Vec2 p{x + (sx + 0.5) / n, y + (sy + 0.5) / n};
          Premultiplied px;
          // Each shard's shadow falls on the shards painted before it, then the shard paints over
          // its own shadow.
          for (const auto& shard : shards) {
            painter.cast_shadow(shard, p, px);
            painter.paint(shard, p, px);
          }
          sum.r += px.r;
          sum.g += px.g;
          sum.b += px.b;
          sum.a += px.a;
        }
      }
      // Averages premultiplied values, then divides by the summed alpha to get straight colour
      // back.
      const double count = n * n;
      const double a = sum.a / count;
      std::uint8_t* out = &image.rgba[(std::size_t{y} * size + x) * 4];
      out[3] = to_byte(a);
      // A zero alpha byte leaves the colour at the buffer's initial zeros and avoids dividing by a
      // zero sum.
      if (out[3] != 0) {
        out[0] = to_byte(sum.r / sum.a);
        out[1] = to_byte(sum.g / sum.a);
        out[2] = to_byte(sum.b / sum.a);
      }
    }
  }
  return image;
}

}  // namespace artwork
