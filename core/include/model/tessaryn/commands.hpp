#pragma once
// The drawing vocabulary: the 36 drawing commands and the records they carry,
// and the colour text. Their JSON readers and writers are in command_json.hpp.
//
// Member names are the JSON keys and members are declared in the order of the
// array form. A default member initializer is the value a field takes when it
// is absent; required fields start at zero or empty and are never left so by
// a successful read. Optional fields are none when absent or null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessaryn/engine_error.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// ---- Enumerations (declaration order is the variant number) ----------------

enum class BlendMode : std::uint8_t { Normal, Multiply, Screen, Overlay, SoftLight, ColorDodge, ColorBurn };
enum class BrushTip : std::uint8_t { Round, Flat, Fan, Texture };
enum class BrushTexture : std::uint8_t { None, Pencil, Charcoal, Chalk, Spray, Bristle };
enum class PaperGrainType : std::uint8_t { None, Fine, Medium, Coarse, Canvas };

// JSON names of the variants, in variant order.
inline constexpr std::array<std::string_view, 7> kBlendModeNames{
    "normal", "multiply", "screen", "overlay", "soft_light", "color_dodge", "color_burn"};
inline constexpr std::array<std::string_view, 4> kBrushTipNames{"round", "flat", "fan", "texture"};
inline constexpr std::array<std::string_view, 6> kBrushTextureNames{"none",  "pencil", "charcoal",
                                                                    "chalk", "spray",  "bristle"};
inline constexpr std::array<std::string_view, 5> kPaperGrainTypeNames{"none", "fine", "medium", "coarse",
                                                                      "canvas"};

inline std::string_view blend_mode_name(BlendMode v) { return kBlendModeNames[static_cast<std::size_t>(v)]; }
inline std::string_view brush_tip_name(BrushTip v) { return kBrushTipNames[static_cast<std::size_t>(v)]; }
inline std::string_view brush_texture_name(BrushTexture v) {
  return kBrushTextureNames[static_cast<std::size_t>(v)];
}
inline std::string_view paper_grain_type_name(PaperGrainType v) {
  return kPaperGrainTypeNames[static_cast<std::size_t>(v)];
}

// ---- Carried records ---------------------------------------------------------

struct Brush {
  BrushTip type = BrushTip::Round;
  float size = 0.0f;  // required
  float hardness = 1.0f;
  float opacity = 1.0f;
  std::string color{};  // required
  float spacing = 0.25f;
  float flow = 1.0f;
  BlendMode blend_mode = BlendMode::Normal;
  float angle = 0.0f;
  float size_jitter = 0.0f;
  float opacity_jitter = 0.0f;
  BrushTexture texture = BrushTexture::None;
  std::optional<std::string> color_end{};
  std::optional<float> size_end{};
  float wetness = 0.0f;
  std::optional<std::string> tip_image{};
  bool angle_follow_stroke = false;
  float position_jitter = 0.0f;
  bool operator==(const Brush&) const = default;
};
inline constexpr std::size_t kBrushFieldCount = 18;

// A point of a drawn path; JSON form [x, y], [x, y, pressure] or [x, y, pressure, opacity].
struct StrokePoint {
  float x = 0.0f;
  float y = 0.0f;
  float pressure = 1.0f;
  std::optional<float> opacity{};
  bool operator==(const StrokePoint&) const = default;
};

struct MoveTo {
  float x = 0.0f, y = 0.0f;
  bool operator==(const MoveTo&) const = default;
};
struct LineTo {
  float x = 0.0f, y = 0.0f;
  bool operator==(const LineTo&) const = default;
};
struct QuadTo {
  float cx = 0.0f, cy = 0.0f, x = 0.0f, y = 0.0f;
  bool operator==(const QuadTo&) const = default;
};
struct CubicTo {
  float cx1 = 0.0f, cy1 = 0.0f, cx2 = 0.0f, cy2 = 0.0f, x = 0.0f, y = 0.0f;
  bool operator==(const CubicTo&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
// One step of a vector path; the variant index is the segment's numeric tag.
using PathSegment = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;
inline constexpr std::array<std::string_view, 5> kPathSegmentTags{"move_to", "line_to", "quad_to", "cubic_to",
                                                                  "close"};

// The paper grain a canvas records beside its command history.
struct SurfaceState {
  PaperGrainType paper_grain_type = PaperGrainType::None;
  float paper_grain_intensity = 0.0f;
  bool operator==(const SurfaceState&) const = default;
};

// Defaults of the text fields, made fresh for each command.
inline std::string default_font_weight() { return "regular"; }
inline std::string default_text_align() { return "left"; }
inline std::string default_shadow_color() { return "#000000"; }

// ---- The 36 commands, in variant order ------------------------------------------

struct LayerCreate {
  std::string name{};
  float opacity = 1.0f;
  bool operator==(const LayerCreate&) const = default;
};
struct LayerSelect {
  std::string layer{};
  bool operator==(const LayerSelect&) const = default;
};
struct LayerSetOpacity {
  std::string layer{};
  float opacity = 0.0f;
  bool operator==(const LayerSetOpacity&) const = default;
};
struct LayerSetVisible {
  std::string layer{};
  bool visible = false;
  bool operator==(const LayerSetVisible&) const = default;
};
struct Stroke {
  std::vector<StrokePoint> points{};
  Brush brush{};
  bool operator==(const Stroke&) const = default;
};
struct Fill {
  std::string color{};
  float opacity = 1.0f;
  bool operator==(const Fill&) const = default;
};
struct Erase {
  std::vector<StrokePoint> points{};
  float size = 0.0f;
  float hardness = 1.0f;
  bool operator==(const Erase&) const = default;
};
struct Scatter {
  float cx = 0.0f, cy = 0.0f, rx = 0.0f, ry = 0.0f;
  std::uint32_t count = 0;
  Brush brush{};
  std::uint32_t seed = 0;
  bool operator==(const Scatter&) const = default;
};
struct FillPath {
  std::vector<StrokePoint> vertices{};
  std::string color{};
  float opacity = 1.0f;
  bool operator==(const FillPath&) const = default;
};
struct PathStroke {
  std::vector<PathSegment> segments{};
  Brush brush{};
  bool operator==(const PathStroke&) const = default;
};
struct PathShape {
  std::vector<PathSegment> segments{};
  std::optional<std::string> fill{};
  std::optional<std::string> stroke{};
  float stroke_width = 1.0f;
  float opacity = 1.0f;
  bool operator==(const PathShape&) const = default;
};
struct Diffuse {
  std::uint32_t steps = 0;
  float strength = 0.5f;
  bool operator==(const Diffuse&) const = default;
};
struct SetPaperGrain {
  PaperGrainType grain = PaperGrainType::None;
  float intensity = 0.5f;
  bool operator==(const SetPaperGrain&) const = default;
};
struct Image {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  std::string data{};
  float opacity = 1.0f;
  bool operator==(const Image&) const = default;
};
struct ClipRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float radius = 0.0f;
  bool operator==(const ClipRect&) const = default;
};
struct ClipEllipse {
  float cx = 0.0f, cy = 0.0f, rx = 0.0f, ry = 0.0f;
  bool operator==(const ClipEllipse&) const = default;
};
struct ClipPath {
  std::vector<StrokePoint> vertices{};
  bool operator==(const ClipPath&) const = default;
};
struct MaskImage {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  std::string data{};
  bool invert = false;
  bool operator==(const MaskImage&) const = default;
};
struct MaskLayer {
  std::string layer{};
  bool invert = false;
  bool operator==(const MaskLayer&) const = default;
};
struct Text {
  float x = 0.0f, y = 0.0f;
  std::string text{};
  float font_size = 0.0f;
  std::string color{};
  std::string font_weight = default_font_weight();
  std::string align = default_text_align();
  float opacity = 1.0f;
  bool operator==(const Text&) const = default;
};
struct TextBox {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  std::string text{};
  float font_size = 0.0f;
  std::string color{};
  std::string font_weight = default_font_weight();
  std::string align = default_text_align();
  std::optional<float> line_height{};
  float opacity = 1.0f;
  bool operator==(const TextBox&) const = default;
};
struct Rect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float radius = 0.0f;
  std::optional<std::string> fill{};
  std::optional<std::string> stroke{};
  float stroke_width = 1.0f;
  float opacity = 1.0f;
  bool operator==(const Rect&) const = default;
};
struct Ellipse {
  float cx = 0.0f, cy = 0.0f, rx = 0.0f, ry = 0.0f;
  std::optional<std::string> fill{};
  std::optional<std::string> stroke{};
  float stroke_width = 1.0f;
  float opacity = 1.0f;
  bool operator==(const Ellipse&) const = default;
};
struct Line {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  float width = 1.0f;
  std::string color{};
  float opacity = 1.0f;
  bool operator==(const Line&) const = default;
};
struct Arrow {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  float width = 1.0f;
  std::string color{};
  std::optional<float> head_size{};
  float opacity = 1.0f;
  bool operator==(const Arrow&) const = default;
};
struct Polygon {
  float cx = 0.0f, cy = 0.0f, r = 0.0f;
  std::uint32_t sides = 0;
  float rotation = 0.0f;
  std::optional<std::string> fill{};
  std::optional<std::string> stroke{};
  float stroke_width = 1.0f;
  float opacity = 1.0f;
  bool operator==(const Polygon&) const = default;
};
struct Bezier {
  std::vector<StrokePoint> points{};
  Brush brush{};
  bool operator==(const Bezier&) const = default;
};
struct Gradient {
  std::string gradient_type{};
  float x1 = 0.0f, y1 = 0.0f;
  float x2 = 0.0f, y2 = 0.0f;
  float radius = 0.0f;
  std::string color_start{};
  std::string color_end{};
  float opacity = 1.0f;
  bool operator==(const Gradient&) const = default;
};
struct Shadow {
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float blur_radius = 4.0f;
  std::string color = default_shadow_color();
  float opacity = 0.3f;
  bool operator==(const Shadow&) const = default;
};
struct Blur {
  float radius = 0.0f;
  bool operator==(const Blur&) const = default;
};
struct ClearLayer {
  bool operator==(const ClearLayer&) const = default;
};
struct Translate {
  float dx = 0.0f, dy = 0.0f;
  bool operator==(const Translate&) const = default;
};
struct Rotate {
  std::optional<float> cx{}, cy{};
  float angle = 0.0f;
  bool operator==(const Rotate&) const = default;
};
struct Scale {
  std::optional<float> cx{}, cy{};
  float sx = 0.0f;
  std::optional<float> sy{};
  bool operator==(const Scale&) const = default;
};
struct Flip {
  std::string direction{};
  bool operator==(const Flip&) const = default;
};
struct Smudge {
  std::vector<StrokePoint> points{};
  float size = 0.0f;
  float strength = 0.5f;
  bool operator==(const Smudge&) const = default;
};

using DrawCommand =
    std::variant<LayerCreate, LayerSelect, LayerSetOpacity, LayerSetVisible, Stroke, Fill, Erase, Scatter,
                 FillPath, PathStroke, PathShape, Diffuse, SetPaperGrain, Image, ClipRect, ClipEllipse, ClipPath,
                 MaskImage, MaskLayer, Text, TextBox, Rect, Ellipse, Line, Arrow, Polygon, Bezier, Gradient,
                 Shadow, Blur, ClearLayer, Translate, Rotate, Scale, Flip, Smudge>;
static_assert(std::variant_size_v<DrawCommand> == 36);

// Tags ("layer_create" ... "smudge") and variant names ("LayerCreate" ...), in variant order.
inline constexpr std::array<std::string_view, 36> kDrawCommandTags{
    "layer_create", "layer_select", "layer_set_opacity", "layer_set_visible", "stroke",   "fill",
    "erase",        "scatter",      "fill_path",         "path_stroke",       "path_shape", "diffuse",
    "set_paper_grain", "image",     "clip_rect",         "clip_ellipse",      "clip_path", "mask_image",
    "mask_layer",   "text",         "text_box",          "rect",              "ellipse",  "line",
    "arrow",        "polygon",      "bezier",            "gradient",          "shadow",   "blur",
    "clear_layer",  "translate",    "rotate",            "scale",             "flip",     "smudge"};
inline constexpr std::array<std::string_view, 36> kDrawCommandNames{
    "LayerCreate", "LayerSelect", "LayerSetOpacity", "LayerSetVisible", "Stroke",    "Fill",
    "Erase",       "Scatter",     "FillPath",        "PathStroke",      "PathShape", "Diffuse",
    "SetPaperGrain", "Image",     "ClipRect",        "ClipEllipse",     "ClipPath",  "MaskImage",
    "MaskLayer",   "Text",        "TextBox",         "Rect",            "Ellipse",   "Line",
    "Arrow",       "Polygon",     "Bezier",          "Gradient",        "Shadow",    "Blur",
    "ClearLayer",  "Translate",   "Rotate",          "Scale",           "Flip",      "Smudge"};

inline std::string_view draw_command_tag(const DrawCommand& command) { return kDrawCommandTags[command.index()]; }
inline std::string_view draw_command_name(const DrawCommand& command) {
  return kDrawCommandNames[command.index()];
}

// Commands own their brush by value; a copy is a deep copy.
inline Brush clone_brush(const Brush& brush) { return brush; }

// Fails with "number out of range for a 32-bit float" when any float of the
// command (brush, points, segments and optional values included) is infinite
// or not a number. The readers store out-of-range numbers as infinities; the
// draw tool refuses them with this check, since a stored history holding one
// could not be read back.
Result<void> check_finite_numbers(const DrawCommand& command);

// ---- Colour text ------------------------------------------------------------------

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Any number of leading '#', then 3 or 6 bytes of hexadecimal pairs (short
// form: each byte doubled). Wrong length: EngineError InvalidColor with the
// whole text; bad digit: "invalid digit found in string".
Result<Rgb> parse_color(std::string_view text);

}  // namespace tessaryn
