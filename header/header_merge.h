#pragma once
// Two writers of one recording's header: what one changed in its copy since it read it
// is made again in the other's copy, so that neither writer's changes are lost.
#include <pugixml.hpp>

namespace kw::header {

// Makes in `onto` the changes that turned `base` into `changed`: every element,
// attribute and text of `changed` that differs from `base` (or is new) is set in `onto`,
// and what `changed` dropped of `base` is dropped from it. Elements are matched by their
// place: their names and their positions among equally named siblings. False (nothing
// changed) when the three are not one kind of header.
bool merge_changes(pugi::xml_node onto, pugi::xml_node base, pugi::xml_node changed);

}  // namespace kw::header
