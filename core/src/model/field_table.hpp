/*
 * Each record of the vocabulary is described as a compile-time tuple of Field entries, built by
 * the TESSARYN_RECORD macro into a Schema specialization. A Field pairs a key with a pointer to
 * member and a required flag. Generic code reaches the fields in three ways: for_each_field walks
 * them in declaration order, with_field picks one by a runtime position, and match_field turns a
 * key into that position. The static asserts at the end tie each table's size to the count the
 * vocabulary declares, for Brush and for every DrawCommand alternative by its variant index.
 */
#pragma once
// One field table per record of the vocabulary. The object reader, the array
// reader, the writer and the finiteness check all walk these tables, so key
// names, declaration order and required sets exist exactly once. Defaults
// are the records' default member initializers: a reader starts from `R{}`.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "tessaryn/commands.hpp"

namespace tessaryn::model {

// One row of a table; the row's type and the member's type both stay in the template arguments, so
// each row of a tuple can have a different type and callers see the real member type.
template <class R, class M>
struct Field {
  // The key compared byte for byte by match_field; no unescaping or case folding happens here.
  std::string_view key;
  // Applied as `record.*field.member`, as the finiteness check does, so one row serves both
  // reading and writing a member.
  M R::*member;
  // The only thing that separates required() rows from defaulted() rows; both leave the member's
  // initializer as the value when the key is absent from a record built as `R{}`.
  bool required;
};

// Builds a row marked required; R and M are deduced from the member pointer, so `required("x",
// &MoveTo::x)` needs no template arguments.
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, true};
}
// A field with a default (the member initializer) or an optional one (none).
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, false};
}

// `expected`: how the array-form messages name the record
// ("struct variant DrawCommand::Rotate", "struct Brush"); `fields`: the table.
template <class R>
struct Schema;

// Expands to one explicit specialization of Schema. With no field arguments (Close, ClearLayer)
// `std::make_tuple()` yields an empty tuple, so field_count is 0 and every walk does nothing.
#define TESSARYN_RECORD(R, EXPECTED, ...)                        \
  template <>                                                    \
  struct Schema<R> {                                             \
    static constexpr std::string_view expected = EXPECTED;       \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  }

// remove_cvref_t is needed because `fields` is a constexpr member and so a const tuple, which
// tuple_size_v would not take as written.
template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;

// Calls f(field) for every field of R in declaration order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  // A comma fold evaluates left to right, so f sees the rows in the order the macro lists them;
  // the readers and the writer rely on that order matching the array form.
  std::apply([&](const auto&... field) { (f(field), ...); }, Schema<R>::fields);
}

// Calls f(field) for field number i of R (i < field_count<R>) and returns its result.
template <class R, class Out, class F, std::size_t... I>
Out with_field_at(std::size_t i, F& f, std::index_sequence<I...>) {
  // Out is value-initialized first, so an index at or past field_count calls f on no row and
  // returns Out{}; Out must therefore be default constructible and assignable from f's result.
  Out out{};
  (void)((i == I ? (out = f(std::get<I>(Schema<R>::fields)), true) : false) || ...);
  return out;
}
template <class R, class Out, class F>
Out with_field(std::size_t i, F&& f) {
  // The index sequence covers exactly the rows of R, one fold term per row; the runtime index is
  // compared against each constant in turn.
  return with_field_at<R, Out>(i, f, std::make_index_sequence<field_count<R>>{});
}

// Position of the field whose key equals `key` byte for byte; field_count<R> for any other key.
template <class R>
std::size_t match_field(std::string_view key) {
  // `found` starts at the "no match" value field_count<R>, which is also the value a caller gets
  // back for an unknown key.
  std::size_t i = 0, found = field_count<R>;
  for_each_field<R>([&](const auto& field) {
    // Once a row has matched, later rows are not compared. If two rows shared a key, the first in
    // declaration order would win. `i` still advances on every row so that it stays equal to the
    // row's position.
    if (found == field_count<R> && field.key == key) found = i;
    ++i;
  });
  // This is a linear scan over all rows on every call. The result is in [0, field_count<R>], and
  // the top value means the key is not in the table.
  return found;
}

// ---- The tables -----------------------------------------------------------------

TESSARYN_RECORD(Brush, "struct Brush", defaulted("type", &Brush::type), required("size", &Brush::size),
                defaulted("hardness", &Brush::hardness), defaulted("opacity", &Brush::opacity),
                required("color", &Brush::color), defaulted("spacing", &Brush::spacing),
                defaulted("flow", &Brush::flow), defaulted("blend_mode", &Brush::blend_mode),
                defaulted("angle", &Brush::angle), defaulted("size_jitter", &Brush::size_jitter),
                defaulted("opacity_jitter", &Brush::opacity_jitter), defaulted("texture", &Brush::texture),
                defaulted("color_end", &Brush::color_end), defaulted("size_end", &Brush::size_end),
                defaulted("wetness", &Brush::wetness), defaulted("tip_image", &Brush::tip_image),
                defaulted("angle_follow_stroke", &Brush::angle_follow_stroke),
                defaulted("position_jitter", &Brush::position_jitter));
// kBrushFieldCount is defined elsewhere in the vocabulary. Adding or removing a Brush row without
// changing that constant stops compilation here. The table has 18 rows.
static_assert(field_count<Brush> == kBrushFieldCount);

TESSARYN_RECORD(SurfaceState, "struct SurfaceState", required("paper_grain_type", &SurfaceState::paper_grain_type),
                required("paper_grain_intensity", &SurfaceState::paper_grain_intensity));

TESSARYN_RECORD(MoveTo, "struct variant PathSegment::MoveTo", required("x", &MoveTo::x), required("y", &MoveTo::y));
TESSARYN_RECORD(LineTo, "struct variant PathSegment::LineTo", required("x", &LineTo::x), required("y", &LineTo::y));
TESSARYN_RECORD(QuadTo, "struct variant PathSegment::QuadTo", required("cx", &QuadTo::cx), required("cy", &QuadTo::cy),
                required("x", &QuadTo::x), required("y", &QuadTo::y));
TESSARYN_RECORD(CubicTo, "struct variant PathSegment::CubicTo", required("cx1", &CubicTo::cx1),
                required("cy1", &CubicTo::cy1), required("cx2", &CubicTo::cx2), required("cy2", &CubicTo::cy2),
                required("x", &CubicTo::x), required("y", &CubicTo::y));
// A unit variant has an expected text but no rows, so a reader of it accepts no keys at all.
TESSARYN_RECORD(Close, "unit variant PathSegment::Close");

TESSARYN_RECORD(LayerCreate, "struct variant DrawCommand::LayerCreate", required("name", &LayerCreate::name),
                defaulted("opacity", &LayerCreate::opacity));
TESSARYN_RECORD(LayerSelect, "struct variant DrawCommand::LayerSelect", required("layer", &LayerSelect::layer));
TESSARYN_RECORD(LayerSetOpacity, "struct variant DrawCommand::LayerSetOpacity",
                required("layer", &LayerSetOpacity::layer), required("opacity", &LayerSetOpacity::opacity));
TESSARYN_RECORD(LayerSetVisible, "struct variant DrawCommand::LayerSetVisible",
                required("layer", &LayerSetVisible::layer), required("visible", &LayerSetVisible::visible));
TESSARYN_RECORD(Stroke, "struct variant DrawCommand::Stroke", required("points", &Stroke::points),
                required("brush", &Stroke::brush));
TESSARYN_RECORD(Fill, "struct variant DrawCommand::Fill", required("color", &Fill::color),
                defaulted("opacity", &Fill::opacity));
TESSARYN_RECORD(Erase, "struct variant DrawCommand::Erase", required("points", &Erase::points),
                required("size", &Erase::size), defaulted("hardness", &Erase::hardness));
TESSARYN_RECORD(Scatter, "struct variant DrawCommand::Scatter", required("cx", &Scatter::cx),
                required("cy", &Scatter::cy), required("rx", &Scatter::rx), required("ry", &Scatter::ry),
                required("count", &Scatter::count), required("brush", &Scatter::brush),
                defaulted("seed", &Scatter::seed));
TESSARYN_RECORD(FillPath, "struct variant DrawCommand::FillPath", required("vertices", &FillPath::vertices),
                required("color", &FillPath::color), defaulted("opacity", &FillPath::opacity));
TESSARYN_RECORD(PathStroke, "struct variant DrawCommand::PathStroke", required("segments", &PathStroke::segments),
                required("brush", &PathStroke::brush));
TESSARYN_RECORD(PathShape, "struct variant DrawCommand::PathShape", required("segments", &PathShape::segments),
                defaulted("fill", &PathShape::fill), defaulted("stroke", &PathShape::stroke),
                defaulted("stroke_width", &PathShape::stroke_width), defaulted("opacity", &PathShape::opacity));
TESSARYN_RECORD(Diffuse, "struct variant DrawCommand::Diffuse", required("steps", &Diffuse::steps),
                defaulted("strength", &Diffuse::strength));
TESSARYN_RECORD(SetPaperGrain, "struct variant DrawCommand::SetPaperGrain", required("grain", &SetPaperGrain::grain),
                defaulted("intensity", &SetPaperGrain::intensity));
TESSARYN_RECORD(Image, "struct variant DrawCommand::Image", required("x", &Image::x), required("y", &Image::y),
                required("width", &Image::width), required("height", &Image::height), required("data", &Image::data),
                defaulted("opacity", &Image::opacity));
TESSARYN_RECORD(ClipRect, "struct variant DrawCommand::ClipRect", required("x", &ClipRect::x),
                required("y", &ClipRect::y), required("width", &ClipRect::width), required("height", &ClipRect::height),
                defaulted("radius", &ClipRect::radius));
TESSARYN_RECORD(ClipEllipse, "struct variant DrawCommand::ClipEllipse", required("cx", &ClipEllipse::cx),
                required("cy", &ClipEllipse::cy), required("rx", &ClipEllipse::rx), required("ry", &ClipEllipse::ry));
TESSARYN_RECORD(ClipPath, "struct variant DrawCommand::ClipPath", required("vertices", &ClipPath::vertices));
TESSARYN_RECORD(MaskImage, "struct variant DrawCommand::MaskImage", required("x", &MaskImage::x),
                required("y", &MaskImage::y), required("width", &MaskImage::width),
                required("height", &MaskImage::height), required("data", &MaskImage::data),
                defaulted("invert", &MaskImage::invert));
TESSARYN_RECORD(MaskLayer, "struct variant DrawCommand::MaskLayer", required("layer", &MaskLayer::layer),
                defaulted("invert", &MaskLayer::invert));
// font_weight and align are defaulted. draw_text treats an unknown alignment as "left", so any
// text stored here passes decoding.
TESSARYN_RECORD(Text, "struct variant DrawCommand::Text", required("x", &Text::x), required("y", &Text::y),
                required("text", &Text::text), required("font_size", &Text::font_size), required("color", &Text::color),
                defaulted("font_weight", &Text::font_weight), defaulted("align", &Text::align),
                defaulted("opacity", &Text::opacity));
// line_height is defaulted and optional. When it is absent, handle(TextBox) uses 1.25 × font_size,
// raised to at least font_size by fmaxf.
TESSARYN_RECORD(TextBox, "struct variant DrawCommand::TextBox", required("x", &TextBox::x), required("y", &TextBox::y),
                required("width", &TextBox::width), required("height", &TextBox::height),
                required("text", &TextBox::text), required("font_size", &TextBox::font_size),
                required("color", &TextBox::color), defaulted("font_weight", &TextBox::font_weight),
                defaulted("align", &TextBox::align), defaulted("line_height", &TextBox::line_height),
                defaulted("opacity", &TextBox::opacity));
TESSARYN_RECORD(Rect, "struct variant DrawCommand::Rect", required("x", &Rect::x), required("y", &Rect::y),
                required("width", &Rect::width), required("height", &Rect::height), defaulted("radius", &Rect::radius),
                defaulted("fill", &Rect::fill), defaulted("stroke", &Rect::stroke),
                defaulted("stroke_width", &Rect::stroke_width), defaulted("opacity", &Rect::opacity));
TESSARYN_RECORD(Ellipse, "struct variant DrawCommand::Ellipse", required("cx", &Ellipse::cx),
                required("cy", &Ellipse::cy), required("rx", &Ellipse::rx), required("ry", &Ellipse::ry),
                defaulted("fill", &Ellipse::fill), defaulted("stroke", &Ellipse::stroke),
                defaulted("stroke_width", &Ellipse::stroke_width), defaulted("opacity", &Ellipse::opacity));
TESSARYN_RECORD(Line, "struct variant DrawCommand::Line", required("x1", &Line::x1), required("y1", &Line::y1),
                required("x2", &Line::x2), required("y2", &Line::y2), defaulted("width", &Line::width),
                required("color", &Line::color), defaulted("opacity", &Line::opacity));
TESSARYN_RECORD(Arrow, "struct variant DrawCommand::Arrow", required("x1", &Arrow::x1), required("y1", &Arrow::y1),
                required("x2", &Arrow::x2), required("y2", &Arrow::y2), defaulted("width", &Arrow::width),
                required("color", &Arrow::color), defaulted("head_size", &Arrow::head_size),
                defaulted("opacity", &Arrow::opacity));
TESSARYN_RECORD(Polygon, "struct variant DrawCommand::Polygon", required("cx", &Polygon::cx),
                required("cy", &Polygon::cy), required("r", &Polygon::r), required("sides", &Polygon::sides),
                defaulted("rotation", &Polygon::rotation), defaulted("fill", &Polygon::fill),
                defaulted("stroke", &Polygon::stroke), defaulted("stroke_width", &Polygon::stroke_width),
                defaulted("opacity", &Polygon::opacity));
TESSARYN_RECORD(Bezier, "struct variant DrawCommand::Bezier", required("points", &Bezier::points),
                required("brush", &Bezier::brush));
TESSARYN_RECORD(Gradient, "struct variant DrawCommand::Gradient", required("gradient_type", &Gradient::gradient_type),
                required("x1", &Gradient::x1), required("y1", &Gradient::y1), defaulted("x2", &Gradient::x2),
                defaulted("y2", &Gradient::y2), defaulted("radius", &Gradient::radius),
                required("color_start", &Gradient::color_start), required("color_end", &Gradient::color_end),
                defaulted("opacity", &Gradient::opacity));
// Every Shadow row is defaulted, so `Shadow{}` with no keys at all is already a complete record.
TESSARYN_RECORD(Shadow, "struct variant DrawCommand::Shadow", defaulted("offset_x", &Shadow::offset_x),
                defaulted("offset_y", &Shadow::offset_y), defaulted("blur_radius", &Shadow::blur_radius),
                defaulted("color", &Shadow::color), defaulted("opacity", &Shadow::opacity));
TESSARYN_RECORD(Blur, "struct variant DrawCommand::Blur", required("radius", &Blur::radius));
TESSARYN_RECORD(ClearLayer, "unit variant DrawCommand::ClearLayer");
TESSARYN_RECORD(Translate, "struct variant DrawCommand::Translate", required("dx", &Translate::dx),
                required("dy", &Translate::dy));
// cx and cy are defaulted optionals that the rotate handler replaces with the canvas centre. Key
// order here places them before the required angle, so required rows are not listed first.
TESSARYN_RECORD(Rotate, "struct variant DrawCommand::Rotate", defaulted("cx", &Rotate::cx),
                defaulted("cy", &Rotate::cy), required("angle", &Rotate::angle));
// A missing sy is filled from sx by the scale handler, so a single sx of 2 scales both axes by 2.
TESSARYN_RECORD(Scale, "struct variant DrawCommand::Scale", defaulted("cx", &Scale::cx), defaulted("cy", &Scale::cy),
                required("sx", &Scale::sx), defaulted("sy", &Scale::sy));
TESSARYN_RECORD(Flip, "struct variant DrawCommand::Flip", required("direction", &Flip::direction));
TESSARYN_RECORD(Smudge, "struct variant DrawCommand::Smudge", required("points", &Smudge::points),
                required("size", &Smudge::size), defaulted("strength", &Smudge::strength));

#undef TESSARYN_RECORD

// Field counts of the 36 commands as the vocabulary defines them; a table that
// loses or gains a row fails to compile.
inline constexpr std::array<std::size_t, 36> kDrawCommandFieldCounts{
    2, 1, 2, 2, 2, 2, 3, 7, 3, 2, 5, 2, 2, 6, 5, 4, 1, 6, 2, 8, 11, 9, 8, 7, 8, 9, 2, 9, 5, 1, 0, 2, 3, 4, 1, 3};
template <std::size_t... I>
constexpr bool command_tables_match(std::index_sequence<I...>) {
  // Every alternative must have a Schema specialization for field_count to instantiate, so an
  // alternative with no table also fails to compile here.
  return ((field_count<std::variant_alternative_t<I, DrawCommand>> == kDrawCommandFieldCounts[I]) && ...);
}
// The literal 36 must equal both the array's size and the number of DrawCommand alternatives.
// variant_alternative_t rejects an index past the variant's end, so a shorter variant fails here.
static_assert(command_tables_match(std::make_index_sequence<36>{}));

}  // namespace tessaryn::model
