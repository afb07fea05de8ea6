/*
 * Builds, loads, changes and writes an XML document of heats and competitor results, kept in
 * memory together with its encoding. Initialize_DOM or one of the load methods must supply the
 * document first; a heat's result node must then exist before competitors or items are added to
 * it, else error 91 is raised. Lookups return pugixml handles that are empty when nothing matches,
 * and the callers test for that. Each save turns the whole document into text and hands it to
 * write_file_whole, and Change_And_Save also keeps a copy to return to when the save fails.
 */
#include "race/result_xml.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/error_trap.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "race/result_export.h"
#include "race/xml_bytes.h"

namespace {

constexpr const char* kEol = "\r\n";

void line_break(pugi::xml_node parent) {
    // After a text it is part of that text, as it is written and read back.
    pugi::xml_node last = parent.last_child();
    // Two calls in a row therefore leave one text node with two line ends. A parent without
    // children gives an empty handle, whose type is not node_pcdata, so a new text node is added.
    if (last.type() == pugi::node_pcdata) {
        last.set_value((std::string(last.value()) + kEol).c_str());
        return;
    }
    parent.append_child(pugi::node_pcdata).set_value(kEol);
}

void text_child(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

[[noreturn]] void missing(const std::string& what) {
    throw platform::VbError(91, "Class_Kelpwave_result_XML",
                            "Object variable or With block variable not set: " + what);
}

// The first node of a query whose variables $id and $nbr hold the texts as they are,
// so a value with quotes or brackets is only ever compared, never read as XPath.
pugi::xml_node select(const pugi::xml_document& doc, const char* query, const std::string& id,
                      const std::string& nbr = "") {
    // pugixml looks variables up when the query is compiled, so they must be set before that and
    // the set must outlive the query. A query that uses only $id ignores the empty nbr.
    pugi::xpath_variable_set vars;
    vars.set("id", id.c_str());
    vars.set("nbr", nbr.c_str());
    const pugi::xpath_query q(query, &vars);
    return doc.select_node(q).node();
}

}  // namespace

void Class_Kelpwave_result_XML::Initialize_DOM() {
    doc_.reset();
    // This must agree with the encoding named in the declaration below, because XML() writes the
    // bytes by encoding_.
    encoding_ = pugi::encoding_utf8;
    pugi::xml_node decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node race = doc_.append_child("race");
    pugi::xml_node info = race.append_child("raceinfo");
    // The time is read once, so the four dates of a new document are equal until set_field changes
    // them.
    const std::string now = kw::now_text();
    for (const char* date :
         {"initiated_at", "videofile_initiated_at", "heat_started_at", "last_capture_at"}) {
        line_break(info);
        text_child(info, date, now);
    }
    line_break(info);
    // The second break joins the text of the first and makes an empty line before lastfile.
    line_break(info);
    text_child(info, "lastfile", "false");
    text_child(info, "event", " ");
    line_break(info);
    text_child(info, "racetype", " ");
    text_child(info, "capturehost", " ");
    text_child(info, "backofficehost", " ");
    line_break(info);
    race.append_child("heats");
    line_break(race);
    race.append_child("results");
}

bool Class_Kelpwave_result_XML::Load_Existing_XML(const std::string& file_name, std::string* why) {
    // The old document goes before the file is opened, so a file that cannot be read leaves an
    // empty document, not the earlier one.
    doc_.reset();
    // Cleared so that an error number from an earlier call is not reported as the reason. EIO
    // stands in when the stream fails without setting one.
    errno = 0;
    std::ifstream in(file_name, std::ios::binary);
    std::ostringstream raw;
    if (in) raw << in.rdbuf();
    // Copying an empty file sets the fail bit of raw, not of in, so an empty file passes this test
    // and is judged by the parser.
    if (!in || in.bad()) {
        if (why) *why = std::error_code(errno ? errno : EIO, std::generic_category()).message();
        return false;
    }
    return Load_XML_Text(raw.str(), why);
}

// parse_default contains parse_eol, which would turn each CR LF into LF, so that flag is masked
// out of the options again.
bool Class_Kelpwave_result_XML::Load_XML_Text(const std::string& bytes, std::string* why) {
    // Line breaks as they stand (CR LF), blank texts and comments kept. A document
    // declared in a single-byte encoding is read by its table, so that it is written
    // back in it with the same text.
    const unsigned options = (pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                              pugi::parse_ws_pcdata) &
                             ~pugi::parse_eol;
    std::string reason;
    if (kw::xml_bytes::load(doc_, bytes, options, &encoding_, nullptr, false, &reason)) return true;
    // load was given encoding_ to fill in, so a failed load sets it back to the default.
    encoding_ = pugi::encoding_utf8;
    if (why)
        *why = !reason.empty() ? reason
                               : "It is no well-formed XML document in the encoding it declares "
                                 "(UTF-8 when it declares none).";
    return false;
}

bool Class_Kelpwave_result_XML::Serialize() {
    bool saved = false;
    kw::trapped("Serialize of Class Module Class_Kelpwave_result_XML", [&] {
        if (file_name_.empty())
            throw platform::VbError(75, "Serialize", "Path/File access error: no file name");
        kw::results::write_file_whole(file_name_, XML());
        // Reached only when the write has returned, so an error that ends the block early leaves
        // the result false.
        saved = true;
    });
    return saved;
}

// Does the same write as Serialize, but hands the error text to the caller instead of running
// under kw::trapped. Only VbError becomes a false result; other exceptions pass through.
bool Class_Kelpwave_result_XML::Save(std::string* why) {
    try {
        if (file_name_.empty())
            throw platform::VbError(75, "Serialize", "Path/File access error: no file name");
        kw::results::write_file_whole(file_name_, XML());
        return true;
    } catch (const platform::VbError& e) {
        if (why) *why = e.description();
        return false;
    }
}

bool Class_Kelpwave_result_XML::Change_And_Save(const std::function<void()>& change,
                                                std::string* why) {
    // The copy is a deep one. Putting it back builds new nodes, so handles into doc_ taken before
    // the call must not be used after a failed save or an exception. It covers the nodes alone, so
    // a change should leave encoding_ and file_name_ as they are.
    pugi::xml_document before;
    before.reset(doc_);
    try {
        change();
    } catch (...) {
        doc_.reset(before);
        throw;
    }
    if (Save(why)) return true;
    doc_.reset(before);
    return false;
}

std::string Class_Kelpwave_result_XML::XML() const {
    // In the encoding the declaration names (UTF-8 for the documents made here).
    return kw::xml_bytes::save(doc_, pugi::format_raw, encoding_);
}

void Class_Kelpwave_result_XML::set_field(const char* name, const std::string& value) {
    // The name becomes part of the query, so it must be a plain element name. The first element of
    // that name in document order is changed, wherever it stands.
    pugi::xml_node node = doc_.select_node((std::string("//") + name).c_str()).node();
    if (!node) missing(name);
    node.text().set(value.c_str());
}

void Class_Kelpwave_result_XML::Set_Comment(const std::string& text) {
    // Added at the top level after the nodes already there, so behind the race element in a
    // document made here. A further call adds another comment.
    doc_.append_child(pugi::node_comment).set_value(text.c_str());
}

void Class_Kelpwave_result_XML::Create_Heat_node(const std::string& id, const std::string& name,
                                                 const std::string& start_time) {
    // An id that is already there keeps its name and start time; the new values are ignored
    // without an error.
    if (select(doc_, "//heat[@id = $id]", id)) return;
    pugi::xml_node heats = doc_.select_node("//heats").node();
    if (!heats) missing("heats");
    pugi::xml_node heat = heats.append_child("heat");
    heat.append_attribute("id") = id.c_str();
    heat.append_attribute("name") = name.c_str();
    heat.append_attribute("start_time") = start_time.c_str();
    line_break(heats);
}

void Class_Kelpwave_result_XML::Create_Result_Node(const std::string& heat_id) {
    // A repeated call does nothing, so it may be made before each competitor is added.
    // Create_Competitor_Node does not make this node itself.
    if (select(doc_, "//result[@id = $id]", heat_id)) return;
    pugi::xml_node results = doc_.select_node("//results").node();
    if (!results) missing("results");
    results.append_child("result").append_attribute("id") = heat_id.c_str();
}

pugi::xml_node Class_Kelpwave_result_XML::result_of(const std::string& heat_id) const {
    return select(doc_, "//result[@id = $id]", heat_id);
}

pugi::xml_node Class_Kelpwave_result_XML::competitor(const std::string& heat_id,
                                                     const std::string& nbr) const {
    // A competitor number is a number: "105 ", " 105" and "0105" are competitor 105. Any
    // other text is compared as it is.
    int64_t number = 0;
    if (!kw::padded_whole_number(nbr, number, 15))
        return select(doc_, "//result[@id = $id]/competitor[@nbr = $nbr]", heat_id, nbr);
    pugi::xpath_variable_set vars;
    vars.set("id", heat_id.c_str());
    // Up to 15 digits a double holds the number exactly.
    vars.set("number", static_cast<double>(number));
    // number() skips blanks around the digits and leading zeros, so a stored "0105" is found for
    // "105 ". A stored text that is no number becomes NaN, which equals nothing.
    const pugi::xpath_query q("//result[@id = $id]/competitor[number(@nbr) = $number]", &vars);
    return doc_.select_node(q).node();
}

// No search for the same number is made: a second call adds a second competitor, and lookups go on
// returning the first. A caller who wants one node for each number has to check beforehand.
void Class_Kelpwave_result_XML::Create_Competitor_Node(
    const std::string& heat_id, const std::string& nbr, const std::string& elapsed,
    const std::string& delta, const std::string& place, const std::string& video_file,
    const std::string& video_frame) {
    pugi::xml_node result = result_of(heat_id);
    if (!result) missing("result " + heat_id);
    line_break(result);
    pugi::xml_node c = result.append_child("competitor");
    c.append_attribute("nbr") = nbr.c_str();
    text_child(c, "elapsed_time", elapsed);
    if (!delta.empty()) text_child(c, "delta_time", delta);
    if (!place.empty()) text_child(c, "place", place);
    // Leaving these out has an effect later: without both nodes Read_Competitor_node raises error
    // 91 and Override_Competitor_Node refuses the change.
    if (!video_file.empty()) text_child(c, "video_file", video_file);
    if (!video_frame.empty()) text_child(c, "video_frame", video_frame);
}

void Class_Kelpwave_result_XML::Competitor_Start(const std::string& heat_id, const std::string& nbr,
                                                 const std::string& start_time) {
    pugi::xml_node c = competitor(heat_id, nbr);
    if (!c) return;
    // The attribute is kept only for a start that differs from the heat's. With a heat start of
    // 10:00:00, setting 10:05:00 adds it and setting 10:00:00 again removes it. Without a heat
    // node there is nothing to compare with, so the time is stored.
    const pugi::xml_node heat = select(doc_, "//heat[@id = $id]", heat_id);
    const bool heats = heat && start_time == heat.attribute("start_time").value();
    pugi::xml_attribute a = c.attribute("start_time");
    if (heats) {
        if (a) c.remove_attribute(a);
        return;
    }
    // Placed right behind nbr when it is new; an attribute that exists keeps its place and gets
    // the new value. Nothing is saved here, that is left to the caller.
    if (!a) a = c.insert_attribute_after("start_time", c.attribute("nbr"));
    a.set_value(start_time.c_str());
}

void Class_Kelpwave_result_XML::Read_Competitor_node(const std::string& heat_id,
                                                     const std::string& nbr,
                                                     std::string& video_file,
                                                     int32_t& video_frame) const {
    // Both results are cleared first, so an unknown competitor gives an empty file name and frame
    // 0, not values from an earlier call.
    video_file.clear();
    video_frame = 0;
    const pugi::xml_node c = competitor(heat_id, nbr);
    if (!c) return;
    const pugi::xml_node file = c.child("video_file");
    const pugi::xml_node frame = c.child("video_frame");
    if (!file) missing("video_file");
    if (!frame) missing("video_frame");
    video_file = file.text().get();
    // A long marathon recording has fields past 32767.
    video_frame = kw::vb_clng(frame.text().get());
}

// The two unnamed texts are ignored, so delta_time and place stay in the document as they were.
bool Class_Kelpwave_result_XML::Override_Competitor_Node(
    const std::string& heat_id, const std::string& nbr, const std::string& elapsed,
    const std::string&, const std::string&, const std::string& video_file,
    const std::string& video_frame, std::string* save_why, const std::string* start_time) {
    pugi::xml_node c = competitor(heat_id, nbr);
    // Asking an empty handle for a child gives another empty handle, so the children can be
    // fetched before c itself is tested.
    pugi::xml_node e = c.child("elapsed_time"), f = c.child("video_file"),
                   r = c.child("video_frame");
    if (!c || !e || !f || !r) {
        platform::dialogs::MsgBox("Override failed!");
        return false;
    }
    // The earlier values stay in the document unless the new ones are on disk.
    std::string why;
    // The handles are used only inside the change, while they still point into the document. After
    // a failed save they are stale, and the code below does not touch them.
    if (Change_And_Save(
            [&] {
                e.text().set(elapsed.c_str());
                f.text().set(video_file.c_str());
                r.text().set(video_frame.c_str());
                if (start_time) Competitor_Start(heat_id, nbr, *start_time);
            },
            &why))
        return true;
    // A caller that passes save_why gets the reason and reports it itself.
    if (save_why) {
        *save_why = why;
        return false;
    }
    // Save has already caught the error, so its text is thrown anew inside kw::trapped, under the
    // same label as a failure in Serialize.
    kw::trapped("Serialize of Class Module Class_Kelpwave_result_XML",
                [&] { throw platform::VbError(75, "Serialize", why); });
    return false;
}

bool Class_Kelpwave_result_XML::Delete_Competitor_Node(const std::string& heat_id,
                                                       const std::string& nbr) {
    pugi::xml_node c = competitor(heat_id, nbr);
    if (!c) {
        platform::dialogs::MsgBox("Delete failed!");
        return false;
    }
    // Only the element goes. The line break put before it is a separate text node and stays.
    c.parent().remove_child(c);
    return Serialize();
}

int16_t Class_Kelpwave_result_XML::Count_Competitor_Nodes() const {
    // Counts over all heats together. The item nodes made by the two methods below are not
    // included.
    const size_t n = doc_.select_nodes("//competitor").size();
    // 32767 is the largest int16_t, so a higher count raises error 6 instead of being cast to a
    // wrong number.
    if (n > 32767) throw platform::VbError(6, "Count_Competitor_Nodes", "Overflow");
    return static_cast<int16_t>(n);
}

void Class_Kelpwave_result_XML::xCreate_lane_Node(const std::string& heat_id, int16_t lane,
                                                  int16_t place, const std::string& elapsed,
                                                  const std::string& delta) {
    const std::string nbr = std::to_string(lane);
    // The number is compared as text here, which is enough because to_string writes it without
    // blanks or leading zeros. Items are separate from competitor nodes, so a competitor with the
    // same number does not count as assigned.
    if (select(doc_, "//result[@id = $id]/item[@nbr = $nbr]", heat_id, nbr)) {
        platform::dialogs::MsgBox("Heat/competitor already assigned!");
        return;
    }
    pugi::xml_node result = result_of(heat_id);
    if (!result) missing("result " + heat_id);
    line_break(result);
    pugi::xml_node item = result.append_child("item");
    item.append_attribute("nbr") = nbr.c_str();
    text_child(item, "elapsed_time", elapsed);
    text_child(item, "delta_time", delta);
    text_child(item, "place", std::to_string(place));
    // The blank keeps both elements present although a lane has no video position to store.
    text_child(item, "video_file", " ");
    text_child(item, "video_frame", " ");
}

// Unlike the lane method, this one does not look for an item with the same number, so each call
// adds one. The unnamed text is not stored.
void Class_Kelpwave_result_XML::xCreate_Participant_Node(
    const std::string& heat_id, int16_t participant, const std::string& elapsed, const std::string&,
    const std::string& video_file, int32_t video_frame) {
    pugi::xml_node result = result_of(heat_id);
    if (!result) missing("result " + heat_id);
    line_break(result);
    pugi::xml_node item = result.append_child("item");
    item.append_attribute("nbr") = std::to_string(participant).c_str();
    text_child(item, "elapsed_time", elapsed);
    text_child(item, "video_file", video_file);
    text_child(item, "video_frame", std::to_string(video_frame));
}
