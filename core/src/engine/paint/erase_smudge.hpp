#pragma once
// erase and smudge: round brushes that work on a layer in place, dab by dab,
// with no planes.

#include <span>

#include "tessaryn/canvas.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/pixels.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// Erases along `points` (not empty). Only the dabs that can reach the canvas
// are visited; they are taken from `budget` before a pixel changes, and past
// its limit nothing changes.
Result<void> erase_stroke(PixelView target, std::span<const StrokePoint> points, float size, float hardness,
                          WorkBudget& budget);

// Smudges along `points`, likewise.
Result<void> smudge_stroke(PixelView target, std::span<const StrokePoint> points, float size, float strength,
                           WorkBudget& budget);

// The same two with every dab k = 1 .. n of each segment visited, however
// far from the canvas and however many: the reference for the two above.
void erase_stroke_literal(PixelView target, std::span<const StrokePoint> points, float size, float hardness);
void smudge_stroke_literal(PixelView target, std::span<const StrokePoint> points, float size, float strength);

}  // namespace tessaryn
