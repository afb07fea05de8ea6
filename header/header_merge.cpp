/*
 * Carries one writer's edits over to another copy of the same XML element by a three-way
 * comparison. merge_changes checks that the three roots share a name, then apply walks `changed`
 * beside `base` and writes just the differences into `onto`, recursing where both trees have the
 * child. Whatever `changed` left as it was in `base` keeps the value `onto` holds. The tree behind
 * `onto` is edited in place.
 */
#include "header/header_merge.h"

#include <pugixml.hpp>
#include <sstream>
#include <vector>

namespace kw::header {
namespace {

using pugi::xml_node;

// The position of an element among its parent's children of the same name.
int position(xml_node n) {
    int k = 0;
    for (xml_node c = n.previous_sibling(n.name()); c; c = c.previous_sibling(n.name())) ++k;
    return k;
}

// An empty parent gives an empty node, so apply can descend with no `base` at all and have the
// whole subtree count as new.
xml_node nth_child(xml_node parent, const char* name, int n) {
    if (!parent) return {};
    int k = 0;
    for (xml_node c = parent.child(name); c; c = c.next_sibling(name))
        if (k++ == n) return c;
    return {};
}

bool is_text(xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The element's own text, without that of its child elements.
std::string own_text(xml_node n) {
    std::string t;
    for (xml_node c : n.children())
        if (is_text(c)) t += c.value();
    return t;
}

void set_own_text(xml_node n, const std::string& text) {
    // The nodes are gathered first because removing one during the walk would break the iteration.
    std::vector<xml_node> old;
    for (xml_node c : n.children())
        if (is_text(c)) old.push_back(c);
    for (xml_node c : old) n.remove_child(c);
    // The joined text goes ahead of the child elements, so text that stood between them moves to
    // the front.
    if (!text.empty()) n.prepend_child(pugi::node_pcdata).set_value(text.c_str());
}

std::string printed(xml_node n) {
    std::ostringstream out;
    n.print(out, "", pugi::format_raw);
    return out.str();
}

void apply(xml_node changed, xml_node base, xml_node onto) {
    for (pugi::xml_attribute a : changed.attributes()) {
        const pugi::xml_attribute was = base ? base.attribute(a.name()) : pugi::xml_attribute();
        // An untouched attribute is skipped, which keeps a value the other writer may have set.
        if (was && std::string(was.value()) == a.value()) continue;
        pugi::xml_attribute to = onto.attribute(a.name());
        if (!to) to = onto.append_attribute(a.name());
        to.set_value(a.value());
    }
    if (base)
        for (pugi::xml_attribute a : base.attributes())
            if (!changed.attribute(a.name())) onto.remove_attribute(a.name());
    const std::string text = own_text(changed);
    if (!base || own_text(base) != text) set_own_text(onto, text);

    for (xml_node c = changed.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const int at = position(c);
        const xml_node b = nth_child(base, c.name(), at);
        const xml_node o = nth_child(onto, c.name(), at);
        if (o) {
            apply(c, b, o);
        } else if (!b || printed(b) != printed(c)) {
            // New here, or changed where the other copy has none: taken whole.
            onto.append_copy(c);
        }
    }
    if (!base) return;
    // What this writer dropped goes from the other copy too (the last first, so that
    // positions stay right).
    std::vector<xml_node> dropped;
    // Matching is by place: if `changed` lost the first of three equal siblings, the first two are
    // updated and the third is dropped.
    for (xml_node b = base.first_child(); b; b = b.next_sibling()) {
        if (b.type() != pugi::node_element) continue;
        if (nth_child(changed, b.name(), position(b))) continue;
        if (const xml_node o = nth_child(onto, b.name(), position(b))) dropped.push_back(o);
    }
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) onto.remove_child(*it);
}

}  // namespace

bool merge_changes(xml_node onto, xml_node base, xml_node changed) {
    if (!onto || !base || !changed || std::string(onto.name()) != changed.name() ||
        std::string(base.name()) != changed.name())
        return false;
    apply(changed, base, onto);
    return true;
}

}  // namespace kw::header
