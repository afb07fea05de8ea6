// The sections the header shares with the sibling products: stream headers, the golf
// section, the dog-race section and the trace records. This program builds them only in
// the siblings' modes; it reads and writes them in headers that carry them.
#include "core/error_trap.h"
#include "header/xml_header.h"

namespace {

// These text nodes are the file's whole layout, since saving adds no indentation and loading keeps
// them. The node is passed by value but is a handle, so the append changes the document itself.
void crlf(pugi::xml_node parent) {
    parent.append_child(pugi::node_pcdata).set_value("\r\n");
}

pugi::xml_node element(pugi::xml_node parent, const std::string& name, const std::string& text) {
    auto e = parent.append_child(name.c_str());
    // Empty text adds no child, so the element is saved as a start tag directly followed by its
    // end tag.
    if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.c_str());
    return e;
}

void field(pugi::xml_node parent, const std::string& name, const std::string& text) {
    element(parent, name, text);
    crlf(parent);
}

pugi::xml_node record(pugi::xml_node parent, const char* name, int number) {
    auto e = parent.append_child(name);
    // This id is what the field paths match, as in //box[@id='3']. pugixml copies the string, so
    // the temporary may go away after the statement.
    e.append_attribute("id") = std::to_string(number).c_str();
    return e;
}

}  // namespace

pugi::xml_node Cls_XML_header::Build_Stream_Header(pugi::xml_node parent, int16_t stream) {
    // Declared outside the lambda so that the handle can be returned after kw::trapped has run the
    // body.
    pugi::xml_node sh;
    kw::trapped("Build_Stream_Header of Class Module Cls_XML_header", [&] {
        sh = record(parent, "stream_header", stream);
        crlf(sh);
        // Every field a setter should reach must be created here, as setters create nothing. The
        // placeholders matter to the getters: "f" reads as false and "000" as 0.
        field(sh, "b_stream_active", "f");
        field(sh, "b_stream_rotated", "f");
        field(sh, "stream_type", "xxx");
        field(sh, "offset_fields", "000");
        field(sh, "sel_start", "000");
        field(sh, "sel_end", "000");
        // Not a number on purpose of the text getter's placeholder; Stream_CameraPos finds no
        // digits in it and gives 0.
        field(sh, "camera_pos", "xxxxx");
        field(sh, "b_model_active", "f");
        field(sh, "model_filename", "xxx");
        field(sh, "model_speed", "999");
        // These names must agree with those in side_path, through which the selection rectangle is
        // read and written.
        for (const char* side : {"selrect_top", "selrect_bottom", "selrect_left", "selrect_right"})
            field(sh, side, "000");
        field(sh, "model_file", "000");
        field(sh, "b_model_flipped", "f");
        field(sh, "model_x_offset", "000");
        field(sh, "model_y_offset", "000");
        field(sh, "model_size_factor", "000");
        field(sh, "camera_ID", "000");
        for (int i = 1; i <= 5; ++i) field(sh, "stream_spare" + std::to_string(i), "000");
    });
    return sh;
}

pugi::xml_node Cls_XML_header::Create_Grade_Record(pugi::xml_node parent) {
    pugi::xml_node gr;
    kw::trapped("Create_Grade_Record of Class Module Cls_XML_header", [&] {
        gr = parent.append_child("grade_record");
        field(gr, "b_grade_active", "f");
        // The blank is a real text node. Loading keeps texts made of white space, so it survives a
        // save and reload.
        element(gr, "graded_at", " ");  // no line break after it
        field(gr, "slice_grade", "99");
        field(gr, "direction_grade", "99");
        field(gr, "top_grade", "99");
        field(gr, "toe_grade", "99");
        field(gr, "club_used", "xx");
        field(gr, "grade_comment", "xxx");
    });
    return gr;
}

pugi::xml_node Cls_XML_header::Build_Graph_Object(pugi::xml_node parent, int16_t number) {
    auto go = record(parent, "graph_object", number);
    crlf(go);
    field(go, "obj_type", "000");
    field(go, "layer", "0");
    // filled_flag tests for exactly this value first; a "t" in its place would raise a type
    // mismatch when the object is read.
    field(go, "filled", "f");
    field(go, "color", "00000");
    field(go, "linetype", "0");
    field(go, "linewidth", "0");
    // Makes x1, y1 to x6, y6, while Graph_object and get_Graph_object use the first four pairs.
    for (int i = 1; i <= 6; ++i) {
        field(go, "x" + std::to_string(i), "000");
        field(go, "y" + std::to_string(i), "000");
    }
    field(go, "spare1", "000");
    field(go, "spare2", "000");
    return go;
}

pugi::xml_node Cls_XML_header::Build_Golf(pugi::xml_node parent) {
    auto golf = parent.append_child("golf");
    crlf(golf);
    field(golf, "player_name", "xxx");
    field(golf, "venue_name", "xxx");
    field(golf, "player_comment", "xxx");
    // The grade record ends without a line break of its own, so the next line supplies it.
    Create_Grade_Record(golf);
    crlf(golf);
    field(golf, "impact_field", "000");
    field(golf, "must_print", "0,1,2,3,4,5");
    field(golf, "top_field", "000");
    field(golf, "b_has_weightdata", "f");
    field(golf, "trimmed_start_field", "000");
    field(golf, "trimmed_end_field", "000");
    // With the break that field already added, these two leave two empty lines before the
    // animation data.
    crlf(golf);
    crlf(golf);
    auto anim = golf.append_child("animated_file");
    element(anim, "anp_file_name", "000");
    element(anim, "anp_file_lines", "000");
    // Creates all 150 lines in advance, because anp_line can fill only elements that exist. They
    // hold no text yet but still take up part of the header's limited room.
    for (int i = 1; i <= 150; ++i) record(anim, "anp_line", i);
    auto objects = golf.append_child("graph_objects");
    // The ids 1 to 25 are the numbers callers pass to Graph_object.
    for (int16_t i = 1; i <= 25; ++i) Build_Graph_Object(objects, i);
    return golf;
}

pugi::xml_node Cls_XML_header::Build_Houndrun(pugi::xml_node parent) {
    auto hr = parent.append_child("houndrun");
    field(hr, "hond_event", "Hond event name");
    field(hr, "hond_heat_ID", "Hond heat ID");
    field(hr, "hond_heat_name", "Hond heat name");
    field(hr, "hond_heat_length", "000");
    field(hr, "hond_goal_finish", "Hond goal finish");
    field(hr, "hond_goal_split", "Hond goal split");
    field(hr, "hond_start_datetime", "hond start date time");
    // These three hold their own names until written.
    field(hr, "hond_start_local_mill", "hond_start_local_mill");
    field(hr, "hond_start_HDMI_events", "hond_start_HDMI_events");
    field(hr, "hond_start_PC_mill", "hond_start_PC_mill");
    // Numeric from the start, so the compensation getters return "0000" rather than falling back
    // to "0".
    field(hr, "hond_goal_time_offset", "0000");
    field(hr, "hond_split_time_offset", "0000");
    field(hr, "hond_box_delay", "0000");
    field(hr, "hond_split_firewire_ID", "000");
    field(hr, "hond_goal_firewire_ID", "000");
    field(hr, "hond_ph_serial", "000");
    // Three breaks before each box and one after it separate the boxes: four breaks lie between
    // box 1 and box 2.
    for (int b = 1; b <= 8; ++b) {
        crlf(hr);
        crlf(hr);
        crlf(hr);
        auto box = record(hr, "box", b);
        field(box, "dog_name", "dog name");
        field(box, "dog_weight", "dog weight");
        // The zeros make these times and frames readable as 0 before a race is timed, unlike the
        // start times above.
        for (const char* f : {"dog_heat_time", "dog_heat_click_time", "dog_heat_frame",
                              "dog_split_time", "dog_split_click_time", "dog_split_frame"})
            field(box, f, "000000");
        field(box, "dog_heat_rank", "00");
        field(box, "dog_split_rank", "00");
        field(box, "dog_dead_heat", "f");
        field(box, "dog_heat_spare1", "00000");
        field(box, "dog_heat_spare2", "00000");
        crlf(hr);
    }
    return hr;
}

pugi::xml_node Cls_XML_header::Create_Trace(pugi::xml_node parent, int16_t trace) {
    auto t = record(parent, "trace", trace);
    crlf(t);
    field(t, "trace_active", "f");
    field(t, "trace_length", "000");
    field(t, "trace_color", "0");
    // The flag starts in the one-letter form, which Trace_Bezier reads as false; its setter later
    // replaces it with the word form.
    field(t, "trace_bezier", "f");
    field(t, "trace_thickness", "1");
    field(t, "trace_name", "noname");
    return t;
}

pugi::xml_node Cls_XML_header::Create_Traces_Record(pugi::xml_node parent) {
    pugi::xml_node traces;
    kw::trapped("Create_Traces_Record of Class Module Cls_XML_header", [&] {
        traces = parent.append_child("traces");
        // This text must match the loop's upper bound, since nothing here derives one from the
        // other.
        field(traces, "num_traces", "10");
        for (int16_t t = 1; t <= 10; ++t) {
            // Create_Trace adds no break after its record, so the loop adds one to put each trace
            // on a new line.
            Create_Trace(traces, t);
            crlf(traces);
        }
    });
    return traces;
}
