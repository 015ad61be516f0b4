/*
 * Checks small fixed facts of the drawing vocabulary: the values command structs give fields left
 * unset, the tag and name each DrawCommand alternative reports, and the messages built by
 * EngineError's named constructors.
 */
#include <gtest/gtest.h>

#include "tessaryn/commands.hpp"

namespace tessaryn {
namespace {

TEST(ModelTypes, DefaultsOfAbsentFields) {
  EXPECT_EQ(Shadow{}.color, "#000000");
  EXPECT_EQ(Shadow{}.opacity, 0.3f);
  EXPECT_EQ(Text{}.font_weight, "regular");
  EXPECT_EQ(TextBox{}.align, "left");
  EXPECT_EQ(Brush{}.spacing, 0.25f);
  EXPECT_EQ(StrokePoint{}.pressure, 1.0f);
}

TEST(ModelTypes, TagsFollowVariantOrder) {
  EXPECT_EQ(draw_command_tag(DrawCommand{ClearLayer{}}), "clear_layer");
  EXPECT_EQ(draw_command_tag(DrawCommand{Smudge{}}), "smudge");
  EXPECT_EQ(draw_command_name(DrawCommand{TextBox{}}), "TextBox");
  // The variant index follows the order of the DrawCommand alternatives, so Blur sits at
  // zero-based position 29; adding or moving an alternative ahead of it changes this number.
  EXPECT_EQ(DrawCommand{Blur{}}.index(), 29u);
}

TEST(ModelTypes, EngineErrorMessages) {
  EXPECT_EQ(EngineError::canvas_not_found("c1").message(), "canvas not found: c1");
  EXPECT_EQ(EngineError::layer_not_found("bg").message(), "layer not found: bg");
  EXPECT_EQ(EngineError::no_layers().message(), "no layers on canvas");
  EXPECT_EQ(EngineError::empty_stroke().message(), "stroke requires at least one point");
  EXPECT_EQ(EngineError::invalid_color("##ab").message(), "invalid color: ##ab");
}

}  // namespace
}  // namespace tessaryn
