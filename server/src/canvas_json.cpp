/*
 * Turns a canvas inspection record into the JSON object the server returns: one object per layer,
 * in the record's order, inside the canvas's own fields. Nothing is kept between calls.
 */
#include "canvas_json.hpp"

namespace tessaryn {

Json canvas_info_to_json(const CanvasInfo& info) {
  Json layers = Json::array();
  for (const LayerInfo& layer : info.layers) {
    Json bounds = nullptr;
    // A layer with no bounds gets null; otherwise the four values are copied in order.
    if (layer.bounds) bounds = Json::array({(*layer.bounds)[0], (*layer.bounds)[1], (*layer.bounds)[2], (*layer.bounds)[3]});
    layers.push_back(Json{{"bounds", std::move(bounds)},
                          {"name", layer.name},
                          {"non_empty_pixels", layer.non_empty_pixels},
                          {"opacity", static_cast<double>(layer.opacity)},
                          {"visible", layer.visible}});
  }
  return Json{{"active_layer", info.active_layer}, {"command_count", info.command_count},
              {"dpi", info.dpi},                   {"height", info.height},
              {"id", info.id},                     {"layers", std::move(layers)},
              {"revision", info.revision},         {"width", info.width}};
}

}  // namespace tessaryn
